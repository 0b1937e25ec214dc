/*
 * Keeps a notice, a scan text, a queue text and one resting text per browser, and shows the first
 * that isn't empty, in that order. The setters store their text and call showFirst, so a text that
 * was covered returns once those above it are cleared.
 */
#include "StatusLine.h"

#include <QTimer>

StatusLine::StatusLine(QWidget* parent) : ElidedLabel(parent) {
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

// Must run before the first setText, which would overwrite the form's text.
void StatusLine::keepFormText() {
    if (m_hasResting) return;
    m_resting.insert(0, text());
    m_hasResting = true;
}

QString StatusLine::restingText() const {
    if (!m_hasResting && m_shown == 0) return text();
    return m_resting.value(m_shown);
}

void StatusLine::setRestingText(int browser, const QString& text) {
    // Comes before the insert; run later, it would replace a new text for browser 0 with the
    // form's.
    keepFormText();
    m_resting.insert(browser, text);
    showFirst();
}

void StatusLine::setBrowserShown(int browser) {
    if (browser == m_shown) return;
    keepFormText();
    m_shown = browser;
    showFirst();
}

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
    keepFormText();
    setText(!m_notice.isEmpty()  ? m_notice
            : !m_scan.isEmpty()  ? m_scan
            : !m_queue.isEmpty() ? m_queue
                                 : m_resting.value(m_shown));
}
