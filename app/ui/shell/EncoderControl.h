// What the main window's Start, Pause and Stop ask of the transcode driver. The
// driver implements it; until it is bound, IdleEncoder starts nothing.
#pragma once

class EncoderControl {
public:
    virtual ~EncoderControl() = default;
    // Transcodes the encode list's item at `index` (status 9, ready) and the ready items
    // after it; the window hears encodeComplete when the queue is done.
    virtual void startMovieEncoding(int index) = 0;
    // Stops the running transcoder or muxing tool.
    virtual void stopEncoding() = 0;
    virtual void suspendProcess() = 0;
    virtual void resumeProcess() = 0;
};

class IdleEncoder : public EncoderControl {
public:
    void startMovieEncoding(int) override {}
    void stopEncoding() override {}
    void suspendProcess() override {}
    void resumeProcess() override {}
};
