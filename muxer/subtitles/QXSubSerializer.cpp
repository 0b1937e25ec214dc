// Ordering timed subtitle lines and cutting them into non-overlapping packets;
// see QXSubSerializer.h.
#include "subtitles/QXSubSerializer.h"

#include <algorithm>

namespace kelvane::muxer {

QXSubLine::QXSubLine(std::string text, uint32_t begin, uint32_t end)
    : line(std::move(text)), begin_time(begin), end_time(end) {
    if (line.empty() || line.back() != '\n') line.push_back('\n');
}

std::string QXSubLine::description() const {
    return "\"" + line.substr(0, line.size() - 1) + "\", from " + std::to_string(begin_time) + " s to " +
           std::to_string(end_time) + " s";
}

void QXSubSerializer::addLine(QXSubLine line) {
    if (line.begin_time >= line.end_time && line.begin_time != 0) return;
    line.no = linesInput_++;
    if (lines_.empty() || line.begin_time > lines_.back().begin_time) {
        lines_.push_back(std::move(line));
        return;
    }
    // After every line that begins at the same time: input order is kept.
    auto at = std::upper_bound(lines_.begin(), lines_.end(), line, [](const QXSubLine& a, const QXSubLine& b) {
        return a.begin_time != b.begin_time ? a.begin_time < b.begin_time : a.no < b.no;
    });
    lines_.insert(at, std::move(line));
}

// A line that ends before the last packet's end was handed out too late (a
// streaming source sent it after its time): cutting with it would give a
// packet that ends before it begins. Only lines beginning before that end can
// be stale, and they lie at the front.
void QXSubSerializer::dropStaleLines() {
    for (auto it = lines_.begin(); it != lines_.end() && it->begin_time < last_end_time_;) {
        if (it->end_time < last_end_time_)
            it = lines_.erase(it);
        else
            ++it;
    }
}

std::optional<QXSubLine> QXSubSerializer::getSerializedPacket() {
    dropStaleLines();
    if (lines_.empty()) return std::nullopt;
    std::optional<QXSubLine> packet;
    if (lines_.front().begin_time > last_end_time_)
        packet.emplace("\n", last_end_time_, lines_.front().begin_time);
    else
        packet = getNextRealSerializedPacket();
    if (!packet) return std::nullopt;
    last_begin_time_ = packet->begin_time;
    last_end_time_ = packet->end_time;
    return packet;
}

std::optional<QXSubLine> QXSubSerializer::getNextRealSerializedPacket() {
    const size_t n = lines_.size();
    const QXSubLine& first = lines_.front();
    if (!finished_) {
        // A later line may still cut the group that overlaps the first line:
        // wait for a line that begins after the whole group.
        if (n < 2) return std::nullopt;
        uint32_t groupEnd = first.end_time;
        bool closed = false;
        for (size_t i = 1; i < n; ++i) {
            if (lines_[i].begin_time >= groupEnd) {
                closed = true;
                break;
            }
            groupEnd = std::max(groupEnd, lines_[i].end_time);
        }
        if (!closed) return std::nullopt;
    }

    std::string text = first.line;
    uint32_t end = first.end_time;
    for (size_t i = 1; i < n && lines_[i].begin_time < end; ++i) {
        const QXSubLine& next = lines_[i];
        end = std::min(end, next.end_time);
        if (next.begin_time > last_end_time_)
            end = std::min(end, next.begin_time);  // the packet stops where a new line starts
        else
            text += next.line;
    }

    // Lines ending here are done; only lines that begin no later than the end
    // can end there.
    for (auto it = lines_.begin(); it != lines_.end() && it->begin_time <= end;) {
        if (it->end_time == end)
            it = lines_.erase(it);
        else
            ++it;
    }
    return QXSubLine(std::move(text), last_end_time_, end);
}

std::string QXSubSerializer::description() const {
    return "lines left: " + std::to_string(lines_.size()) + " finished inputting: " + std::to_string(finished_ ? 1 : 0);
}

}  // namespace kelvane::muxer
