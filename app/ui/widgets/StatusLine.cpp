#include "StatusLine.h"

#include <QTimer>

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(noticeMs);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] { setNotice(QString()); });
}

QString StatusLine::notice() const { return m_notice; }

void StatusLine::setNotice(const QString& text) {
    m_notice = text;
    if (text.isEmpty())
        m_noticeTimer->stop();
    else
        m_noticeTimer->start();
    showFirst();
}

QString StatusLine::restingText() const { return m_hasResting ? m_resting : text(); }

void StatusLine::setQueueText(const QString& text) {
    m_queue = text;
    // The queue runs again: what was said about it no longer holds.
    if (!text.isEmpty()) {
        m_notice.clear();
        m_noticeTimer->stop();
    }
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
    setText(!m_notice.isEmpty() ? m_notice : !m_scan.isEmpty() ? m_scan : !m_queue.isEmpty() ? m_queue : m_resting);
}
