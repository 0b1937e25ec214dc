// Helpers of the iTunes metadata tests: files with hand-made item lists (built
// with the independent box editor), the item list of a file as the independent
// box walker sees it, and what AtomicParsley and ffprobe report of a file's tags.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boxwalk.h"
#include "impl.h"
#include "mp4craft.h"
#include "testsupport.h"

namespace itmftest {

using Bytes = std::vector<uint8_t>;
using kelvane::test::craft::EditBox;

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// ---- Hand-made item boxes ------------------------------------------------------------

// A 'data' box: reserved 16 bits, type set identifier, type code, locale, value.
inline EditBox dataBox(uint8_t typeCode, const Bytes& value, uint32_t locale = 0, uint8_t typeSet = 0) {
    Bytes p = {0,
               0,
               typeSet,
               typeCode,
               uint8_t(locale >> 24),
               uint8_t(locale >> 16),
               uint8_t(locale >> 8),
               uint8_t(locale)};
    p.insert(p.end(), value.begin(), value.end());
    return kelvane::test::craft::leaf("data", p);
}

inline EditBox textData(const std::string& text) {
    return dataBox(1, bytesOf(text));
}

// A 'mean' or 'name' box: version and flags, then the text.
inline EditBox fullTextBox(const std::string& type, const std::string& text) {
    Bytes p = {0, 0, 0, 0};
    p.insert(p.end(), text.begin(), text.end());
    return kelvane::test::craft::leaf(type, p);
}

// An item box of the code (raw four bytes, "\xA9nam") holding the children.
inline EditBox itemBox(const std::string& code, std::vector<EditBox> children) {
    EditBox b;
    b.type = code;
    b.container = true;
    b.children = std::move(children);
    return b;
}

inline EditBox freeform(const std::string& mean, const std::string& name, const std::string& value) {
    return itemBox("----", {fullTextBox("mean", mean), fullTextBox("name", name), textData(value)});
}

// A copy of `source` whose movie box holds udta.meta (with an 'mdir' handler)
// and an item list of exactly these items (any user data of the source is
// replaced). Written into a fresh scratch folder.
inline std::string withItems(const std::string& source, std::vector<EditBox> items,
                             const std::string& name = "items.mp4") {
    using namespace kelvane::test::craft;
    FileEditor editor(source);
    EditBox* moov = editor.find("moov");
    EXPECT_NE(moov, nullptr);
    for (size_t i = 0; i < moov->children.size();) {
        if (moov->children[i].type == "udta")
            moov->children.erase(moov->children.begin() + i);
        else
            i++;
    }
    Bytes hdlr = {0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EditBox ilst;
    ilst.type = "ilst";
    ilst.container = true;
    ilst.children = std::move(items);
    EditBox meta;
    meta.type = "meta";
    meta.container = true;
    meta.head = {0, 0, 0, 0};
    meta.children = {leaf("hdlr", hdlr), ilst};
    EditBox udta;
    udta.type = "udta";
    udta.container = true;
    udta.children = {meta};
    moov->children.push_back(udta);
    const std::string path = kelvane::test::scratchDir() + "/" + name;
    editor.save(path);
    return path;
}

// A copy of `source` without any user data in its movie box (ffmpeg's files
// carry an encoder item).
inline std::string bareCopy(const std::string& source, const std::string& name = "bare.mp4") {
    kelvane::test::craft::FileEditor editor(source);
    EditBox* moov = editor.find("moov");
    EXPECT_NE(moov, nullptr);
    for (size_t i = 0; i < moov->children.size();) {
        if (moov->children[i].type == "udta")
            moov->children.erase(moov->children.begin() + i);
        else
            i++;
    }
    const std::string path = kelvane::test::scratchDir() + "/" + name;
    editor.save(path);
    return path;
}

// ---- The item list as the box walker sees it ---------------------------------------

struct WalkedData {
    uint8_t typeSet = 0;
    uint8_t typeCode = 0;
    uint32_t locale = 0;
    Bytes value;
};

struct WalkedItem {
    std::string code;  // raw bytes
    std::string mean, name;
    std::vector<WalkedData> data;
};

inline std::vector<WalkedItem> walkItems(const std::string& path) {
    using namespace kelvane::test;
    std::vector<WalkedItem> out;
    BoxTree tree = BoxTree::fromFile(path);
    const Box* ilst = tree.find("moov.udta.meta.ilst");
    if (!ilst)
        return out;
    for (const Box& item : ilst->children) {
        WalkedItem w;
        w.code = item.type;
        for (const Box& child : item.children) {
            Bytes p = tree.payload(child);
            if (child.type == "mean" && p.size() >= 4)
                w.mean.assign(p.begin() + 4, p.end());
            else if (child.type == "name" && p.size() >= 4)
                w.name.assign(p.begin() + 4, p.end());
            else if (child.type == "data" && p.size() >= 8) {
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

// The codes of the item list in order ("©nam" shown as "\xA9nam").
inline std::vector<std::string> walkCodes(const std::string& path) {
    std::vector<std::string> out;
    for (const WalkedItem& i : walkItems(path)) out.push_back(i.code);
    return out;
}

// ---- Independent readers ---------------------------------------------------------------

// AtomicParsley -t: one line per item, e.g. `Atom "©nam" contains: Pilot`.
inline std::vector<std::string> atomicParsleyTags(const std::string& path) {
    auto r = kelvane::test::run("AtomicParsley " + kelvane::test::quote(path) + " -t");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::string out = r.out;
    if (out.rfind("\xEF\xBB\xBF", 0) == 0)  // a byte-order mark first
        out.erase(0, 3);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// ffprobe's format tags (TAG:key=value), by key.
inline std::map<std::string, std::string> ffprobeTags(const std::string& path) {
    auto r = kelvane::test::run("ffprobe -v error -show_format " + kelvane::test::quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> tags;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos)
            end = r.out.size();
        std::string line = r.out.substr(start, end - start);
        if (line.rfind("TAG:", 0) == 0) {
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
        }
        start = end + 1;
    }
    return tags;
}

// Tags a file in place the way a user's tagger does: MP4Modify, the tags
// fetched, the title set and stored, MP4Close. True when every step succeeded.
inline bool storeTitle(const std::string& path, const char* title) {
    MP4FileRef h = MP4Modify(path.c_str(), 0);
    if (!h)
        return false;
    const MP4Tags* tags = MP4TagsAlloc();
    const bool stored = MP4TagsFetch(tags, h) && MP4TagsSetName(tags, title) && MP4TagsStore(tags, h);
    MP4TagsFree(tags);
    return MP4Close(h, 0) && stored;
}

// The images AtomicParsley -E extracts from a file, in item order (it writes
// them next to the file it reads, so it reads a copy in a fresh folder).
inline std::vector<Bytes> extractedArtwork(const std::string& path) {
    const std::string dir = kelvane::test::scratchDir();
    const std::string copy = dir + "/art.mp4";
    kelvane::test::writeFile(copy, kelvane::test::readFile(path));
    auto r = kelvane::test::run("AtomicParsley " + kelvane::test::quote(copy) + " -E");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<int, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const size_t at = name.find("_artwork_");
        if (at != std::string::npos)
            files.emplace_back(std::atoi(name.c_str() + at + 9), e.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<Bytes> out;
    for (const auto& f : files) out.push_back(kelvane::test::readFile(f.second));
    return out;
}

// A stream hash of every stream, packet by packet: equal for files whose media
// is the same. `maps` chooses the streams; ffmpeg shows cover art as attached
// pictures, which "-map 0:V -map 0:a" leaves out.
inline std::string streamHash(const std::string& path, const std::string& maps = "-map 0") {
    auto r = kelvane::test::run("ffmpeg -v error -i " + kelvane::test::quote(path) + " " + maps +
                                " -c copy -f streamhash -");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// ---- The library's file object ----------------------------------------------------------

inline std::unique_ptr<mp4lib::impl::MP4File> openModify(const std::string& path) {
    auto file = std::make_unique<mp4lib::impl::MP4File>();
    EXPECT_TRUE(file->Modify(path.c_str()));
    return file;
}

inline std::unique_ptr<mp4lib::impl::MP4File> openRead(const std::string& path) {
    auto file = std::make_unique<mp4lib::impl::MP4File>();
    file->Read(path.c_str());
    return file;
}

// The message of a library failure raised by fn ("" when none was raised).
template <typename Fn>
std::string failureOf(Fn fn) {
    try {
        fn();
    } catch (mp4lib::impl::Exception* x) {
        std::string m = x->msg();
        delete x;
        return m;
    }
    return "";
}

// A scratch copy of a file.
inline std::string copyOf(const std::string& source, const std::string& name = "work.mp4") {
    const std::string path = kelvane::test::scratchDir() + "/" + name;
    kelvane::test::writeFile(path, kelvane::test::readFile(source));
    return path;
}

}  // namespace itmftest
