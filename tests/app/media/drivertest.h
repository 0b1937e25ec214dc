// The encode-queue drivers' test bench: a status area that keeps every line it was
// given, a delegate that counts the ends of runs, the status history of each item,
// small ffmpeg-made sources, a quick device preset, a ready TV item, and a folder of
// auxiliary executables with a fake transcoder (and, when asked, a fake muxing tool).
#pragma once

#include "EncodeStatusArea.h"
#include "EncoderController.h"
#include "MDI_TvShow.h"

#include "mediatest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class DriverTest : public MediaTest, public EncodeStatusArea, public StatusDelegate, public EncodeStatusDelegate {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- EncodeStatusArea: every value kept in order ----
    void setTitle(const QString& t) override {
        titles << t;
        note();
    }
    void setTime(const QString& t) override {
        times << t;
        note();
    }
    void setStatus(const QString& t) override {
        statuses << t;
        note();
    }
    void setCount(const QString& t) override {
        counts << t;
        note();
    }
    void setHDSD(const QString& t) override {
        hdsd << t;
        note();
    }
    void setProgress(double p) override {
        progress << p;
        note();
    }
    void setThumbnail(const QImage&) override { note(); }
    void showFields(bool shown) override {
        fieldsShown = shown;
        note();
    }
    void showItem(bool shown) override {
        itemShown = shown;
        note();
    }
    void statusUpdate() override { note(); }
    void encodeComplete() override {
        ++runsEnded;
        note();
    }

    // Records a status change of any item of the list.
    void note();
    // Runs the event loop until `done` holds (polled every few milliseconds).
    static void waitUntil(const std::function<bool()>& done);

    // A ready TV item "Show", season 1, episode `episode`, on `source` (a file whose
    // first title is `size` H.264 with one audio track), output in `folder`.
    std::shared_ptr<MDI_TvShow> readyItem(const QString& source, const QString& size, int episode,
                                          const QString& folder);
    // Adds the items to the encode list and runs the queue from the first to its end.
    void runQueue();

    // A folder of auxiliary executables: the fake transcoder, and the real muxing tool
    // unless `fakeMuxer`; the fake muxing tool writes its arguments to "<dest>.args",
    // runs "<dest>.muxfake" as shell when it exists, then writes "partial" to the
    // destination and exits with 255. The fake transcoder copies `template` to its "--output", runs
    // "<item>.fake" as shell when it exists (which may set `code`), otherwise prints
    // "sync: got 50 frames, 50 expected", and exits with `code`; `item` is the output
    // path, also when the transcoder writes a ".part.m4v" file beside it.
    QString fakeLibexec(bool fakeMuxer);
    static QString realLibexec();

    // Sources and a template output.
    static QString smallSource();  // 320x240 H.264 + AAC, 2 s, Matroska
    static QString hdSource();     // 1280x720 H.264 + AAC, 2 s, Matroska
    static QString templateMp4();  // H.264 + AAC MP4, 2 s

    QList<std::shared_ptr<MDI_Media>> items;
    QMap<const MDI_Media*, QList<int>> history;
    QStringList titles, times, statuses, counts, hdsd;
    QList<double> progress;
    bool fieldsShown = false, itemShown = false;
    int runsEnded = 0;
    EncoderController encoder;
    QString out;  // the output folder
};
