/*
 * Rewrites MP4 files box by box to craft test inputs. A FileEditor loads a whole file into a tree
 * of EditBox values that own their bytes, the crafting functions change that tree, and save turns
 * it back into bytes. Box sizes are never stored but worked out from the content when written, so
 * an edit needs no size upkeep. Chunk offsets do need it: boxes remember where their payload stood
 * in the source, and serialize uses that to shift the offsets when asked. Input that does not suit
 * an edit raises WalkError.
 */
#include "mp4craft.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bytes.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace kelvane::test {

namespace {

std::vector<uint8_t> slice(const std::vector<uint8_t>& all, uint64_t from, uint64_t to) {
    return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                all.begin() + static_cast<std::ptrdiff_t>(to));
}

// Splits a payload into head (the bytes before the first child), children and tail, so that
// writing the three in order gives the payload back. A box without children keeps its whole
// payload in head.
EditBox fromBox(const Box& b, const std::vector<uint8_t>& file) {
    EditBox e;
    e.type = b.type;
    e.largeSize = b.largeSize;
    // The user type is the last 16 bytes of the header, so counting back from the header's end
    // works with both the short and the 64-bit size field.
    if (b.type == "uuid") e.userType = slice(file, b.offset + b.headerSize - 16, b.offset + b.headerSize);
    e.sourcePayloadOffset = static_cast<int64_t>(b.payloadOffset());
    e.sourcePayloadSize = b.payloadSize();
    e.container = b.container;
    if (b.container) {
        e.head = slice(file, b.payloadOffset(), b.childrenOffset);
        for (const Box& c : b.children) e.children.push_back(fromBox(c, file));
        e.tail = slice(file, b.childrenEnd, b.end());
    } else {
        e.head = slice(file, b.payloadOffset(), b.end());
    }
    return e;
}

// A box read with a 64-bit size keeps that form even if it is small. Otherwise the limit decides:
// 4294967287 content bytes plus the 8-byte header just fit 32 bits, one more does not.
bool needsLargeSize(const EditBox& b, uint64_t contentSize) {
    return b.largeSize || contentSize + 8 + (b.type == "uuid" ? 16 : 0) > 0xFFFFFFFFull;
}

// Gives 8 bytes for a plain box, 16 with a 64-bit size, 24 for a uuid box and 32 for a uuid box
// with a 64-bit size.
uint32_t headerBytes(const EditBox& b, uint64_t contentSize) {
    return 8 + (b.type == "uuid" ? 16 : 0) + (needsLargeSize(b, contentSize) ? 8 : 0);
}

// Recurses through EditBox::size, which adds each child's header, so the result follows the tree
// as it is now.
uint64_t contentSize(const EditBox& b) {
    uint64_t n = b.head.size() + b.tail.size();
    for (const EditBox& c : b.children) n += c.size();
    return n;
}

void write(const EditBox& b, std::vector<uint8_t>& out) {
    uint64_t content = contentSize(b);
    uint32_t header = headerBytes(b, content);
    uint64_t size = header + content;
    bool large = needsLargeSize(b, content);
    // A 32-bit size of 1 announces that the real size follows the type as 64 bits; the user type
    // of a uuid box comes after that.
    put32(out, large ? 1 : static_cast<uint32_t>(size));
    out.insert(out.end(), b.type.begin(), b.type.end());
    if (large) put64(out, size);
    if (b.type == "uuid") {
        // headerBytes has already counted 16 bytes here; another length would make the written
        // size wrong.
        if (b.userType.size() != 16) throw WalkError("uuid box without a 16-byte user type");
        out.insert(out.end(), b.userType.begin(), b.userType.end());
    }
    out.insert(out.end(), b.head.begin(), b.head.end());
    for (const EditBox& c : b.children) write(c, out);
    out.insert(out.end(), b.tail.begin(), b.tail.end());
}

// Follows the path one step per level and collects the boxes that match its last step. An index
// counts only siblings of the same type and starts again under each parent; a negative one takes
// them all. With the steps moov (-1) and trak (1), the second trak is found even if other boxes
// stand between the two.
void matchEdit(std::vector<EditBox>& level, const std::vector<std::pair<std::string, int64_t>>& steps, size_t i,
               std::vector<EditBox*>& out) {
    int64_t seen = 0;
    for (EditBox& b : level) {
        if (b.type != steps[i].first) continue;
        int64_t n = seen++;
        if (steps[i].second >= 0 && n != steps[i].second) continue;
        if (i + 1 == steps.size())
            out.push_back(&b);
        else
            matchEdit(b.children, steps, i + 1, out);
    }
}

// Visits a box before its children, so children that fn puts in are visited too.
void forEach(std::vector<EditBox>& level, const std::function<void(EditBox&)>& fn) {
    for (EditBox& b : level) {
        fn(b);
        forEach(b.children, fn);
    }
}

// Fragments locate their samples through moof boxes, which serialize does not adjust; it moves
// stco and co64 entries only.
void requireUnfragmented(FileEditor& ed, const std::string& in) {
    for (const EditBox& b : ed.boxes())
        if (b.type == "moof") throw WalkError(in + " is fragmented; this crafter handles only plain files");
    if (!ed.find("moov")) throw WalkError(in + " has no moov box");
}

}  // namespace

// Overwrites four bytes in place, highest byte first. An index past the end throws
// std::out_of_range.
void set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint64_t EditBox::size() const {
    uint64_t content = contentSize(*this);
    return headerBytes(*this, content) + content;
}

EditBox* EditBox::child(const std::string& t, size_t index) {
    std::string want = fileType(t);
    // The index goes down only on a type match, because && skips it otherwise: index 1 passes over
    // the first match and returns the second.
    for (EditBox& c : children)
        if (c.type == want && index-- == 0) return &c;
    return nullptr;
}

EditBox leaf(const std::string& type, std::vector<uint8_t> payload) {
    EditBox b;
    b.type = fileType(type);
    // Checked after the conversion, since headerBytes counts exactly four bytes for the type.
    if (b.type.size() != 4) throw WalkError("box type '" + type + "' is not four bytes");
    b.head = std::move(payload);
    return b;
}

FileEditor::FileEditor(const std::string& path) {
    BoxTree tree = BoxTree::fromFile(path);
    // A damaged structure is refused before any box is copied, because the slices rely on the
    // walker's offsets.
    if (!tree.sound()) throw WalkError(path + " is not a sound box structure: " + tree.problems().front());
    std::vector<uint8_t> file = tree.read(0, tree.dataSize());
    for (const Box& b : tree.boxes()) top_.push_back(fromBox(b, file));
    // Bytes after the last box would be lost silently; the walker reports them as stray.
}

// The pointer leads into the tree and goes stale when boxes are added to or removed from the
// vector that holds it.
EditBox* FileEditor::find(const std::string& path) {
    auto all = findAll(path);
    return all.empty() ? nullptr : all.front();
}

std::vector<EditBox*> FileEditor::findAll(const std::string& path) {
    std::vector<EditBox*> out;
    matchEdit(top_, splitBoxPath(path), 0, out);
    return out;
}

std::vector<uint64_t> chunkOffsets(const EditBox& box) {
    if (box.type != "stco" && box.type != "co64")
        throw WalkError("'" + displayType(box.type) + "' is not a chunk offset box");
    BeReader r(box.head);
    r.skip(4);
    uint32_t n = r.u32();
    size_t width = box.type == "stco" ? 4 : 8;
    // The count is checked before any entry is read, and multiplied in 64 bits: 0x40000001 entries
    // of 4 bytes would wrap to 4 in 32 bits.
    if (uint64_t(n) * width > r.remaining()) throw WalkError(box.type + " claims more entries than it holds");
    std::vector<uint64_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(r.uint(static_cast<int>(width)));
    return out;
}

// The box type sets the entry width, so a caller that converts a table changes the type first. The
// box must already hold its version and flags. The new payload is built aside, so an offset that
// does not fit leaves the box as it was.
void setChunkOffsets(EditBox& box, const std::vector<uint64_t>& offsets) {
    if (box.type != "stco" && box.type != "co64")
        throw WalkError("'" + displayType(box.type) + "' is not a chunk offset box");
    std::vector<uint8_t> head(box.head.begin(), box.head.begin() + 4);  // version and flags
    put32(head, static_cast<uint32_t>(offsets.size()));
    for (uint64_t v : offsets) {
        if (box.type == "stco") {
            if (v > 0xFFFFFFFFull) throw WalkError("chunk offset " + std::to_string(v) + " does not fit an stco entry");
            put32(head, static_cast<uint32_t>(v));
        } else {
            put64(head, v);
        }
    }
    box.head = std::move(head);
}

// With moveChunkOffsets, the first pass finds how far each payload moves and the second shifts the
// tables. Say moov takes 1000 bytes before an mdat whose payload began at 1040: with moov put last
// the payload begins at 40, the delta is -1000 and offset 1048 becomes 48. The tables change in
// the tree while the remembered source places stay, so ask for this once per editor.
std::vector<uint8_t> FileEditor::serialize(bool moveChunkOffsets) {
    if (moveChunkOffsets) {
        // Where each top-level box's payload will be written.
        struct Move {
            uint64_t from, size;
            int64_t delta;
        };
        std::vector<Move> moves;
        uint64_t pos = 0;
        for (const EditBox& b : top_) {
            uint64_t content = contentSize(b);
            uint64_t payloadAt = pos + headerBytes(b, content);
            // A negative source offset marks a box without a place in the source, so no old offset
            // can point into it.
            if (b.sourcePayloadOffset >= 0 && b.type != "moov")
                moves.push_back({static_cast<uint64_t>(b.sourcePayloadOffset), b.sourcePayloadSize,
                                 static_cast<int64_t>(payloadAt) - b.sourcePayloadOffset});
            pos += b.size();
        }
        forEach(top_, [&](EditBox& b) {
            if (b.type != "stco" && b.type != "co64") return;
            std::vector<uint64_t> offsets = chunkOffsets(b);
            for (uint64_t& v : offsets) {
                const Move* m = nullptr;
                // The end of a payload counts as inside, which admits an empty chunk there. Two
                // payloads cannot both match, as at least one 8-byte header lies between them.
                for (const Move& candidate : moves)
                    if (v >= candidate.from && v <= candidate.from + candidate.size) m = &candidate;
                if (!m) throw WalkError("chunk offset " + std::to_string(v) + " points outside every kept box");
                v = static_cast<uint64_t>(static_cast<int64_t>(v) + m->delta);
            }
            // Type and entry count stay the same, so the table keeps its size and the positions
            // worked out above still hold.
            setChunkOffsets(b, offsets);
        });
    }
    std::vector<uint8_t> out;
    for (const EditBox& b : top_) write(b, out);
    return out;
}

void FileEditor::save(const std::string& path, bool moveChunkOffsets) {
    // The bytes are complete before the file is opened, so a failure in serialize leaves an
    // existing file untouched, and a file can be saved over its own source.
    std::vector<uint8_t> bytes = serialize(moveChunkOffsets);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw WalkError("cannot write " + path);
}

// ---------------------------------------------------------------------------------------

void stcoToCo64(const std::string& in, const std::string& out) {
    FileEditor ed(in);
    requireUnfragmented(ed, in);
    auto tables = ed.findAll("moov.trak.mdia.minf.stbl.stco");
    if (tables.empty()) throw WalkError(in + " has no stco box");
    for (EditBox* stco : tables) {
        // Read while the type still says stco, as the type sets the width. A table of three chunks
        // then grows from 20 to 32 payload bytes, which moves any media data behind moov.
        std::vector<uint64_t> offsets = chunkOffsets(*stco);
        stco->type = "co64";
        setChunkOffsets(*stco, offsets);
    }
    ed.save(out);
}

// A negative trackIndex converts the tables of all tracks, otherwise it counts tracks from 0. A
// sample too big for the field stops the conversion before anything is written.
void stszToStz2(const std::string& in, const std::string& out, int fieldSize, int trackIndex) {
    if (fieldSize != 4 && fieldSize != 8 && fieldSize != 16)
        throw WalkError("stz2 field size must be 4, 8 or 16, not " + std::to_string(fieldSize));
    FileEditor ed(in);
    requireUnfragmented(ed, in);
    std::string path = trackIndex < 0 ? "moov.trak.mdia.minf.stbl.stsz"
                                      : "moov.trak[" + std::to_string(trackIndex) + "].mdia.minf.stbl.stsz";
    auto tables = ed.findAll(path);
    if (tables.empty()) throw WalkError(in + " has no stsz box at " + path);
    for (EditBox* stsz : tables) {
        BeReader r(stsz->head);
        uint32_t versionFlags = r.u32();
        uint32_t constant = r.u32();
        uint32_t count = r.u32();
        // With a constant size no table follows the count, so there is nothing to check it
        // against.
        if (!constant && uint64_t(count) * 4 > r.remaining()) throw WalkError("stsz claims more entries than it holds");
        std::vector<uint32_t> sizes;
        for (uint32_t i = 0; i < count; ++i) {
            // stz2 has no form for a constant size, so the constant is written out once per
            // sample.
            uint32_t s = constant ? constant : r.u32();
            if (s >= (1u << fieldSize))
                throw WalkError("sample " + std::to_string(i + 1) + " has " + std::to_string(s) +
                                " bytes, too many for a " + std::to_string(fieldSize) + "-bit stz2 field");
            sizes.push_back(s);
        }
        std::vector<uint8_t> head;
        put32(head, versionFlags);
        // Three reserved bytes and the field size take the place of the 32-bit constant size.
        head.insert(head.end(), {0, 0, 0, static_cast<uint8_t>(fieldSize)});
        put32(head, count);
        if (fieldSize == 4) {
            // Two sizes share a byte, the earlier one in the high half, and an odd last one is
            // padded with zero: 5, 9, 3 become 0x59, 0x30.
            for (size_t i = 0; i < sizes.size(); i += 2) {
                uint8_t hi = static_cast<uint8_t>(sizes[i]);
                uint8_t lo = i + 1 < sizes.size() ? static_cast<uint8_t>(sizes[i + 1]) : 0;
                head.push_back(static_cast<uint8_t>((hi << 4) | lo));
            }
        } else {
            for (uint32_t s : sizes) {
                if (fieldSize == 16) head.push_back(static_cast<uint8_t>(s >> 8));
                head.push_back(static_cast<uint8_t>(s));
            }
        }
        stsz->type = "stz2";
        stsz->head = std::move(head);
    }
    ed.save(out);
}

// Splits a movie in two: the boxes without the mdat go to `out`, the mdat payload to a file beside
// it with the extension .media, whose name is returned.
std::string externalData(const std::string& in, const std::string& out) {
    FileEditor ed(in);
    requireUnfragmented(ed, in);
    std::vector<EditBox>& top = ed.boxes();
    size_t mdatCount = 0, mdatAt = 0;
    for (size_t i = 0; i < top.size(); ++i)
        if (top[i].type == "mdat") {
            ++mdatCount;
            mdatAt = i;
        }
    if (mdatCount != 1)
        throw WalkError(in + " has " + std::to_string(mdatCount) + " mdat boxes; exactly one is needed");
    // Copied before the erase, because its payload and its source offset are still needed below.
    EditBox mdat = top[mdatAt];
    top.erase(top.begin() + static_cast<std::ptrdiff_t>(mdatAt));

    fs::path media = fs::path(out).replace_extension(".media");
    // Only the file name goes into the movie, so the two files have to stay in one folder.
    std::string location = media.filename().string();

    // Chunk offsets now count from the start of the media file.
    uint64_t base = static_cast<uint64_t>(mdat.sourcePayloadOffset);
    for (const char* table : {"stco", "co64"}) {
        for (EditBox* b : ed.findAll(std::string("moov.trak.mdia.minf.stbl.") + table)) {
            std::vector<uint64_t> offsets = chunkOffsets(*b);
            for (uint64_t& v : offsets) {
                if (v < base || v > base + mdat.head.size())
                    throw WalkError("chunk offset " + std::to_string(v) + " is outside the mdat payload");
                // With a payload that began at 1040, offset 1048 becomes 8.
                v -= base;
            }
            setChunkOffsets(*b, offsets);
        }
    }

    // One 'url ' entry per track, flags 0 (not self-contained), naming the media file.
    auto drefs = ed.findAll("moov.trak.mdia.minf.dinf.dref");
    if (drefs.empty()) throw WalkError(in + " has no dref box");
    for (EditBox* dref : drefs) {
        std::vector<uint8_t> entry = {0, 0, 0, 0};
        entry.insert(entry.end(), location.begin(), location.end());
        entry.push_back(0);
        dref->children.clear();
        dref->children.push_back(leaf("url ", entry));
        // Version and flags, then an entry count of 1 to match the single child.
        dref->head = {0, 0, 0, 0, 0, 0, 0, 1};
        dref->tail.clear();
        dref->container = true;
    }
    // The offsets already count within the media file, and the mdat is gone from the tree, so they
    // must not be shifted again.
    ed.save(out, false);

    std::ofstream m(media, std::ios::binary | std::ios::trunc);
    m.write(reinterpret_cast<const char*>(mdat.head.data()), static_cast<std::streamsize>(mdat.head.size()));
    if (!m) throw WalkError("cannot write " + media.string());
    return media.string();
}

namespace {

void placeMoov(const std::string& in, const std::string& out, bool first) {
    FileEditor ed(in);
    requireUnfragmented(ed, in);
    std::vector<EditBox>& top = ed.boxes();
    // requireUnfragmented has made sure that there is a moov, so the result can be used without a
    // check.
    auto it = std::find_if(top.begin(), top.end(), [](const EditBox& b) { return b.type == "moov"; });
    EditBox moov = std::move(*it);
    top.erase(it);
    if (first) {
        // A leading ftyp keeps its place at the start of the file, and moov goes right behind it.
        size_t at = !top.empty() && top.front().type == "ftyp" ? 1 : 0;
        top.insert(top.begin() + static_cast<std::ptrdiff_t>(at), std::move(moov));
    } else {
        top.push_back(std::move(moov));
    }
    ed.save(out);
}

}  // namespace

void moovFirst(const std::string& in, const std::string& out) { placeMoov(in, out, true); }
void moovLast(const std::string& in, const std::string& out) { placeMoov(in, out, false); }

EditBox dataBox(uint8_t typeCode, const std::vector<uint8_t>& value, uint32_t locale, uint8_t typeSet) {
    // Eight bytes stand before the value: the type set and code in the third and fourth, then the
    // locale, highest byte first.
    std::vector<uint8_t> p = {
        0, 0, typeSet, typeCode, uint8_t(locale >> 24), uint8_t(locale >> 16), uint8_t(locale >> 8), uint8_t(locale)};
    p.insert(p.end(), value.begin(), value.end());
    return leaf("data", p);
}

// Type code 1 marks UTF-8 text.
EditBox textData(const std::string& text) { return dataBox(1, std::vector<uint8_t>(text.begin(), text.end())); }

// Four zero bytes of version and flags come first. The text gets no terminator, since the box size
// gives its length.
EditBox fullTextBox(const std::string& type, const std::string& text) {
    std::vector<uint8_t> p = {0, 0, 0, 0};
    p.insert(p.end(), text.begin(), text.end());
    return leaf(type, p);
}

// The code is taken as it is, without the conversion and length check of leaf, so it must be the
// four bytes that go into the file.
EditBox itemBox(const std::string& code, std::vector<EditBox> children) {
    EditBox b;
    b.type = code;
    b.container = true;
    b.children = std::move(children);
    return b;
}

// The mean and name boxes together identify the item, and the data box follows them.
EditBox freeform(const std::string& mean, const std::string& name, const std::string& value) {
    return itemBox("----", {fullTextBox("mean", mean), fullTextBox("name", name), textData(value)});
}

namespace {

// The editor of `source` with every 'udta' of its movie box taken out.
FileEditor withoutUserData(const std::string& source, EditBox*& moov) {
    FileEditor editor(source);
    moov = editor.find("moov");
    if (!moov) throw WalkError("no moov in " + source);
    // The index stays put after an erase because the next child slides into its place, so
    // neighbouring udta boxes both go. A udta inside a track is not touched.
    for (size_t i = 0; i < moov->children.size();) {
        if (moov->children[i].type == "udta")
            moov->children.erase(moov->children.begin() + i);
        else
            i++;
    }
    return editor;
}

}  // namespace

// All former user data of the movie goes, not only its tags; the new udta holds the given items
// alone.
std::string withItems(const std::string& source, std::vector<EditBox> items, const std::string& name) {
    EditBox* moov = nullptr;
    FileEditor editor = withoutUserData(source, moov);
    // Looked up again in the returned editor, so that the pointer does not depend on how the
    // editor was handed back.
    moov = editor.find("moov");
    std::vector<uint8_t> hdlr = {0,   0,   0,   0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a',
                                 'p', 'p', 'l', 0, 0, 0, 0, 0, 0,   0,   0,   0};
    EditBox ilst;
    ilst.type = "ilst";
    ilst.container = true;
    ilst.children = std::move(items);
    EditBox meta;
    meta.type = "meta";
    meta.container = true;
    // Version and flags, which stand before the children of this box.
    meta.head = {0, 0, 0, 0};
    // Boxes are copied into their parent, so each one has to be complete before it is put in:
    // ilst, then meta, then udta.
    meta.children = {leaf("hdlr", hdlr), ilst};
    EditBox udta;
    udta.type = "udta";
    udta.container = true;
    udta.children = {meta};
    moov->children.push_back(udta);
    const std::string path = scratchPath(name);
    editor.save(path);
    return path;
}

// Saves the movie without its user data under a scratch path and returns that path; the source
// stays as it is.
std::string bareCopy(const std::string& source, const std::string& name) {
    EditBox* moov = nullptr;
    FileEditor editor = withoutUserData(source, moov);
    const std::string path = scratchPath(name);
    editor.save(path);
    return path;
}

}  // namespace kelvane::test
