// The metadata model's cover art and backdrop: from shipped images, paths, bytes,
// addresses and the offered list, and the bytes the cover is stored in; see
// MDB_Metadata.h.
#include "MDB_Metadata.h"

#include "MDB_MetadataImages.h"
#include "MDB_Utility.h"

using namespace MDB_MetadataImages;

// A failure is stored as an entry without bytes, so resource() later reports it at once instead of
// reading the address again.
void MDB_Metadata::keepFetched(const QUrl& url, const std::optional<QByteArray>& bytes) {
    if (!url.isEmpty()) _fetched.insert(url, bytes);
}

// The order of `urls` decides, not the order of fetching, and an address whose fetch failed counts
// as well.
std::optional<QUrl> MDB_Metadata::fetchedAmong(const QList<QUrl>& urls) const {
    for (const QUrl& url : urls)
        if (_fetched.contains(url)) return url;
    return std::nullopt;
}

std::optional<QByteArray> MDB_Metadata::resource(const QUrl& url) {
    if (const auto it = _fetched.find(url); it != _fetched.end()) {
        // Moved out before the erase, which invalidates the iterator. The entry serves one call;
        // the next request for this address reads it anew.
        std::optional<QByteArray> bytes = std::move(*it);
        _fetched.erase(it);
        return bytes;
    }
    return MDB_Utility::readResource(url);
}

// Call it after _artwork is set. The cache key ties the bytes to that very image: QImage gives a
// changed or different image another key, so encodedArtwork notices when the bytes no longer fit.
// Without a decoded image or a format for cover art, both fields are reset.
void MDB_Metadata::keepArtworkBytes(const std::optional<QByteArray>& bytes) {
    const bool keep = bytes && !_artwork.isNull() && coverFormat(*bytes) != MP4_ART_UNDEFINED;
    _artworkBytes = keep ? *bytes : QByteArray();
    _artworkBytesKey = keep ? _artwork.cacheKey() : 0;
}

std::pair<QByteArray, MP4ArtworkFormat> MDB_Metadata::encodedArtwork() const {
    if (_artwork.isNull()) return {QByteArray(), MP4_ART_UNDEFINED};
    // The bytes it came in, unless the image was replaced or changed since (its cache
    // key then differs); anything else is stored as PNG.
    if (!_artworkBytes.isEmpty() && _artworkBytesKey == _artwork.cacheKey())
        return {_artworkBytes, coverFormat(_artworkBytes)};
    return {pngBytes(_artwork), MP4_ART_PNG};
}

bool MDB_Metadata::takeArtwork(const std::optional<QByteArray>& bytes, const QUrl& url) {
    // Decoded before any field changes, so bytes that are no image leave the present cover,
    // address and flags intact.
    const QImage image = decodeImage(bytes);
    if (image.isNull()) return false;
    _artwork = image;
    keepArtworkBytes(bytes);
    _artworkURL = url;
    // The cover no longer comes from the offered list; -1 makes copyArtwork and getArtworkURL rely
    // on the address instead.
    _artworkIndex = -1;
    _isEdited = _isArtworkEdited = true;
    return true;
}

void MDB_Metadata::clearArtwork() {
    _artwork = QImage();
    keepArtworkBytes(std::nullopt);
    _artworkURL = QUrl();
    // Removing the cover counts as an artwork edit too.
    _isEdited = _isArtworkEdited = true;
}

bool MDB_Metadata::setArtworkFromBundle(const QString& name, const QString& type) {
    if (name.isEmpty()) {
        clearArtwork();
        return true;
    }
    const std::optional<QString> path = bundleImage(name, type);
    // A resource that is not found ends here with false, before the cover is touched.
    return path && takeArtwork(fileBytes(*path), QUrl::fromLocalFile(*path));
}

bool MDB_Metadata::setArtworkFromPath(const QString& path) {
    if (path.isEmpty()) {
        clearArtwork();
        return true;
    }
    return takeArtwork(fileBytes(path), QUrl::fromLocalFile(path));
}

bool MDB_Metadata::setArtworkFromData(const std::optional<QByteArray>& bytes) {
    // Only a missing value clears; an array that is present but empty goes to takeArtwork like
    // other bytes.
    if (!bytes) {
        clearArtwork();
        return true;
    }
    return takeArtwork(bytes, QUrl());
}

bool MDB_Metadata::setArtworkFromURL(const QUrl& url) {
    if (url.isEmpty()) {
        clearArtwork();
        return true;
    }
    // Bytes fetched ahead are used up here even when they do not decode, so a second try reads the
    // address itself.
    return takeArtwork(resource(url), url);
}

bool MDB_Metadata::setArtworkFromIndex(qint64 index) {
    // With three offered addresses 0 to 2 are valid. Any other index drops the present cover
    // without setting the edited flags.
    if (index < 0 || index >= _artworkFullsizeURLs.size()) {
        _artworkIndex = -1;
        _artwork = QImage();
        _artworkURL = QUrl();
        return false;
    }
    _artworkURL = _artworkFullsizeURLs.at(index);
    _artworkIndex = index;
    const std::optional<QByteArray> bytes = resource(_artworkURL);
    const QImage image = decodeImage(bytes);
    if (image.isNull()) return false;
    _artwork = image;
    keepArtworkBytes(bytes);
    // The index now identifies the cover, and getArtworkURL finds its address in the list through
    // it.
    _artworkURL = QUrl();
    _isEdited = _isArtworkEdited = true;
    return true;
}

// The other's index is applied to this object's own full-size list, so both need the same offers
// in the same order. An index of 0 is also the initial value, so an other with no choice made
// selects the first offer here.
void MDB_Metadata::copyArtwork(const MDB_Metadata& other) {
    if (other._artworkIndex >= 0)
        setArtworkFromIndex(other._artworkIndex);
    else if (!other._artworkURL.isEmpty())
        setArtworkFromURL(other._artworkURL);
}

std::optional<QUrl> MDB_Metadata::getArtworkURL() const {
    // An explicit address wins over the index. With none set, index 0 gives the first offered
    // address; after setArtworkFromData, which leaves no address and index -1, the answer is none.
    if (!_artworkURL.isEmpty()) return _artworkURL;
    if (_artworkIndex >= 0 && _artworkIndex < _artworkFullsizeURLs.size())
        return _artworkFullsizeURLs.at(_artworkIndex);
    return std::nullopt;
}

qint64 MDB_Metadata::getArtworkIndexFromURL(const QUrl& url) const {
    // An address offered twice gives its first position.
    const qsizetype at = _artworkFullsizeURLs.indexOf(url);
    return at < 0 ? NotFound : at;
}

bool MDB_Metadata::setBackdropFromBundle(const QString& name) {
    if (name.isEmpty()) {
        _backdrop = QImage();
        _backdropURL = QUrl();
        return true;
    }
    const std::optional<QString> path = bundleImage(name, QString());
    const QImage image = path ? imageFromFile(*path) : QImage();
    if (image.isNull()) return false;
    _backdrop = image;
    // A shipped picture has no web address, so the one of the earlier backdrop must not remain.
    _backdropURL = QUrl();
    return true;
}

bool MDB_Metadata::setBackdropFromPath(const QString& path) {
    if (path.isEmpty()) {
        _backdrop = QImage();
        return true;
    }
    const QImage image = imageFromFile(path);
    if (image.isNull()) return false;
    _backdrop = image;
    return true;
}

bool MDB_Metadata::setBackdropFromURL(const QUrl& url) {
    if (url.isEmpty()) {
        _backdrop = QImage();
        _backdropURL = QUrl();
        return true;
    }
    // Takes bytes fetched ahead if there are any. When they do not decode, the old backdrop and
    // its address stay together.
    const QImage image = decodeImage(resource(url));
    if (image.isNull()) return false;
    _backdrop = image;
    _backdropURL = url;
    return true;
}

void MDB_Metadata::fillEmptyArtwork(const MDB_Metadata& other) {
    if (!_artwork.isNull()) return;
    _artwork = other._artwork;
    // A copied QImage keeps its cache key, so the bytes and key taken along still match and a JPEG
    // cover is stored as the same JPEG, not converted to PNG.
    _artworkBytes = other._artworkBytes;
    _artworkBytesKey = other._artworkBytesKey;
    // The file writer puts in cover art only when this flag is set, so an adopted cover needs it
    // to reach the file.
    _isArtworkEdited = true;
}
