// The file model over real files: a HandBrake file tagged by AtomicParsley
// opens with the right tracks and tags; new files get their brands from the
// extension; copies, updates and optimizations report progress and never harm
// the user's file when they fail; the muxer is reached through its seam only
// for the tracks that are not yet in the file.
#include "VXFile.h"

#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXFileImporter.h"
#include "VXVideoTrack.h"
#include "boxwalk.h"
#include "fileReplacement.h"
#include "fileHandle.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <typeinfo>

using namespace kelvane::muxer;
using namespace kelvane::test;
namespace fs = std::filesystem;

namespace {

// media::handBrake() with its sound track in French, tagged by AtomicParsley
// with a rating, a cast-and-crew list and a PNG cover.
std::string taggedHandBrake() {
    const std::string source = media::handBrake(), png = media::coverPng();
    const std::string movi =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>cast</key><array><dict>"
        "<key>name</key><string>Ann Actor</string></dict><dict><key>name</key><string>Bo Actor</string></dict>"
        "</array><key>studio</key><string>Kelvane Studio</string></dict></plist>";
    return fixture("handbrake_tagged.m4v",
                   "d=$(mktemp -d) && ffmpeg -nostdin -v error -i " + quote(source) +
                       " -map 0 -c copy -metadata:s:a:0 language=fra \"$d/fr.m4v\" && AtomicParsley \"$d/fr.m4v\""
                       " --title Pilot --TVShowName 'Kelvane Show' --TVSeasonNum 2 --TVEpisodeNum 5 --stik 'TV Show'"
                       " --contentRating TV-14 --artwork " +
                       quote(png) + " --rDNSatom " + quote(movi) +
                       " name=iTunMOVI domain=com.apple.iTunes -o {out} >/dev/null; s=$?; rm -rf \"$d\"; exit $s");
}

struct Progress : VXFileDelegate {
    std::vector<double> values;
    void progressStatus(double percent) override { values.push_back(percent); }
};

void expectReported(const Progress& progress) {
    ASSERT_FALSE(progress.values.empty());
    for (double value : progress.values) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 100.0);
    }
}

// The names in a folder, so that a test sees any temporary file left behind.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

std::size_t indexOf(const std::vector<std::string>& boxes, const std::string& type) {
    return static_cast<std::size_t>(std::find(boxes.begin(), boxes.end(), type) - boxes.begin());
}

// A mux function that copies AAC tracks of MP4 files sample by sample, as the
// muxer does for them; it records the tracks it was asked for.
struct CopyingMuxer {
    std::vector<VXTrack*> asked;
    bool operator()(VXMuxRequest& request, std::optional<VXError>*) {
        for (VXTrack* track : request.tracks) {
            asked.push_back(track);
            Handle source = readHandle(track->sourceURL());
            const MP4TrackNumber from = track->sourceId();
            const MP4TrackNumber to =
                MP4AddAudioTrack(request.file, MP4GetTrackTimeScale(source.get(), from), 1024, 0x40);
            uint8_t* config = nullptr;
            uint32_t configSize = 0;
            MP4GetTrackESConfiguration(source.get(), from, &config, &configSize);
            MP4SetTrackESConfiguration(request.file, to, config, configSize);
            MP4Free(config);
            const uint32_t count = MP4GetTrackNumberOfSamples(source.get(), from);
            for (MP4SampleNumber id = 1; id <= count; ++id) {
                uint8_t* bytes = nullptr;
                uint32_t size = 0;
                MP4DurationValue duration = 0, offset = 0;
                bool sync = false;
                MP4ReadSample(source.get(), from, id, &bytes, &size, nullptr, &duration, &offset, &sync);
                MP4WriteSample(request.file, to, bytes, size, duration, offset, sync);
                MP4Free(bytes);
            }
            track->setId(to);
            if (request.progress) request.progress(50.0);
        }
        return true;
    }
};

}  // namespace

TEST(VXFileOpen, AHandBrakeFileTaggedByAtomicParsley) {
    const std::string path = taggedHandBrake();
    auto model = VXFile::openExistingFile(path);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->hasFileRepresentation());
    EXPECT_EQ(model->URL(), path);
    ASSERT_EQ(model->tracksCount(), 2u);
    const VXTrack& video = *model->trackAtIndex(0);
    const VXTrack& audio = *model->trackAtIndex(1);
    EXPECT_TRUE(isPlainVideoTrack(video));
    EXPECT_EQ(typeid(audio), typeid(VXAudioTrack));
    EXPECT_EQ(video.format(), "H.264");
    EXPECT_EQ(audio.format(), "AAC");
    const auto languageOf = [&path](const char* stream) {
        return tool("ffprobe -v error -select_streams " + std::string(stream) +
                    " -show_entries stream_tags=language -of default=nw=1:nk=1 " + quote(path));
    };
    EXPECT_EQ(languageOf("a:0"), "fra\n");
    EXPECT_EQ(audio.language(), "French");
    EXPECT_EQ(languageOf("v:0"), "und\n");
    EXPECT_EQ(video.language(), "Unknown");
    EXPECT_TRUE(video.enabled() && audio.enabled());
    EXPECT_TRUE(video.muxed() && audio.muxed() && !video.isEdited());
    EXPECT_EQ(model->movieDuration(), std::max(video.duration(), audio.duration()));
    EXPECT_EQ(model->estimatedDataLength(), video.dataLength() + audio.dataLength());
    EXPECT_FALSE(model->chapters());

    const VXMetadata& tags = model->metadata();
    EXPECT_EQ(tags.textForKey("Name"), "Pilot");
    EXPECT_EQ(tags.textForKey("TV Show"), "Kelvane Show");
    EXPECT_EQ(tags.textForKey("TV Season"), "2");
    EXPECT_EQ(tags.mediaKind, 10);
    EXPECT_EQ(tags.tagsDict().at("Rating"), VXTagValue(int64_t{13}));
    EXPECT_EQ(tags.textForKey("Cast"), "Ann Actor, Bo Actor");
    EXPECT_EQ(tags.textForKey("Studio"), "Kelvane Studio");
    ASSERT_TRUE(tags.artwork());
    EXPECT_EQ(tags.artwork()->bytes, readFile(media::coverPng()));
    EXPECT_FALSE(tags.isEdited);
}

TEST(VXFileOpen, RefusesQuickTimeMoviesAndWhatIsNoMp4) {
    EXPECT_FALSE(VXFile::openExistingFile(media::quickTimeMov()));
    const std::string text = scratchPath("notes.m4v");
    writeFile(text, std::string("not a movie"));
    EXPECT_FALSE(VXFile::openExistingFile(text));
    EXPECT_FALSE(VXFile::openExistingFile(scratchDir() + "/missing.m4v"));
}

TEST(VXFileWrite, NewFilesTakeTheirBrandsFromTheExtension) {
    struct Case {
        const char* name;
        const char* major;
        const char* compatible;  // as ffprobe joins them
    } cases[] = {
        {"x.m4v", "M4V ", "M4V M4A mp42isom"},
        {"X.M4V", "mp42", "mp42isom"},
        {"x.mp4", "mp42", "mp42isom"},
        {"x.m4a", "M4A ", "M4A mp42isom"},
    };
    for (const Case& c : cases) {
        const std::string path = scratchPath(c.name);
        writeFile(path, std::string("an older file of the user's, replaced by a new model"));
        VXFile model;
        model.metadata().setTag(std::string("Brand Test"), "Name");
        std::optional<VXError> error;
        ASSERT_TRUE(model.writeToUrl(path, {{VXCreate64BitData, true}}, &error)) << error->description;
        EXPECT_EQ(model.URL(), path);
        const auto format = ffprobeTags(path);
        EXPECT_EQ(format.at("major_brand"), c.major) << c.name;
        EXPECT_EQ(format.at("compatible_brands"), c.compatible) << c.name;
        EXPECT_EQ(format.at("title"), "Brand Test") << c.name;
        Handle h = readHandle(path);
        EXPECT_EQ(MP4GetTimeScale(h.get()), 600u);
        uint64_t version = 9;
        EXPECT_TRUE(MP4GetIntegerProperty(h.get(), "moov.mvhd.version", &version));
        EXPECT_EQ(version, 0u);
        EXPECT_EQ(folderNames(folderOf(path)), std::vector<std::string>{c.name});
    }
    // 64-bit times give version-1 headers.
    const std::string wide = scratchPath("wide.m4v");
    VXFile model;
    ASSERT_TRUE(model.writeToUrl(wide, {{VXCreate64BitTime, true}}, nullptr));
    Handle h = readHandle(wide);
    uint64_t version = 0;
    EXPECT_TRUE(MP4GetIntegerProperty(h.get(), "moov.mvhd.version", &version));
    EXPECT_EQ(version, 1u);
}

TEST(VXFileWrite, RefusesPathsItCannotUse) {
    VXFile model;
    std::optional<VXError> error;
    EXPECT_FALSE(model.writeToUrl("", {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "Invalid path.");
    EXPECT_EQ(error->suggestion, "The destination path cannot be empty.");
    EXPECT_EQ(error->code, 100);
    error.reset();
    EXPECT_FALSE(model.writeToUrl(scratchDir() + "/missing/x.m4v", {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 100);
}

TEST(VXFileWrite, ACopyReportsProgressAndNeverReplacesAFileThere) {
    const std::string original = scratchCopy(taggedHandBrake(), "movie.m4v");
    const auto before = readFile(original);
    Progress progress;
    auto model = VXFile::openExistingFile(original, &progress);
    ASSERT_TRUE(model);
    model->metadata().setTag(std::string("Copied"), "Name");

    // A file already at the new place stays as it was.
    const std::string taken = folderOf(original) + "/taken.m4v";
    writeFile(taken, std::string("the user's own file"));
    std::optional<VXError> error;
    EXPECT_FALSE(model->writeToUrl(taken, {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 100);
    const auto kept = readFile(taken);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own file");
    EXPECT_EQ(readFile(original), before);
    EXPECT_EQ(folderNames(folderOf(original)), (std::vector<std::string>{"movie.m4v", "taken.m4v"}));

    const std::string copy = folderOf(original) + "/copy.m4v";
    ASSERT_TRUE(model->writeToUrl(copy, {}, &error)) << error->description;
    EXPECT_EQ(readFile(original), before);
    EXPECT_EQ(model->URL(), copy);
    EXPECT_EQ(ffprobeTags(copy).at("title"), "Copied");
    EXPECT_EQ(streamHash(copy, "-map 0:V -map 0:a"), streamHash(original, "-map 0:V -map 0:a"));
    expectReported(progress);
    EXPECT_EQ(folderNames(folderOf(original)), (std::vector<std::string>{"copy.m4v", "movie.m4v", "taken.m4v"}));
}

TEST(VXFileWrite, AFailedUpdateLeavesTheFileByteIdentical) {
    const std::string path = scratchCopy(taggedHandBrake(), "movie.m4v");
    const auto before = readFile(path);
    struct Case {
        bool withMuxer;
        bool muxerSucceeds;
    } cases[] = {{false, false}, {true, false}};
    for (const Case& c : cases) {
        auto model = VXFile::openExistingFile(path);
        ASSERT_TRUE(model);
        model->metadata().setTag(std::string("Never Written"), "Name");
        model->removeTrackAtIndex(1);
        model->addTrack(std::make_unique<VXAudioTrack>());  // nothing can mux it without a muxer
        int calls = 0;
        if (c.withMuxer)
            model->setMuxFunction([&](VXMuxRequest&, std::optional<VXError>* error) {
                ++calls;
                if (error) error->emplace("no converter", std::nullopt, VXError::audioConverterCode);
                return c.muxerSucceeds;
            });
        std::optional<VXError> error;
        EXPECT_FALSE(model->writeToUrl(path, {}, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.withMuxer ? VXError::audioConverterCode : VXError::trackCode);
        EXPECT_EQ(calls, c.withMuxer ? 1 : 0);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(folderNames(folderOf(path)), std::vector<std::string>{"movie.m4v"});
    }
}

// A Stop as the mux of an update ends, in a file whose movie box comes first
// and has outgrown its room: the close does not go on to copy the whole file
// with the new box first (the copy never takes the working copy's place), the
// update fails as stopped, and the file and its folder are as they were.
TEST(VXFileWrite, AStopEndsTheCopyThatTheCloseOfAnUpdateWouldMake) {
    const std::string path = scratchPath("movie.m4v");
    ASSERT_TRUE(MP4Optimize(taggedHandBrake().c_str(), path.c_str()));  // the movie box first, padding after it
    const auto before = readFile(path);
    auto model = VXFile::openExistingFile(path);
    ASSERT_TRUE(model);
    model->addTrack(std::make_unique<VXAudioTrack>());
    // A cover far larger than the padding, then the Stop.
    Bytes cover = readFile(media::coverJpeg());
    cover.resize(200 * 1024, 0x40);
    model->setMuxFunction([&](VXMuxRequest& request, std::optional<VXError>*) {
        const MP4Tags* tags = MP4TagsAlloc();
        MP4TagArtwork art{cover.data(), uint32_t(cover.size()), MP4_ART_JPEG};
        const bool stored =
            MP4TagsFetch(tags, request.file) && MP4TagsAddArtwork(tags, &art) && MP4TagsStore(tags, request.file);
        MP4TagsFree(tags);
        model->cancel();
        return stored;
    });
    // What takes a name in the folder: a copy renamed over the working copy.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folderOf(path).c_str(), IN_MOVED_TO), 0);
    std::optional<VXError> error;
    EXPECT_FALSE(model->writeToUrl(path, {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "The mux was stopped.");
    std::vector<std::string> renamedTo;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            renamedTo.push_back(event->len ? event->name : "");
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    EXPECT_EQ(renamedTo, std::vector<std::string>{});
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(folderNames(folderOf(path)), std::vector<std::string>{"movie.m4v"});
}

TEST(VXFileWrite, UpdatesDeleteRemovedTracksAndMuxOnlyNewOnes) {
    const std::string path = scratchCopy(taggedHandBrake(), "movie.m4v");
    Progress progress;
    auto model = VXFile::openExistingFile(path, &progress);
    ASSERT_TRUE(model);
    // A track added and removed again is never muxed nor deleted.
    model->addTrack(std::make_unique<VXAudioTrack>());
    model->removeTrackAtIndex(2);
    model->removeTrackAtIndex(1);  // the sound track goes from the file
    auto chapters = std::make_unique<VXChapterTrack>();
    chapters->addChapter("Only", 0);
    model->addTrack(std::move(chapters));
    // The HandBrake file's own sound track, from a second model, is muxed back in.
    auto other = VXFile::openExistingFile(media::handBrake());
    ASSERT_TRUE(other);
    const std::string source = media::handBrake();
    Handle sourceHandle = readHandle(source);
    model->addTrack(trackOfFile(source, trackOf(sourceHandle.get(), "soun"), sourceHandle.get()));
    model->moveTrackAtIndex(2, 1);
    CopyingMuxer muxer;
    model->setMuxFunction(std::ref(muxer));
    std::optional<VXError> error;
    ASSERT_TRUE(model->writeToUrl(path, {}, &error)) << error->description;

    ASSERT_EQ(muxer.asked.size(), 1u);  // neither the chapter track nor what is already in the file
    EXPECT_EQ(muxer.asked[0], model->trackAtIndex(1));
    EXPECT_EQ(progress.values, std::vector<double>{50.0});
    EXPECT_EQ(decodeErrors(path), "");
    EXPECT_EQ(streamHash(path, "-map 0:a"), streamHash(source, "-map 0:a"));
    auto reread = VXFile::openExistingFile(path);
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->tracksCount(), 3u);
    EXPECT_EQ(typeid(*reread->trackAtIndex(1)), typeid(VXAudioTrack));
    ASSERT_TRUE(reread->chapters());
    EXPECT_EQ(reread->chapters()->chapterAtIndex(0).title, "Only");
    EXPECT_EQ(reread->metadata().textForKey("Name"), "Pilot");  // tags not edited stay
}

TEST(VXFileTracks, MovingAndRemovingByIndex) {
    VXFile model;
    for (const char* name : {"a", "b", "c"}) {
        auto track = std::make_unique<VXTrack>();
        track->setName(name);
        model.addTrack(std::move(track));
    }
    const auto names = [&model] {
        std::string joined;
        for (const auto& track : model.tracks()) joined += track->name();
        return joined;
    };
    model.moveTrackAtIndex(0, 2);
    EXPECT_EQ(names(), "bac");
    model.moveTrackAtIndex(2, 0);
    EXPECT_EQ(names(), "cba");
    model.removeTracksAtIndexes({0, 2, 2, 7});
    EXPECT_EQ(names(), "b");
}

TEST(VXFileOptimize, PutsTheMovieHeaderFirstWithProgress) {
    const std::string path = scratchCopy(media::h264Aac(), "movie.mp4");
    ASSERT_LT(indexOf(topLevel(path), "mdat"), indexOf(topLevel(path), "moov"));
    Progress progress;
    auto model = VXFile::openExistingFile(path, &progress);
    ASSERT_TRUE(model);
    std::optional<VXError> error;
    ASSERT_TRUE(model->optimize(&error)) << error->description;
    EXPECT_GT(indexOf(topLevel(path), "mdat"), indexOf(topLevel(path), "moov"));
    EXPECT_EQ(streamHash(path), streamHash(media::h264Aac()));
    expectReported(progress);
    EXPECT_EQ(folderNames(folderOf(path)), std::vector<std::string>{"movie.mp4"});
}

TEST(VXFileOptimize, AFailureLeavesTheFileByteIdentical) {
    // Movie header first, media data cut short: it opens, but its samples
    // cannot all be read.
    const std::string path = scratchCopy(media::h264AacFaststart(), "cut.mp4");
    auto bytes = readFile(path);
    bytes.erase(bytes.end() - bytes.size() / 3, bytes.end());
    writeFile(path, bytes);
    auto model = VXFile::openExistingFile(path);
    ASSERT_TRUE(model);
    std::optional<VXError> error;
    EXPECT_FALSE(model->optimize(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 100);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(folderNames(folderOf(path)), std::vector<std::string>{"cut.mp4"});
}

// A new file written optimized: the muxed file goes straight into the
// optimization, whose percentages follow its own start; a failing
// optimization leaves no file at a new place and the user's file at an
// existing one byte for byte as it was, with no temporary file left behind.
TEST(VXFileWrite, ANewFileWrittenOptimizedReplacesItsTargetOnlyWhenAllSucceeded) {
    struct Phases : Progress {
        std::vector<std::string> events;
        void progressStatus(double percent) override {
            Progress::progressStatus(percent);
            events.push_back("progress");
        }
        void optimizationStarted() override { events.push_back("optimizing"); }
    };
    struct Case {
        const char* name;
        bool existing;       // a file of the user's is at the target
        bool unoptimizable;  // the muxed track's first chunk lies past the file's end
    } cases[] = {
        {"new.m4v", false, false},
        {"over.m4v", true, false},
        {"failnew.m4v", false, true},
        {"failover.m4v", true, true},
    };
    const std::string source = media::aacM4a();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratchPath(c.name);
        const std::string users = "the user's own file";
        if (c.existing) writeFile(path, users);
        Phases phases;
        VXFile model(&phases);
        Handle sourceHandle = readHandle(source);
        model.addTrack(trackOfFile(source, trackOf(sourceHandle.get(), "soun"), sourceHandle.get()));
        CopyingMuxer copying;
        model.setMuxFunction([&](VXMuxRequest& request, std::optional<VXError>* error) {
            if (!copying(request, error)) return false;
            if (c.unoptimizable) {
                EXPECT_TRUE(MP4SetTrackIntegerProperty(request.file, request.tracks[0]->id(),
                                                       "mdia.minf.stbl.stco.entries[0].chunkOffset", 0xFFFFFF00));
            }
            return true;
        });
        std::optional<VXError> error;
        const bool written = model.writeToUrl(path, {{VXWriteOptimized, true}}, &error);
        EXPECT_EQ(std::find(phases.events.begin(), phases.events.end(), "optimizing") - phases.events.begin(), 1)
            << "the mux's progress, then the optimization's";
        EXPECT_GT(phases.events.size(), 2u);
        expectReported(phases);
        if (c.unoptimizable) {
            EXPECT_FALSE(written);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, 100);
            if (c.existing) {
                const auto kept = readFile(path);
                EXPECT_EQ(std::string(kept.begin(), kept.end()), users);
            } else {
                EXPECT_FALSE(fileExists(path));
            }
        } else {
            ASSERT_TRUE(written) << error->description;
            const std::vector<std::string> boxes = topLevel(path);
            EXPECT_LT(indexOf(boxes, "moov"), indexOf(boxes, "mdat"));
            EXPECT_EQ(streamHash(path, "-map 0:a"), streamHash(source, "-map 0:a"));
            EXPECT_EQ(ffprobeTags(path).at("major_brand"), "M4V ");
        }
        EXPECT_EQ(folderNames(folderOf(path)),
                  (written || c.existing ? std::vector<std::string>{c.name} : std::vector<std::string>{}));
    }
}

// A new file written optimized by the muxer: the media are written once,
// behind room kept for the movie box, which alone moves there; the muxed file
// itself becomes the target. A mux that kept no room still ends optimized,
// through a copy of the file.
TEST(VXFileWrite, ANewFileWrittenOptimizedMovesOnlyItsMovieBoxIntoTheRoomKeptForIt) {
    struct Case {
        const char* name;
        bool room;  // the mux reserves the movie box's room
    } cases[] = {{"room.m4v", true}, {"noroom.m4v", false}};
    const std::string source = media::h264Aac();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<VXError> error;
        std::shared_ptr<VXFileImporter> importer = VXFileImporter::create(source, &error);
        ASSERT_TRUE(importer);
        Progress progress;
        VXFile model(&progress);
        for (const auto& track : importer->tracksArray()) model.addTrack(track, importer);
        ino_t muxed = 0;
        model.setMuxFunction([&](VXMuxRequest& request, std::optional<VXError>* muxError) {
            EXPECT_TRUE(request.movieBoxExtraBytes);
            muxed = inodeOf(MP4GetFilename(request.file));
            if (!c.room) request.movieBoxExtraBytes.reset();
            return muxTracks(request, muxError);
        });
        const std::string path = scratchPath(c.name);
        ASSERT_TRUE(model.writeToUrl(path, {{VXWriteOptimized, true}}, &error)) << error->description;
        EXPECT_EQ(inodeOf(path) == muxed, c.room) << "the muxed file is the target only when its media stayed";
        const std::vector<std::string> top = topLevel(path);
        ASSERT_GE(top.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(top.begin(), top.begin() + 4),
                  (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
        EXPECT_EQ(streamHash(path), streamHash(source));
        expectReported(progress);
        EXPECT_EQ(folderNames(folderOf(path)), std::vector<std::string>{c.name});
    }
}

namespace {

// A stop (the tool's signal handler cancels the model) that comes while the
// finished file is flushed before the rename is obeyed there: the target is
// byte for byte what it was, no temporary file is left, and the write says
// it was stopped. The same flush without a stop lets the file take the
// target's place, and a stop after that rename was decided changes nothing.
TEST(VXFileWrite, AStopDuringTheFlushBeforeTheRenameKeepsTheTarget) {
    enum Kind { plain, optimized, optimizeOnly };
    struct Case {
        const char* name;
        Kind kind;
        bool stop;  // in the flush
        const char* says;
    } cases[] = {
        {"plain.m4v", plain, true, "The mux was stopped."},
        {"optimized.m4v", optimized, true, "The optimization was stopped."},
        {"optimizeonly.mp4", optimizeOnly, true, "The optimization was stopped."},
        {"unstopped.m4v", plain, false, nullptr},
        {"unstoppedoptimized.m4v", optimized, false, nullptr},
    };
    const std::string source = media::h264Aac();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratchPath(c.name);
        const Bytes users = c.kind == optimizeOnly ? readFile(source) : Bytes{'u', 's', 'e', 'r'};
        writeFile(path, users);
        std::optional<VXError> error;
        std::unique_ptr<VXFile> model;
        std::shared_ptr<VXFileImporter> importer;
        if (c.kind == optimizeOnly) {
            model = VXFile::openExistingFile(path);
        } else {
            model = std::make_unique<VXFile>();
            importer = VXFileImporter::create(source, &error);
            ASSERT_TRUE(importer);
            for (const auto& track : importer->tracksArray()) model->addTrack(track, importer);
            model->setMuxFunction(muxTracks);
        }
        ASSERT_TRUE(model);
        int flushes = 0;
        model->setFlushBeforeReplacing([&](const std::string& flushed, std::string* why) {
            ++flushes;
            if (c.stop) model->cancel();
            return flushFile(flushed, why);
        });
        const bool written = c.kind == optimizeOnly
                                 ? model->optimize(&error)
                                 : model->writeToUrl(path, {{VXWriteOptimized, c.kind == optimized}}, &error);
        EXPECT_EQ(flushes, 1);
        if (c.stop) {
            EXPECT_FALSE(written);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->description, c.says);
            EXPECT_TRUE(readFile(path) == users);
        } else {
            ASSERT_TRUE(written) << error->description;
            model->cancel();  // too late: the file is in place
            EXPECT_EQ(streamHash(path), streamHash(source));
        }
        EXPECT_EQ(folderNames(folderOf(path)), std::vector<std::string>{c.name});
        fs::remove(path);
    }
}

}  // namespace
