#include "StatusLine.h"

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {}

QString StatusLine::restingText() const { return m_hasResting ? m_resting : text(); }

void StatusLine::setQueueText(const QString& text) {
    m_queue = text;
    showFirst();
}

void StatusLine::setScanText(const QString& text) {
    m_scan = text;
    showFirst();
}

void StatusLine::showFirst() {
    if (!m_hasResting) {
        m_resting = text();
        m_hasResting = true;
    }
    setText(!m_scan.isEmpty() ? m_scan : !m_queue.isEmpty() ? m_queue : m_resting);
}
