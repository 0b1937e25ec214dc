// One queued source of the application (a disc volume, a disc folder or a video file)
// with what the pipeline learns and decides about it: its scanned titles and the main
// title, the web search results and the chosen one, the metadata that becomes the MP4
// tags (kept apart from the user's extra tags while it is edited), content ratings,
// device presets, filters, the planned HD and SD renditions, the output path, the
// warning text and the job status. Every item is an MDI_TvShow or an MDI_Movie, which
// create the metadata objects and name the item kind whose look-up service the item gets
// (MDB_LookupService::make).
//
// Look-ups: searchDatabase, queryDatabase and fetchSeries start the service's work on
// its threads and return the handle that owns it; the holder (the browser's chain, a
// search again, the search-results sheet) receives the answer on the main thread, and
// nothing once it has let the handle go. A query works on a copy of the item's metadata
// taken when it starts; the answer reaches the item only when its holder hands it to the
// subclass's copyMetadata or replaceMetadata on the main thread, so the item's metadata
// is never written by another thread.
//
// Threads: the string, list and dictionary fields and the scalars may be read and set
// from any thread (each string, list and dictionary under a lock of its own, scalars as
// atomics). The metadata objects and the title choices are used on the main thread
// only: web look-ups work on copies and their answers are applied on the main thread.
//
// The item keeps state and opens no file: its tags go into files through
// PipelineTagWriter (the pipeline's output) and TagFileWriter (the editors' saves), and
// come from them through TagFileReader, which report failures as status 0 with a text
// in `warnings`. Names from the web or the user go into the output path only as safe
// file names ("/" and NUL replaced, "." and ".." refused), and only the last component
// of a path is ever renamed.
#pragma once

#include "Guarded.h"
#include "Title.h"

#include "MDB_Lookup.h"
#include "MDB_Metadata.h"
#include "MutableOrderedDictionary.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

namespace MDB_WebLookup {
class CancelState;
}

class MDI_Media {
public:
    using TitleList = QList<std::shared_ptr<Title>>;
    using MetadataList = QList<std::shared_ptr<MDB_Metadata>>;
    using ExtraTags = MutableOrderedDictionary<QString, QString>;
    using TagStates = MutableOrderedDictionary<QString, bool>;

    // Job status codes.
    enum Status : qint32 {
        Error = 0,
        Queued = 3,
        Scanning = 4,
        Scanned = 5,
        Searching = 6,
        SearchDone = 7,
        Querying = 8,
        Ready = 9,
        Transcoding = 10,
        Transcoded = 11,
        WritingTags = 12,
        TagsWritten = 13,
        Muxing = 14,
        Muxed = 15,
        MovingToITunes = 16,
        MovedToITunes = 17,
        Complete = 20,
    };

    virtual ~MDI_Media();
    MDI_Media(const MDI_Media&) = delete;
    MDI_Media& operator=(const MDI_Media&) = delete;

    MDI_GUARDED_FIELD(QString, name, setName)
    MDI_GUARDED_FIELD(QString, inPath, setInPath)
    MDI_GUARDED_FIELD(QString, outPath, setOutPath)
    MDI_GUARDED_FIELD(QString, cmdArgs, setCmdArgs)
    MDI_GUARDED_FIELD(QString, warnings, setWarnings)
    MDI_GUARDED_FIELD(QString, languageRegion, setLanguageRegion)
    MDI_GUARDED_FIELD(QString, primaryDevice, setPrimaryDevice)
    MDI_GUARDED_FIELD(QString, secondaryDevice, setSecondaryDevice)
    MDI_GUARDED_FIELD(QString, ratingCountry, setRatingCountry)
    MDI_GUARDED_FIELD(QString, ratingCode, setRatingCode)
    MDI_GUARDED_FIELD(QStringList, ratingNames, setRatingNames)
    MDI_GUARDED_FIELD(QStringList, ratings, setRatings)
    MDI_GUARDED_FIELD(MetadataList, searchList, setSearchList)
    MDI_GUARDED_FIELD(ExtraTags, extraTags, setExtraTags)
    MDI_GUARDED_FIELD(TagStates, tagStates, setTagStates)
    // The duration ("hh:mm:ss") of the file an item without titles stands for (a retag
    // item, whose scan only tells that the file holds a title); empty when unknown.
    MDI_GUARDED_FIELD(QString, runTime, setRunTime)

    // Index of the main title in the title list (not its number).
    MDI_ATOMIC_FIELD(qint64, mainTitle, setMainTitle, 0)
    // The title number the next scan asks for; 0 for all.
    MDI_ATOMIC_FIELD(qint64, scanTitle, setScanTitle, 0)
    MDI_ATOMIC_FIELD(qint64, frameCount, setFrameCount, 0)
    MDI_ATOMIC_FIELD(qint64, frameTotal, setFrameTotal, 0)
    MDI_ATOMIC_FIELD(qint32, status, setStatus, Queued)
    // 0 not yet scanned, 1 file, 2 DVD, 3 Blu-ray.
    MDI_ATOMIC_FIELD(qint32, sourceType, setSourceType, 0)
    MDI_ATOMIC_FIELD(bool, decomb, setDecomb, false)
    MDI_ATOMIC_FIELD(bool, denoise, setDenoise, false)
    MDI_ATOMIC_FIELD(bool, detelecine, setDetelecine, false)
    MDI_ATOMIC_FIELD(bool, deblock, setDeblock, false)
    MDI_ATOMIC_FIELD(bool, searchForeign, setSearchForeign, false)
    MDI_ATOMIC_FIELD(bool, outputHD, setOutputHD, false)
    MDI_ATOMIC_FIELD(bool, createHDSD, setCreateHDSD, false)
    MDI_ATOMIC_FIELD(bool, createdHD, setCreatedHD, false)
    MDI_ATOMIC_FIELD(bool, createdSD, setCreatedSD, false)
    MDI_ATOMIC_FIELD(bool, readMetadata, setReadMetadata, false)
    MDI_ATOMIC_FIELD(bool, bypassMetadata, setBypassMetadata, false)
    MDI_ATOMIC_FIELD(bool, passthruVideo, setPassthruVideo, false)
    // The user changed the item in an editor (a tag, an extra tag, the file name): what
    // a quit would lose while the item is not encoded yet. Set by the editors' setters
    // below (setTag, includeExtraTag, describeExtraTag) and by editors for what they
    // change through other setters; never cleared.
    MDI_ATOMIC_FIELD(bool, editedByUser, setEditedByUser, false)

public:
    bool isValid() const { return status() != Error; }

    // Paths. The base name of the output file (its last component without extension).
    QString getOutPathName() const;
    // Renames the output file (only the last path component; the folders stay) to the
    // name as a safe file name, keeping the extension. False, nothing changed, for a
    // name that is no file name ("", ".", "..") or an item without an output path.
    bool replaceNameInOutPath(const QString& name);
    // `path` with its last component's trailing ".m4v" replaced by `suffix` (".tmp.m4v",
    // ".markers.csv", "(HD).m4v"); a last component without it gets the suffix appended.
    static QString replaceM4vSuffix(const QString& path, const QString& suffix);

    // Titles.
    void AddTitle(const std::shared_ptr<Title>& title);
    // Removes the titles at these indexes (indexes outside the list are ignored).
    void RemoveTitles(const QList<qsizetype>& indexes);
    TitleList getTitles() const { return _titles.get(); }
    qint64 getTitleIndexFromID(qint64 titleNumber) const;
    // The longest title (the last of equal ones) becomes the main title.
    void determineMainTitle();
    // The main title; none when the index is outside the list.
    std::shared_ptr<Title> getMainTitle() const;
    // The main title's number; 0 when there is no main title.
    qint64 getMainTitleID() const;

    // Search results.
    std::shared_ptr<MDB_Metadata> getSearchResults() const;
    std::shared_ptr<MDB_Metadata> assignSearchResults(quint64 index);
    quint64 getSearchIndex() const { return _searchIndex.load(); }
    void resetSearchIndex() { _searchIndex.store(0); }

    // Metadata (main thread).
    MDB_Metadata& getMetadata() { return *_metaData; }
    const MDB_Metadata& getMetadata() const { return *_metaData; }
    // The last detailed answer kept to reset the tags to; none until the first one.
    MDB_Metadata* queryMetadata() { return _queryMetadata.get(); }
    void copyToQueryMetadata(const MDB_Metadata& metadata);
    void deleteTag(TagName name) { _metaData->deleteTag(name); }
    // A tag as the editors show it: where the item keeps it (one of the user's extra tags
    // apart from the metadata, any other in the metadata); empty when it has none. Tags
    // are named by the constants of `tag` (a key from data through `tagNamed`).
    QString tag(TagName name) const;
    // Sets a tag where the item keeps it, as the editors change it: an extra tag among
    // the extras, any other in the metadata. An empty value removes the tag (the next
    // save takes it out of the file). A change marks the metadata edited; false when
    // nothing changed. A new name (tag::name) takes the sort name with it when that was
    // the old name's own (the name, or it with its article moved behind: "Lights, The");
    // a sort name the user set apart stays.
    bool setTag(const QString& value, TagName name);
    bool setMediaType(const QString& name) { return _metaData->setMediaType(name); }
    bool setContentRatingType(const QString& name) { return _metaData->setContentRatingType(name); }

    bool setArtworkFromBundle(const QString& name, const QString& type) {
        return _metaData->setArtworkFromBundle(name, type);
    }
    bool setArtworkFromPath(const QString& path) { return _metaData->setArtworkFromPath(path); }
    bool setArtworkFromURL(const QUrl& url) { return _metaData->setArtworkFromURL(url); }
    bool setArtworkFromIndex(qint64 index) { return _metaData->setArtworkFromIndex(index); }
    bool setBackdropFromBundle(const QString& name) { return _metaData->setBackdropFromBundle(name); }
    bool setBackdropFromPath(const QString& path) { return _metaData->setBackdropFromPath(path); }
    bool setBackdropFromURL(const QUrl& url) { return _metaData->setBackdropFromURL(url); }
    QImage getPoster() const { return _metaData->artwork(); }
    QImage getBackdrop() const { return _metaData->backdrop(); }
    QList<QUrl> getThumbnails() const { return _localThumbnails.get(); }
    void setThumbnails(const QList<QUrl>& thumbnails) { _localThumbnails.set(thumbnails); }
    bool hasPoster() const { return !_metaData->artwork().isNull(); }
    bool hasBackdrop() const { return !_metaData->backdropFullsizeURLs().isEmpty(); }
    qsizetype numberOfPosters() const { return _metaData->artworkFullsizeURLs().size(); }
    qsizetype numberOfBackdrops() const { return _metaData->backdropFullsizeURLs().size(); }
    qint64 getArtworkIndex() const { return _metaData->getArtworkIndex(); }

    // Extra tags: the user's chosen tags, kept out of the metadata while it is edited.
    // The list of them (`tagStates`) says which are included; `extraTags` holds their
    // values.
    // Includes or leaves out an extra tag: left out, its value goes (from the extras and
    // the metadata); included without a value in either, it takes its default of
    // "Default Metadata List" (none when there is none).
    void includeExtraTag(const QString& key, bool included);
    // Gives an extra tag a value, kept apart, and includes it; an empty value changes
    // nothing (false).
    bool describeExtraTag(const QString& key, const QString& value);
    void defaultExtraMetadata();
    void extractExtraMetadata();
    void assignExtraMetadata();

    // Ratings of the language region's country.
    void setRating(const QString& languageRegion);
    void searchRatingCode(const QString& languageRegion);
    void setRatingForCountry(const QString& country, const std::optional<QString>& rating);

    // HD and passthrough.
    void assignIfHD();
    // Whether the source's video can go into the file as it is, and if not, why not
    // (a sentence for the user; empty when it can). Among the reasons: the muxing tool
    // reads no file of the kind of `passthruSource` (by its extension), or takes no
    // video from one.
    bool canPassthru() const { return whyNoPassthru().isEmpty(); }
    QString whyNoPassthru() const;
    // The file the muxing tool takes the kept video from: the main title's stream file
    // when the title is a stream with one, else the item's source.
    QString passthruSource() const;

    // The metadata was just filled from a file's tags (TagFileReader): the rating code
    // follows it, the user's extra tags go apart from it, and a cover the file held
    // becomes a local thumbnail (a PNG in the temporary folder, named after the item or
    // else its output file, never a path of the name's choosing) and the current
    // artwork, offered once however often the file is read. Lowers `readMetadata`.
    void takeReadTags(bool fileHasArtwork);

    // ---- The transcoder's command line (MDI_MediaArguments.cpp) ----
    // The whole argument list of one transcode of the main title: the transcoder's path
    // `process` first, then "--input", the source, "--output", `outPath`, "--title" and
    // the main title's number, the device's video words (its passthrough proxy video
    // with `passThru`), the chapter-marker argument, the audio words, the subtitle words
    // and the filter words. Options the application sets itself are taken out of the
    // device's words with their values. Stores the device's video string in `cmdArgs`.
    // Empty for an item without a main title. `device` may be empty (no preset).
    QStringList getCmdArgs(const QString& device, bool passThru, const QString& process, const QString& outPath);
    // "--markers=<file>" after writing the main title's chapter names to the marker file
    // (`outPath` with ".markers.csv" for ".m4v"; one "number,name" line per chapter,
    // commas in names escaped as "\,", line ends in names made blanks), replacing it
    // atomically; "--no-markers" when markers are off or the file cannot be written.
    QStringList getChapterMarkerCmdArgs(const QString& device, const QString& outPath);
    // The device's audio words for the included audio tracks of the main title; sets
    // their `duplicate` flags (tracks left out get false).
    QStringList getAudioCmdArgs(const QString& device);
    // The device's subtitle words for the included subtitle tracks (burn and default in
    // the "--subtitle-burned=N" and "--subtitle-default=N" forms the transcoder needs);
    // none when no track is included and no foreign-audio search is asked for.
    QStringList getSubtitleCmdArgs(const QString& device);
    // "-5" decomb, "-8" denoise, "-9" detelecine, "-7" deblock, for the flags set.
    QStringList getFilterCmdArgs() const;
    // The marker file of an output path.
    static QString markerPath(const QString& outPath);

    // Look-ups of the item, each owned by the handle returned (MDB_Lookup.h): whoever
    // holds it gets the answer on the main thread, and destroying it cancels. A search
    // asks by what the item kind searches by (a film's name; a series and its
    // season-and-episode key) in the item's language region; a query fills a copy of the
    // item's metadata as it is now; a series record is for display.
    std::unique_ptr<MDB_Lookup> searchDatabase(MDB_Lookup::Searched answer) const;
    std::unique_ptr<MDB_Lookup> queryDatabase(MDB_Lookup::Queried answer) const;
    std::unique_ptr<MDB_Lookup> fetchSeries(const QString& id, MDB_Lookup::SeriesFetched answer) const;

protected:
    MDI_Media();
    // The content-ID rule of a taken-over answer: the tag named by "ContentID Source"
    // (0 "TMDb ID", 1 "IMDb ID" when `allowImdb`) is copied into its "contentID".
    static void applyContentID(MDB_Metadata& answer, bool allowImdb);
    // Makes the item's metadata take over what a detailed answer holds beyond its tags
    // and codes: artwork and backdrop candidates and the web pages.
    void takeWebExtras(const MDB_Metadata& answer);
    // Local copies, in the temporary folder, of the metadata's thumbnail list: at once
    // when every thumbnail is local; with web thumbnails the copies are made on a
    // look-up thread and taken on the main thread when they are there, while the item
    // lives and its thumbnail list is still the one they were made from (the old copies
    // stay until then).
    void refillThumbnails();
    // A new metadata object of the item's kind.
    virtual std::unique_ptr<MDB_Metadata> newMetadata() const = 0;
    // The kind whose look-up service the item gets, and what its search asks for: the
    // name and the season-and-episode key (empty for a film).
    virtual MDB_LookupService::ItemKind lookupKind() const = 0;
    virtual std::pair<QString, QString> searchTerms() const = 0;
    // Set by the subclasses' constructors.
    std::unique_ptr<MDB_Metadata> _metaData;
    std::unique_ptr<MDB_Metadata> _queryMetadata;

private:
    // setTag without the sort name following.
    bool setPlainTag(const QString& value, const QString& key);

    Guarded<TitleList> _titles;
    Guarded<QList<QUrl>> _localThumbnails;
    std::atomic<quint64> _searchIndex{0};
    // The thumbnail copies being made; cancelled by the next refill and by the destructor.
    std::shared_ptr<MDB_WebLookup::CancelState> _thumbnailRefill;
};
