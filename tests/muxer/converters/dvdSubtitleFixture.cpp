// DVD subtitles rendered, encoded and written at test time; see
// dvdSubtitleFixture.h.
#include "dvdSubtitleFixture.h"

#include <leptonica/allheaders.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <sstream>

namespace kelvane::test {

namespace {

// Turns text cues into a DVD subtitle track and reads such a track back. For each cue the writer
// has renderCue draw the lines into a buffer of colour indices, wraps that in a bitmap rectangle,
// encodes it and muxes the resulting packet; times stay in milliseconds except where the encoder's
// interface wants microseconds. The reader walks the packets of the file and collects copies of
// them, with the palette parsed from the codec's private text. editDistance stands apart and
// scores how far two strings differ.
constexpr int pictureWidth = 720;
constexpr int pictureHeight = 480;

// The cue's lines as a picture of colour indices: 1 for text, 0 around it.
std::vector<uint8_t> renderCue(const std::string& text, int& width, int& height) {
    // Reset first, so that every early way out reports a size of zero together with an empty
    // buffer.
    width = height = 0;
    // Size 8 of the built-in font: text about 24 pixels high, as on a DVD.
    L_BMF* font = bmfCreate(nullptr, 8);
    if (!font) return {};
    l_int32 baseline = 0;
    bmfGetBaseline(font, 'T', &baseline);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One bit per pixel, with 10 pixels of margin above and below the lines. Each line is placed
    // by its baseline, hence the baseline offset in the y coordinate below.
    PIX* canvas = pixCreate(700, 20 + font->lineheight * int(lines.size()), 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        l_int32 lineWidth = 0, overflow = 0;
        pixSetTextline(canvas, font, lines[i].c_str(), 1, 10, 10 + baseline + font->lineheight * int(i), &lineWidth,
                       &overflow);
    }
    PIX* clipped = nullptr;
    std::vector<uint8_t> indices;
    // Text without any ink, such as an empty cue, leaves nothing to clip to; the indices then stay
    // empty, which the writer takes as a failure to render.
    if (pixClipToForeground(canvas, &clipped, nullptr) == 0 && clipped) {
        // Four empty pixels on each side. A clipped picture of 100 x 24 becomes 108 x 32, and its
        // top left pixel lands at index 4 * 108 + 4 = 436.
        width = pixGetWidth(clipped) + 8;  // room for the encoder's bounding box
        height = pixGetHeight(clipped) + 8;
        indices.assign(std::size_t(width) * std::size_t(height), 0);
        for (int y = 0; y < pixGetHeight(clipped); ++y)
            for (int x = 0; x < pixGetWidth(clipped); ++x) {
                l_uint32 v = 0;
                pixGetPixel(clipped, x, y, &v);
                if (v) indices[std::size_t(y + 4) * std::size_t(width) + std::size_t(x + 4)] = 1;
            }
    }
    pixDestroy(&clipped);
    pixDestroy(&canvas);
    bmfDestroy(&font);
    return indices;
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

bool writeDvdSubtitleMkv(const std::string& path, const std::vector<DvdCue>& cues, std::string* error) {
    // Stores the reason if the caller asked for one and returns false, so that an error exit is a
    // single return statement.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec) return fail("no dvdsub encoder");
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = pictureWidth;
    encoder->height = pictureHeight;
    encoder->time_base = AVRational{1, 1000};
    if (int r = avcodec_open2(encoder, codec, nullptr); r < 0) {
        avcodec_free_context(&encoder);
        return fail("dvdsub encoder: " + avError(r));
    }

    AVFormatContext* muxer = nullptr;
    avformat_alloc_output_context2(&muxer, nullptr, "matroska", path.c_str());
    AVStream* stream = muxer ? avformat_new_stream(muxer, nullptr) : nullptr;
    bool ok = stream != nullptr;
    if (ok) {
        // Has to follow avcodec_open2: opening the encoder produces the private text with the
        // palette, which is copied here and which readDvdSubtitleTrack parses later.
        avcodec_parameters_from_context(stream->codecpar, encoder);
        // Packet times are set in milliseconds further down without rescaling, so the stream has
        // to count in the same unit.
        stream->time_base = AVRational{1, 1000};
        ok = avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(muxer, nullptr) >= 0;
    }
    std::vector<uint8_t> unit(1 << 16);
    for (const DvdCue& cue : cues) {
        if (!ok) break;
        int w = 0, h = 0;
        std::vector<uint8_t> indices = renderCue(cue.text, w, h);
        if (indices.empty()) return fail("could not render \"" + cue.text + "\"");
        // Entries are alpha, red, green, blue from the top byte down: transparent, then opaque
        // white, black and grey. renderCue produces only indices 0 and 1.
        uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_BITMAP;
        // Centred, with the bottom edge 20 lines above the picture's: a bitmap of 200 x 32 goes to
        // x = 260, y = 428.
        rect.x = (pictureWidth - w) / 2;
        rect.y = pictureHeight - h - 20;
        rect.w = w;
        rect.h = h;
        rect.nb_colors = 4;
        // The rectangle only borrows the indices and the palette. Both are locals of this loop
        // pass, so they outlive the encoding, and the subtitle must not be handed to
        // avsubtitle_free.
        rect.data[0] = indices.data();
        rect.linesize[0] = w;
        rect.data[1] = reinterpret_cast<uint8_t*>(palette);
        rect.flags = cue.forced ? AV_SUBTITLE_FLAG_FORCED : 0;
        AVSubtitleRect* rects[1] = {&rect};
        AVSubtitle subtitle{};
        subtitle.num_rects = 1;
        subtitle.rects = rects;
        subtitle.start_display_time = 0;
        // Display times are relative to pts, which is in microseconds: a cue from 1500 to 4000 ms
        // gets an end time of 2500 and a pts of 1500000.
        subtitle.end_display_time = uint32_t(cue.endMs - cue.startMs);
        subtitle.pts = int64_t(cue.startMs) * 1000;
        const int size = avcodec_encode_subtitle(encoder, unit.data(), int(unit.size()), &subtitle);
        if (size <= 0) {
            ok = false;
            break;
        }
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, size);
        std::memcpy(packet->data, unit.data(), size_t(size));
        packet->pts = packet->dts = cue.startMs;
        packet->duration = cue.endMs - cue.startMs;
        packet->stream_index = 0;
        packet->flags |= AV_PKT_FLAG_KEY;
        // The muxer takes over the packet's data whether or not the write succeeds; the call below
        // then frees the emptied packet itself.
        ok = av_interleaved_write_frame(muxer, packet) >= 0;
        av_packet_free(&packet);
    }
    if (ok) ok = av_write_trailer(muxer) >= 0;
    // The output was opened separately from the context, so it is closed before the context that
    // points to it is freed.
    if (muxer && muxer->pb) avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    avcodec_free_context(&encoder);
    return ok || fail("writing " + path + " failed");
}

DvdTrack readDvdSubtitleTrack(const std::string& path) {
    DvdTrack track;
    AVFormatContext* demuxer = nullptr;
    if (avformat_open_input(&demuxer, path.c_str(), nullptr, nullptr) < 0) return track;
    int index = -1;
    for (unsigned i = 0; i < demuxer->nb_streams; ++i)
        if (demuxer->streams[i]->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE) index = int(i);
    if (index >= 0) {
        const AVStream* stream = demuxer->streams[index];
        const AVCodecParameters* par = stream->codecpar;
        // "palette: rrggbb, rrggbb, ..." in the codec's private text.
        std::string extra(reinterpret_cast<const char*>(par->extradata), size_t(par->extradata_size));
        // The search string is 8 characters long, so the list starts right after it.
        if (const size_t at = extra.find("palette:"); at != std::string::npos) {
            std::istringstream in(extra.substr(at + 8));
            std::string entry;
            for (int i = 0; i < 16 && std::getline(in, entry, ','); ++i) {
                // stoul skips the blank after a comma and stops at the first character that is no
                // hex digit, such as a line end. Each entry adds four bytes in the machine's own
                // order, so 16 entries make a cookie of 64.
                const uint32_t rgb = uint32_t(std::stoul(entry, nullptr, 16));
                const auto* bytes = reinterpret_cast<const uint8_t*>(&rgb);
                track.paletteCookie.insert(track.paletteCookie.end(), bytes, bytes + 4);
            }
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(demuxer, packet) >= 0) {
            if (packet->stream_index == index) {
                auto sample = std::make_unique<muxer::VXSampleBuffer>();
                // The bytes are copied because the packet is reused and its data released after
                // every read, for packets of other streams too.
                sample->sampleData.assign(packet->data, packet->data + packet->size);
                sample->sampleDuration =
                    uint64_t(av_rescale_q(packet->duration, stream->time_base, AVRational{1, 1000}));
                sample->sampleIsSync = true;
                track.samples.push_back(std::move(sample));
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&demuxer);
    return track;
}

// Keeps one row of the usual distance table: before pass i, row[j] is the distance from the first
// i - 1 bytes of a to the first j of b. It compares bytes, so an accented UTF-8 letter can count
// more than once.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is saved before it is overwritten, as it is the diagonal neighbour of
            // the next column. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the
            // distance is 1.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace kelvane::test
