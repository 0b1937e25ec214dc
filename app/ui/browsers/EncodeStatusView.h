// The main window's status area of the encode queue: the item's cover art, its title
// line, the HD/SD line, the count line ("[n of m]"), the status and time lines and the
// progress bar with its percentage beside it ("42.5%"), as the transcode and muxing-tool
// drivers fill them. The area stands between the browsers and the window's status line
// and is hidden while the queue is idle (every control hidden); the title and status
// lines end in an ellipsis when longer than the window shows them, so that a long item
// name never widens the window (ElidedLabel). While its lines show it sums up what runs
// for the status line ("Transcoding [1 of 3] — Alpha: Pilot - s02e05"; empty when they
// hide). Nothing here fails; an empty image shows the "MovieTicket" placeholder.
#pragma once

#include "EncodeStatusArea.h"

#include <QFrame>

namespace Ui {
class EncodeStatusView;
}

class EncodeStatusView : public QFrame, public EncodeStatusArea {
    Q_OBJECT
public:
    explicit EncodeStatusView(QWidget* parent = nullptr);
    ~EncodeStatusView() override;

    Ui::EncodeStatusView* ui;

    // What the lines show (the tests read them).
    QString title() const;
    QString time() const;
    QString status() const;
    QString count() const;
    QString hdsd() const;
    double progress() const;
    QString percentage() const;
    // What runs, in one line; empty while the lines are hidden.
    QString summary() const;

    // EncodeStatusArea
    void setTitle(const QString& text) override;
    void setTime(const QString& text) override;
    void setStatus(const QString& text) override;
    void setCount(const QString& text) override;
    void setHDSD(const QString& text) override;
    void setProgress(double percent) override;
    void setThumbnail(const QImage& image) override;
    void showFields(bool shown) override;
    void showItem(bool shown) override;

signals:
    void summaryChanged(const QString& summary);

private:
    void updateShown();
    void updateSummary();
    QString m_summary;
    bool m_fields = false;
    bool m_item = false;
};
