/*
 * Implements one media item: its output path, titles, search results, tags, ratings and artwork,
 * and the look-ups started for it. A tag's value can sit in the item's extra tags or in the
 * metadata object; `tag` asks the extras first, `extractExtraMetadata` moves values out of the
 * metadata and `assignExtraMetadata` copies them back. After a file's tags were read,
 * `takeReadTags` brings rating code, extras and artwork into line. `refillThumbnails` makes local
 * copies of the artwork, on a look-up thread when a web address is among them, and cancels the
 * refill before it.
 */
#include "MDI_Media.h"

#include "MDB_Certifications.h"
#include "MDB_Defaults.h"
#include "MDB_Devices.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDB_WebPool.h"
#include "MediaText.h"
#include "MuxerInputs.h"

#include <QFileInfo>

#include <algorithm>

namespace contract = kelvane::contract;

namespace {

// The folder part of a path (with its final "/") and its last component.
std::pair<QString, QString> splitLast(const QString& path) {
    // Without a slash the index is -1, so the folder is empty and the whole path is the last part:
    // "film.m4v" gives "" and "film.m4v", "/a/film.m4v" gives "/a/" and "film.m4v". The two parts
    // joined always give the path again.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {path.left(slash + 1), path.mid(slash + 1)};
}

qint64 widthOf(const QString& size) { return MediaText::leadingInteger(size); }

// Why the muxing tool cannot take the video of the file at `path`, judged as the tool
// judges it, by the file's extension; empty when it can.
QString whyTheMuxerTakesNoVideo(const QString& path) {
    const std::string file = path.toStdString();
    const contract::MuxerInput* input = contract::muxerInputFor(file);
    // Passes only a type that the tool knows and takes video from. A known type without video, an
    // unknown extension and a missing one each get their own message below.
    if (input && input->givesVideo) return {};
    const QString extension = QString::fromStdString(contract::lowerExtension(file));
    if (extension.isEmpty())
        return QStringLiteral(
            "The muxing tool cannot read a file without an extension, so the source's video cannot be kept.");
    if (input)
        return QStringLiteral("The muxing tool takes no video from .%1 files, so the source's video cannot be kept.")
            .arg(extension);
    return QStringLiteral("The muxing tool cannot read .%1 files, so the source's video cannot be kept.")
        .arg(extension);
}

}  // namespace

MDI_Media::MDI_Media() { defaultExtraMetadata(); }

MDI_Media::~MDI_Media() {
    // The refill's hand-over holds a plain `this`, so it has to be cancelled before the item is
    // gone.
    if (_thumbnailRefill) _thumbnailRefill->cancel();
}

// ---- Look-ups ------------------------------------------------------------------------

std::unique_ptr<MDB_Lookup> MDI_Media::searchDatabase(MDB_Lookup::Searched answer) const {
    // Kind and language region are taken at the moment of the call, here and in the two look-ups
    // below. The item keeps nothing of the look-up: the returned object belongs to the caller.
    const auto [name, episode] = searchTerms();
    return MDB_Lookup::search(lookupKind(), name, episode, languageRegion(), std::move(answer));
}

std::unique_ptr<MDB_Lookup> MDI_Media::queryDatabase(MDB_Lookup::Queried answer) const {
    return MDB_Lookup::query(lookupKind(), *_metaData, languageRegion(), std::move(answer));
}

std::unique_ptr<MDB_Lookup> MDI_Media::fetchSeries(const QString& id, MDB_Lookup::SeriesFetched answer) const {
    return MDB_Lookup::series(lookupKind(), id, languageRegion(), std::move(answer));
}

// ---- Paths ----------------------------------------------------------------------------

QString MDI_Media::getOutPathName() const {
    const QString last = splitLast(outPath()).second;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden name, not an extension: ".film" stays whole, while
    // "a.b.m4v" gives "a.b".
    return dot > 0 ? last.left(dot) : last;
}

bool MDI_Media::replaceNameInOutPath(const QString& name) {
    const QString safe = MediaText::safeFileName(name);
    if (safe.isEmpty()) return false;
    // Reading, splitting and writing happen under the path's one lock, so a path set by another
    // thread in the meantime is not overwritten with one built from the old value. Folder and
    // extension stay: "/out/old.m4v" renamed to "New" becomes "/out/New.m4v". False means that no
    // usable name was left or no path was set.
    return _outPath.with([&](QString& path) {
        if (path.isEmpty()) return false;
        const auto [folder, last] = splitLast(path);
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 ? last.mid(dot) : QString();
        path = folder + safe + extension;
        return true;
    });
}

QString MDI_Media::replaceM4vSuffix(const QString& path, const QString& suffix) {
    const auto [folder, last] = splitLast(path);
    static const QString m4v = QStringLiteral(".m4v");
    // Only an .m4v ending is replaced, in any letter case: with the suffix "-SD.m4v",
    // "/out/Film.M4V" becomes "/out/Film-SD.m4v", but "/out/Film.mkv" becomes
    // "/out/Film.mkv-SD.m4v".
    if (last.endsWith(m4v, Qt::CaseInsensitive)) return folder + last.left(last.size() - m4v.size()) + suffix;
    return folder + last + suffix;
}

// ---- Titles ---------------------------------------------------------------------------

void MDI_Media::AddTitle(const std::shared_ptr<Title>& title) {
    // Null is kept out, because `getTitleIndexFromID` and `determineMainTitle` use the entries
    // without a test.
    if (title) _titles.with([&](TitleList& titles) { titles.append(title); });
}

// The indexes refer to the list as it was before the call. They are removed from the highest down,
// so that no removal shifts one still to come, and each once: {1, 3, 1} on four titles removes 3,
// then 1. Indexes outside the list are skipped.
void MDI_Media::RemoveTitles(const QList<qsizetype>& indexes) {
    QList<qsizetype> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    _titles.with([&](TitleList& titles) {
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
            if (*it >= 0 && *it < titles.size()) titles.removeAt(*it);
    });
}

// Turns a title's own number into its position in the list, the form that `mainTitle` is kept in;
// -1 when no title has that number.
qint64 MDI_Media::getTitleIndexFromID(qint64 titleNumber) const {
    return _titles.with([&](const TitleList& titles) -> qint64 {
        for (qsizetype i = 0; i < titles.size(); ++i)
            if (titles[i]->ID() == titleNumber) return i;
        return -1;
    });
}

void MDI_Media::determineMainTitle() {
    const TitleList titles = getTitles();
    qint64 main = 0;
    qint64 longest = 0;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const qint64 seconds = titles[i]->getDuration();
        // With equal durations the later title wins: 0, 50 and 50 seconds choose index 2. An empty
        // list leaves index 0, which `getMainTitle` answers with null.
        if (seconds >= longest) {
            main = i;
            longest = seconds;
        }
    }
    setMainTitle(main);
}

std::shared_ptr<Title> MDI_Media::getMainTitle() const {
    // The index is stored apart from the list, so it can point past the end, for example after
    // `RemoveTitles`; the range test turns that into null.
    const qint64 index = mainTitle();
    return _titles.with(
        [index](const TitleList& titles) { return index >= 0 && index < titles.size() ? titles[index] : nullptr; });
}

qint64 MDI_Media::getMainTitleID() const {
    const auto title = getMainTitle();
    // Gives the title's own number, not its position; 0 when there is no main title.
    return title ? title->ID() : 0;
}

// ---- Search results -------------------------------------------------------------------

std::shared_ptr<MDB_Metadata> MDI_Media::getSearchResults() const {
    const quint64 index = getSearchIndex();
    // The index was read before the lock was taken, so it is tested against the list as it is now;
    // a shorter list that came in between gives null.
    return _searchList.with(
        [index](const MetadataList& list) { return index < quint64(list.size()) ? list[qsizetype(index)] : nullptr; });
}

std::shared_ptr<MDB_Metadata> MDI_Media::assignSearchResults(quint64 index) {
    return _searchList.with([&](const MetadataList& list) -> std::shared_ptr<MDB_Metadata> {
        if (index >= quint64(list.size())) return nullptr;
        // Stored while the list is still locked, so the index belongs to the list it was tested
        // against. An index out of range leaves the earlier choice in place.
        _searchIndex.store(index);
        return list[qsizetype(index)];
    });
}

// ---- Metadata -------------------------------------------------------------------------

void MDI_Media::copyToQueryMetadata(const MDB_Metadata& metadata) {
    if (!_queryMetadata) _queryMetadata = newMetadata();
    _queryMetadata->copyMetadata(metadata);
}

QString MDI_Media::tag(TagName name) const {
    const QString key = tagKey(name);
    const ExtraTags extras = extraTags();
    // Presence decides, not content: an extra tag with an empty value still hides the metadata's
    // value.
    if (extras.contains(key)) return extras.value(key);
    return _metaData->getTag(key).value_or(QString());
}

bool MDI_Media::setTag(const QString& value, TagName name) {
    bool changed = false;
    if (name == tag::name) {
        // A sort name that is the name's own (as the look-up made it) follows the name;
        // one the user set apart stays.
        const QString old = tag(tag::name), sort = tag(tag::sortName);
        const bool follows = !sort.isEmpty() && (sort == old || sort == MDB_Utility::assignSortName(old));
        changed = setPlainTag(value, tagKey(name));
        if (follows && changed) setPlainTag(MDB_Utility::assignSortName(value), tagKey(tag::sortName));
    } else {
        changed = setPlainTag(value, tagKey(name));
    }
    if (changed) setEditedByUser(true);
    return changed;
}

// Writes to the one place that holds the tag: the extras if they have the key, otherwise the
// metadata. The result says whether anything changed, and `setTag` marks the item as edited by it.
bool MDI_Media::setPlainTag(const QString& value, const QString& key) {
    enum class Extra { No, Unchanged, Changed };
    const Extra extra = _extraTags.with([&](ExtraTags& extras) {
        if (!extras.contains(key)) return Extra::No;
        // An empty value removes the key from the extras, so the next value set for it goes to the
        // metadata.
        if (value.isEmpty())
            extras.removeObjectForKey(key);
        else if (extras.value(key) != value)
            extras.setObject(value, key);
        else
            return Extra::Unchanged;
        return Extra::Changed;
    });
    if (extra != Extra::No) {
        // Kept apart: the metadata holds none of it.
        const bool dropped = _metaData->tagsDict().contains(key);
        if (dropped) _metaData->deleteTag(key);
        // The same value again is no change by itself, but removing a second copy from the
        // metadata is one.
        if (extra == Extra::Unchanged) return dropped;
        _metaData->setIsEdited(true);
        return true;
    }
    if (!value.isEmpty()) return _metaData->setTag(value, key);
    // Clearing a tag that is not there changes nothing and must not mark the item as edited.
    if (!_metaData->tagsDict().contains(key)) return false;
    _metaData->deleteTag(key);
    return true;
}

void MDI_Media::includeExtraTag(const QString& key, bool included) {
    TagStates states = tagStates();
    ExtraTags extras = extraTags();
    if (!included) {
        extras.removeObjectForKey(key);
        // Left out wherever the item keeps it (a web answer's value stays in the metadata).
        if (_metaData->tagsDict().contains(key)) _metaData->deleteTag(key);
    } else if (!extras.contains(key) && !_metaData->tagsDict().contains(key)) {
        // A tag ticked without a value anywhere takes the default from the settings. If that is
        // empty too, only the tick is recorded, so a ticked tag need not have a value.
        const QString fallback =
            MDB_Defaults::dictionaryValue(MDB_SettingsKeys::DefaultMetadataList).value(key).toString();
        if (!fallback.isEmpty()) extras.setObject(fallback, key);
    }
    states.setObject(included, key);
    setExtraTags(extras);
    setTagStates(states);
    _metaData->setIsEdited(true);
    setEditedByUser(true);
}

bool MDI_Media::describeExtraTag(const QString& key, const QString& value) {
    // An empty value is refused and changes nothing; leaving a tag out goes through
    // `includeExtraTag`, which also takes away the tick.
    if (value.isEmpty()) return false;
    TagStates states = tagStates();
    ExtraTags extras = extraTags();
    extras.setObject(value, key);
    states.setObject(true, key);
    setExtraTags(extras);
    setTagStates(states);
    // Kept apart from now on: the metadata holds none of it.
    if (_metaData->tagsDict().contains(key)) _metaData->deleteTag(key);
    _metaData->setIsEdited(true);
    setEditedByUser(true);
    return true;
}

void MDI_Media::defaultExtraMetadata() {
    const OrderedDictionary<QString, bool> list = MDB_Metadata::orderedMetadataList();
    const QVariantMap defaults = MDB_Defaults::dictionaryValue(MDB_SettingsKeys::DefaultMetadataList);
    TagStates states;
    for (const QString& tag : list.allKeys()) states.setObject(list.value(tag), tag);
    ExtraTags extras;
    for (const QString& tag : list.allKeys()) {
        if (!states.value(tag)) continue;
        const auto value = defaults.constFind(tag);
        // Only ticked tags take a default. One that the settings have no entry for keeps its tick
        // and gets no value.
        if (value != defaults.cend()) extras.setObject(value->toString(), tag);
    }
    setTagStates(states);
    setExtraTags(extras);
}

void MDI_Media::extractExtraMetadata() {
    const OrderedDictionary<QString, bool> list = MDB_Metadata::orderedMetadataList();
    TagStates states = tagStates();
    // Starts empty, unlike the ticks: an extra value that the metadata does not hold is dropped
    // here, while its tick stays.
    ExtraTags extras;
    for (const QString& tag : list.allKeys()) {
        // The encoding tool's tag stays in the metadata and its tick is left as it was.
        if (tag == tagKey(tag::encodingTool)) continue;
        if (const auto value = _metaData->getTag(tag)) {
            extras.setObject(*value, tag);
            _metaData->deleteTag(tag);
            states.setObject(true, tag);
        } else if (!states.contains(tag)) {
            // A tag without a value keeps the user's tick.
            states.setObject(false, tag);
        }
    }
    setTagStates(states);
    setExtraTags(extras);
}

void MDI_Media::assignExtraMetadata() {
    const ExtraTags extras = extraTags();
    // Copies without emptying the extras, so both places hold these values afterwards;
    // `setPlainTag`, `describeExtraTag` and `includeExtraTag` therefore look for a metadata copy
    // to delete.
    for (const QString& tag : extras.allKeys()) _metaData->setTag(extras.value(tag), tag);
}

// ---- Ratings --------------------------------------------------------------------------

void MDI_Media::setRating(const QString& languageRegion) {
    const QString country = MDB_Utility::countryCode(languageRegion);
    setRatingCountry(country);
    setRatingNames(MDB_Certifications::certificationNames(country));
    const QStringList codes = MDB_Certifications::certificationCodes(country);
    setRatings(codes);
    QString code = _metaData->getTag(tag::rating).value_or(QString());
    // The tag is taken as a code here. Without one, the country's first code is offered; if the
    // country has no codes, the code stays empty. The metadata's own rating is not changed.
    if (code.isEmpty() && !codes.isEmpty()) code = codes.first();
    setRatingCode(code);
}

void MDI_Media::searchRatingCode(const QString& languageRegion) {
    const QString country = MDB_Utility::countryCode(languageRegion);
    setRatingCountry(country);
    const QStringList names = MDB_Certifications::certificationNames(country);
    const QStringList codes = MDB_Certifications::certificationCodes(country);
    setRatingNames(names);
    setRatings(codes);
    const QString rating = _metaData->getTag(tag::rating).value_or(QString());
    QString code;
    // Here the tag is taken as a certification name. Names and codes are used as parallel lists,
    // so the name at position 2 gives the code at position 2. No rating, an unknown name or a
    // position beyond the codes falls back to the first code.
    const qsizetype at = rating.isNull() ? -1 : names.indexOf(rating);
    if (at >= 0 && at < codes.size())
        code = codes[at];
    else if (!codes.isEmpty())
        code = codes.first();
    setRatingCode(code);
}

void MDI_Media::setRatingForCountry(const QString& country, const std::optional<QString>& rating) {
    _metaData->setRatingForCountry(country, rating);
    // Read back from the metadata, so the code matches what it now holds. Unlike in `setRating`,
    // no rating gives an empty code and not the country's first one.
    setRatingCode(_metaData->getTag(tag::rating).value_or(QString()));
}

// ---- HD and passthrough ---------------------------------------------------------------

void MDI_Media::assignIfHD() {
    const auto title = getMainTitle();
    if (!title) return;
    if (MDB_Utility::isHD(title->size())) {
        _metaData->setTag(QStringLiteral("YES"), tag::hdVideo);
        if (MDB_Defaults::boolValue(MDB_SettingsKeys::HDSD)) {
            // Both renditions count as not yet made, so `whyNoPassthru` judges the primary device
            // first and the secondary one once the HD rendition is done.
            setCreateHDSD(true);
            setCreatedHD(false);
            setCreatedSD(false);
        } else {
            setCreateHDSD(false);
        }
    } else {
        setCreateHDSD(false);
        _metaData->setTag(QStringLiteral("NO"), tag::hdVideo);
    }
}

QString MDI_Media::passthruSource() const {
    const auto title = getMainTitle();
    // A streaming title whose stream is empty falls back to the item's input path, as does an item
    // without a main title.
    return title && title->isStreaming() && !title->stream().isEmpty() ? title->stream() : inPath();
}

// Gives the first reason why the source's video cannot be kept as it is, or an empty text when it
// can.
QString MDI_Media::whyNoPassthru() const {
    QString deviceName;
    // Picks the device of the rendition still to be made. With `createHDSD` off that is the
    // primary device, whatever `createdHD` says; with it on, the secondary device follows once
    // `createdHD` is set.
    if (!createHDSD() || !createdHD())
        deviceName = primaryDevice();
    else if (!createdSD())
        deviceName = secondaryDevice();
    else
        return QStringLiteral("Both renditions of this item are made.");
    const std::optional<QVariantMap> device = MDB_Devices::device(deviceName);
    if (!device) return QStringLiteral("No device is chosen for this rendition.");
    const auto title = getMainTitle();
    if (!title || title->codec() != QLatin1String("h264"))
        return QStringLiteral("Only H.264 video can be kept, and the source's video is not H.264.");
    // What no other choice of the user's changes comes first.
    if (!title->isStreaming()) return QStringLiteral("Video can be kept from a video file only, not from a disc.");
    if (const QString why = whyTheMuxerTakesNoVideo(passthruSource()); !why.isEmpty()) return why;
    // Equal widths pass: a source 1280 wide is kept for a device of 1280, one of 1920 is refused.
    if (widthOf(title->size()) > MediaText::leadingInteger(device->value(QStringLiteral("width")).toString()))
        return QStringLiteral("The source's video is wider than the device \"%1\" plays.").arg(deviceName);
    if (decomb() || deblock() || denoise() || detelecine() || searchForeign())
        return QStringLiteral(
            "A kept video cannot be filtered: turn off Decomb, Deblock, Denoise, Detelecine and "
            "the search for foreign audio subtitles.");
    const auto subtitles = title->subtitleTracks();
    // Burning in draws on the picture, which needs a new encode; one marked track is enough to
    // refuse.
    if (std::any_of(subtitles.begin(), subtitles.end(), [](const auto& track) { return track->burn(); }))
        return QStringLiteral("A kept video cannot have subtitles burned in: burn in no subtitle track.");
    return {};
}

// ---- Tags read from a file ----------------------------------------------------------

void MDI_Media::takeReadTags(bool fileHasArtwork) {
    // Read before the extraction, which deletes the tags it moves from the metadata; the rating is
    // found this way even if it is among them.
    setRatingCode(_metaData->getTag(tag::rating).value_or(QString()));
    extractExtraMetadata();

    if (fileHasArtwork && !_metaData->artwork().isNull()) {
        QString imageName = MediaText::safeFileName(name());
        // The item's name may leave nothing usable for a file name; then the output file's name
        // serves. If that is empty too, no picture is copied.
        if (imageName.isEmpty()) imageName = MediaText::safeFileName(getOutPathName());
        bool existed = false;
        const std::optional<QUrl> url = imageName.isEmpty()
                                            ? std::nullopt
                                            : MDB_Utility::copyImageToTemp(_metaData->artwork(), imageName, &existed);
        if (url) {
            const qint64 known = _metaData->getArtworkIndexFromURL(*url);
            // A picture that was already copied and is still listed is only chosen again; putting
            // it in front once more would list it twice.
            if (existed && known >= 0 && known < _metaData->artworkFullsizeURLs().size()) {
                _metaData->setArtworkFromIndex(known);
            } else {
                _localThumbnails.with([&](QList<QUrl>& thumbnails) { thumbnails.prepend(*url); });
                QList<QUrl> thumbs = _metaData->artworkThumbURLs();
                QList<QUrl> fullsize = _metaData->artworkFullsizeURLs();
                // Goes to the front of both lists, so that index 0, chosen below, means this
                // picture in each.
                thumbs.prepend(*url);
                fullsize.prepend(*url);
                _metaData->setArtworkThumbURLs(thumbs);
                _metaData->setArtworkFullsizeURLs(fullsize);
                _metaData->setArtworkFromIndex(0);
            }
        }
    }
    setReadMetadata(false);
}

// ---- Taking over web answers ----------------------------------------------------------

void MDI_Media::applyContentID(MDB_Metadata& answer, bool allowImdb) {
    // 0 takes the TMDb number, 1 the IMDb number if the caller allows it, and other values leave
    // the answer alone. A setting that is no number reads as 0. An answer without the chosen
    // number keeps its content ID.
    const int source = MDB_Defaults::value(MDB_SettingsKeys::ContentIDSource).toInt();
    std::optional<TagName> key;
    if (source == 0)
        key = tag::tmdbID;
    else if (source == 1 && allowImdb)
        key = tag::imdbID;
    else
        return;
    if (const auto value = answer.getTag(*key)) answer.setTag(*value, tag::contentID);
}

void MDI_Media::takeWebExtras(const MDB_Metadata& answer) {
    // The item's own metadata can come in as the answer; then there is nothing to take over.
    if (&answer == _metaData.get()) return;
    MDB_Metadata& m = *_metaData;
    m.setArtworkThumbURLs(answer.artworkThumbURLs());
    m.setArtworkFullsizeURLs(answer.artworkFullsizeURLs());
    m.setBackdropThumbURLs(answer.backdropThumbURLs());
    m.setBackdropFullsizeURLs(answer.backdropFullsizeURLs());
    m.setTagLine(answer.tagLine());
    m.setHomepage(answer.homepage());
    m.setTrailer(answer.trailer());
    m.setTmdb(answer.tmdb());
    m.setTmdbSeries(answer.tmdbSeries());
    m.setTmdbSeason(answer.tmdbSeason());
    m.setTmdbEpisode(answer.tmdbEpisode());
    m.setImdb(answer.imdb());
    m.setBudget(answer.budget());
    m.setRevenue(answer.revenue());
    m.setRating(answer.rating());
    m.setVotes(answer.votes());
}

void MDI_Media::refillThumbnails() {
    if (_thumbnailRefill) _thumbnailRefill->cancel();
    _thumbnailRefill.reset();
    const QList<QUrl> urls = _metaData->artworkThumbURLs();
    // Holds its own copy of the addresses, because it may run on another thread after this method
    // has returned. Cancelling is noticed between two addresses. One that cannot be copied is left
    // out, so the thumbnails can be fewer than the addresses.
    const auto copiesOf = [urls](const MDB_WebLookup::CancelState* state) {
        QList<QUrl> copies;
        for (const QUrl& url : urls) {
            if (state && state->cancelled()) break;
            if (const auto copy = MDB_Utility::copyResourceToTemp(url)) copies.append(*copy);
        }
        return copies;
    };
    // One web address sends the whole list to the look-up thread; a list without any is copied at
    // once, before this method returns.
    const bool web = std::any_of(urls.cbegin(), urls.cend(), MDB_Utility::isWebAddress);
    if (!web) {
        setThumbnails(copiesOf(nullptr));
        return;
    }
    // The network is waited for on a look-up thread; the hand-over is skipped once the
    // state is cancelled (a later refill, or the item's end), both on the main thread.
    auto state = std::make_shared<MDB_WebLookup::CancelState>();
    _thumbnailRefill = state;
    // The outer function works on captured values alone; the item is touched only in the function
    // it returns, which runs on the main thread.
    MDB_WebLookup::start(state, [this, urls, state, copiesOf](MDB_WebLookup::Session&) -> std::function<void()> {
        QList<QUrl> copies = copiesOf(state.get());
        return [this, urls, copies = std::move(copies)] {
            // The addresses may have been replaced without a new refill; copies made for the old
            // list are then dropped.
            if (_metaData->artworkThumbURLs() == urls) setThumbnails(copies);
        };
    });
}
