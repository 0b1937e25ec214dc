#include "MDB_Basicdata.h"

#include "MDB_Metadata.h"

#include <mp4lib/mp4lib.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {

// The light path: the item list (moov/udta/meta/ilst) is found by reading box headers
// only, and only the three items' boxes are read. It answers only when every box on
// the way lies inside its parent; anything else (a box that overruns, a 'meta' that is
// not a plain full box, too many boxes, an item too large) gives nothing, and the
// MP4 library reads the file as a whole instead.
struct LightTags {
    std::optional<QByteArray> name, sortName, genre;
    std::optional<quint16> genreType;
};

class BoxReader {
public:
    explicit BoxReader(const QByteArray& path) : m_fd(::open(path.constData(), O_RDONLY | O_CLOEXEC)) {}
    ~BoxReader() {
        if (m_fd >= 0) ::close(m_fd);
    }
    BoxReader(const BoxReader&) = delete;
    BoxReader& operator=(const BoxReader&) = delete;

    bool ok() const { return m_fd >= 0; }
    qint64 size() const {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
    }
    bool read(qint64 at, void* into, qint64 count) const {
        auto* out = static_cast<char*>(into);
        while (count > 0) {
            const ssize_t got = ::pread(m_fd, out, size_t(count), off_t(at));
            if (got <= 0) return false;
            out += got;
            at += got;
            count -= got;
        }
        return true;
    }

    struct Box {
        std::array<char, 4> type{};
        qint64 body = 0;  // where the contents start
        qint64 end = 0;   // one past the box
    };
    // The box at `at`, which must end by `limit`.
    std::optional<Box> box(qint64 at, qint64 limit) const {
        unsigned char head[16];
        if (limit - at < 8 || !read(at, head, 8)) return std::nullopt;
        Box b;
        std::memcpy(b.type.data(), head + 4, 4);
        quint64 size = quint64(head[0]) << 24 | quint64(head[1]) << 16 | quint64(head[2]) << 8 | head[3];
        b.body = at + 8;
        if (size == 1) {
            if (limit - at < 16 || !read(at + 8, head + 8, 8)) return std::nullopt;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
            b.body = at + 16;
        } else if (size == 0) {
            size = quint64(limit - at);  // to the end of the parent
        }
        if (size < quint64(b.body - at) || size > quint64(limit - at)) return std::nullopt;
        b.end = at + qint64(size);
        return b;
    }
    // The first child of type `type` in [from, to); none when absent; false when a box
    // does not fit.
    bool find(qint64 from, qint64 to, const char* type, std::optional<Box>& found) const {
        found.reset();
        for (int n = 0; from < to; ++n) {
            if (n > 100000) return false;
            const std::optional<Box> b = box(from, to);
            if (!b) return false;
            if (std::memcmp(b->type.data(), type, 4) == 0) {
                found = b;
                return true;
            }
            from = b->end;
        }
        return true;
    }

private:
    int m_fd;
};

// The first 'data' value of an item (the bytes after its type and locale), or none.
std::optional<QByteArray> firstValue(const BoxReader& file, const BoxReader::Box& item, bool& fits) {
    constexpr qint64 kMaxItem = 1 << 20;
    if (item.end - item.body > kMaxItem) {
        fits = false;
        return std::nullopt;
    }
    std::optional<BoxReader::Box> data;
    if (!file.find(item.body, item.end, "data", data)) {
        fits = false;
        return std::nullopt;
    }
    if (!data || data->end - data->body < 8) return std::nullopt;
    QByteArray value(data->end - data->body - 8, Qt::Uninitialized);
    if (!value.isEmpty() && !file.read(data->body + 8, value.data(), value.size())) {
        fits = false;
        return std::nullopt;
    }
    if (value.isEmpty()) return std::nullopt;
    return value;
}

std::optional<LightTags> readLightly(const QByteArray& path) {
    const BoxReader file(path);
    if (!file.ok()) return std::nullopt;
    const qint64 size = file.size();
    if (size < 8) return std::nullopt;
    std::optional<BoxReader::Box> moov, udta, meta, ilst;
    if (!file.find(0, size, "moov", moov) || !moov) return std::nullopt;
    LightTags tags;
    if (!file.find(moov->body, moov->end, "udta", udta)) return std::nullopt;
    if (!udta) return tags;
    if (!file.find(udta->body, udta->end, "meta", meta)) return std::nullopt;
    if (!meta) return tags;
    // A full box: version and flags, all zero.
    unsigned char versionFlags[4];
    if (meta->end - meta->body < 4 || !file.read(meta->body, versionFlags, 4)) return std::nullopt;
    if (versionFlags[0] || versionFlags[1] || versionFlags[2] || versionFlags[3]) return std::nullopt;
    if (!file.find(meta->body + 4, meta->end, "ilst", ilst)) return std::nullopt;
    if (!ilst) return tags;
    bool fits = true;
    qint64 at = ilst->body;
    for (int n = 0; at < ilst->end; ++n) {
        if (n > 100000) return std::nullopt;
        const std::optional<BoxReader::Box> item = file.box(at, ilst->end);
        if (!item) return std::nullopt;
        at = item->end;
        // The first item of a code counts, as the library reads them.
        std::optional<QByteArray>* wanted = nullptr;
        const char* type = item->type.data();
        if (std::memcmp(type, "\251nam", 4) == 0)
            wanted = &tags.name;
        else if (std::memcmp(type, "sonm", 4) == 0)
            wanted = &tags.sortName;
        else if (std::memcmp(type, "\251gen", 4) == 0)
            wanted = &tags.genre;
        if (wanted) {
            if (!*wanted) *wanted = firstValue(file, *item, fits);
        } else if (std::memcmp(type, "gnre", 4) == 0 && !tags.genreType) {
            if (const std::optional<QByteArray> value = firstValue(file, *item, fits); value && value->size() >= 2)
                tags.genreType = quint16(quint8(value->at(0)) << 8 | quint8(value->at(1)));
        }
        if (!fits) return std::nullopt;
    }
    return tags;
}

}  // namespace

std::optional<MDB_Basicdata> MDB_Basicdata::readBasicDataFromFile(const QUrl& url) {
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    if (const std::optional<LightTags> light = readLightly(path)) {
        MDB_Basicdata data;
        data._url = url;
        // Texts end at their first zero byte, as the library hands them out.
        auto text = [](const QByteArray& bytes) { return MDB_Metadata::stringFromMetadata(bytes.constData()); };
        data._name = light->name ? text(*light->name) : QFileInfo(url.path()).completeBaseName();
        data._sortName = light->sortName ? text(*light->sortName) : data._name;
        if (light->genre)
            data._genre = text(*light->genre);
        else if (light->genreType)
            data._genre = MDB_Metadata::getGenreFromID(*light->genreType).value_or(QString());
        else
            data._genre = QStringLiteral("Unknown");
        return data;
    }
    MP4FileRef file = MP4ReadProvider(path.constData(), nullptr);
    if (!file) return std::nullopt;
    MDB_Basicdata data;
    data._url = url;

    const MP4Tags* tags = MP4TagsAlloc();
    if (tags) MP4TagsFetchMovieInfo(tags, file);
    MP4Close(file, 0);
    static const MP4Tags none{};
    if (!tags) tags = &none;
    data._name = tags->name ? MDB_Metadata::stringFromMetadata(tags->name) : QFileInfo(url.path()).completeBaseName();
    data._sortName = tags->sortName ? MDB_Metadata::stringFromMetadata(tags->sortName) : data._name;
    if (tags->genre)
        data._genre = MDB_Metadata::stringFromMetadata(tags->genre);
    else if (tags->genreType)
        data._genre = MDB_Metadata::getGenreFromID(*tags->genreType).value_or(QString());
    else
        data._genre = QStringLiteral("Unknown");
    if (tags != &none) MP4TagsFree(tags);
    return data;
}
