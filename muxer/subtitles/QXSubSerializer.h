// Turns timed subtitle lines, which may overlap and arrive out of order, into
// the non-overlapping packets a 3GPP text track needs: each packet spans a
// stretch of time and holds the text of every line visible during it, and the
// gaps between lines become empty packets (text "\n").
//
// Lines are kept ordered by start time (lines with the same start keep their
// input order). Until `setFinished(true)` the serializer holds back the last
// group of overlapping lines, since a later line may still cut it, so a
// streaming user can interleave `addLine` and `getSerializedPacket`. Nothing
// fails: a line that ends before it starts is dropped, and a line that arrives
// after its time was already handed out is dropped when it would make a packet
// end before it begins.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kelvane::muxer {

struct QXSubLine {
    // Stores the text with a "\n" appended when it does not end with one.
    QXSubLine(std::string text, uint32_t begin, uint32_t end);

    std::string line;         // always ends with "\n"
    uint32_t begin_time = 0;  // in the track's unit (milliseconds for text sources)
    uint32_t end_time = 0;
    uint32_t no = 0;  // the order in which the serializer received it

    // "\"<text without its last character>\", from <begin> s to <end> s".
    std::string description() const;
};

class QXSubSerializer {
public:
    // Takes a line; a line whose begin is not below its end is dropped, unless
    // it begins at 0.
    void addLine(QXSubLine line);
    // The next packet, or none when none can be formed yet (or no line is left).
    std::optional<QXSubLine> getSerializedPacket();

    void setFinished(bool finished) { finished_ = finished; }
    bool isFinished() const { return finished_; }
    bool isEmpty() const { return lines_.empty(); }
    // "lines left: <n> finished inputting: <0|1>".
    std::string description() const;

private:
    std::optional<QXSubLine> getNextRealSerializedPacket();
    void dropStaleLines();

    std::deque<QXSubLine> lines_;  // ordered by (begin_time, no)
    bool finished_ = false;
    uint32_t last_begin_time_ = 0;
    uint32_t last_end_time_ = 0;
    uint32_t linesInput_ = 0;
};

}  // namespace kelvane::muxer
