/*
 * Takes existing media files into a list, gives each item a series and episode to search with,
 * merges the look-up's answer with the tags the file holds, and writes edited tags back into that
 * file. loadFiles adds a cell and an item per accepted path and starts the chain; scanFinished,
 * lookUpKey and answered then carry an item from its scan through the search to Ready. Two flags
 * on the item, read and bypass, tell answered whose values win. Cells are found by their item's
 * list index and stamps by the item's address, so list, cells and stamps have to stay in step.
 */
#include "RetagBrowserController.h"

#include "FileNameGuess.h"
#include "MDB_Defaults.h"
#include "MDB_EpisodeString.h"
#include "MDB_SettingsKeys.h"
#include "MDB_Utility.h"
#include "MDI_TvShow.h"
#include "PosterArtwork.h"
#include "ScanReport.h"
#include "TagFileReader.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace {

// Folders that the desktop shows as one file (an application, a bundle): not taken.
bool isPackage(const QFileInfo& info) {
    static const QStringList kinds{QStringLiteral("app"),      QStringLiteral("bundle"), QStringLiteral("framework"),
                                   QStringLiteral("plugin"),   QStringLiteral("pkg"),    QStringLiteral("kext"),
                                   QStringLiteral("component")};
    // Both conditions are needed: a folder "Tool.APP" is refused, while a plain file with the same
    // name and a folder without one of these suffixes are taken.
    return info.isDir() && kinds.contains(info.suffix(), Qt::CaseInsensitive);
}

// A text cut to `limit` UTF-16 units, never between the two halves of a character.
QString bounded(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    qsizetype cut = limit;
    // A cut right after a high surrogate would leave half a character. With limit 256 and a high
    // surrogate at index 255, the cut moves to 255 and the whole pair is dropped.
    if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
    return text.left(cut);
}

}  // namespace

RetagBrowserController::RetagBrowserController(RetagBrowserWindow* window, std::shared_ptr<MediaItemList> list,
                                               QObject* parent)
    : BrowserChain(window, list ? std::move(list) : TagList::instance(), Policy{QStringLiteral("..."), 0, false},
                   parent),
      m_retagWindow(window) {}

RetagBrowserController::~RetagBrowserController() = default;

// ---------------------------------------------------------------- loading

QString RetagBrowserController::nameOf(const QString& path) {
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    // A dot at index 0 is no extension, so ".m4v" keeps its full name. "a.b.m4v" gives "a.b", and
    // a name without a dot (index -1) stays whole.
    return dot > 0 ? file.left(dot) : file;
}

void RetagBrowserController::loadFiles(const QStringList& paths, const QList<qint64>& titles) {
    QList<std::shared_ptr<BrowserCell>> pending;
    // The index runs over the given paths, not the accepted ones, so a skipped path doesn't shift
    // the titles of those after it.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = QDir::cleanPath(paths[i]);
        const QFileInfo info(path);
        if (!info.exists() || isPackage(info)) continue;
        auto cell = std::make_shared<BrowserCell>();
        cell->path = path;
        cell->url = QUrl::fromLocalFile(path);
        cell->seriesName = cell->episodeName = nameOf(path);
        cell->title = i < titles.size() ? titles[i] : 0;
        pending << cell;
    }
    if (pending.isEmpty() || closing()) return;
    m_window->setDrawDropbox(false);
    // Cells and items are appended in the same order, because the index indexOf gives for an item
    // also picks its cell in m_cells. Inserting into one without the other would label the wrong
    // cell.
    m_cells << pending;
    for (const auto& cell : pending) {
        auto item = std::make_shared<MDI_TvShow>();
        item->setPrimaryDevice(MDB_Defaults::stringValue(MDB_SettingsKeys::PrimaryDevice));
        item->setSecondaryDevice(MDB_Defaults::stringValue(MDB_SettingsKeys::SecondaryDevice));
        item->setName(cell->episodeName);
        // Input and output path are the same file: the tag reads and the stamp taken on a reset go
        // through the output path.
        item->setInPath(cell->path);
        item->setOutPath(cell->path);
        item->setScanTitle(cell->title);
        item->setMainTitle(0);
        item->setLanguageRegion(MDB_Defaults::stringValue(MDB_SettingsKeys::LanguageRegion));
        item->setReadMetadata(true);
        // What the search asks for until the file's own tags say better.
        const auto guess = FileNameGuess::fromFileName(QFileInfo(cell->path).fileName());
        item->setSeries(guess.series.isEmpty() ? cell->episodeName : guess.series);
        // A guess counts only when it has both numbers, neither negative; otherwise the item is
        // left without an episode and the series alone describes it.
        if (guess.season >= 0 && guess.episode >= 0) item->setEpisode(episodeCode(guess.season, guess.episode));
        // The file's state is taken at queueing, as the base for the check in save. The key is the
        // bare address, which is why forgetting has to remove the entry: a later item could be
        // allocated at the same address.
        m_stamps.insert(item.get(), TagFileWriter::stampOf(cell->path));
        m_list->append(item);
    }
    updateDatasource();
}

void RetagBrowserController::updateDatasource() {
    changed();
    initiateScan();
}

// ---------------------------------------------------------------- state

void RetagBrowserController::selectionChanged(const std::shared_ptr<MDI_TvShow>& item) {
    setCurMovie(item);
    // A null item clears the selection: there is no backdrop to choose, but the pane is still
    // refreshed so that it drops the previous item.
    if (item) chooseBackdrop(item, item->getMetadata().backdropFullsizeURLs());
    m_retagWindow->refreshPane(item);
}

void RetagBrowserController::forgetting(const std::shared_ptr<MDI_Media>& item) {
    if (item && item == curMovie()) m_retagWindow->refreshPane(nullptr);
    m_stamps.remove(item.get());
}

// ---------------------------------------------------------------- scan chain

bool RetagBrowserController::startScanning(const std::shared_ptr<MDI_TvShow>& item) {
    if (!BrowserChain::startScanning(item)) return false;
    // The look-up reads the file's tags over its answer.
    item->setReadMetadata(true);
    // The flag is set at each scan and not just in loadFiles, because answered clears it; an item
    // scanned again after a reset needs it once more.
    return true;
}

void RetagBrowserController::scanFinished(const std::shared_ptr<MDI_TvShow>& item) {
    // The scan only tells whether the file holds a title: the report is read into a
    // throw-away item, the queued one gets no titles; only the run time is kept.
    bool found = false;
    if (item->status() != MDI_Media::Error) {
        MDI_TvShow probe;
        found = ScanReport::decodeScan(scanReport(), scanErrors(), probe);
        if (const auto title = probe.getMainTitle()) item->setRunTime(title->duration());
    }
    // An item that came in with status Error and one whose report holds no title end the same way:
    // Error, a warning, and the chain moves on to other work.
    if (!found) {
        item->setStatus(MDI_Media::Error);
        item->setWarnings(ScanReport::noTitleWarning(item->inPath()));
        changed();
        moveOn(false);
        return;
    }
    item->setStatus(MDI_Media::Scanned);
    changed();
    if (MDB_Defaults::boolValue(MDB_SettingsKeys::SkipTagging)) {
        // Ready with the file's own tags.
        queryComplete(item->getMetadata());
        return;
    }
    setFilterFlags(*item);
    // The search key has to be settled before beginSearch, so that the search uses the show and
    // episode from the file's tags instead of the guess made from its name.
    lookUpKey(*item);
    beginSearch(item);
}

void RetagBrowserController::lookUpKey(MDI_TvShow& item) {
    MDB_TvMetadata own;
    if (!TagFileReader::ownTags(item.outPath(), own, true)) return;
    const QString show = bounded(own.getTag(tag::tvShow).value_or(QString()).trimmed(), 256);
    // Without a show tag the whole guess from the file name stays, numbers included; season and
    // episode tags alone don't replace it.
    if (show.isEmpty()) return;
    item.setSeries(show);
    bool seasonOk = false, episodeOk = false;
    const int season = own.getTag(tag::tvSeason).value_or(QString()).toInt(&seasonOk);
    const int episode = own.getTag(tag::tvEpisode).value_or(QString()).toInt(&episodeOk);
    // Once the show comes from the tags, the guessed episode is not kept beside it. Season 1 with
    // episode 2 gives a code, while a missing tag, text that is no number, a negative value or 100
    // clears the episode.
    item.setEpisode(seasonOk && episodeOk && season >= 0 && episode >= 0 && season < 100 && episode < 100
                        ? episodeCode(season, episode)
                        : QString());
}

// ---------------------------------------------------------------- look-up chain

bool RetagBrowserController::askNewName(MDI_TvShow& item, const MDB_LookupFailure& failure) {
    // No retries: the search-name panel at once.
    const auto [season, episode] = MDB_EpisodeString::seasonAndEpisode(item.episode());
    QString newName;
    // An empty season or episode is shown to the panel as 0. When the panel returns false, the
    // item keeps its name and series.
    if (!m_window->askSearchName(item.name(), season.isEmpty() ? 0 : season.toLongLong(),
                                 episode.isEmpty() ? 0 : episode.toLongLong(), failure, newName))
        return false;
    item.setName(newName);
    item.setSeries(newName);
    return true;
}

void RetagBrowserController::readTags(MDI_Media& item) {
    TagFileReader::read(item, true);
    MDB_Metadata& m = item.getMetadata();
    TagMap tags = m.tagsDict();
    // The loop shortens values in a local copy, so setTagsDict has to follow for the limit to take
    // effect.
    for (auto it = tags.begin(); it != tags.end(); ++it) it.value() = bounded(it.value(), maxTagLength);
    m.setTagsDict(tags);
    MDI_Media::ExtraTags extras = item.extraTags();
    for (const QString& key : extras.allKeys()) extras.setObject(bounded(extras.value(key), maxTagLength), key);
    item.setExtraTags(extras);
}

void RetagBrowserController::answered(const std::shared_ptr<MDI_TvShow>& item, MDB_Metadata& answer, bool own) {
    if (!item->readMetadata() && !item->bypassMetadata()) readTags(*item);
    // The user's extra tags, empty until the file's tags fill them.
    MDI_Media::ExtraTags extras;
    const MDI_Media::TagStates states = item->tagStates();
    // The empty entries mark which tags the item keeps apart. putOver later looks for a key here
    // to decide between the extra tags and the metadata.
    for (const QString& key : states.allKeys())
        if (states.value(key)) extras.setObject(QString(), key);
    item->setExtraTags(extras);
    // The answer's tags and artwork candidates; the file's tags are read over them.
    const MDB_Metadata m = answer;
    // An answer from outside replaces the item's metadata and is also kept as its query metadata,
    // which resetToFile starts from. The copy m was taken before, so the later steps compare with
    // the answer as it arrived.
    if (!own) {
        item->replaceMetadata(answer);
        item->copyToQueryMetadata(m);
    }
    applyAnswerSettings(*item, m);
    if (item->bypassMetadata() && !own) {
        // A result the user picked: its values win, the file's tags fill what it leaves
        // out, and the extra tags are taken apart as after any look-up.
        const TagMap web = item->getMetadata().tagsDict();
        // The order decides who wins: the picked values are saved in web, the file's tags are read
        // over the item, then web goes on top. If web names it "Pilot" without a comment and the
        // file holds "Ep 1" with a comment, the result is "Pilot" with the file's comment.
        readTags(*item);
        putOver(*item, web);
    } else if (item->readMetadata() && !item->bypassMetadata()) {
        readTags(*item);
        // The item keeps its file's name, and a sort name the file does not hold itself
        // follows that name, not the answer's.
        MDB_TvMetadata fileTags;
        MDB_Metadata& meta = item->getMetadata();
        const QString name = meta.getTag(tag::name).value_or(QString());
        // After the merge the name can be the file's while the sort name is still the answer's.
        // With "My Cut" in the file, no sort name there and "Pilot" in the answer, the sort name
        // is derived from "My Cut". Equal names leave the answer's sort name alone.
        if (TagFileReader::ownTags(item->outPath(), fileTags, true) && !fileTags.getTag(tag::sortName) &&
            !name.trimmed().isEmpty() && name != m.getTag(tag::name).value_or(QString()))
            meta.setTag(MDB_Utility::assignSortName(name), tag::sortName);
    }
    // Both flags hold for one answer. Left set, a past pick would still decide the merge of the
    // next one.
    item->setReadMetadata(false);
    item->setBypassMetadata(false);
    // The file's own cover stays; a file without one takes the first poster offered.
    if (!item->hasPoster() && item->numberOfPosters() > 0) PosterArtwork::takeFromIndex(item, 0, this);
    // Reading the tags can put the item into Error; it must not be turned into Ready here.
    if (item->status() != MDI_Media::Error) {
        chooseBackdrop(item, m.backdropFullsizeURLs());
        showName(item);
        const int index = indexOf(item.get());
        if (index >= 0 && index < m_cells.size()) m_cells[index]->setURL(cellPicture(*item));
        item->setStatus(MDI_Media::Ready);
    }
    if (item == curMovie()) m_retagWindow->refreshPane(item);
}

void RetagBrowserController::putOver(MDI_TvShow& item, const TagMap& tags) {
    MDB_Metadata& meta = item.getMetadata();
    MDI_Media::ExtraTags extras = item.extraTags();
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        const QString value = bounded(it.value(), maxTagLength);
        // An empty value in the pick is skipped, so what the file holds for that tag survives.
        if (value.trimmed().isEmpty()) continue;
        if (extras.contains(it.key()))
            extras.setObject(value, it.key());
        else
            meta.setTag(value, it.key());
    }
    item.setExtraTags(extras);
    // The rating code is kept beside the rating tag and has to follow it; without such a tag it
    // stays as it was.
    item.setRatingCode(meta.getTag(tag::rating).value_or(item.ratingCode()));
}

void RetagBrowserController::showName(const std::shared_ptr<MDI_TvShow>& item) {
    const int index = indexOf(item.get());
    if (index < 0 || index >= m_cells.size()) return;
    const QString name = item->getMetadata().getTag(tag::name).value_or(QString());
    m_cells[index]->episodeName = name.trimmed().isEmpty() ? item->name() : bounded(name, 256);
}

// ---------------------------------------------------------------- the tag editor

void RetagBrowserController::tagViewUpdate(const QUrl& poster) {
    const auto item = curMovie();
    if (!item) return;
    const int index = indexOf(item.get());
    if (index < 0 || index >= m_cells.size()) return;
    m_cells[index]->setURL(poster);
    changed();
}

void RetagBrowserController::tagSearchUpdate(quint64 index, const QString& episode) {
    // The index is unsigned here but signed in pickResult. A value above the signed maximum would
    // turn negative in the cast, so it is ignored.
    if (index > quint64(std::numeric_limits<qint64>::max())) return;
    pickResult(curMovie(), qint64(index), episode);
}

void RetagBrowserController::tagSearchDropped(const std::shared_ptr<MDI_TvShow>& item) {
    if (!item) return;
    // The pick is dropped before the label is refreshed, since showName reads the name from the
    // item's current metadata.
    dropPick(item);
    showName(item);
    changed();
}

bool RetagBrowserController::save(const std::shared_ptr<MDI_TvShow>& item) {
    if (!item) return false;
    // The save works on a copy of the stamp, stored again after success; a failed save leaves the
    // state that the next attempt is checked against.
    TagFileWriter::Stamp stamp = m_stamps.value(item.get());
    const bool saved = TagFileWriter::save(*item, stamp, m_saveProvider);
    if (saved) {
        m_stamps.insert(item.get(), stamp);
        // Done, as a finished encode is: its cell shows the saved name.
        item->setStatus(MDI_Media::Complete);
        showName(item);
    }
    changed();
    if (item == curMovie()) m_retagWindow->refreshPane(item);
    return saved;
}

void RetagBrowserController::reset(const std::shared_ptr<MDI_TvShow>& item) {
    if (!item) return;
    // A scan still running for this item is stopped first, so that its result can't arrive on top
    // of the reset.
    if (item == workMovie() && item->status() == MDI_Media::Scanning) stopScanning();
    resetToFile(*item);
    // The file is taken as it is now.
    if (indexOf(item.get()) >= 0) m_stamps.insert(item.get(), TagFileWriter::stampOf(item->outPath()));
    changed();
    initiateScan();
}

void RetagBrowserController::resetToFile(MDI_TvShow& item) {
    item.assignQueryMetadata();
    // The file's tags are read after the query metadata is put back, so they win over it. The
    // status is set last, which puts the item back to Queued even when this read failed; the next
    // scan then judges the file again.
    readTags(item);
    if (const auto name = item.getMetadata().getTag(tag::name); name && !name->trimmed().isEmpty())
        item.setName(bounded(*name, 256));
    item.setSearchList({});
    item.resetSearchIndex();
    item.setBypassMetadata(false);
    item.setStatus(MDI_Media::Queued);
}
