// The main window's status line, below the browsers, shared by the three browsers and
// the encode queue. It says what runs: a browser's scan or look-up ("Alpha —
// Scanning…") over the queue's item ("Transcoding [1 of 3] — Alpha: Pilot - s02e05")
// over the resting text of the browser on show (what it takes or lists: the encode
// browser's hint to drop sources is the text the line is given in the form). Each of
// them sets or clears its own text; the line shows the first one set. A notice (why
// Start started nothing, a source queued again) goes before all of them for
// `noticeMs`, or until the queue runs something. A text longer than the window is wide
// ends in an ellipsis (ElidedLabel): the window never widens for it. Main thread only.
#pragma once

#include "ElidedLabel.h"

#include <QHash>

class QTimer;

class StatusLine : public ElidedLabel {
    Q_OBJECT
public:
    static constexpr int noticeMs = 12000;
    explicit StatusLine(QWidget* parent = nullptr);

    // A notice for the user; empty clears it.
    void setNotice(const QString& text);
    QString notice() const;

    // The text shown when nothing runs while browser `browser` (0 encode, 1 retag, 2
    // movies, as the main window numbers them) is on show. The encode browser's is the
    // text the line has before any text is set here (the form's), the others' are
    // empty, until they are set.
    void setRestingText(int browser, const QString& text);
    // The browser on show (0 at first): its resting text shows when nothing runs.
    void setBrowserShown(int browser);
    int browserShown() const { return m_shown; }
    // The text shown now when nothing runs.
    QString restingText() const;
    // What the encode queue runs; empty while it runs nothing.
    void setQueueText(const QString& text);
    // What a browser's scan or look-up does; empty when none shows.
    void setScanText(const QString& text);

private:
    void showFirst();
    // Takes the form's text as the encode browser's resting text, once.
    void keepFormText();
    QHash<int, QString> m_resting;
    bool m_hasResting = false;
    int m_shown = 0;
    QString m_queue;
    QString m_scan;
    QString m_notice;
    QTimer* m_noticeTimer = nullptr;
};
