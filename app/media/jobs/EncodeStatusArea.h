// The status area of the encode queue, as the queue's driver and its jobs' steps fill
// it: a title line, a time line, a status line, a count line ("[n of m]"), an HD/SD
// line, a progress value from 0 to 100 and the item's cover art. The pipeline is
// headless; the main window implements this interface over its controls, tests over
// plain fields. Every call comes on the main thread. Nothing here fails.
#pragma once

#include <QImage>
#include <QString>

class EncodeStatusArea {
public:
    virtual ~EncodeStatusArea() = default;

    virtual void setTitle(const QString& text) = 0;
    virtual void setTime(const QString& text) = 0;
    virtual void setStatus(const QString& text) = 0;
    virtual void setCount(const QString& text) = 0;
    virtual void setHDSD(const QString& text) = 0;
    virtual void setProgress(double percent) = 0;
    virtual void setThumbnail(const QImage& image) = 0;

    // Shows or hides the title, progress, time, status and count controls (shown ones
    // get the raised style).
    virtual void showFields(bool shown) = 0;
    // Shows or hides the thumbnail and the HD/SD line.
    virtual void showItem(bool shown) = 0;
};
