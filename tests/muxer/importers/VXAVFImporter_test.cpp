// The QuickTime and MPEG-2 transport importer: a .mov with H.264, AAC,
// chapters and tags gives its tracks, tags, chapters and edit lists; an .m2ts
// with H.264, AAC and AC-3 gives the packets ffmpeg's own stream copy to MP4
// gives; audio for the converter is described and marked; the format names,
// AC-3 and ALAC configurations; the factory's extensions.
#include "importers/VXAVFImporter.h"

#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXVideoTrack.h"
#include "importerMux.h"
#include "testsupport.h"
#include "toolOutput.h"

#include <gtest/gtest.h>

#include <mp4lib/mp4lib.h>

#include <sstream>

extern "C" {
#include <libavcodec/codec_par.h>
}

using namespace kelvane::muxer;
using namespace kelvane::test;

namespace {

// The chapters and tags come from an ffmetadata file the recipe writes beside
// its output (the recipe's text stays the same, so the fixture is made once).
std::string taggedMov() {
    // The metadata file is the third input, hence index 2 for both the tags and the chapters. The
    // recipe saves ffmpeg's exit status in made before deleting the text file, so a failed encode
    // isn't hidden by a successful rm. B-frames make decode and display order differ, which gives
    // the edit lists something to correct.
    return fixture("tagged.mov",
                   "printf ';FFMETADATA1\\ntitle=Movie Title\\nartist=Movie Artist\\ncomment=A comment\\n"
                   "[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=1000\\ntitle=Opening\\n"
                   "[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=1000\\nEND=2000\\ntitle=Ending\\n' > {out}.txt && "
                   "ffmpeg -v error -f lavfi -i testsrc=s=160x120:d=2:r=25 -f lavfi -i sine=d=2:r=48000 -i {out}.txt "
                   "-map 0 -map 1 -map_metadata 2 -map_chapters 2 -pix_fmt yuv420p -c:v libx264 -bf 3 "
                   "-c:a aac -metadata:s:a language=fra -y {out}; made=$?; rm -f {out}.txt; exit $made");
}

// The M2TS mode puts 4 bytes before each 188-byte transport packet. The two tones differ in pitch
// and the AC-3 track has six channels, so swapped audio tracks would show.
std::string transportStream() {
    return fixture("three.m2ts",
                   "ffmpeg -v error -f lavfi -i testsrc=s=160x120:d=2:r=25 -f lavfi -i sine=d=2:r=48000 "
                   "-f lavfi -i sine=d=2:r=48000:f=880 -map 0 -map 1 -map 2 -pix_fmt yuv420p -c:v libx264 -bf 2 "
                   "-c:a:0 aac -c:a:1 ac3 -ac:a:1 6 -f mpegts -mpegts_m2ts_mode 1 -y {out}");
}

// Leaves timestamps out, so two files compare equal even if one timeline is shifted. Start times
// need a check of their own.
std::string packetFacts(const std::string& path, const std::string& stream) {
    return tool("ffprobe -v error -select_streams " + stream +
                " -show_entries packet=size,duration,flags -of csv=p=0 " + quote(path));
}

TEST(VXAVFImporter, MovieGivesItsTracksTagsChaptersAndEditLists) {
    // MP4Modify below edits the file in place, so the test works on a copy and leaves the shared
    // fixture as it was.
    const std::string source = scratchCopy(taggedMov(), "named.mov");
    MP4FileRef named = MP4Modify(source.c_str(), 0);
    ASSERT_NE(named, nullptr);
    ASSERT_TRUE(MP4SetTrackName(named, 2, "Stereo \x8E"));  // Mac OS Roman e acute
    // The file must be closed before the importer opens it, so that the new track name is on disk.
    MP4Close(named, 0);
    std::optional<VXError> error;
    auto importer = VXFileImporter::create(source, &error);
    ASSERT_NE(importer, nullptr);
    EXPECT_NE(dynamic_cast<VXAVFImporter*>(importer.get()), nullptr);
    const auto& tracks = importer->tracksArray();
    // The chapters count as a track of their own, after the video and the audio.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->format(), "H.264");
    EXPECT_EQ(tracks[1]->format(), "AAC");
    EXPECT_EQ(tracks[2]->format(), "Text");
    EXPECT_TRUE(isPlainVideoTrack(*tracks[0]));
    // A dynamic_cast to a reference throws when the track is of another class, so a wrong type
    // fails the test instead of reading a bad object.
    EXPECT_EQ(dynamic_cast<VXVideoTrack&>(*tracks[0]).width, 160u);
    EXPECT_EQ(dynamic_cast<VXAudioTrack&>(*tracks[1]).channels, 1u);
    EXPECT_EQ(tracks[1]->language(), "French");
    // The single byte 0x8E, which is not valid UTF-8 by itself, has to come out as U+00E9.
    EXPECT_EQ(tracks[1]->name(), "Stereo \u00E9");
    EXPECT_EQ(tracks[0]->name(), "Video Track");
    EXPECT_EQ(tracks[0]->sourceId(), 1u);
    EXPECT_EQ(tracks[1]->sourceId(), 2u);
    // Track durations are in milliseconds: two seconds give 2000, whatever the track's own
    // timescale.
    EXPECT_EQ(tracks[0]->duration(), 2000u);
    EXPECT_GT(tracks[0]->dataLength(), 0u);
    EXPECT_FALSE(tracks[1]->needConversion());
    EXPECT_EQ(importer->timescaleForTrack(*tracks[1]), 48000u);

    const auto* chapters = dynamic_cast<const VXChapterTrack*>(tracks[2].get());
    ASSERT_NE(chapters, nullptr);
    ASSERT_EQ(chapters->chapterCount(), 2u);
    EXPECT_EQ(chapters->chapterAtIndex(0).title, "Opening");
    EXPECT_EQ(chapters->chapterAtIndex(1).title, "Ending");
    // Chapter times are in milliseconds too; the second chapter starts at 1000 in a time base of
    // 1/1000.
    EXPECT_EQ(chapters->chapterAtIndex(1).timestamp, 1000u);

    const auto metadata = importer->metadata();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->textForKey("Name"), "Movie Title");
    EXPECT_EQ(metadata->textForKey("Artist"), "Movie Artist");
    EXPECT_EQ(metadata->textForKey("Comments"), "A comment");

    const std::string out = scratchPath("tagged.mp4");
    ASSERT_EQ(muxImporter(*importer, out).error, "");
    // Samples and edit lists as the movie has them: the same packets on the
    // timeline, edit lists applied.
    EXPECT_EQ(packets(out, "v:0"), packets(source, "v:0"));
    EXPECT_EQ(packets(out, "a:0"), packets(source, "a:0"));
    EXPECT_EQ(streamHash(out, "-map 0:v -map 0:a"), streamHash(source, "-map 0:v -map 0:a"));
    MP4FileRef src = MP4Read(source.c_str());
    MP4FileRef dst = MP4Read(out.c_str());
    ASSERT_TRUE(src && dst);
    // The packet comparison sees the edits only through their effect on the timeline. The lists
    // themselves are compared here, by number and by the media time where the first one starts.
    EXPECT_EQ(MP4GetTrackNumberOfEdits(dst, 1), MP4GetTrackNumberOfEdits(src, 1));
    EXPECT_EQ(MP4GetTrackEditMediaStart(dst, 1, 1), MP4GetTrackEditMediaStart(src, 1, 1));
    MP4Close(src, 0);
    MP4Close(dst, 0);
}

TEST(VXAVFImporter, MovieThroughTheFileModelAndTheMuxer) {
    const std::string source = taggedMov();
    const std::string out = scratchPath("tool.m4v");
    // The helper returns an error text, empty on success. The output is then judged by ffprobe
    // alone, against the same fixture the importer test reads.
    ASSERT_EQ(muxThroughFileModel(source, out), "");
    EXPECT_EQ(packets(out, "v:0"), packets(source, "v:0"));
    EXPECT_EQ(packets(out, "a:0"), packets(source, "a:0"));
    EXPECT_EQ(tool("ffprobe -v error -select_streams a:0 -show_entries stream_tags=language -of csv=p=0 " + quote(out)),
              "fra\n");
    const auto tags = ffprobeTags(out);
    // A missing tag compares as an empty string and fails with a readable message, where at()
    // alone would throw.
    EXPECT_EQ(tags.count("title") ? tags.at("title") : "", "Movie Title");
    EXPECT_EQ(tags.count("artist") ? tags.at("artist") : "", "Movie Artist");
    EXPECT_EQ(tags.count("comment") ? tags.at("comment") : "", "A comment");
    const std::string chapterLines = chapters(out);
    EXPECT_NE(chapterLines.find("Opening"), std::string::npos) << chapterLines;
    EXPECT_NE(chapterLines.find("Ending"), std::string::npos) << chapterLines;
}

TEST(VXAVFImporter, TransportStreamPacketsEqualFfmpegsOwnCopy) {
    const std::string source = transportStream();
    auto importer = VXFileImporter::create(source, nullptr);
    ASSERT_NE(importer, nullptr);
    const auto& tracks = importer->tracksArray();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->format(), "H.264");
    EXPECT_EQ(tracks[1]->format(), "AAC");
    EXPECT_EQ(tracks[2]->format(), "AC-3");
    EXPECT_EQ(dynamic_cast<VXAudioTrack&>(*tracks[2]).channels, 6u);
    // 90000 is the clock of MPEG transport stream timestamps, so the times can be carried over
    // without rounding.
    EXPECT_EQ(importer->timescaleForTrack(*tracks[0]), 90000u);
    const auto avcC = importer->magicCookieForTrack(*tracks[0]);
    ASSERT_TRUE(avcC.has_value());
    // An avcC record starts with its version, 1, followed by the profile, 100 for High.
    EXPECT_EQ((*avcC)[0], 1);
    EXPECT_EQ((*avcC)[1], 100);  // High
    const auto asc = importer->magicCookieForTrack(*tracks[1]);
    ASSERT_TRUE(asc.has_value());
    // Two bytes hold object type, rate and channels of plain AAC, with no extension behind them.
    EXPECT_EQ(asc->size(), 2u);
    const auto ac3 = importer->magicCookieForTrack(*tracks[2]);
    ASSERT_TRUE(ac3.has_value());
    // The AC-3 cookie is a row of 8-byte slots in the order fscod, bsid, bsmod, acmod, lfeon, bit
    // rate code. Byte 24 is the low byte of slot 3 and byte 32 that of slot 4 on a little-endian
    // machine.
    EXPECT_EQ((*ac3)[24], 7);  // acmod 3/2
    EXPECT_EQ((*ac3)[32], 1);  // LFE

    const std::string out = scratchPath("three.mp4");
    ASSERT_EQ(muxImporter(*importer, out).error, "");
    const std::string reference = scratchPath("reference.mp4");
    // Mapping all of input 0 is needed because ffmpeg by default keeps only one audio stream, and
    // a:1 would be missing from the reference.
    ASSERT_EQ(run("ffmpeg -v error -i " + quote(source) + " -map 0 -c copy -y " + quote(reference)).status, 0);
    const std::string viaTool = scratchPath("tool.m4v");  // through the file model and the muxer
    ASSERT_EQ(muxThroughFileModel(source, viaTool), "");
    for (const char* stream : {"v:0", "a:0", "a:1"}) {
        SCOPED_TRACE(stream);
        const std::string ours = packetFacts(out, stream);
        // If the stream were missing from both files, two empty texts would compare equal, so an
        // empty result is ruled out first.
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, packetFacts(reference, stream));
        EXPECT_EQ(packetFacts(viaTool, stream), ours);
    }
    EXPECT_EQ(streamHash(out), streamHash(reference));
    // The streams keep their places against each other, as in ffmpeg's copy.
    for (const char* stream : {"v:0", "a:0", "a:1"})
        EXPECT_EQ(streamField(out, "start_time", stream), streamField(reference, "start_time", stream)) << stream;
    // Equal packets don't show that the configuration records fit them; decoding the output
    // without errors does.
    EXPECT_EQ(decodeErrors(out), "");
    // Rebased: every stream's first decode time is 0.
    for (const char* stream : {"v:0", "a:0", "a:1"})
        EXPECT_EQ(tool("ffprobe -v error -ignore_editlist 1 -select_streams " + std::string(stream) +
                       " -show_entries packet=dts -of csv=p=0 -read_intervals %+#1 " + quote(out)),
                  "0\n")
            << stream;
}

TEST(VXAVFImporter, AudioForTheConverterIsDescribedAndMarked) {
    const std::string mov = fixture("pcm_mp3.mov",
                                    "ffmpeg -v error -f lavfi -i sine=d=1:r=44100 -f lavfi -i sine=d=1:r=44100 "
                                    "-map 0 -map 1 -c:a:0 pcm_s16le -c:a:1 libmp3lame -ac:a:1 2 -y {out}");
    const std::string ts = fixture("bluray_pcm.m2ts",
                                   "ffmpeg -v error -f lavfi -i sine=d=1:r=48000 -ac 2 -c:a pcm_bluray "
                                   "-f mpegts -mpegts_m2ts_mode 1 -y {out}");
    // One row per audio track to look up: the file, the track's index in the importer's list, and
    // the format name and channel count expected there.
    struct Case {
        std::string path;
        size_t index;
        const char* format;
        uint32_t channels;
    };
    // The first row is mono because the sine source has one channel and its recipe doesn't change
    // that. The other two are set to stereo by -ac.
    const Case cases[] = {{mov, 0, "PCM", 1}, {mov, 1, "Mp3", 2}, {ts, 0, "PCM", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto importer = VXFileImporter::create(c.path, nullptr);
        ASSERT_NE(importer, nullptr);
        ASSERT_GT(importer->tracksArray().size(), c.index);
        const auto& track = dynamic_cast<const VXAudioTrack&>(*importer->tracksArray()[c.index]);
        EXPECT_EQ(track.format(), c.format);
        // The tagged movie's AAC track gives false here; PCM and MP3 are the formats marked for
        // conversion.
        EXPECT_TRUE(track.needConversion());
        EXPECT_EQ(track.channels, c.channels);
        // The stream's codec parameters, kept for the converter.
        const auto* source = dynamic_cast<const VXAVFConverterSource*>(track.converterSource());
        // The cast gives null both when no source was kept and when it is of another class, so
        // this check covers both before the parameters are read.
        ASSERT_NE(source, nullptr);
        ASSERT_NE(source->parameters(), nullptr);
        EXPECT_EQ(source->parameters()->ch_layout.nb_channels, int(c.channels));
    }
}

TEST(VXAVFImporter, TracksNoOutputFormatTakesAreLeftOut) {
    // The recipe makes three streams, and the count is checked with ffprobe first. A single track
    // afterwards then means that the importer dropped two, not that they were never there.
    const std::string mov = fixture("mpeg2_tmcd.mov",
                                    "ffmpeg -v error -f lavfi -i testsrc=s=64x48:d=0.4:r=25 -f lavfi -i sine=d=0.4 "
                                    "-c:v mpeg2video -c:a aac -timecode 01:00:00:00 -y {out}");
    // MPEG-2 video, AAC, timecode
    ASSERT_EQ(tool("ffprobe -v error -show_entries format=nb_streams -of csv=p=0 " + quote(mov)), "3\n");
    auto importer = VXFileImporter::create(mov, nullptr);
    ASSERT_NE(importer, nullptr);
    ASSERT_EQ(importer->tracksArray().size(), 1u);
    EXPECT_EQ(importer->tracksArray()[0]->format(), "AAC");
}

TEST(VXAVFImporter, FormatNamesAndConfigurations) {
    // Pairs of four-character code and expected name. An unlisted code gives "Unknown" while an
    // empty one stays empty, and a code can have a name, as tmcd does, without its track being
    // imported.
    const std::pair<const char*, const char*> names[] = {
        {"apcs", "Apple ProRes"}, {"apcq", "Unknown"},   {"", ""},
        {".mp3", "Mp3"},          {"aach", "AAC"},       {"aacp", "AAC"},
        {"lpcm", "PCM"},          {"tx3g", "3GPP Text"}, {"avc1", "H.264"},
        {"c608", "CEA-608"},      {"tmcd", "Timecode"},  {"zzzz", "Unknown"},
    };
    for (const auto& [subtype, format] : names) EXPECT_EQ(VXAVFImporter::formatForSubtype(subtype), format) << subtype;
    // This code ends in a NUL byte, so it needs an explicit length of 4. In the table above, a C
    // string would lose the last byte.
    EXPECT_EQ(VXAVFImporter::formatForSubtype(std::string("ms \0", 4)), "AC-3");

    // Reads the first byte of each 8-byte slot, which is the whole value on a little-endian
    // machine as long as it stays below 256.
    auto slots = [](const std::vector<uint8_t>& cfg) {
        std::vector<uint64_t> v;
        for (size_t i = 0; i < cfg.size(); i += 8) v.push_back(cfg[i]);
        return v;
    };
    // 48000 Hz is sampling code 0, bit stream id is 8, six channels with LFE give acmod 7 and
    // lfeon 1, and 448 kbit/s is code 15.
    EXPECT_EQ(slots(VXAVFImporter::ac3Config(48000, 6, 0x3F, 448000)), (std::vector<uint64_t>{0, 8, 0, 7, 1, 15}));
    // With a bit rate of 0, meaning none known, the code falls back to 15, the same as for 448
    // kbit/s.
    EXPECT_EQ(slots(VXAVFImporter::ac3Config(44100, 2, 0x3, 0)), (std::vector<uint64_t>{1, 8, 0, 2, 0, 15}));
    // Three channels alone don't settle acmod; the channel bitmap does. Mask 0x103 has left, right
    // and back centre and gives 4, while 0x7 on the next line has left, right and centre and gives
    // 3.
    EXPECT_EQ(slots(VXAVFImporter::ac3Config(32000, 3, 0x103, 192000))[3], 4u);  // L R S: 2/1
    EXPECT_EQ(slots(VXAVFImporter::ac3Config(32000, 3, 0x7, 192000)), (std::vector<uint64_t>{2, 8, 0, 3, 0, 10}));
    // 22050 Hz is none of the three AC-3 rates with a code of their own, so the result is 3, the
    // reserved value.
    EXPECT_EQ(VXAVFImporter::ac3Config(22050, 1, 0x4, 0)[0], 3);

    std::vector<uint8_t> cookie(60);
    // Each byte holds its own index, so the first and last bytes of the result tell which range
    // was cut out: 24 to 51, which is 28 bytes of the 60.
    for (size_t i = 0; i < cookie.size(); ++i) cookie[i] = uint8_t(i);
    const auto alac = VXAVFImporter::alacConfig(cookie);
    ASSERT_EQ(alac.size(), 28u);
    EXPECT_EQ(alac.front(), 24);
    EXPECT_EQ(alac.back(), 51);
    // At 48 bytes the cookie is passed through unchanged, in contrast to the 60-byte one.
    cookie.resize(48);
    EXPECT_EQ(VXAVFImporter::alacConfig(cookie), cookie);
    // A whole atom: big-endian size 36, the type 'alac' and four zero bytes make 12 bytes of
    // header. The resize then adds 24 bytes of 7, and those alone must come back.
    std::vector<uint8_t> atom = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0};
    atom.resize(36, 7);
    EXPECT_EQ(VXAVFImporter::alacConfig(atom), std::vector<uint8_t>(24, 7));

    // Annex B parameter sets: every set, in order, behind a version-1 header.
    const std::vector<uint8_t> annexB = {0, 0,    0,    1,    0x67, 0x64, 0, 0x1F, 0xAC, 0,   0,
                                         1, 0x68, 0xEE, 0x3C, 0x80, 0,    0, 1,    0x06, 0x05};
    const auto avcC = VXAVFImporter::avcCFromAnnexB(annexB);
    ASSERT_TRUE(avcC.has_value());
    // Version 1, then profile, compatibility and level copied from the sequence set (0x64, 0,
    // 0x1F). 0xFF means 4-byte NAL lengths and 0xE1 one sequence set; each set follows behind a
    // 2-byte length, 5 and then 4, with the picture set count of 1 between them.
    EXPECT_EQ(*avcC, (std::vector<uint8_t>{1, 0x64, 0,    0x1F, 0xFF, 0xE1, 0,    5,    0x67, 0x64,
                                           0, 0x1F, 0xAC, 1,    0,    4,    0x68, 0xEE, 0x3C, 0x80}));
    // A picture set alone gives no record, since profile and level come from the sequence set.
    EXPECT_FALSE(VXAVFImporter::avcCFromAnnexB({0, 0, 1, 0x68, 0xEE}).has_value());
}

TEST(VXAVFImporter, FactoryTakesItsExtensionsAndRefusesWhatItCannotOpen) {
    const std::string mov = taggedMov();
    // Mixed upper and lower case shows that the extension is matched without regard to case.
    for (const char* name : {"a.MOV", "b.m2ts", "c.Mts"}) {
        // Both letters are tested because "c.Mts" also has an M after the dot; only "a.MOV" gets
        // the movie, the others the transport stream.
        auto importer = VXFileImporter::create(
            scratchCopy(name[2] == 'M' && name[3] == 'O' ? mov : transportStream(), name), nullptr);
        EXPECT_NE(dynamic_cast<VXAVFImporter*>(importer.get()), nullptr) << name;
    }
    const std::string junk = scratchPath("junk.mov");
    writeFile(junk, std::string("not a movie at all"));
    std::optional<VXError> error;
    EXPECT_EQ(VXFileImporter::create(junk, &error), nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, 100);
}

// A movie cut off, at the start of a sample or inside one, ends its samples
// with a read failure that says so, instead of passing for a shorter film.
TEST(VXAVFImporter, AMovieCutOffEndsItsSamplesWithAReadFailure) {
    // Faststart puts the index before the media data, so a file cut in its media still opens and
    // still lists all its samples.
    const std::string whole =
        fixture("faststart.mov", "ffmpeg -v error -i " + quote(taggedMov()) + " -c copy -movflags +faststart -y {out}");
    const Bytes bytes = readFile(whole);
    // The places of the video packets, by ffprobe: the 20th, and where the last ends.
    std::istringstream places(
        tool("ffprobe -v error -select_streams v:0 -show_entries packet=size,pos -of csv=p=0 " + quote(whole)));
    std::vector<std::pair<uint64_t, uint64_t>> packets;  // pos, size
    // Each line reads "size,pos", and the pair is stored the other way round, position first.
    for (std::string line; std::getline(places, line);) {
        const size_t comma = line.find(',');
        packets.emplace_back(std::stoull(line.substr(comma + 1)), std::stoull(line.substr(0, comma)));
    }
    ASSERT_GT(packets.size(), 20u);
    // Takes the furthest end over all video packets instead of trusting the last line. This is the
    // byte the failure message must name as the end of the track's samples.
    uint64_t last = 0;
    for (const auto& [at, size] : packets) last = std::max(last, at + size);
    const auto [pos, size] = packets[19];
    // The first cut leaves the 19 packets before it whole and removes the 20th entirely; the
    // second leaves half of the 20th.
    for (const uint64_t at : {pos, pos + size / 2}) {
        SCOPED_TRACE(at);
        const std::string cut = scratchPath("cut.mov");
        writeFile(cut, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(at)));
        auto importer = VXFileImporter::create(cut, nullptr);
        ASSERT_TRUE(importer);
        // All tracks are activated, so samples of the audio are asked for as well, yet the failure
        // has to name the video track.
        for (const auto& track : importer->tracksArray()) importer->setActiveTrack(*track);
        // A null sample ends the loop both at a normal end and at a failure, so readFailure has to
        // be asked afterwards to tell them apart.
        while (importer->copyNextSample()) {
        }
        ASSERT_TRUE(importer->readFailure());
        EXPECT_EQ(importer->readFailure()->description, cut + ": its track 1 (H.264) lists samples up to byte " +
                                                            std::to_string(last) + ", but the file ends at byte " +
                                                            std::to_string(at) + ": it is cut off.");
    }
}

}  // namespace
