// What FFmpeg logs while the tool reads a source through it on this thread is
// dropped, as long as a QuietFFmpeg lives there: its notes on a damaged
// source (a packet cut short, the decoders' errors as it probes the streams)
// come once per packet and would mix with the tool's lines, and the tool
// tells what a source lost in lines of its own (VXFileImporter.h). What
// FFmpeg logs for the tool's other parts (the converters) shows as before.
//
// The first one made installs the log callback (and FFmpeg's level, errors
// only) for the whole process; nothing fails.
#pragma once

namespace kelvane::muxer {

class QuietFFmpeg {
public:
    QuietFFmpeg();
    ~QuietFFmpeg();
    QuietFFmpeg(const QuietFFmpeg&) = delete;
    QuietFFmpeg& operator=(const QuietFFmpeg&) = delete;
};

}  // namespace kelvane::muxer
