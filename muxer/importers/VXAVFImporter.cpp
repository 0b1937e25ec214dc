// The QuickTime and MPEG-2 transport importer over libavformat; see
// VXAVFImporter.h.
#include "importers/VXAVFImporter.h"

#include "QXLanguages.h"
#include "VXAudioTrack.h"
#include "VXChapterTrack.h"
#include "VXSubtitleTrack.h"
#include "VXVideoTrack.h"
#include "importers/QuietFFmpeg.h"
#include "importers/VXTransportTimeline.h"
#include "importers/avfMetadata.h"
#include "importers/h264Parse.h"
#include "trackUtilities.h"
#include "trackFormats.h"

#include <mp4lib/mp4lib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvane::muxer {

VXAVFConverterSource::VXAVFConverterSource(const AVCodecParameters& parameters)
    : parameters_(avcodec_parameters_alloc()) {
    if (parameters_ && avcodec_parameters_copy(parameters_, &parameters) < 0) avcodec_parameters_free(&parameters_);
}

VXAVFConverterSource::~VXAVFConverterSource() { avcodec_parameters_free(&parameters_); }

namespace {

struct FormatRow {
    const char* subtypes[6];
    const char* format;
};

// Media subtypes by the framework's format names; "MP3" and "HE-AAC" are
// named as the convert list and the muxer know them.
constexpr FormatRow formatRows[] = {
    {{".mp1", ".mp2", ".mp3"}, formats::mp3},
    {{"SRT ", "text"}, formats::text},
    {{"SSA "}, formats::ssa},
    {{"SVQ3"}, "Sorenson 3"},
    {{"aac ", "aach", "aacp"}, formats::aac},
    {{"ac-3", "ms \0"}, formats::ac3},  // "ms" and the number 0x2000
    {{"alac"}, formats::alac},
    {{"apch", "apcn", "apco", "apcs", "ap4h"}, "Apple ProRes"},
    {{"atcc"}, "ATSC/52 part-4"},
    {{"avc1"}, formats::h264},
    {{"c608"}, formats::cea608},
    {{"c708"}, "CEA-708"},
    {{"cn32", "cn64", "tc64", "tmcd"}, "Timecode"},
    {{"dv5n", "dv5p", "dvpp"}, "DVCPro"},
    {{"dvc ", "dvcp"}, "DV"},
    {{"dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq"}, "DVCProHD"},
    {{"ima4"}, "IMA 4:1"},
    {{"jpeg"}, formats::jpeg},
    {{"lpcm"}, formats::pcm},
    {{"mp1v"}, "MPEG-1"},
    {{"mp2v"}, "MPEG-2"},
    {{"mp4v"}, formats::mpeg4Visual},
    {{"png "}, "PNG"},
    {{"samr"}, "AMR Narrow Band"},
    {{"tx3g"}, formats::text3GPP},
};

std::string fourCC(uint32_t tag) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);  // libavformat keeps them little-endian
    return s;
}

// The subtype the media framework would report for a stream.
std::string subtypeOf(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264: return "avc1";
    case AV_CODEC_ID_MPEG4: return "mp4v";
    case AV_CODEC_ID_MPEG2VIDEO: return "mp2v";
    case AV_CODEC_ID_MPEG1VIDEO: return "mp1v";
    case AV_CODEC_ID_MJPEG: return "jpeg";
    case AV_CODEC_ID_PNG: return "png ";
    case AV_CODEC_ID_SVQ3: return "SVQ3";
    case AV_CODEC_ID_AAC:
        return par->profile == FF_PROFILE_AAC_HE ? "aach" : par->profile == FF_PROFILE_AAC_HE_V2 ? "aacp" : "aac ";
    case AV_CODEC_ID_AC3: return "ac-3";
    case AV_CODEC_ID_ALAC: return "alac";
    case AV_CODEC_ID_MP1: return ".mp1";
    case AV_CODEC_ID_MP2: return ".mp2";
    case AV_CODEC_ID_MP3: return ".mp3";
    case AV_CODEC_ID_ADPCM_IMA_QT: return "ima4";
    case AV_CODEC_ID_AMR_NB: return "samr";
    case AV_CODEC_ID_MOV_TEXT: return "tx3g";
    case AV_CODEC_ID_EIA_608: return "c608";
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_ASS: return "SSA ";
    case AV_CODEC_ID_SUBRIP: return "SRT ";
    case AV_CODEC_ID_PRORES: return par->codec_tag ? fourCC(par->codec_tag) : "apcn";
    default: break;
    }
    if (par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT &&
        par->codec_type == AVMEDIA_TYPE_AUDIO)
        return "lpcm";  // the PCM codecs come first among the audio ones
    if (par->codec_tag) return fourCC(par->codec_tag);
    return "????";
}

bool isChapterText(const AVStream* st) {
    return st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO && st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO &&
           st->codecpar->codec_tag == MKTAG('t', 'e', 'x', 't');
}

// Core Audio layout tags for the channel masks of common layouts; any other
// layout is its channels in order.
uint32_t layoutTagFor(const AVChannelLayout& layout) {
    const uint32_t n = static_cast<uint32_t>(std::max(layout.nb_channels, 0));
    if (layout.order == AV_CHANNEL_ORDER_NATIVE) {
        switch (layout.u.mask) {
        case AV_CH_LAYOUT_MONO: return 0x640001;
        case AV_CH_LAYOUT_STEREO: return 0x650002;
        case AV_CH_LAYOUT_QUAD: return 0x6C0004;
        case AV_CH_LAYOUT_5POINT0:
        case AV_CH_LAYOUT_5POINT0_BACK: return 0x750005;
        case AV_CH_LAYOUT_5POINT1:
        case AV_CH_LAYOUT_5POINT1_BACK: return 0x790006;
        case AV_CH_LAYOUT_7POINT1: return 0x800008;
        default: break;
        }
    }
    if (n == 1) return 0x640001;
    if (n == 2) return 0x650002;
    return 0x930000 | n;
}

std::string languageOf(const AVStream* st) {
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0);
    if (!e || !*e->value) return "English";  // the QuickTime code 0
    if (const LanguageRow* row = lang_for_code2(e->value)) return row->eng_name;
    return "Unknown";
}

// The NAL units of an Annex B packet behind 4-byte lengths.
bool annexBToLengths(const uint8_t* data, size_t size, VXSampleBytes& out) {
    out.clear();
    if (size < 4 || size > 0xFFFFFFFFu || !h264_is_start_code(data)) return false;
    const uint32_t length = static_cast<uint32_t>(size);
    uint32_t pos = 0;
    while (pos < length) {
        const uint32_t remaining = length - pos;
        const uint32_t header = remaining >= 4 ? h264_header_offset(data + pos) : remaining;
        const uint32_t next = h264_find_next_start_code(data + pos, remaining);
        const uint32_t unitEnd = next ? pos + next : length;
        if (pos + header < unitEnd) {
            const uint32_t unit = unitEnd - pos - header;
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(unit >> s));
            out.insert(out.end(), data + pos + header, data + unitEnd);
        }
        pos = unitEnd;
    }
    return !out.empty();
}

struct FormatContext {
    AVFormatContext* ctx = nullptr;
    ~FormatContext() { avformat_close_input(&ctx); }
};

bool isQuickTime(const AVFormatContext* ctx) { return std::strstr(ctx->iformat->name, "mov") != nullptr; }

bool openFile(const std::string& path, FormatContext& file) {
    const QuietFFmpeg quiet;
    AVDictionary* options = nullptr;
    // A movie's samples as stored: its edit lists are copied, not applied.
    av_dict_set(&options, "ignore_editlist", "1", 0);
    av_dict_set(&options, "export_all", "1", 0);
    const int opened = avformat_open_input(&file.ctx, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    if (avformat_find_stream_info(file.ctx, nullptr) < 0) return false;
    return true;
}

struct BsfContext {
    AVBSFContext* bsf = nullptr;
    ~BsfContext() { av_bsf_free(&bsf); }
    bool init(const AVStream* st) {
        const AVBitStreamFilter* filter = av_bsf_get_by_name("aac_adtstoasc");
        if (!filter || av_bsf_alloc(filter, &bsf) < 0) return false;
        if (avcodec_parameters_copy(bsf->par_in, st->codecpar) < 0) return false;
        bsf->time_base_in = st->time_base;
        return av_bsf_init(bsf) >= 0;
    }
};

bool isAdts(const AVPacket* pkt) { return pkt->size >= 2 && pkt->data[0] == 0xFF && (pkt->data[1] & 0xF0) == 0xF0; }

// How far a transport stream's decoding times step from one frame to the
// next, in its time base: a sound's frame length (the codec's samples per
// frame), a picture's frame duration (of the stream's mean frame rate, which
// libavformat reckons from the frames' own durations, so that frames shown
// for three fields or two frames count as they last); 0 when unknown.
double frameStep(const AVStream& st) {
    const AVCodecParameters& par = *st.codecpar;
    const double base = av_q2d(st.time_base);
    if (!(base > 0)) return 0;
    if (par.codec_type == AVMEDIA_TYPE_AUDIO)
        return par.frame_size > 0 && par.sample_rate > 0 ? double(par.frame_size) / par.sample_rate / base : 0;
    const AVRational rate =
        st.avg_frame_rate.num > 0 && st.avg_frame_rate.den > 0 ? st.avg_frame_rate : st.r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? 1 / av_q2d(rate) / base : 0;
}

// When a packet is shown (when it is decoded, without a time for that), its
// times moved by `shift`; none without either.
int64_t shownAt(const AVPacket& pkt, int64_t shift) {
    const int64_t time = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
    return time != AV_NOPTS_VALUE ? time + shift : AV_NOPTS_VALUE;
}

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

}  // namespace

// What the importer knows of each stream, and the open file.
struct VXAVFImporter::Impl {
    struct Stream {
        int index = -1;
        uint32_t id = 0;
        AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
        AVRational timeBase{1, 1};
        uint32_t timescale = 0;
        std::optional<std::vector<uint8_t>> cookie;
        bool annexB = false;  // H.264 with start codes
        bool adts = false;    // AAC with ADTS headers
        // Of a transport stream, once read: the first decode time (the
        // samples' time 0) and the earliest presentation time, raw.
        int64_t origin = AV_NOPTS_VALUE;
        int64_t firstPts = AV_NOPTS_VALUE;
        int64_t end = 0;  // where the last picture or sound ends, track time scale from `origin`

        // The stream's kind, time base, time scale and decoder configuration.
        void describe(const AVStream& st);
    };
    FormatContext file;
    bool open = false;
    bool quickTime = false;
    // Of a transport stream: its first presentation time, the earliest of its
    // pictures' and sounds', taken or not (AV_TIME_BASE units, as libavformat
    // found them), none when unknown. The source's times count from there, as
    // a player shows them; a stream of data or subtitles (teletext, say) may
    // claim any time and does not move it.
    int64_t start = AV_NOPTS_VALUE;
    std::vector<Stream> streams;

    const Stream* byId(uint32_t id) const {
        for (const Stream& s : streams)
            if (s.id == id) return &s;
        return nullptr;
    }
    Stream* byId(uint32_t id) { return const_cast<Stream*>(std::as_const(*this).byId(id)); }

    // The AudioSpecificConfig of the ADTS streams, from their first frame; the
    // file is read again from its start afterwards.
    void readAdtsConfigurations();
};

// ---- Static helpers -----------------------------------------------------------------------

std::string VXAVFImporter::formatForSubtype(const std::string& subtype) {
    if (subtype.empty()) return "";
    for (const FormatRow& row : formatRows)
        for (const char* s : row.subtypes)
            if (s && subtype == std::string_view(s, 4)) return row.format;
    return "Unknown";
}

std::vector<uint8_t> VXAVFImporter::ac3Config(uint32_t sampleRate, uint32_t channels, uint64_t bitmap,
                                              int64_t bitRate) {
    static constexpr int kbits[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                    192, 224, 256, 320, 384, 448, 512, 576, 640};
    const uint64_t fscod = sampleRate == 48000 ? 0 : sampleRate == 44100 ? 1 : sampleRate == 32000 ? 2 : 3;
    const uint64_t lfeon = (bitmap >> 3) & 1;
    const bool centreSurround = (bitmap >> 8) & 1;
    uint64_t acmod = 7;
    switch (channels - lfeon) {
    case 1: acmod = 1; break;
    case 2: acmod = 2; break;
    case 3: acmod = centreSurround ? 4 : 3; break;  // L R S is 2/1; L C R is 3/0
    case 4: acmod = centreSurround ? 5 : 6; break;
    default: acmod = 7;
    }
    uint64_t bitRateCode = 15;
    for (uint64_t i = 0; i < std::size(kbits); ++i)
        if (int64_t{kbits[i]} * 1000 == bitRate) bitRateCode = i;
    const uint64_t fields[6] = {fscod, 8, 0, acmod, lfeon, bitRateCode};
    std::vector<uint8_t> out;
    for (uint64_t v : fields)
        for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
    return out;
}

std::vector<uint8_t> VXAVFImporter::alacConfig(const std::vector<uint8_t>& stored) {
    if (stored.size() >= 36 && std::memcmp(stored.data() + 4, "alac", 4) == 0 && stored.size() < 49)
        return {stored.begin() + 12, stored.end()};
    if (stored.size() >= 49) return {stored.begin() + 24, stored.end() - 8};
    return stored;
}

std::optional<std::vector<uint8_t>> VXAVFImporter::avcCFromAnnexB(const std::vector<uint8_t>& annexB) {
    std::vector<std::vector<uint8_t>> sps, pps;
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(annexB.size(), 0xFFFFFFFFu));
    uint32_t pos = 0;
    while (pos + 4 < size && h264_is_start_code(annexB.data() + pos)) {
        const uint32_t next = h264_find_next_start_code(annexB.data() + pos, size - pos);
        const uint32_t end = next ? pos + next : size;
        const uint32_t header = pos + h264_header_offset(annexB.data() + pos);
        if (header < end && end - header <= 0xFFFF) {
            const uint8_t type = annexB[header] & 0x1F;
            if (type == 7 && end - header >= 4 && sps.size() < 31)
                sps.emplace_back(annexB.begin() + header, annexB.begin() + end);
            if (type == 8 && pps.size() < 255) pps.emplace_back(annexB.begin() + header, annexB.begin() + end);
        }
        pos = end;
    }
    if (sps.empty() || pps.empty()) return std::nullopt;
    std::vector<uint8_t> avcC = {1, sps[0][1], sps[0][2], sps[0][3], 0xFF, static_cast<uint8_t>(0xE0 | sps.size())};
    auto put = [&](const std::vector<uint8_t>& set) {
        avcC.push_back(static_cast<uint8_t>(set.size() >> 8));
        avcC.push_back(static_cast<uint8_t>(set.size()));
        avcC.insert(avcC.end(), set.begin(), set.end());
    };
    for (const auto& s : sps) put(s);
    avcC.push_back(static_cast<uint8_t>(pps.size()));
    for (const auto& p : pps) put(p);
    return avcC;
}

// ---- Opening --------------------------------------------------------------------------------

namespace {

// The chapters, as the track that stands for the movie's chapter text track.
std::shared_ptr<VXChapterTrack> chapterTrackOf(const AVFormatContext& ctx) {
    auto chapterTrack = std::make_shared<VXChapterTrack>();
    for (unsigned i = 0; i < ctx.nb_chapters; ++i) {
        const AVChapter* chapter = ctx.chapters[i];
        const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
        const int64_t start = av_rescale_q(chapter->start, chapter->time_base, AVRational{1, 1000});
        chapterTrack->addChapter(title ? title->value : "", static_cast<uint64_t>(std::max<int64_t>(start, 0)));
    }
    return chapterTrack;
}

std::vector<AVFMetadataItem> metadataItemsOf(const AVFormatContext& ctx) {
    std::vector<AVFMetadataItem> items;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(ctx.metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        items.emplace_back(entry->key, entry->value);
    return items;
}

std::shared_ptr<VXVideoTrack> videoTrackOf(const AVCodecParameters& par) {
    auto video = std::make_shared<VXVideoTrack>();
    video->width = static_cast<uint64_t>(std::max(par.width, 0));
    video->height = static_cast<uint64_t>(std::max(par.height, 0));
    const AVRational sar = par.sample_aspect_ratio;
    video->trackWidth = static_cast<float>(video->width);
    video->trackHeight = static_cast<float>(video->height);
    if (sar.num > 0 && sar.den > 0) {
        video->setHSpacing(static_cast<uint64_t>(sar.num));
        video->setVSpacing(static_cast<uint64_t>(sar.den));
        video->trackWidth = static_cast<float>(double(video->width) * sar.num / sar.den);
    }
    return video;
}

std::shared_ptr<VXAudioTrack> audioTrackOf(const AVCodecParameters& par) {
    auto audio = std::make_shared<VXAudioTrack>();
    if (par.codec_id == AV_CODEC_ID_AC3 && par.ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
        const auto cfg = VXAVFImporter::ac3Config(uint32_t(par.sample_rate), uint32_t(par.ch_layout.nb_channels),
                                                  par.ch_layout.u.mask, par.bit_rate);
        readAC3Config(cfg[24], cfg[32], &audio->channels, &audio->channelLayoutTag);
    } else {
        audio->channelLayoutTag = layoutTagFor(par.ch_layout);
        audio->channels = audio->channelLayoutTag & 0xFFFF;
    }
    if (audio->channels == 0) audio->channels = 1;
    return audio;
}

// A new track of the stream's kind, its kind's properties set.
std::shared_ptr<VXTrack> trackOfKind(const AVCodecParameters& par) {
    switch (par.codec_type) {
    case AVMEDIA_TYPE_VIDEO: return videoTrackOf(par);
    case AVMEDIA_TYPE_AUDIO: return audioTrackOf(par);
    case AVMEDIA_TYPE_SUBTITLE: return std::make_shared<VXSubtitleTrack>();
    default: return std::make_shared<VXTrack>();
    }
}

// The track's ids, source, language, name, duration, size and whether it is
// converted. `movie` is the file read through the MP4 library, when it is a movie.
void describeTrack(VXTrack& track, const AVStream& st, const AVFormatContext& ctx, MP4FileRef movie, uint32_t id,
                   const std::string& path) {
    track.setSourceId(id);
    track.setId(id);
    track.setSourceURL(path);
    track.setLanguage(languageOf(&st));
    // The name: a movie track's user-data name (Mac OS Roman), else the stream's title.
    char* stored = nullptr;
    if (movie && MP4GetTrackName(movie, id, &stored) && stored && *stored)
        track.setName(macRomanToUtf8(std::string_view(stored, strnlen(stored, maxTrackNameBytes))));
    else if (const AVDictionaryEntry* name = av_dict_get(st.metadata, "title", nullptr, 0); name && *name->value)
        track.setName(name->value);
    MP4Free(stored);
    if (st.duration > 0) track.setDuration(uint64_t(av_rescale_q(st.duration, st.time_base, AVRational{1, 1000})));
    const AVCodecParameters& par = *st.codecpar;
    if (movie)
        track.setDataLength(getTrackSize(movie, id));
    else if (par.bit_rate > 0 && ctx.duration > 0)
        track.setDataLength(uint64_t(av_rescale(par.bit_rate / 8, ctx.duration, AV_TIME_BASE)));
    track.setNeedConversion(trackNeedConversion(track.format()));
    if (track.needConversion()) {
        // The audio converter decodes with FFmpeg's own decoder of the stream.
        if (auto* audio = dynamic_cast<VXAudioTrack*>(&track))
            if (const AVCodec* decoder = avcodec_find_decoder(par.codec_id)) audio->sourceDecoder = decoder->name;
        auto source = std::make_shared<VXAVFConverterSource>(par);
        if (source->parameters()) track.setConverterSource(std::move(source));
    }
}

}  // namespace

void VXAVFImporter::Impl::Stream::describe(const AVStream& st) {
    const AVCodecParameters& par = *st.codecpar;
    type = par.codec_type;
    timeBase = st.time_base;
    // The time scale: the sample rate for sound, else the stream's own.
    timescale = par.codec_type == AVMEDIA_TYPE_AUDIO && par.sample_rate > 0
                    ? uint32_t(par.sample_rate)
                    : uint32_t(st.time_base.num == 1 ? st.time_base.den : std::max(st.time_base.den, 1));
    // Decoder configuration.
    const std::vector<uint8_t> extradata(par.extradata, par.extradata + std::max(par.extradata_size, 0));
    if (par.codec_id == AV_CODEC_ID_H264) {
        if (!extradata.empty() && extradata[0] == 1) {
            cookie = extradata;
        } else {
            annexB = true;
            cookie = avcCFromAnnexB(extradata);
        }
    } else if (par.codec_id == AV_CODEC_ID_MPEG4) {
        if (!extradata.empty()) cookie = extradata;
    } else if (par.codec_id == AV_CODEC_ID_AAC) {
        if (!extradata.empty())
            cookie = extradata;
        else
            adts = true;  // the configuration comes from the first frame, below
    } else if (par.codec_id == AV_CODEC_ID_AC3) {
        const uint64_t mask = par.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par.ch_layout.u.mask : 0;
        cookie = ac3Config(uint32_t(par.sample_rate), uint32_t(par.ch_layout.nb_channels),
                           mask ? mask : (par.ch_layout.nb_channels == 6 ? 0x3F : 0), par.bit_rate);
    } else if (par.codec_id == AV_CODEC_ID_ALAC) {
        cookie = alacConfig(extradata);
    } else if (par.codec_type == AVMEDIA_TYPE_AUDIO && !extradata.empty()) {
        cookie = extradata;
    }
}

void VXAVFImporter::Impl::readAdtsConfigurations() {
    const QuietFFmpeg quiet;
    std::map<int, Stream*> pending;
    for (Stream& s : streams)
        if (s.adts) pending[s.index] = &s;
    if (pending.empty()) return;
    AVFormatContext* ctx = file.ctx;
    PacketPtr pkt(av_packet_alloc());
    for (int read = 0; pkt && !pending.empty() && read < 10000 && av_read_frame(ctx, pkt.get()) >= 0; ++read) {
        auto it = pending.find(pkt->stream_index);
        if (it != pending.end() && isAdts(pkt.get())) {
            BsfContext bsf;
            if (bsf.init(ctx->streams[pkt->stream_index]) && av_bsf_send_packet(bsf.bsf, pkt.get()) >= 0) {
                PacketPtr out(av_packet_alloc());
                // The filter hands the configuration on with its first packet.
                size_t size = 0;
                const uint8_t* config = nullptr;
                if (out && av_bsf_receive_packet(bsf.bsf, out.get()) >= 0)
                    config = av_packet_get_side_data(out.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
                if (config && size > 0) it->second->cookie.emplace(config, config + size);
            }
            pending.erase(it);
        }
        av_packet_unref(pkt.get());
    }
    av_seek_frame(ctx, -1, 0, AVSEEK_FLAG_BYTE);
    avformat_flush(ctx);
}

VXAVFImporter::VXAVFImporter(const std::string& path, void* delegate)
    : VXThreadedImporter(path, delegate, "AVFoundation Demuxer", 300), impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.open = openFile(path, d.file);
    std::optional<std::vector<uint8_t>> coverArt;
    if (!d.open) {
        setMetadata(convertAVFMetadata({}, coverArt));
        return;
    }
    const AVFormatContext& ctx = *d.file.ctx;
    d.quickTime = isQuickTime(&ctx);
    if (!d.quickTime)
        for (unsigned i = 0; i < ctx.nb_streams; ++i) {
            const AVStream& st = *ctx.streams[i];
            const AVMediaType type = st.codecpar->codec_type;
            if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || st.start_time == AV_NOPTS_VALUE ||
                (st.disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            const int64_t start = av_rescale_q(st.start_time, st.time_base, AVRational{1, AV_TIME_BASE});
            d.start = d.start == AV_NOPTS_VALUE ? start : std::min(d.start, start);
        }
    auto chapterTrack = chapterTrackOf(ctx);
    const std::vector<AVFMetadataItem> items = metadataItemsOf(ctx);

    // Sizes of the movie's tracks, read through the MP4 library.
    MP4FileRef movie = d.quickTime ? MP4Read(path.c_str()) : nullptr;
    bool haveChapterTrack = false;
    for (unsigned i = 0; i < ctx.nb_streams; ++i) {
        const AVStream& st = *ctx.streams[i];
        if (st.disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (st.attached_pic.size > 0)
                coverArt.emplace(st.attached_pic.data, st.attached_pic.data + st.attached_pic.size);
            continue;
        }
        const uint32_t id = static_cast<uint32_t>(st.id);
        std::shared_ptr<VXTrack> track;
        if (isChapterText(&st)) {
            if (haveChapterTrack) continue;
            haveChapterTrack = true;
            track = chapterTrack;
        } else {
            track = trackOfKind(*st.codecpar);
        }
        track->setSourceFormat(formatForSubtype(subtypeOf(&st)));
        track->setFormat(track->sourceFormat());
        // A track no output format takes would fail the whole write: it is left out.
        if (track != chapterTrack && !isTrackMuxable(track->format()) && !trackNeedConversion(track->format())) {
            std::cerr << "Skipping track " << id << " (" << track->format() << ") of " << path
                      << ": no output format takes it." << std::endl;
            continue;
        }
        describeTrack(*track, st, ctx, movie, id, path);
        Impl::Stream info;
        info.index = static_cast<int>(i);
        info.id = id;
        info.describe(st);
        d.streams.push_back(std::move(info));
        addTrack(std::move(track));
    }
    if (movie) MP4Close(movie, 0);
    // Chapters without a text track (a Nero list) are kept all the same.
    if (!haveChapterTrack && chapterTrack->chapterCount() > 0) {
        chapterTrack->setSourceURL(path);
        addTrack(chapterTrack);
    }
    // ADTS streams: their AudioSpecificConfig from their first frame.
    d.readAdtsConfigurations();
    setMetadata(convertAVFMetadata(items, coverArt));
}

VXAVFImporter::~VXAVFImporter() = default;

bool VXAVFImporter::isOpen() const { return impl_->open; }

uint64_t VXAVFImporter::timescaleForTrack(const VXTrack& track) {
    const Impl::Stream* s = impl_->byId(track.sourceId());
    return s ? s->timescale : 0;
}

VXSize VXAVFImporter::sizeForTrack(const VXTrack& track) {
    if (const auto* video = dynamic_cast<const VXVideoTrack*>(&track)) return {video->trackWidth, video->trackHeight};
    return {};
}

std::optional<std::vector<uint8_t>> VXAVFImporter::magicCookieForTrack(const VXTrack& track) {
    const Impl::Stream* s = impl_->byId(track.sourceId());
    if (!s || !s->cookie || s->cookie->empty()) return std::nullopt;
    return s->cookie;
}

void VXAVFImporter::setActiveTrack(VXTrack& track) { activeTracks_.push_back(&track); }

// ---- Reading ------------------------------------------------------------------------------------

// What the reader thread keeps while it reads the file: per active stream,
// its track, the filter of an ADTS stream, its first decoding time (a
// transport stream's times start at 0 there) and the sample held back until
// the next one gives its duration; of a transport stream, its timeline, which
// watches the clock of all its pictures and sounds, taken or not, moves the
// times of those after a jump of it, and finds what the streams lost, and the
// packets that wait while a jump settles. Each packet goes to its stream's
// track, each loss into the importer's record.
class VXAVFImporter::Reading {
public:
    explicit Reading(VXAVFImporter& importer);
    // Reads the file to its end (or until the reading must stop) and hands
    // out every sample.
    void run();

private:
    struct Reader {
        VXTrack* track = nullptr;
        Impl::Stream* stream = nullptr;
        std::unique_ptr<BsfContext> bsf;
        int64_t origin = AV_NOPTS_VALUE;
        int64_t firstPts = AV_NOPTS_VALUE;
        std::unique_ptr<VXSampleBuffer> held;
        int64_t heldDts = 0;
        int64_t lastDuration = 0;
        int64_t lastTime = 0;  // of the last packet taken, in the stream's time base
        size_t timeline = 0;   // its stream on the timeline, of a transport stream
    };

    // A movie whose sample tables place samples past its file's end is cut
    // off (the demuxer would end at the cut as if the tracks ended there):
    // true, with the read failure set.
    bool movieIsCutOff();
    // A packet as the file holds it, to its stream's track (or its place on
    // the clock alone, of a stream not taken).
    void hand(AVPacket* pkt);
    // A packet of an active stream, as the file holds it, of `epoch` of the clock.
    void read(Reader& r, AVPacket* pkt, uint32_t epoch);
    // The packets that waited for their epoch to settle, once it did (all: at the end).
    void readWaiting(bool all);
    // A packet that goes on as a sample (ADTS AAC once filtered), its times
    // moved by `shift` (its stream's time base); `damaged`: marked as damaged.
    void take(Reader& r, const AVPacket* pkt, int64_t shift, bool damaged);
    // Hands the held sample on with its duration.
    void release(Reader& r, int64_t duration);
    // A packet that cannot be taken is left out, and counted as lost.
    void lose(Reader& r, int64_t time, int size, const std::string& why);
    // The timeline's losses into the importer's record.
    void tellLosses();
    // The reading stops once the file lost too much.
    void stopUnless(bool goesOn) { open_ = open_ && goesOn; }
    int64_t toTrack(const Reader& r, int64_t value) const {
        return av_rescale_q(value, r.stream->timeBase, AVRational{1, int(r.stream->timescale)});
    }
    // A time of a transport stream on its timeline; of a time that may be none.
    int64_t ticks(const AVStream& st, int64_t value) const { return av_rescale_q(value, st.time_base, clock); }
    int64_t ticks(const Reader& r, int64_t value) const { return av_rescale_q(value, r.stream->timeBase, clock); }
    std::optional<int64_t> ticksOf(const AVStream& st, int64_t value) const {
        return value != AV_NOPTS_VALUE ? std::optional(ticks(st, value)) : std::nullopt;
    }
    // A time of the stream as the lines give it: seconds from the source's
    // start (from the stream's first packet when the start is unknown).
    double seconds(const Reader& r, int64_t time) const;

    // A transport stream's times: those of its 90 kHz clock.
    static constexpr AVRational clock{1, 90000};

    VXAVFImporter& importer_;
    Impl& d_;
    AVFormatContext* ctx_;
    std::map<int, Reader> readers_;
    std::optional<VXTransportTimeline> timeline_;
    std::map<int, size_t> watched_;  // the streams on the timeline, by their index
    struct Waiting {
        int index = 0;
        uint32_t epoch = 0;
        PacketPtr packet;
    };
    std::deque<Waiting> waiting_;  // in the file's order
    bool open_ = true;
};

VXAVFImporter::Reading::Reading(VXAVFImporter& importer)
    : importer_(importer), d_(*importer.impl_), ctx_(importer.impl_->file.ctx) {
    if (!d_.quickTime)
        timeline_.emplace(av_q2d(clock), d_.start != AV_NOPTS_VALUE
                                             ? std::optional(av_rescale_q(d_.start, AVRational{1, AV_TIME_BASE}, clock))
                                             : std::nullopt);
    for (VXTrack* track : importer_.activeTracks_) {
        Impl::Stream* s = d_.byId(track->sourceId());
        if (!s || readers_.count(s->index)) continue;
        Reader& r = readers_[s->index];
        r.track = track;
        r.stream = s;
        if (s->adts) {
            r.bsf = std::make_unique<BsfContext>();
            if (!r.bsf->init(ctx_->streams[s->index])) r.bsf.reset();
        }
    }
    for (unsigned i = 0; timeline_ && i < ctx_->nb_streams; ++i) {
        // Sound and pictures follow one another (a gap in them is frames
        // missing) and tell the clock, taken or not.
        const AVStream& st = *ctx_->streams[i];
        const AVMediaType type = st.codecpar->codec_type;
        const bool gapless = (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) &&
                             !(st.disposition & AV_DISPOSITION_ATTACHED_PIC);
        const auto r = readers_.find(int(i));
        if (!gapless && r == readers_.end()) continue;
        watched_[int(i)] = timeline_->addStream(
            gapless ? std::optional(frameStep(st) * av_q2d(st.time_base) / av_q2d(clock)) : std::nullopt);
        if (r != readers_.end()) r->second.timeline = watched_[int(i)];
    }
    for (unsigned i = 0; i < ctx_->nb_streams; ++i)
        ctx_->streams[i]->discard =
            readers_.count(int(i)) || watched_.count(int(i)) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

double VXAVFImporter::Reading::seconds(const Reader& r, int64_t time) const {
    if (timeline_) return timeline_->seconds(r.timeline, double(ticks(r, time)));
    return std::max(double(time) * av_q2d(r.stream->timeBase), 0.0);  // a movie's times count from 0
}

bool VXAVFImporter::Reading::movieIsCutOff() {
    const int64_t fileSize = ctx_->pb ? avio_size(ctx_->pb) : 0;
    if (!d_.quickTime || fileSize <= 0) return false;
    for (const auto& [index, r] : readers_) {
        AVStream* st = ctx_->streams[index];
        int64_t end = 0;
        for (int k = 0, n = avformat_index_get_entries_count(st); k < n; ++k)
            if (const AVIndexEntry* entry = avformat_index_get_entry(st, k))
                end = std::max(end, entry->pos + int64_t(entry->size));
        if (end <= fileSize) continue;
        importer_.setReadFailure(VXError(
            importer_.fileURL_ + ": its " + importer_.trackName(*r.track) + " lists samples up to byte " +
                std::to_string(end) + ", but the file ends at byte " + std::to_string(fileSize) + ": it is cut off.",
            std::nullopt, VXError::fileCode));
        return true;
    }
    return false;
}

void VXAVFImporter::Reading::release(Reader& r, int64_t duration) {
    if (!r.held) return;
    r.held->sampleDuration = uint64_t(std::max<int64_t>(duration, 0));
    r.lastDuration = duration;
    r.stream->end = std::max(r.stream->end, int64_t(r.held->sampleTimestamp + r.held->sampleDuration));
    if (open_) open_ = importer_.enqueue(std::move(r.held));
    r.held.reset();
}

void VXAVFImporter::Reading::lose(Reader& r, int64_t time, int size, const std::string& why) {
    const double at = seconds(r, time != AV_NOPTS_VALUE ? time : r.lastTime);
    stopUnless(importer_.loseFrames(*r.track, 1, at, at, uint64_t(std::max(size, 0)), why));
}

void VXAVFImporter::Reading::tellLosses() {
    if (!timeline_) return;
    // Both count toward the twentieth and show in the track's one line, never a line each.
    const std::string damage = "transport packets of the stream are missing or damaged";
    for (const VXTransportTimeline::Loss& loss : timeline_->takeLosses()) {
        const auto r = std::find_if(readers_.begin(), readers_.end(),
                                    [&](const auto& reader) { return reader.second.timeline == loss.stream; });
        if (r == readers_.end()) continue;
        const VXTrack& track = *r->second.track;
        stopUnless(loss.damaged ? importer_.damageFrames(track, loss.frames, loss.from, loss.to, loss.bytes, damage)
                                : importer_.loseFrames(track, loss.frames, loss.from, loss.to, loss.bytes, damage));
    }
}

void VXAVFImporter::Reading::take(Reader& r, const AVPacket* pkt, int64_t shift, bool damaged) {
    auto sample = std::make_unique<VXSampleBuffer>();
    const int64_t time = shownAt(*pkt, shift);
    if (r.stream->annexB) {
        if (!annexBToLengths(pkt->data, size_t(pkt->size), sample->sampleData))
            return lose(r, time, pkt->size, "its NAL units do not parse");
    } else {
        sample->setData({pkt->data, size_t(pkt->size)});
    }
    if (pkt->dts == AV_NOPTS_VALUE && pkt->pts == AV_NOPTS_VALUE) return lose(r, time, pkt->size, "it has no time");
    const int64_t dts = (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts) + shift;
    r.lastTime = dts;
    if (r.origin == AV_NOPTS_VALUE) {
        r.origin = d_.quickTime ? 0 : dts;
        importer_.setTrackStart(*r.track, seconds(r, r.origin));  // for the frames its converter refuses
    }
    const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + shift : dts;
    if (r.firstPts == AV_NOPTS_VALUE || pts < r.firstPts) r.firstPts = pts;
    const int64_t trackDts = toTrack(r, dts - r.origin);
    if (r.held) release(r, trackDts - r.heldDts);
    sample->sampleOffset = toTrack(r, pts - r.origin) - trackDts;
    sample->sampleTimestamp = uint64_t(std::max<int64_t>(toTrack(r, pts - r.origin), 0));
    sample->sampleIsSync = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    sample->sampleIsDamaged = damaged;
    sample->sampleTrackId = r.track->id();
    if (r.track->needConversion()) sample->sampleSourceTrack = r.track;
    r.held = std::move(sample);
    r.heldDts = trackDts;
    r.lastDuration = pkt->duration > 0 ? toTrack(r, pkt->duration) : r.lastDuration;
    if (damaged && timeline_) {
        timeline_->mark(r.timeline, ticks(r, pts));
        tellLosses();
    }
}

void VXAVFImporter::Reading::read(Reader& r, AVPacket* pkt, uint32_t epoch) {
    int64_t shift = 0;
    if (timeline_) {
        const AVStream& st = *ctx_->streams[pkt->stream_index];
        shift = av_rescale_q(
            timeline_->place(r.timeline, epoch, ticksOf(st, pkt->dts), ticksOf(st, pkt->pts),
                             ticks(st, std::max<int64_t>(pkt->duration, 0)), uint64_t(std::max(pkt->size, 0))),
            clock, st.time_base);
        tellLosses();
    }
    // A transport stream's frame FFmpeg marks as damaged (AV_PKT_FLAG_CORRUPT:
    // transport packets of it are missing) goes on as it came. FFmpeg marks
    // the frames it hands on while it reads the damaged stretch, which may be
    // a frame before the damaged one, and none for damage in a stream's
    // first frame.
    const bool damaged = (pkt->flags & AV_PKT_FLAG_CORRUPT) != 0;
    if (!r.bsf || !isAdts(pkt)) return take(r, pkt, shift, damaged);
    // The filter takes the packet over: its time and size are kept for a frame it refuses.
    const int64_t time = shownAt(*pkt, shift);
    const int size = pkt->size;
    if (av_bsf_send_packet(r.bsf->bsf, pkt) < 0) return lose(r, time, size, "its ADTS header does not parse");
    PacketPtr filtered(av_packet_alloc());
    int filtering = 0;
    while (filtered && (filtering = av_bsf_receive_packet(r.bsf->bsf, filtered.get())) >= 0) {
        take(r, filtered.get(), shift, damaged);
        av_packet_unref(filtered.get());
    }
    if (filtering != AVERROR(EAGAIN) && filtering != AVERROR_EOF) lose(r, time, size, "its ADTS header does not parse");
}

void VXAVFImporter::Reading::readWaiting(bool all) {
    while (!waiting_.empty() && open_ && !importer_.isCancelled() &&
           (all || timeline_->settled(waiting_.front().epoch))) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        read(readers_.at(next.index), next.packet.get(), next.epoch);
    }
}

void VXAVFImporter::Reading::hand(AVPacket* pkt) {
    const auto r = readers_.find(pkt->stream_index);
    const auto w = watched_.find(pkt->stream_index);
    if (w == watched_.end()) {
        if (r != readers_.end()) read(r->second, pkt, 0);
        return;
    }
    // Where it stands on the clock: after a jump it waits until the times of
    // its epoch settle, and so do those after it.
    const AVStream& st = *ctx_->streams[pkt->stream_index];
    const VXTransportTimeline::Arrival arrival =
        timeline_->arrive(w->second, ticksOf(st, pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts),
                          ticks(st, std::max<int64_t>(pkt->duration, 0)), uint64_t(std::max(pkt->size, 0)));
    if (r != readers_.end() && (arrival.waits || !waiting_.empty())) {
        PacketPtr waits(av_packet_alloc());
        if (!waits) {
            importer_.setReadFailure(
                VXError(importer_.fileURL_ + ": out of memory while it was read.", std::nullopt, VXError::fileCode));
            open_ = false;
            return;
        }
        av_packet_move_ref(waits.get(), pkt);
        waiting_.push_back(Waiting{r->first, arrival.epoch, std::move(waits)});
    } else if (r != readers_.end()) {
        read(r->second, pkt, arrival.epoch);
    }
    readWaiting(false);
}

void VXAVFImporter::Reading::run() {
    if (movieIsCutOff()) return;
    const int64_t fileSize = ctx_->pb ? avio_size(ctx_->pb) : 0;
    PacketPtr pkt(av_packet_alloc());
    // What ended the reading: AVERROR_EOF at the file's end, `partialSample`
    // (no error of FFmpeg's) for a sample cut off.
    constexpr int partialSample = AVERROR(ERANGE);
    int ended = 0;
    while (pkt && open_ && !importer_.isCancelled() && (ended = av_read_frame(ctx_, pkt.get())) >= 0) {
        // A movie's sample the file holds only part of: the file is cut there
        // (a transport stream's packets flagged so are damaged, not cut, and
        // go on as they are).
        if (d_.quickTime && (pkt->flags & AV_PKT_FLAG_CORRUPT)) {
            ended = partialSample;
            break;
        }
        hand(pkt.get());
        av_packet_unref(pkt.get());
        if (fileSize > 0) importer_.setProgress(100.0 * double(avio_tell(ctx_->pb)) / double(fileSize));
    }
    if (timeline_ && open_ && !importer_.isCancelled()) {
        timeline_->finish();
        readWaiting(true);
        tellLosses();
    }
    for (auto& [index, r] : readers_) {
        release(r, r.lastDuration);
        r.stream->origin = r.origin;  // read by cleanUp, once the reader has ended
        r.stream->firstPts = r.firstPts;
    }
    // A read that failed before the file's end (a file cut off, damage the
    // demuxer cannot pass) leaves the tracks cut there.
    if (open_ && !importer_.isCancelled() && ended < 0 && ended != AVERROR_EOF) {
        char why[AV_ERROR_MAX_STRING_SIZE] = "the file holds only part of a sample there";
        if (ended != partialSample) av_strerror(ended, why, sizeof why);
        importer_.setReadFailure(VXError(importer_.fileURL_ + ": it cannot be read after byte " +
                                             std::to_string(ctx_->pb ? avio_tell(ctx_->pb) : 0) + " (" + why +
                                             "): the file is cut off or damaged, or was changed while it was read.",
                                         std::nullopt, VXError::fileCode));
        return;
    }
    if (open_ && !importer_.isCancelled()) importer_.setProgress(100);
}

void VXAVFImporter::fillMovieSampleBuffer() {
    if (!impl_->open || activeTracks_.empty()) return;
    const QuietFFmpeg quiet;
    Reading(*this).run();
}

// ---- Edit lists ----------------------------------------------------------------------------------

// A transport stream's tracks start at 0 in their own time: edits put each
// where its first kept frame plays in the source (an empty edit for a later
// start), counted from the source's start, and skip what a first composition
// offset leaves before its first picture. The source's start is that of all its
// pictures and sounds, taken or not: a track whose first frames were lost is
// placed like one that starts late, and a track muxed beside a picture read
// from another file (a transcode of this one, which starts where the source
// starts) keeps its place against it.
void VXAVFImporter::placeTransportStreamTracks(MP4FileRef destination) {
    const uint32_t movieScale = MP4GetTimeScale(destination);
    const AVRational movie{1, int(std::max<uint32_t>(movieScale, 1))};
    const AVRational micro{1, AV_TIME_BASE};
    // The earliest presentation, in AV_TIME_BASE units: the source's start,
    // or a kept frame that plays before it.
    int64_t start = impl_->start != AV_NOPTS_VALUE ? impl_->start : INT64_MAX;
    for (const VXTrack* track : activeTracks_)
        if (const Impl::Stream* s = impl_->byId(track->sourceId()); s && s->firstPts != AV_NOPTS_VALUE)
            start = std::min(start, av_rescale_q(s->firstPts, s->timeBase, micro));
    for (const VXTrack* track : activeTracks_) {
        const Impl::Stream* s = impl_->byId(track->sourceId());
        if (!s || s->firstPts == AV_NOPTS_VALUE || !s->timescale || !track->id()) continue;
        const int64_t delay = av_rescale_q(s->firstPts - av_rescale_q(start, micro, s->timeBase), s->timeBase, movie);
        const int64_t mediaStart = av_rescale_q(s->firstPts - s->origin, s->timeBase, AVRational{1, int(s->timescale)});
        if (delay <= 0 && mediaStart <= 0) continue;
        const int64_t shown = s->end - std::max<int64_t>(mediaStart, 0);
        if (shown <= 0) continue;
        if (delay > 0) MP4AddTrackEdit(destination, track->id(), 0, MP4_NO_DURATION, MP4DurationValue(delay), false);
        MP4AddTrackEdit(destination, track->id(), 0, MP4TimeValue(std::max<int64_t>(mediaStart, 0)),
                        MP4ConvertFromTrackDuration(destination, track->id(), uint64_t(shown), movieScale), false);
    }
}

bool VXAVFImporter::cleanUp(MP4FileRef destination) {
    if (!destination) return true;
    if (!impl_->quickTime) {
        placeTransportStreamTracks(destination);
        return true;
    }
    MP4FileRef source = MP4Read(fileURL_.c_str());
    if (!source) return true;
    const uint32_t sourceScale = MP4GetTimeScale(source);
    const uint32_t destinationScale = MP4GetTimeScale(destination);
    for (const VXTrack* track : activeTracks_) {
        const MP4TrackNumber from = track->sourceId();
        if (!sourceScale || !MP4HaveTrackAtom(source, from, "edts.elst")) continue;
        const uint32_t sourceTrackScale = MP4GetTrackTimeScale(source, from);
        const uint32_t destinationTrackScale = MP4GetTrackTimeScale(destination, track->id());
        const uint32_t edits = MP4GetTrackNumberOfEdits(source, from);
        for (MP4EditNumber e = 1; e <= edits; ++e) {
            const MP4TimeValue start = MP4GetTrackEditMediaStart(source, from, e);
            const MP4DurationValue duration = MP4GetTrackEditDuration(source, from, e);
            const bool empty = start == MP4_NO_DURATION || start == 0xFFFFFFFFu;
            if (duration == MP4_NO_DURATION) continue;
            const MP4TimeValue mediaStart =
                empty ? MP4_NO_DURATION
                      : (sourceTrackScale && destinationTrackScale
                             ? MP4TimeValue(av_rescale(int64_t(start), destinationTrackScale, sourceTrackScale))
                             : start);
            const MP4DurationValue movieDuration =
                MP4DurationValue(av_rescale(int64_t(duration), destinationScale, sourceScale));
            MP4AddTrackEdit(destination, track->id(), 0, mediaStart, movieDuration,
                            MP4GetTrackEditDwell(source, from, e) == 1);
        }
    }
    MP4Close(source, 0);
    return true;
}

std::unique_ptr<VXFileImporter> VXAVFImporter::make(const std::string& path, std::optional<VXError>* error,
                                                    void* delegate) {
    auto importer = std::make_unique<VXReading<VXAVFImporter>>(path, delegate);
    if (!importer->isOpen()) {
        if (error) error->emplace("Failed to open the file", std::nullopt, VXError::fileCode);
        return nullptr;
    }
    return importer;
}

}  // namespace kelvane::muxer
