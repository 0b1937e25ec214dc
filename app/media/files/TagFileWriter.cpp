#include "TagFileWriter.h"

#include "MDI_Media.h"
#include "PipelineTagWriter.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

const char* const TagFileWriter::missingWarning =
    "The tags were not saved: the file was moved or removed by another program after it was added.";
const char* const TagFileWriter::changedWarning =
    "The tags were not saved: another program changed the file after it was added. Add it again to read its "
    "tags anew.";
const char* const TagFileWriter::readOnlyFileWarning = "The tags were not saved: the file is read-only.";
const char* const TagFileWriter::readOnlyFolderWarning = "The tags were not saved: the file's folder is read-only.";
const char* const TagFileWriter::restoredWarning =
    "The tags could not be written into the file; it was left as it was.";
const char* const TagFileWriter::notRestoredWarning =
    "The tags could not be written into the file; it holds its old or its new tags.";

namespace {

// ---- The journal: every byte overwritten or cut off is kept before it goes ----------

struct Journal {
    const MP4FileProvider* inner = nullptr;  // null: plain file access
    qint64 originalSize = -1;
    std::vector<std::pair<qint64, std::vector<uint8_t>>> kept;
    qint64 keptBytes = 0;
    bool wrote = false;  // a write or a cut reached the file through the handles
};

thread_local Journal* current = nullptr;

// The library reads the movie box a field at a time; the handle serves such reads from
// a window of the file read ahead in one piece, kept up to date by the writes.
constexpr qint64 readWindow = qint64(64) << 10;

struct Handle {
    Journal* journal = nullptr;
    void* inner = nullptr;
    int fd = -1;
    qint64 pos = 0;
    qint64 size = 0;  // the file's length as written so far
    std::vector<uint8_t> window;
    qint64 windowAt = 0;  // the file offset of window[0]
};

bool innerSeek(Handle& h, qint64 pos) {
    if (h.journal->inner) return h.journal->inner->seek(h.inner, pos) == 0;
    return true;
}

// Reads exactly `size` bytes at `pos`; the handle's position is left at `pos` + size.
bool readAt(Handle& h, qint64 pos, uint8_t* buffer, qint64 size) {
    if (const MP4FileProvider* p = h.journal->inner) {
        int64_t got = 0;
        if (p->seek(h.inner, pos) != 0) return false;
        return p->read(h.inner, buffer, size, &got, 0) == 0 && got == size;
    }
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::pread(h.fd, buffer + done, size_t(size - done), off_t(pos + done));
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Keeps the bytes of [from, to) that lie within the file's old length.
bool keep(Handle& h, qint64 from, qint64 to) {
    Journal& j = *h.journal;
    to = std::min({to, j.originalSize, h.size});
    if (from >= to) return true;
    if (j.keptBytes + (to - from) > TagFileWriter::journalLimit) return false;
    std::vector<uint8_t> bytes(size_t(to - from));
    if (!readAt(h, from, bytes.data(), to - from)) return false;
    j.keptBytes += to - from;
    j.kept.emplace_back(from, std::move(bytes));
    return true;
}

void* journalOpen(const char* name, MP4FileMode mode) {
    Journal* j = current;
    if (!j) return nullptr;
    auto* h = new Handle;
    h->journal = j;
    if (j->inner) {
        h->inner = j->inner->open(name, mode);
        int64_t size = 0;
        if (!h->inner || !j->inner->getSize || j->inner->getSize(h->inner, &size) != 0) {
            struct stat st {};
            size = ::stat(name, &st) == 0 ? st.st_size : 0;
        }
        h->size = size;
    } else {
        h->fd = ::open(name, (mode == MP4_FILEMODE_READ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        struct stat st {};
        if (h->fd >= 0 && ::fstat(h->fd, &st) == 0) h->size = st.st_size;
    }
    if (!h->inner && h->fd < 0) {
        delete h;
        return nullptr;
    }
    if (mode != MP4_FILEMODE_READ && j->originalSize < 0) j->originalSize = h->size;
    return h;
}

int journalSeek(void* handle, int64_t pos) {
    auto& h = *static_cast<Handle*>(handle);
    h.pos = pos;
    return innerSeek(h, pos) ? 0 : 1;
}

// The bytes of [at, at + size) that lie in the window: copied from `buffer` into it.
void updateWindow(Handle& h, qint64 at, const void* buffer, qint64 size) {
    const qint64 from = std::max(at, h.windowAt);
    const qint64 to = std::min(at + size, h.windowAt + qint64(h.window.size()));
    if (from < to)
        std::memcpy(h.window.data() + (from - h.windowAt), static_cast<const uint8_t*>(buffer) + (from - at),
                    size_t(to - from));
}

int journalRead(void* handle, void* buffer, int64_t size, int64_t* nin, int64_t maxChunk) {
    auto& h = *static_cast<Handle*>(handle);
    *nin = 0;
    if (size < readWindow && h.pos >= 0 && h.pos < h.size) {
        // A small read: from the window, read anew at the position when it does not hold it.
        if (h.pos < h.windowAt || h.pos + size > h.windowAt + qint64(h.window.size())) {
            h.window.resize(size_t(std::min(readWindow, h.size - h.pos)));
            h.windowAt = h.pos;
            if (!readAt(h, h.pos, h.window.data(), qint64(h.window.size()))) {
                h.window.clear();
                return 1;
            }
        }
        const qint64 n = std::min<qint64>(size, h.windowAt + qint64(h.window.size()) - h.pos);
        std::memcpy(buffer, h.window.data() + (h.pos - h.windowAt), size_t(n));
        *nin = n;
        h.pos += n;
        return n != size;
    }
    if (const MP4FileProvider* p = h.journal->inner) {
        if (p->seek(h.inner, h.pos) != 0) return 1;
        const int rc = p->read(h.inner, buffer, size, nin, maxChunk);
        h.pos += *nin;
        return rc;
    }
    const ssize_t n = ::pread(h.fd, buffer, size_t(size), off_t(h.pos));
    *nin = n > 0 ? n : 0;
    h.pos += *nin;
    return *nin != size;
}

int journalWrite(void* handle, const void* buffer, int64_t size, int64_t* nout, int64_t maxChunk) {
    auto& h = *static_cast<Handle*>(handle);
    *nout = 0;
    const qint64 at = h.pos;
    if (!keep(h, at, at + size)) return 1;
    h.journal->wrote = true;
    int rc = 0;
    if (const MP4FileProvider* p = h.journal->inner) {
        if (p->seek(h.inner, at) != 0) return 1;
        rc = p->write(h.inner, buffer, size, nout, maxChunk);
    } else {
        const ssize_t n = ::pwrite(h.fd, buffer, size_t(size), off_t(at));
        *nout = n > 0 ? n : 0;
        rc = *nout != size;
    }
    updateWindow(h, at, buffer, *nout);
    h.pos = at + *nout;
    h.size = std::max(h.size, h.pos);
    return rc;
}

int journalTruncate(void* handle, int64_t size) {
    auto& h = *static_cast<Handle*>(handle);
    if (!keep(h, size, h.size)) return 1;
    h.journal->wrote = true;
    int rc = 0;
    if (const MP4FileProvider* p = h.journal->inner)
        rc = p->truncate ? p->truncate(h.inner, size) : 1;
    else
        rc = ::ftruncate(h.fd, off_t(size)) != 0;
    if (rc == 0) h.size = size;
    h.window.clear();
    return rc;
}

int journalGetSize(void* handle, int64_t* size) {
    *size = static_cast<Handle*>(handle)->size;
    return 0;
}

int journalClose(void* handle) {
    auto* h = static_cast<Handle*>(handle);
    int rc = 0;
    if (h->journal->inner)
        rc = h->journal->inner->close(h->inner);
    else
        rc = ::close(h->fd) != 0;
    delete h;
    return rc;
}

const MP4FileProvider* journalProvider() {
    static const MP4FileProvider p = {journalOpen,  journalSeek,    journalRead,    journalWrite,
                                      journalClose, journalGetSize, journalTruncate};
    return &p;
}

// Puts the kept bytes back, newest first, and cuts the file to its old length.
bool playBack(const Journal& j, const QByteArray& name) {
    if (j.originalSize < 0) return true;  // never opened for writing
    bool ok = true;
    if (const MP4FileProvider* p = j.inner) {
        void* h = p->open(name.constData(), MP4_FILEMODE_MODIFY);
        if (!h) return false;
        for (auto it = j.kept.crbegin(); it != j.kept.crend(); ++it) {
            int64_t out = 0;
            ok = ok && p->seek(h, it->first) == 0 &&
                 p->write(h, it->second.data(), int64_t(it->second.size()), &out, 0) == 0;
        }
        ok = ok && p->truncate && p->truncate(h, j.originalSize) == 0;
        ok = p->close(h) == 0 && ok;
        return ok;
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    for (auto it = j.kept.crbegin(); it != j.kept.crend(); ++it)
        ok = ok && ::pwrite(fd, it->second.data(), it->second.size(), off_t(it->first)) == ssize_t(it->second.size());
    ok = ok && ::ftruncate(fd, off_t(j.originalSize)) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool flushFile(const QByteArray& name) {
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

quint32 bigEndian32(const uint8_t* b) { return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]; }

}  // namespace

TagFileWriter::Stamp TagFileWriter::stampOf(const QString& path) {
    Stamp stamp;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool TagFileWriter::isWritable(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(name.constData(), W_OK) == 0;
}

bool TagFileWriter::moovBeforeMdat(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    qint64 at = 0;
    // Top-level boxes only; a damaged size ends the walk.
    for (int boxes = 0; at + 8 <= size && boxes < 100000; ++boxes) {
        uint8_t header[16];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(header), 8) != 8) return false;
        qint64 length = bigEndian32(header);
        if (length == 1) {
            if (file.read(reinterpret_cast<char*>(header + 8), 8) != 8) return false;
            length = qint64(quint64(bigEndian32(header + 8)) << 32 | bigEndian32(header + 12));
        } else if (length == 0) {
            length = size - at;
        }
        if (std::memcmp(header + 4, "moov", 4) == 0) return true;
        if (std::memcmp(header + 4, "mdat", 4) == 0) return false;
        if (length < 8 || length > size - at) return false;
        at += length;
    }
    return false;
}

const char* TagFileWriter::write(const QString& path, Stamp& stamp, const MP4FileProvider* inner,
                                 const std::function<void(MP4FileRef)>& change) {
    const Stamp now = stampOf(path);
    if (!now.exists) return missingWarning;
    if (now != stamp) return changedWarning;
    if (!isWritable(path)) return readOnlyFileWarning;
    if (!isWritable(QFileInfo(path).absolutePath())) return readOnlyFolderWarning;

    const QByteArray name = QFile::encodeName(path);
    const bool moovFirst = moovBeforeMdat(path);
    Journal journal;
    journal.inner = inner;
    current = &journal;
    // A movie box that no longer fits before the media data is written with the file
    // copied beside it (the library's own rewrite, which leaves the file as it was until
    // the copy replaces it), not after the media data and then optimised.
    MP4FileRef file = MP4ModifyProvider(name.constData(), MP4_MODIFY_NAMED_FILE, journalProvider());
    if (file) change(file);
    // The change reaches the disk when the file is closed.
    bool written = file && MP4Close(file, MP4_CLOSE_KEEP_BITRATES);
    current = nullptr;
    // The library cannot flush through our provider: a change made in place reaches the
    // disk here, before the save is reported. A copy beside the file was flushed, and its
    // folder after the rename, before it replaced the file, which then holds nothing of
    // ours to flush (a flush costs the disk's write cache a flush, however little it has).
    if (written && journal.wrote) written = flushFile(name);
    if (!written) return playBack(journal, name) ? restoredWarning : notRestoredWarning;
    // The tags are saved; where the library could not copy the file (no temporary file
    // beside it) the movie box went after the media data. A failed optimisation leaves the
    // file as the save made it.
    if (moovFirst && !moovBeforeMdat(path)) (void)MP4Optimize(name.constData(), nullptr);
    stamp = stampOf(path);
    return nullptr;
}

bool TagFileWriter::save(MDI_Media& item, Stamp& stamp, const MP4FileProvider* inner) {
    item.setStatus(MDI_Media::WritingTags);
    if (const char* failure = write(item.outPath(), stamp, inner,
                                    [&item](MP4FileRef file) { PipelineTagWriter::writeTo(item, file, true, true); })) {
        item.setStatus(MDI_Media::Error);
        item.setWarnings(QString::fromLatin1(failure));
        return false;
    }
    item.setStatus(MDI_Media::TagsWritten);
    return true;
}

std::optional<QString> TagFileWriter::saveMovie(MDI_Media& movie, const QList<TrackEdit>& tracks, Stamp& stamp,
                                                const MP4FileProvider* inner) {
    const char* failure = write(movie.outPath(), stamp, inner, [&](MP4FileRef file) {
        PipelineTagWriter::writeTo(movie, file, false, false);
        for (const TrackEdit& track : tracks) {
            MP4SetTrackName(file, track.id, track.name.toUtf8().constData());
            if (!track.language.isEmpty()) MP4SetTrackLanguage(file, track.id, track.language.toLatin1().constData());
        }
    });
    if (!failure) return std::nullopt;
    return QString::fromLatin1(failure);
}
