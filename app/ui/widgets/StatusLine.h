// The main window's status line, below the browsers, shared by the encode and retag
// browsers and the encode queue. It says what runs: a browser's scan or look-up
// ("Alpha — Scanning…") over the queue's item ("Transcoding [1 of 3] — Alpha: Pilot -
// s02e05") over its resting text (the hint to drop sources, the text it is given in the
// form). Each of them sets or clears its own text; the line shows the first one set.
// A notice (why Start started nothing, a source queued again) goes before all of them
// for `noticeMs`, or until the queue runs something. Main thread only.
#pragma once

#include <QLabel>

class QTimer;

class StatusLine : public QLabel {
    Q_OBJECT
public:
    static constexpr int noticeMs = 12000;
    explicit StatusLine(QWidget* parent = nullptr);

    // A notice for the user; empty clears it.
    void setNotice(const QString& text);
    QString notice() const;

    // The text shown when nothing runs; the text the line has when this is first
    // called otherwise (the form's).
    QString restingText() const;
    // What the encode queue runs; empty while it runs nothing.
    void setQueueText(const QString& text);
    // What a browser's scan or look-up does; empty when none shows.
    void setScanText(const QString& text);

private:
    void showFirst();
    QString m_resting;
    bool m_hasResting = false;
    QString m_queue;
    QString m_scan;
    QString m_notice;
    QTimer* m_noticeTimer = nullptr;
};
