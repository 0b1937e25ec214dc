// The main window's status area of the encode queue: the item's cover art, its title
// line, the HD/SD line, the count line ("[n of m]"), the status and time lines and the
// progress bar, as the transcode and muxing-tool drivers fill them. The area stands
// between the browsers and the window's status line and is hidden while the queue is
// idle (every control hidden). Nothing here fails; an empty image shows the
// "MovieTicket" placeholder.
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

private:
    void updateShown();
    bool m_fields = false;
    bool m_item = false;
};
