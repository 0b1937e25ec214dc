/*
 * Reads the box structure of an MP4 or QuickTime file, independently of the library, into a tree
 * that tests can search, dump and decode. A tree is built from a file or from bytes by one
 * recursive walk, which keeps positions and sizes but no payloads; those are fetched later from
 * the source the tree holds on to. Damage met during the walk becomes a list of problems beside
 * whatever could be read, while bad paths, reads past the end and impossible tables throw
 * WalkError. On top of the tree sit decoders for sample tables, sample bytes and metadata items.
 */
#include "boxwalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

namespace kelvane::test {

// ---------------------------------------------------------------------------------------
// Where the bytes come from.

struct BoxTree::Source {
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // Copies `n` bytes at `offset`; the caller has checked the range.
    virtual void copy(uint64_t offset, uint8_t* dst, size_t n) const = 0;

    // The offset is tested first, so the subtraction cannot wrap, and offset + n is never formed,
    // since it could overflow. With 100 bytes of data, 20 bytes at offset 90 are refused because
    // only 10 are left.
    void read(uint64_t offset, uint8_t* dst, uint64_t n) const {
        if (offset > size() || n > size() - offset)
            throw WalkError("read of " + std::to_string(n) + " bytes at " + std::to_string(offset) +
                            " is past the end of the data (" + std::to_string(size()) + " bytes)");
        copy(offset, dst, static_cast<size_t>(n));
    }
};

namespace {

struct MemorySource : BoxTree::Source {
    std::vector<uint8_t> data;
    explicit MemorySource(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    uint64_t size() const override { return data.size(); }
    void copy(uint64_t offset, uint8_t* dst, size_t n) const override {
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (n) std::memcpy(dst, data.data() + offset, n);
    }
};

// Owns the descriptor, and copying is deleted because two owners would close it twice. The length
// is taken once at opening, and range checks use that value from then on.
struct FileSource : BoxTree::Source {
    int fd = -1;
    uint64_t length = 0;
    std::string path;
    explicit FileSource(const std::string& p) : path(p) {
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw WalkError("cannot open " + p + ": " + std::strerror(errno));
        struct stat st;
        // A constructor that throws never gets its destructor run, so the descriptor has to be
        // closed by hand here.
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            throw WalkError("cannot stat " + p);
        }
        length = static_cast<uint64_t>(st.st_size);
    }
    ~FileSource() override {
        if (fd >= 0) ::close(fd);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    uint64_t size() const override { return length; }
    void copy(uint64_t offset, uint8_t* dst, size_t n) const override {
        // pread may deliver fewer bytes than asked for, so the loop goes on until all have
        // arrived, and a call interrupted by a signal is repeated. A return of 0 means the file
        // has become shorter than its recorded length; it counts as a failure, as the loop would
        // otherwise never end.
        while (n > 0) {
            ssize_t got = ::pread(fd, dst, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw WalkError("cannot read " + path + " at " + std::to_string(offset));
            dst += got;
            offset += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
    }
};

// Big-endian, as box fields are stored: 00 00 01 02 gives 258. Each byte is widened before its
// shift, because a byte promoted to int would overflow when 0x80 or more is shifted by 24.
uint32_t load32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t load64(const uint8_t* p) { return (uint64_t(load32(p)) << 32) | load32(p + 4); }

// Two lowercase digits per byte, high half first, so 0xA9 becomes "a9".
std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Boxes whose payload is nothing but boxes.
const std::set<std::string>& containerTypes() {
    static const std::set<std::string> types = {"moov", "trak", "mdia", "minf", "stbl", "dinf", "udta", "edts",
                                                "mvex", "moof", "traf", "mfra", "tref", "gmhd", "sinf", "schi",
                                                "rinf", "wave", "ilst", "tapt", "clip", "matt", "hnti", "hinf",
                                                "strk", "strd", "trgr", "iprp", "ipco", "meco", "sv3d", "proj"};
    return types;
}

// Sample entry types by kind, for tracks whose handler does not settle it.
const std::set<std::string>& visualEntries() {
    static const std::set<std::string> types = {"avc1", "avc2", "avc3", "avc4", "hvc1", "hev1", "dvh1", "dvhe", "mp4v",
                                                "s263", "h263", "jpeg", "mjpa", "mjpb", "mjp2", "encv", "vp08", "vp09",
                                                "av01", "apcn", "apch", "apcs", "apco", "ap4h", "ap4x", "rle ", "SVQ1",
                                                "SVQ3", "cvid", "png ", "tiff", "8BPS", "dvc ", "dvcp", "mp2v", "drac"};
    return types;
}
const std::set<std::string>& audioEntries() {
    static const std::set<std::string> types = {"mp4a", "enca", "alac", "ac-3", "ec-3", "ac-4", "Opus", "fLaC", "samr",
                                                "sawb", "sowt", "twos", "lpcm", "in24", "in32", "fl32", "fl64", "ulaw",
                                                "alaw", "ima4", ".mp3", "mp3 ", "dtsc", "dtsh", "dtsl", "dtse", "mlpa"};
    return types;
}

// Names the enclosing box for a problem message; an empty parent stands for the top level.
std::string where(const std::string& parent) { return parent.empty() ? "the file" : "'" + displayType(parent) + "'"; }

bool printableType(const uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || (p[i] > 0x7e && p[i] != 0xa9)) return false;
    return true;
}

// level() and descend() call each other once per nesting level, so this bounds the stack that
// crafted input can use.
constexpr int kMaxDepth = 48;
// Counted over the whole walk, including boxes met in guesses that are later thrown away, so
// repeated guessing is bounded as well.
constexpr size_t kMaxBoxes = 2'000'000;

// Does one walk over a source. level() reads sibling boxes and hands each to descend(), which asks
// childPrefixes() where the children may begin and calls level() again for them. The handler type
// seen in a track is carried along to its sample entries, so boxes must be visited in file order.
// Source and problem list are held by reference and must outlive the walker.
class Walker {
public:
    Walker(const BoxTree::Source& src, std::vector<std::string>& problems) : src_(src), problems_(problems) {}

    // Reads the boxes in [start, end) into `out`. Returns false when the level could not
    // be read to its end; `stoppedAt` tells where reading stopped. `quiet` is set while
    // guessing whether bytes are boxes at all: problems are not noted and only boxes
    // with printable types and non-zero sizes are accepted.
    bool level(uint64_t start, uint64_t end, int depth, const std::string& parent, std::vector<Box>& out, bool quiet,
               uint64_t& stoppedAt) {
        uint64_t pos = start;
        while (pos < end) {
            uint64_t remaining = end - pos;
            if (remaining < 8) {
                // A QuickTime list may end in a 32-bit zero; any other stray bytes are a fault.
                std::vector<uint8_t> tail(static_cast<size_t>(remaining));
                // Trailing zeros end the level cleanly, yet stoppedAt stays in front of them, so
                // the parent's childrenEnd can lie before its own end.
                src_.read(pos, tail.data(), remaining);
                stoppedAt = pos;
                if (std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; })) return true;
                note(quiet,
                     std::to_string(remaining) + " stray bytes at " + std::to_string(pos) + " in " + where(parent));
                return false;
            }
            if (++boxes_ > kMaxBoxes) {
                note(quiet, "more than " + std::to_string(kMaxBoxes) + " boxes; walk stopped");
                stoppedAt = pos;
                return false;
            }
            // The longest header is 32 bytes: 4 of size, 4 of type, 8 of 64-bit size and 16 of
            // user type. One read therefore covers every form, and near the end of the level just
            // what remains is read.
            uint8_t head[32];
            size_t headLen = static_cast<size_t>(std::min<uint64_t>(remaining, sizeof head));
            src_.read(pos, head, headLen);

            Box box;
            box.offset = pos;
            box.type.assign(reinterpret_cast<const char*>(head + 4), 4);
            uint32_t size32 = load32(head);
            uint64_t size = size32;
            uint32_t headerSize = 8;
            // A 32-bit size of 1 means that the real size follows the type as 64 bits. A size of 0
            // means that the box runs to the end, taken here as the end of the enclosing level.
            if (size32 == 1) {
                if (headLen < 16) {
                    note(quiet, "box '" + displayType(box.type) + "' at " + std::to_string(pos) +
                                    " has a 64-bit size that does not fit in " + where(parent));
                    stoppedAt = pos;
                    return false;
                }
                size = load64(head + 8);
                headerSize = 16;
                box.largeSize = true;
            } else if (size32 == 0) {
                size = remaining;
                box.toEnd = true;
            }
            // When only guessing that bytes are boxes, demand plain types and sizes, so
            // that zero fields are not taken for a box running to the end.
            if (quiet && (size32 == 0 || !printableType(head + 4))) {
                stoppedAt = pos;
                return false;
            }
            // A uuid box carries a 16-byte user type after its size fields. It counts as header,
            // which makes the header 24 bytes, or 32 with a 64-bit size.
            if (box.type == "uuid") {
                if (headLen < headerSize + 16u) {
                    note(quiet, "uuid box at " + std::to_string(pos) + " is too short for its user type");
                    stoppedAt = pos;
                    return false;
                }
                box.extendedType = hex(head + headerSize, 16);
                headerSize += 16;
            }
            box.headerSize = headerSize;
            // This also keeps the walk moving: a 64-bit size of 0 would leave pos where it is
            // forever, and a size below the header would make the payload length meaningless.
            if (size < headerSize) {
                note(quiet, "box '" + displayType(box.type) + "' at " + std::to_string(pos) + " has size " +
                                std::to_string(size) + ", less than its header");
                stoppedAt = pos;
                return false;
            }
            if (size > remaining) {
                note(quiet, "box '" + displayType(box.type) + "' at " + std::to_string(pos) + " claims " +
                                std::to_string(size) + " bytes but only " + std::to_string(remaining) + " remain in " +
                                where(parent));
                // The cut box is still recorded, with its size reduced to the bytes present and no
                // children, so that a dump shows where the data broke off. Nothing after it can be
                // located, so the level ends here.
                box.size = remaining;
                box.truncated = true;
                box.childrenOffset = box.childrenEnd = box.end();
                out.push_back(std::move(box));
                stoppedAt = pos;
                return false;
            }
            box.size = size;
            // Starts out as a leaf with an empty child range at its end; descend() replaces the
            // range if the box turns out to hold children.
            box.childrenOffset = box.childrenEnd = box.end();

            // Without this, a track lacking its own hdlr would have its sample entries read by the
            // handler of the previous track.
            if (box.type == "trak") handler_.clear();
            // The handler type follows 4 bytes of version and flags and 4 more bytes, hence offset
            // 8 and a minimum of 12. Only the hdlr in mdia counts, because a meta box has one too
            // and would overwrite the track's. If hdlr comes after minf, the sample entries are
            // classified by their own type instead.
            if (box.type == "hdlr" && parent == "mdia" && box.payloadSize() >= 12) {
                uint8_t h[4];
                src_.read(box.payloadOffset() + 8, h, 4);
                handler_.assign(reinterpret_cast<const char*>(h), 4);
            }
            // The children are read before the box is moved into the list, as the box is not
            // usable here afterwards.
            descend(box, depth, parent, quiet);
            out.push_back(std::move(box));
            // Cannot overflow or pass the end, because size was checked against the bytes
            // remaining.
            pos += size;
        }
        stoppedAt = pos;
        return true;
    }

private:
    const BoxTree::Source& src_;
    std::vector<std::string>& problems_;
    std::string handler_;  // handler type of the trak being read
    size_t boxes_ = 0;

    void note(bool quiet, const std::string& text) {
        if (!quiet) problems_.push_back(text);
    }

    // How many payload bytes may come before the children: none for a leaf, one for a
    // known layout, several for guesses. With `speculative` set, children are kept only
    // if they read cleanly, and the next guess is tried otherwise.
    std::vector<uint64_t> childPrefixes(const Box& box, const std::string& parent, bool& speculative) {
        speculative = false;
        const std::string& t = box.type;
        uint64_t payload = box.payloadSize();
        // The parent is tested before the type, since a sample entry or metadata item is laid out
        // by where it stands, whatever its four characters say.
        if (parent == "stsd") return sampleEntryPrefixes(box, speculative);
        if (parent == "ilst") return {0};  // every item holds data/mean/name boxes
        if (containerTypes().count(t)) return {0};
        if (t == "stsd" || t == "dref") return {8};  // version/flags and entry count
        // With fewer than 8 payload bytes there is no room for a first box header, so the ISO form
        // is assumed. A payload under 4 bytes is then reported by descend() as too short.
        if (t == "meta") {
            // ISO form: version/flags first. QuickTime form: boxes straight away.
            if (payload < 8) return {4};
            uint8_t p[8];
            src_.read(box.payloadOffset(), p, 8);
            uint32_t first = load32(p);
            // In the ISO form these four bytes are version and flags, normally zero. In the
            // QuickTime form they are the size of the first child: 00 00 00 21 followed by "hdlr"
            // reads as a box of 33 bytes, so children start at 0.
            if (first != 0 && first >= 8 && first <= payload && printableType(p + 4)) return {0};
            return {4};
        }
        return {};
    }

    // Picks the layout of a sample entry. The text types decide for themselves, then the track's
    // handler decides, and the type lists are asked last. The offsets returned include the 8 bytes
    // that open every entry, 6 reserved and 2 of data reference index.
    std::vector<uint64_t> sampleEntryPrefixes(const Box& box, bool& speculative) {
        const std::string& t = box.type;
        enum Kind { Visual, Audio, Text, Hint, Generic } kind = Generic;
        if (t == "tx3g" || t == "text")
            kind = Text;
        else if (handler_ == "vide")
            kind = Visual;
        else if (handler_ == "soun")
            kind = Audio;
        else if (handler_ == "hint")
            kind = Hint;
        else if (visualEntries().count(t))
            kind = Visual;
        else if (audioEntries().count(t))
            kind = Audio;

        switch (kind) {
        case Visual: return {78};  // 8 bytes of every entry, then 70 of picture fields
        // The version stands right after the 8 common bytes. Adding those to the 20, 36 or 56
        // bytes of the sound description gives 28, 44 or 64. An entry too short for version 0, or
        // with another version, stays a leaf.
        case Audio: {
            if (box.payloadSize() < 28) return {};
            uint8_t v[2];
            src_.read(box.payloadOffset() + 8, v, 2);
            int version = (v[0] << 8) | v[1];
            // Sound description versions 0, 1 and 2 add 20, 36 and 56 bytes.
            if (version == 0) return {28};
            if (version == 1) return {44};
            if (version == 2) return {64};
            return {};
        }
        case Text: {
            // 3GPP text: 30 bytes of fields. ffmpeg writes that body under 'text' for
            // chapter tracks too, so for 'text' try it first and then the QuickTime
            // form: 43 bytes of fields and the font name as a Pascal string.
            if (t == "tx3g") return {38};
            speculative = true;
            std::vector<uint64_t> out = {38};
            // In the QuickTime form 8 + 43 bytes precede the length byte, which puts it at offset
            // 51 and the name at 52. With a 5-letter font name the children would start at 57.
            if (box.payloadSize() >= 52) {
                uint8_t len;
                src_.read(box.payloadOffset() + 51, &len, 1);
                out.push_back(52u + len);
            }
            return out;
        }
        case Hint: return {16};
        // Nothing is known about this entry, so boxes are tried right behind the common 8 bytes,
        // and it remains a leaf if they do not read cleanly.
        case Generic: speculative = true; return {8};
        }
        return {};
    }

    // Tries the possible child offsets in order and keeps the first that fits. For a known layout
    // the children are kept even if reading them broke off, with childrenEnd at the place of the
    // fault. A guess has to read to its end and yield at least one box.
    void descend(Box& box, int depth, const std::string& parent, bool quiet) {
        bool speculative = false;
        for (uint64_t prefix : childPrefixes(box, parent, speculative)) {
            // A guess that does not fit says nothing about the file, so only a known layout is
            // reported.
            if (prefix > box.payloadSize()) {
                if (!speculative)
                    note(quiet, "'" + displayType(box.type) + "' at " + std::to_string(box.offset) +
                                    " is too short for its own fields");
                continue;
            }
            if (depth + 1 > kMaxDepth) {
                note(quiet,
                     "boxes nested deeper than " + std::to_string(kMaxDepth) + " at " + std::to_string(box.offset));
                return;
            }
            uint64_t start = box.payloadOffset() + prefix;
            // Fresh for each guess, so boxes from a rejected layout do not leak into the next one.
            std::vector<Box> children;
            uint64_t stoppedAt = start;
            // Quiet is inherited, so nothing below a guess can add to the problem list, however
            // deep it goes.
            bool ok = level(start, box.end(), depth + 1, box.type, children, quiet || speculative, stoppedAt);
            if (speculative && (!ok || children.empty()))
                continue;  // not boxes after all: try the next layout, or keep it a leaf
            box.container = true;
            box.childrenOffset = start;
            box.childrenEnd = stoppedAt;
            box.children = std::move(children);
            return;
        }
    }
};

struct PathStep {
    std::string type;
    bool indexed = false;
    size_t index = 0;
};

// Splits a path such as "moov.trak[1].mdia" into steps, here three, the second with index 1.
// Splitting happens at each dot, so a type that contains a dot, like ".mp3", cannot be named in a
// path; Box::child finds it by its plain type.
std::vector<PathStep> parsePath(const std::string& path) {
    std::vector<PathStep> steps;
    size_t start = 0;
    // The comparison includes the end of the string, so an empty path or a trailing dot produces
    // an empty step and is refused below. The result therefore has at least one step, which
    // match() relies on.
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        std::string seg = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        PathStep step;
        size_t bracket = seg.find('[');
        if (bracket != std::string::npos) {
            size_t close = seg.find(']', bracket);
            // The closing bracket must be the last character of the step, so "trak[1]x" is
            // refused.
            if (close == std::string::npos || close + 1 != seg.size()) throw WalkError("bad box path: " + path);
            std::string number = seg.substr(bracket + 1, close - bracket - 1);
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
                throw WalkError("bad index in box path: " + path);
            step.indexed = true;
            step.index = std::stoul(number);
            seg = seg.substr(0, bracket);
        }
        step.type = fileType(seg);
        if (step.type.empty()) throw WalkError("empty step in box path: " + path);
        steps.push_back(step);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return steps;
}

}  // namespace

// A step without an index is given as -1, which keeps "trak" (all of them) apart from "trak[0]"
// (the first).
std::vector<std::pair<std::string, int64_t>> splitBoxPath(const std::string& path) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const PathStep& s : parsePath(path)) out.emplace_back(s.type, s.indexed ? static_cast<int64_t>(s.index) : -1);
    return out;
}

namespace {

// Collects matches in file order, following every box that fits a step. The pointers lead into the
// given boxes and last only as long as those stay in place.
void match(const std::vector<Box>& level, const std::vector<PathStep>& steps, size_t i, std::vector<const Box*>& out) {
    const PathStep& step = steps[i];
    // Counts boxes of the wanted type within this one parent, so an index starts anew under each
    // parent: "trak.edts[0]" gives the first edts of every trak.
    size_t seen = 0;
    for (const Box& b : level) {
        if (b.type != step.type) continue;
        size_t n = seen++;
        if (step.indexed && n != step.index) continue;
        if (i + 1 == steps.size())
            out.push_back(&b);
        else
            match(b.children, steps, i + 1, out);
    }
}

// Lists a parent before its children, which is the order of the boxes in the file and the one
// dump() needs for its indentation.
void flattenInto(const std::vector<Box>& level, int depth, std::vector<std::pair<const Box*, int>>& out) {
    for (const Box& b : level) {
        out.emplace_back(&b, depth);
        flattenInto(b.children, depth + 1, out);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

const Box* Box::child(const std::string& t, size_t index) const {
    // The index is counted down only on boxes of the right type, because && skips the decrement
    // for others. With index 1 the first match lowers it to 0 and the second is returned.
    std::string want = fileType(t);
    for (const Box& b : children)
        if (b.type == want && index-- == 0) return &b;
    return nullptr;
}

std::vector<const Box*> Box::childrenOfType(const std::string& t) const {
    std::string want = fileType(t);
    std::vector<const Box*> out;
    for (const Box& b : children)
        if (b.type == want) out.push_back(&b);
    return out;
}

size_t Box::count(const std::string& t) const { return childrenOfType(t).size(); }

std::string displayType(const std::string& type) {
    std::string s;
    // Unsigned, because 0xa9 is negative where char is signed and would never compare equal.
    for (unsigned char c : type) {
        if (c == 0xa9) {
            s += "\xC2\xA9";
        } else if (c >= 0x20 && c < 0x7f) {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            s += buf;
        }
    }
    return s;
}

std::string fileType(const std::string& type) {
    std::string s;
    for (size_t i = 0; i < type.size(); ++i) {
        if (static_cast<unsigned char>(type[i]) == 0xC2 && i + 1 < type.size() &&
            static_cast<unsigned char>(type[i + 1]) == 0xA9) {
            s += '\xA9';
            ++i;
        } else {
            s += type[i];
        }
    }
    return s;
}

BoxTree BoxTree::fromFile(const std::string& path) {
    BoxTree t;
    // The source stays with the tree after the walk, because payloads are read from it on demand.
    // A file is therefore kept open for as long as a tree refers to it.
    t.source_ = std::make_shared<FileSource>(path);
    t.walk();
    return t;
}

BoxTree BoxTree::fromBytes(std::vector<uint8_t> bytes) {
    BoxTree t;
    t.source_ = std::make_shared<MemorySource>(std::move(bytes));
    t.walk();
    return t;
}

// The result and the stopping place of the top level are not needed, as a fault has already been
// noted in the problem list. Empty input gives a tree without boxes and without problems.
void BoxTree::walk() {
    Walker w(*source_, problems_);
    uint64_t stoppedAt = 0;
    w.level(0, source_->size(), 0, "", top_, false, stoppedAt);
}

uint64_t BoxTree::dataSize() const { return source_->size(); }

// Returns the first match in file order, or null if there is none; a malformed path throws
// instead. The pointer leads into this tree and must not outlive it.
const Box* BoxTree::find(const std::string& path) const {
    auto all = findAll(path);
    return all.empty() ? nullptr : all.front();
}

std::vector<const Box*> BoxTree::findAll(const std::string& path) const {
    std::vector<const Box*> out;
    match(top_, parsePath(path), 0, out);
    return out;
}

const Box* BoxTree::find(const Box& from, const std::string& path) {
    auto all = findAll(from, path);
    return all.empty() ? nullptr : all.front();
}

// The path starts at the children of the given box, not at the box itself: from a trak it is
// "mdia.hdlr", without "trak".
std::vector<const Box*> BoxTree::findAll(const Box& from, const std::string& path) {
    std::vector<const Box*> out;
    match(from.children, parsePath(path), 0, out);
    return out;
}

std::vector<std::pair<const Box*, int>> BoxTree::flatten() const {
    std::vector<std::pair<const Box*, int>> out;
    flattenInto(top_, 0, out);
    return out;
}

std::vector<std::string> BoxTree::topLevelTypes() const {
    std::vector<std::string> out;
    for (const Box& b : top_) out.push_back(b.type);
    return out;
}

// Prints one line per box, indented two spaces per level, with its size and marks for unusual
// sizes, then one line starting with "! " per problem. For a truncated box the size is that of the
// bytes present, not the one it claims.
std::string BoxTree::dump(bool withOffsets) const {
    std::ostringstream os;
    for (auto [box, depth] : flatten()) {
        os << std::string(static_cast<size_t>(depth) * 2, ' ') << displayType(box->type);
        if (!box->extendedType.empty()) os << "[" << box->extendedType << "]";
        os << " " << box->size;
        if (withOffsets) os << " @" << box->offset;
        if (box->largeSize) os << " (64-bit size)";
        if (box->toEnd) os << " (size 0)";
        if (box->truncated) os << " (truncated)";
        os << "\n";
    }
    for (const std::string& p : problems_) os << "! " << p << "\n";
    return os.str();
}

// Uses the same offset as the walk, 8 bytes into the hdlr payload, and gives an empty string when
// the box is missing or too short.
std::string BoxTree::handlerOf(const Box& trak) const {
    const Box* hdlr = find(trak, "mdia.hdlr");
    if (!hdlr || hdlr->payloadSize() < 12) return "";
    std::vector<uint8_t> h = read(hdlr->payloadOffset() + 8, 4);
    return std::string(h.begin(), h.end());
}

// The index counts only tracks with this handler, so "soun" with index 1 is the second audio track
// wherever it stands among the others.
const Box* BoxTree::track(const std::string& handler, size_t index) const {
    for (const Box* trak : findAll("moov.trak"))
        if (handlerOf(*trak) == handler && index-- == 0) return trak;
    return nullptr;
}

std::vector<uint8_t> BoxTree::read(uint64_t offset, uint64_t size) const {
    // Checked before the vector is made, so that an absurd size taken from a damaged table ends in
    // a WalkError instead of a huge allocation.
    if (offset > source_->size() || size > source_->size() - offset)
        throw WalkError("read of " + std::to_string(size) + " bytes at " + std::to_string(offset) +
                        " is past the end of the data");
    std::vector<uint8_t> out(static_cast<size_t>(size));
    source_->read(offset, out.data(), size);
    return out;
}

// Includes the box header, unlike payload() below, whose offset 0 is the first byte after the
// header and any user type.
std::vector<uint8_t> BoxTree::bytes(const Box& box) const { return read(box.offset, box.size); }

std::vector<uint8_t> BoxTree::payload(const Box& box) const { return read(box.payloadOffset(), box.payloadSize()); }

// ---------------------------------------------------------------------------------------

BeReader::BeReader(const std::vector<uint8_t>& bytes, size_t pos) : bytes_(bytes), pos_(pos) {
    // A position equal to the size is allowed: the reader is then at its end and only a further
    // read fails.
    if (pos > bytes.size())
        throw WalkError("position " + std::to_string(pos) + " is past the end of a " + std::to_string(bytes.size()) +
                        "-byte buffer");
}

// The position never exceeds the size, since the constructor, seek() and each checked advance keep
// it so. The subtraction thus cannot wrap, even for a very large n.
void BeReader::need(size_t n) const {
    if (n > bytes_.size() - pos_)
        throw WalkError("read of " + std::to_string(n) + " bytes at " + std::to_string(pos_) +
                        " is past the end of a " + std::to_string(bytes_.size()) + "-byte buffer");
}

uint8_t BeReader::u8() { return static_cast<uint8_t>(uint(1)); }
uint16_t BeReader::u16() { return static_cast<uint16_t>(uint(2)); }
uint32_t BeReader::u24() { return static_cast<uint32_t>(uint(3)); }
uint32_t BeReader::u32() { return static_cast<uint32_t>(uint(4)); }
uint64_t BeReader::u64() { return uint(8); }

// Reads a big-endian number of n bytes; 01 02 with n = 2 gives 258. The room is checked before
// anything is consumed, so a failed read leaves the position as it was.
uint64_t BeReader::uint(int n) {
    if (n < 1 || n > 8) throw WalkError("integer width " + std::to_string(n) + " is not 1..8 bytes");
    need(static_cast<size_t>(n));
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[pos_++];
    return v;
}

std::string BeReader::fourcc() { return text(4); }

std::string BeReader::text(size_t n) {
    need(n);
    std::string s(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return s;
}

std::vector<uint8_t> BeReader::take(size_t n) {
    need(n);
    std::vector<uint8_t> v(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return v;
}

void BeReader::skip(size_t n) {
    need(n);
    pos_ += n;
}

void BeReader::seek(size_t pos) {
    if (pos > bytes_.size())
        throw WalkError("seek to " + std::to_string(pos) + " is past the end of a " + std::to_string(bytes_.size()) +
                        "-byte buffer");
    pos_ = pos;
}

uint16_t be16(const std::vector<uint8_t>& bytes, size_t pos) { return BeReader(bytes, pos).u16(); }
uint32_t be32(const std::vector<uint8_t>& bytes, size_t pos) { return BeReader(bytes, pos).u32(); }
uint64_t be64(const std::vector<uint8_t>& bytes, size_t pos) { return BeReader(bytes, pos).u64(); }

// ---------------------------------------------------------------------------------------

namespace {

// An entry count read from a table, checked against the bytes that hold the entries.
uint32_t checkedCount(BeReader& r, size_t entryBytes, const char* table) {
    uint32_t n = r.u32();
    // Multiplied in 64 bits because the count comes from the file: 0x20000000 entries of 8 bytes
    // would come to 0 in 32 bits and pass. An entry size of 0 turns the check off for tables that
    // store no entries.
    if (entryBytes && uint64_t(n) * entryBytes > r.remaining())
        throw WalkError(std::string(table) + " claims " + std::to_string(n) + " entries but has room for " +
                        std::to_string(r.remaining() / entryBytes));
    return n;
}

}  // namespace

// Decodes the boxes of one trak into plain tables. Only the sample table box is required; a table
// that is absent leaves its member untouched, and one that is shorter than its count claims
// throws.
TrackTables readTrackTables(const BoxTree& tree, const Box& trak) {
    TrackTables t;
    t.handler = tree.handlerOf(trak);

    if (const Box* tkhd = trak.child("tkhd")) {
        auto p = tree.payload(*tkhd);
        BeReader r(p);
        int version = r.u8();
        r.skip(3);
        // Creation and modification time come first, 8 bytes each in version 1 and 4 each
        // otherwise. The track ID is thus at payload offset 20 or 12.
        r.skip(version == 1 ? 16 : 8);
        t.trackId = r.u32();
    }
    if (const Box* mdhd = BoxTree::find(trak, "mdia.mdhd")) {
        auto p = tree.payload(*mdhd);
        BeReader r(p);
        int version = r.u8();
        r.skip(3);
        // The same two times as in tkhd precede the timescale, and in version 1 the duration is 64
        // bits wide as well.
        r.skip(version == 1 ? 16 : 8);
        t.timescale = r.u32();
        t.duration = version == 1 ? r.u64() : r.u32();
    }
    const Box* stbl = BoxTree::find(trak, "mdia.minf.stbl");
    if (!stbl) throw WalkError("trak at " + std::to_string(trak.offset) + " has no mdia.minf.stbl");

    // The walk has already found the entries as children of stsd, so the entry count in the box is
    // not consulted.
    if (const Box* stsd = stbl->child("stsd"))
        for (const Box& e : stsd->children) t.sampleEntries.push_back(e.type);

    if (const Box* stts = stbl->child("stts")) {
        auto p = tree.payload(*stts);
        BeReader r(p);
        r.skip(4);
        uint32_t n = checkedCount(r, 8, "stts");
        for (uint32_t i = 0; i < n; ++i) {
            // Read into a variable first, because the order in which function arguments are
            // evaluated is not fixed and two reads in one call could swap count and duration.
            uint32_t count = r.u32();
            t.stts.emplace_back(count, r.u32());
        }
    }
    if (const Box* ctts = stbl->child("ctts")) {
        auto p = tree.payload(*ctts);
        BeReader r(p);
        r.skip(4);
        uint32_t n = checkedCount(r, 8, "ctts");
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t count = r.u32();
            // Offsets are taken as signed whatever the version of the box, so FF FF FF FF is -1.
            t.ctts.emplace_back(count, static_cast<int32_t>(r.u32()));
        }
    }
    if (const Box* stsc = stbl->child("stsc")) {
        auto p = tree.payload(*stsc);
        BeReader r(p);
        r.skip(4);
        uint32_t n = checkedCount(r, 12, "stsc");
        for (uint32_t i = 0; i < n; ++i) {
            TrackTables::Stsc e;
            e.firstChunk = r.u32();
            e.samplesPerChunk = r.u32();
            e.descriptionIndex = r.u32();
            t.stsc.push_back(e);
        }
    }
    if (const Box* stsz = stbl->child("stsz")) {
        auto p = tree.payload(*stsz);
        BeReader r(p);
        r.skip(4);
        uint32_t constant = r.u32();
        // With one size for all samples no table follows, so the count cannot be checked against
        // the bytes. It is limited to 4194304 below, before memory is reserved for it.
        uint32_t n = checkedCount(r, constant ? 0 : 4, "stsz");
        if (constant && n > (1u << 22))
            throw WalkError("stsz claims " + std::to_string(n) + " samples of one size; too many to list");
        t.sampleSizes.reserve(n);
        for (uint32_t i = 0; i < n; ++i) t.sampleSizes.push_back(constant ? constant : r.u32());
    } else if (const Box* stz2 = stbl->child("stz2")) {
        auto p = tree.payload(*stz2);
        BeReader r(p);
        // Skips version and flags and three reserved bytes; the field width is in the byte after
        // them.
        r.skip(4 + 3);
        int field = r.u8();
        if (field != 4 && field != 8 && field != 16)
            throw WalkError("stz2 field size " + std::to_string(field) + " is not 4, 8 or 16");
        uint32_t n = r.u32();
        // Four-bit sizes are packed two to a byte, rounded up: 5 samples need 3 bytes, while
        // 16-bit fields need 10.
        uint64_t need = field == 4 ? (uint64_t(n) + 1) / 2 : uint64_t(n) * (field / 8);
        if (need > r.remaining())
            throw WalkError("stz2 claims " + std::to_string(n) + " samples but is too short for them");
        for (uint32_t i = 0; i < n; ++i) {
            if (field == 4) {
                // The first sample of a pair is in the high half, so 0x3A gives 3 and then 10. The
                // reader itself stays at the start of the table, and each entry is addressed from
                // there.
                uint8_t b = p[r.pos() + i / 2];
                t.sampleSizes.push_back(i % 2 == 0 ? b >> 4 : b & 15);
            } else {
                t.sampleSizes.push_back(static_cast<uint32_t>(BeReader(p, r.pos() + i * (field / 8)).uint(field / 8)));
            }
        }
    }
    if (const Box* stco = stbl->child("stco")) {
        auto p = tree.payload(*stco);
        BeReader r(p);
        r.skip(4);
        uint32_t n = checkedCount(r, 4, "stco");
        for (uint32_t i = 0; i < n; ++i) t.chunkOffsets.push_back(r.u32());
    } else if (const Box* co64 = stbl->child("co64")) {
        auto p = tree.payload(*co64);
        BeReader r(p);
        r.skip(4);
        uint32_t n = checkedCount(r, 8, "co64");
        for (uint32_t i = 0; i < n; ++i) t.chunkOffsets.push_back(r.u64());
    }
    if (const Box* stss = stbl->child("stss")) {
        // Keeps an stss without entries apart from a missing one; in this format a missing table
        // means that every sample is a sync sample.
        t.hasStss = true;
        auto p = tree.payload(*stss);
        BeReader r(p);
        r.skip(4);
        uint32_t n = checkedCount(r, 4, "stss");
        for (uint32_t i = 0; i < n; ++i) t.syncSamples.push_back(r.u32());
    }
    return t;
}

// Places the samples chunk by chunk: stsc tells how many each chunk holds, and within a chunk they
// lie back to back. A chunk at 1000 with sizes 10, 20 and 30 gives 1000, 1010 and 1030. The result
// has one offset per size, or the call throws.
std::vector<uint64_t> TrackTables::sampleOffsets() const {
    std::vector<uint64_t> out;
    out.reserve(sampleSizes.size());
    size_t entry = 0;
    for (size_t c = 0; c < chunkOffsets.size() && out.size() < sampleSizes.size(); ++c) {
        // Chunks are numbered from 1 in stsc, and an entry holds until the next one's first chunk.
        // With entries starting at 1 and 3, chunks 1 and 2 use the first and chunk 3 the second.
        uint64_t chunkNumber = c + 1;
        while (entry + 1 < stsc.size() && stsc[entry + 1].firstChunk <= chunkNumber) ++entry;
        if (stsc.empty() || stsc[entry].firstChunk > chunkNumber)
            throw WalkError("stsc does not cover chunk " + std::to_string(chunkNumber));
        uint64_t offset = chunkOffsets[c];
        for (uint32_t s = 0; s < stsc[entry].samplesPerChunk && out.size() < sampleSizes.size(); ++s) {
            out.push_back(offset);
            // The sample just added has index out.size() - 1; its size leads to the start of the
            // next one.
            offset += sampleSizes[out.size() - 1];
        }
    }
    // The loops stop once all sizes are used, so a difference here means that the chunks hold too
    // few samples.
    if (out.size() != sampleSizes.size())
        throw WalkError("chunks hold " + std::to_string(out.size()) + " samples but the size table lists " +
                        std::to_string(sampleSizes.size()));
    return out;
}

// The track is a zero-based position among the traks in moov, not a track ID.
TrackTables tablesOf(const std::string& path, size_t track) {
    BoxTree tree = BoxTree::fromFile(path);
    const Box* trak = tree.find("moov.trak[" + std::to_string(track) + "]");
    if (!trak) throw WalkError("no trak " + std::to_string(track));
    return readTrackTables(tree, *trak);
}

std::vector<std::string> topLevel(const std::string& path) { return BoxTree::fromFile(path).topLevelTypes(); }

const Box* topBox(const BoxTree& tree, const std::string& type, size_t index) {
    for (const Box& box : tree.boxes()) {
        if (box.type == type && index-- == 0) return &box;
    }
    return nullptr;
}

std::vector<std::vector<uint8_t>> sampleBytes(const std::string& path) { return sampleBytes(BoxTree::fromFile(path)); }

// Gives one buffer per trak, in file order, with its samples joined in decoding order even where
// chunks of several tracks are interleaved in the file. Without a moov the result is empty; a
// track with broken tables throws.
std::vector<std::vector<uint8_t>> sampleBytes(const BoxTree& tree) {
    std::vector<std::vector<uint8_t>> out;
    const Box* moov = tree.find("moov");
    if (!moov) return out;
    for (const Box* trak : BoxTree::findAll(*moov, "trak")) {
        TrackTables tables = readTrackTables(tree, *trak);
        std::vector<uint64_t> offsets = tables.sampleOffsets();
        std::vector<uint8_t> all;
        for (size_t i = 0; i < offsets.size(); i++) {
            std::vector<uint8_t> b = tree.read(offsets[i], tables.sampleSizes[i]);
            all.insert(all.end(), b.begin(), b.end());
        }
        out.push_back(std::move(all));
    }
    return out;
}

// Reads the items of the first moov.udta.meta.ilst; without one the list is empty. An item is
// listed even if it has no data, and its several data boxes are kept in file order.
std::vector<WalkedItem> walkItems(const std::string& path) {
    std::vector<WalkedItem> out;
    BoxTree tree = BoxTree::fromFile(path);
    const Box* ilst = tree.find("moov.udta.meta.ilst");
    if (!ilst) return out;
    for (const Box& item : ilst->children) {
        WalkedItem w;
        w.code = item.type;
        for (const Box& child : item.children) {
            std::vector<uint8_t> p = tree.payload(child);
            // Both boxes start with 4 bytes of version and flags, and the text fills the rest
            // without a terminator.
            if (child.type == "mean" && p.size() >= 4)
                w.mean.assign(p.begin() + 4, p.end());
            else if (child.type == "name" && p.size() >= 4)
                w.name.assign(p.begin() + 4, p.end());
            else if (child.type == "data" && p.size() >= 8) {
                // A payload of 00 00 00 01, 00 00 00 00, 41 gives type set 0, type code 1, locale
                // 0 and the single value byte 41. The value may be empty, as 8 bytes are enough.
                WalkedData d;
                d.typeSet = p[2];
                d.typeCode = p[3];
                d.locale = be32(p, 4);
                d.value.assign(p.begin() + 8, p.end());
                w.data.push_back(d);
            }
        }
        out.push_back(w);
    }
    return out;
}

// The codes are the raw four bytes from the file, so a comparison with a UTF-8 literal needs
// fileType() first.
std::vector<std::string> walkCodes(const std::string& path) {
    std::vector<std::string> out;
    for (const WalkedItem& i : walkItems(path)) out.push_back(i.code);
    return out;
}

}  // namespace kelvane::test
