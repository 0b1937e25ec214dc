// What the main window's Start, Pause, Stop, Clear and Quit ask of the transcode driver. The
// driver implements it; until it is bound, IdleEncoder starts nothing.
#pragma once

#include <QString>
#include <QStringList>

class EncoderControl {
public:
    virtual ~EncoderControl() = default;
    // Transcodes the encode list's item at `index` (status 9, ready) and the ready items
    // after it; the window hears encodeComplete when the queue is done. False when
    // nothing was started (no such item).
    virtual bool startMovieEncoding(int index) = 0;
    // Stops the running transcoder or muxing tool.
    virtual void stopEncoding() = 0;
    virtual void suspendProcess() = 0;
    virtual void resumeProcess() = 0;
    // The name of the item whose transcoder or muxing tool runs, empty when none does
    // (a control that runs nothing).
    virtual QString runningItemName() const { return {}; }
    // At quit: stops what runs and ends it before returning, with what the stopped run
    // made removed.
    virtual void shutdown() {}
    // Before a run: the ready items that would share an output file get free names; the
    // files already on the disk that the run would write over are returned.
    virtual QStringList settleOutputs() { return {}; }
    // The user's answer: the files the run may replace (the others are never replaced),
    // or new names for every item that would write over a file.
    virtual void allowReplacing(const QStringList& /*files*/) {}
    virtual void keepBothFiles() {}
    // Before a run: the ready item at `index` cannot run (its folder takes no file); it
    // ends at 0 (error) with `warning`, as a failed item does, and stays in the queue.
    virtual void failItem(int /*index*/, const QString& /*warning*/) {}
};

class IdleEncoder : public EncoderControl {
public:
    bool startMovieEncoding(int) override { return false; }
    void stopEncoding() override {}
    void suspendProcess() override {}
    void resumeProcess() override {}
};
