// A film's picture placed in a transcode of it; see pictureAlignment.h.
#include "importers/pictureAlignment.h"

#include "contentMatch.h"
#include "importers/QuietFFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelvane::muxer {

namespace {

constexpr double step = 0.002;                        // seconds between the values of a measure
constexpr double soundBefore = 10;                    // the film's sound read before its first key frame...
constexpr double soundAfter = 50;                     // ...and after it
constexpr double pictureAfter = 50;                   // the film's picture read after its first key frame
constexpr double transcodeSpan = 75;                  // the transcode's sound and picture read
constexpr double earliest = -15;                      // the lags looked at: the key frame this long
constexpr double latest = 45;                         // before to this long after the transcode's start
constexpr double keyFrameWithin = 60;                 // the film's first key frame is looked for this far
constexpr int soundsTried = 4;                        // the film's sound streams tried
constexpr int packetsRead = 1 << 20;                  // at most, of a file
constexpr int packetsRefused = 64;                    // in a row, before a file counts as unreadable
constexpr int pictureRows = 18, pictureColumns = 32;  // the picture measured, scaled down

struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResampleFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct ScaleFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Format = std::unique_ptr<AVFormatContext, FormatClose>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Resample = std::unique_ptr<SwrContext, ResampleFree>;
using Scale = std::unique_ptr<SwsContext, ScaleFree>;

Format openFormat(const std::string& path, std::string* why) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        *why = path + " cannot be read";
        return nullptr;
    }
    Format format(context);
    if (avformat_find_stream_info(context, nullptr) < 0) {
        *why = path + " cannot be read";
        return nullptr;
    }
    return format;
}

// The first video stream that is a moving picture (not a cover), or -1.
int pictureStream(const AVFormatContext& format) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

std::vector<int> soundStreams(const AVFormatContext& format, int most) {
    std::vector<int> found;
    for (unsigned i = 0; i < format.nb_streams && int(found.size()) < most; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) found.push_back(int(i));
    return found;
}

// How a picture is measured for its brightness: every picture, or the key
// frames alone (the others are not even handed to its decoder).
enum class Pictures { all, keyFrames };

// The decoder of a stream (of one thread, FFmpeg's own choice); of a picture
// measured for its brightness, without the loop filter, which changes no
// brightness to speak of.
Codec openDecoder(const AVStream& stream, bool brightness) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec) return nullptr;
    Codec decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return nullptr;
    decoder->pkt_timebase = stream.time_base;
    if (brightness) decoder->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

double secondsOf(int64_t time, AVRational base) { return time == AV_NOPTS_VALUE ? NAN : double(time) * av_q2d(base); }

// A measure gathered on the step grid, counted from the time of its first value.
class Gathered {
public:
    // Adds `value` at `time` (seconds); false once the time lies past
    // `until` (the caller reads no further).
    bool add(double time, double value, double until) {
        if (!std::isfinite(time) || time > until) return false;
        if (!gathering_) {
            gathering_ = true;
            origin_ = time;
        }
        const double place = std::floor((time - origin_) / step);
        if (place < 0) return true;  // before the first value: a time out of order
        const size_t at = size_t(place);
        if (at >= sums_.size()) {
            // A time far beyond what is gathered is no time of this stretch.
            if (at > size_t((until - origin_) / step) + 1) return false;
            sums_.resize(at + 1);
            counts_.resize(at + 1);
        }
        sums_[at] += value;
        counts_[at] += 1;
        return true;
    }
    bool empty() const { return !gathering_; }
    // How the values of a step are read: as loudness (decibels of the mean
    // power; empty steps are silence), or as they are, the mean of each
    // step's, empty steps holding the value before them (a picture's until
    // the next) or not measured (NaN).
    enum class Reading { loudness, held, sparse };
    // The values from `from` to `to` (seconds), the times counted from `zero`.
    VXContentSeries series(double from, double to, double zero, Reading reading) const {
        const bool loudness = reading == Reading::loudness;
        VXContentSeries out;
        out.step = step;
        if (!gathering_) return out;
        const double first = std::max(0.0, std::floor((from - origin_) / step));
        const double last = std::min(double(sums_.size()), std::floor((to - origin_) / step));
        if (!(last > first)) return out;
        out.start = origin_ + first * step - zero;
        // Silence is the quietest of what was heard, or a floor far below the mean.
        double power = 0;
        size_t heard = 0;
        for (size_t i = 0; i < sums_.size(); ++i)
            if (counts_[i]) {
                power += sums_[i] / counts_[i];
                ++heard;
            }
        const double floor = std::max(1e-10, heard ? 1e-4 * power / double(heard) : 1e-10);
        double held = 0;
        bool any = false;
        for (size_t i = size_t(first); i < size_t(last); ++i) {
            double value = 0;
            if (loudness) {
                value = 10 * std::log10((counts_[i] ? sums_[i] / counts_[i] : 0) + floor);
            } else if (reading == Reading::sparse) {
                value = counts_[i] ? sums_[i] / counts_[i] : NAN;
            } else {
                if (counts_[i]) {
                    held = sums_[i] / counts_[i];
                    any = true;
                }
                value = held;
            }
            out.values.push_back(float(value));
        }
        // A picture measured from its first frame: steps before it hold its value.
        if (reading == Reading::held && any) {
            size_t firstHeld = 0;
            while (firstHeld < out.values.size() && counts_[size_t(first) + firstHeld] == 0) ++firstHeld;
            if (firstHeld < out.values.size())
                std::fill(out.values.begin(), out.values.begin() + std::ptrdiff_t(firstHeld), out.values[firstHeld]);
        }
        return out;
    }

private:
    bool gathering_ = false;
    double origin_ = 0;  // the time of the first value
    std::vector<double> sums_;
    std::vector<uint32_t> counts_;
};

// One sound stream's loudness: decoded, mixed to one channel of float
// samples at its own rate, and gathered as the power of its samples.
class SoundReader {
public:
    SoundReader(const AVStream& stream, Codec decoder) : stream_(stream), decoder_(std::move(decoder)) {}
    ~SoundReader() { av_channel_layout_uninit(&layout_); }
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;
    // Decodes a packet (none: the end); false once its times lie past `until`.
    bool take(const AVPacket* packet, double until) {
        if (avcodec_send_packet(decoder_.get(), packet) < 0 && packet) return true;  // passed over
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            const bool more = gather(*frame_, until);
            av_frame_unref(frame_.get());
            if (!more) return false;
        }
        return true;
    }
    const Gathered& gathered() const { return gathered_; }

private:
    bool gather(const AVFrame& frame, double until) {
        if (frame.nb_samples <= 0 || frame.sample_rate <= 0) return true;
        if (!resample_ || frame.format != format_ || frame.sample_rate != rate_ ||
            av_channel_layout_compare(&frame.ch_layout, &layout_) != 0) {
            SwrContext* context = nullptr;
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, frame.sample_rate,
                                    const_cast<AVChannelLayout*>(&frame.ch_layout), AVSampleFormat(frame.format),
                                    frame.sample_rate, 0, nullptr) < 0 ||
                swr_init(context) < 0) {
                swr_free(&context);
                return true;
            }
            resample_.reset(context);
            format_ = frame.format;
            rate_ = frame.sample_rate;
            av_channel_layout_uninit(&layout_);
            av_channel_layout_copy(&layout_, &frame.ch_layout);
        }
        samples_.resize(size_t(frame.nb_samples));
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(samples_.data())};
        const int made = swr_convert(resample_.get(), out, frame.nb_samples,
                                     const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
        const double start = secondsOf(frame.best_effort_timestamp, stream_.time_base);
        for (int i = 0; i < made; ++i)
            if (!gathered_.add(start + double(i) / frame.sample_rate, double(samples_[size_t(i)]) * samples_[size_t(i)],
                               until))
                return false;
        return true;
    }

    const AVStream& stream_;
    Codec decoder_;
    Frame frame_{av_frame_alloc()};
    Resample resample_;
    int format_ = -1, rate_ = 0;
    AVChannelLayout layout_{};
    std::vector<float> samples_;
    Gathered gathered_;
};

// The brightness of a picture stream, from `from` seconds on.
class PictureReader {
public:
    PictureReader(const AVStream& stream, Codec decoder) : stream_(stream), decoder_(std::move(decoder)) {}
    bool take(const AVPacket* packet, double from, double until) {
        if (avcodec_send_packet(decoder_.get(), packet) < 0 && packet) return true;
        while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
            const double time = secondsOf(frame_->best_effort_timestamp, stream_.time_base);
            bool more = true;
            if (time >= from) more = gathered_.add(time, brightness(*frame_), until);
            av_frame_unref(frame_.get());
            if (!more) return false;
        }
        return true;
    }
    const Gathered& gathered() const { return gathered_; }

private:
    double brightness(const AVFrame& frame) {
        if (frame.width <= 0 || frame.height <= 0) return 0;
        scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                          pictureColumns, pictureRows, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr,
                                          nullptr));
        if (!scale_) return 0;
        uint8_t small[pictureRows * pictureColumns];
        uint8_t* planes[] = {small};
        const int lines[] = {pictureColumns};
        if (sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, planes, lines) <= 0) return 0;
        double sum = 0;
        for (uint8_t value : small) sum += value;
        return sum / double(std::size(small));
    }

    const AVStream& stream_;
    Codec decoder_;
    Frame frame_{av_frame_alloc()};
    Scale scale_;
    Gathered gathered_;
};

// The next packet of the file; false at its end, or where it cannot be read
// on. A packet the demuxer cannot give (a frame that does not inflate) is
// passed over, as a player passes over it: the packets after it are read.
bool nextPacket(AVFormatContext& format, AVPacket* packet) {
    for (int refused = 0; refused < packetsRefused; ++refused) {
        const int read = av_read_frame(&format, packet);
        if (read >= 0) return true;
        if (read == AVERROR_EOF || (format.pb && (format.pb->eof_reached || format.pb->error))) return false;
    }
    return false;
}

// What one reading of the film's sound found: its first key frame and the
// loudness of its sound streams.
struct FilmSound {
    std::optional<double> keyFrame;
    std::vector<VXContentSeries> sounds;
};

FilmSound readFilmSound(AVFormatContext& format, int picture, std::string* why) {
    FilmSound film;
    std::map<int, std::unique_ptr<SoundReader>> readers;
    for (int index : soundStreams(format, soundsTried))
        if (Codec decoder = openDecoder(*format.streams[index], false))
            readers.emplace(index, std::make_unique<SoundReader>(*format.streams[index], std::move(decoder)));
    if (readers.empty()) *why = "the film has no sound that decodes";
    std::map<int, bool> reading;
    for (const auto& [index, reader] : readers) reading[index] = true;
    // Until the key frame is found, the sound is read as far as it may lie.
    double firstSound = NAN, firstPicture = NAN;
    const auto until = [&] {
        if (film.keyFrame) return *film.keyFrame + soundAfter;
        return std::isfinite(firstSound) ? firstSound + keyFrameWithin + soundAfter : INFINITY;
    };
    Packet packet(av_packet_alloc());
    for (int n = 0; n < packetsRead && nextPacket(format, packet.get()); ++n) {
        const int index = packet->stream_index;
        if (index == picture && !film.keyFrame) {
            const AVRational base = format.streams[index]->time_base;
            const double time = secondsOf(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts, base);
            if (!std::isfinite(firstPicture)) firstPicture = time;
            if ((packet->flags & AV_PKT_FLAG_KEY) && std::isfinite(time)) film.keyFrame = time;
            // A picture without a key frame in its first minute is not looked at further.
            if (!film.keyFrame && std::isfinite(time) && time > firstPicture + keyFrameWithin) {
                av_packet_unref(packet.get());
                break;
            }
        }
        if (const auto found = readers.find(index); found != readers.end() && reading[index]) {
            if (!std::isfinite(firstSound)) firstSound = secondsOf(packet->pts, format.streams[index]->time_base);
            reading[index] = found->second->take(packet.get(), until());
        }
        av_packet_unref(packet.get());
        // Done once the sound is read as far as it is wanted (without a key
        // frame yet, as far as one may come), or there is none to read.
        const bool soundRead = std::none_of(reading.begin(), reading.end(), [](const auto& r) { return r.second; });
        if (soundRead && (film.keyFrame || std::isfinite(firstSound))) break;
    }
    for (auto& [index, reader] : readers)
        if (reading[index]) reader->take(nullptr, until());
    if (!film.keyFrame) {
        *why = "the film's picture has no key frame";
        return film;
    }
    for (const auto& [index, reader] : readers)
        if (!reader->gathered().empty())
            film.sounds.push_back(reader->gathered().series(*film.keyFrame - soundBefore, *film.keyFrame + soundAfter,
                                                            *film.keyFrame, Gathered::Reading::loudness));
    return film;
}

// The transcode's start (seconds) and its first sound stream's loudness.
std::optional<VXContentSeries> readTranscodeSound(AVFormatContext& format, double start, std::string* why) {
    const std::vector<int> sounds = soundStreams(format, 1);
    Codec decoder = sounds.empty() ? nullptr : openDecoder(*format.streams[sounds[0]], false);
    if (!decoder) {
        *why = "the transcode has no sound that decodes";
        return std::nullopt;
    }
    SoundReader reader(*format.streams[sounds[0]], std::move(decoder));
    Packet packet(av_packet_alloc());
    bool reading = true;
    for (int n = 0; reading && n < packetsRead && nextPacket(format, packet.get()); ++n) {
        if (packet->stream_index == sounds[0]) reading = reader.take(packet.get(), start + transcodeSpan);
        av_packet_unref(packet.get());
    }
    if (reading) reader.take(nullptr, start + transcodeSpan);
    if (reader.gathered().empty()) {
        *why = "the transcode's sound holds nothing";
        return std::nullopt;
    }
    return reader.gathered().series(start, start + transcodeSpan, 0, Gathered::Reading::loudness);
}

// The brightness of the picture of `format` (stream `picture`) from `from`
// to `until` seconds, its times counted from `zero`: of every picture, or of
// the key frames alone (the rest not measured).
std::optional<VXContentSeries> readPicture(AVFormatContext& format, int picture, double from, double until, double zero,
                                           Pictures pictures) {
    Codec decoder = openDecoder(*format.streams[picture], true);
    if (!decoder) return std::nullopt;
    PictureReader reader(*format.streams[picture], std::move(decoder));
    Packet packet(av_packet_alloc());
    bool reading = true;
    for (int n = 0; reading && n < packetsRead && nextPacket(format, packet.get()); ++n) {
        // Only key frames are decoded: the others are not even handed over.
        const bool wanted = pictures == Pictures::all || (packet->flags & AV_PKT_FLAG_KEY);
        if (packet->stream_index == picture && wanted) reading = reader.take(packet.get(), from, until);
        av_packet_unref(packet.get());
    }
    if (reading) reader.take(nullptr, from, until);
    if (reader.gathered().empty()) return std::nullopt;
    return reader.gathered().series(from, until, zero,
                                    pictures == Pictures::all ? Gathered::Reading::held : Gathered::Reading::sparse);
}

// Where the transcode's times start: the earliest of its streams.
double startOf(const AVFormatContext& format) {
    return format.start_time != AV_NOPTS_VALUE ? double(format.start_time) / AV_TIME_BASE : 0;
}

}  // namespace

VXPicturePlace placePicture(const std::string& picturePath, const std::string& transcodePath) {
    const QuietFFmpeg quiet;
    VXPicturePlace place;
    std::string why;
    Format film = openFormat(picturePath, &why);
    Format transcode = film ? openFormat(transcodePath, &why) : nullptr;
    if (!film || !transcode) {
        place.why = why;
        return place;
    }
    const int filmPicture = pictureStream(*film);
    const int transcodePicture = pictureStream(*transcode);
    if (filmPicture < 0) {
        place.why = "the film has no picture";
        return place;
    }
    const double start = startOf(*transcode);
    // The sound.
    std::string soundWhy;
    const FilmSound filmSound = readFilmSound(*film, filmPicture, &soundWhy);
    if (!filmSound.keyFrame) {
        place.why = soundWhy;
        return place;
    }
    const double keyFrame = *filmSound.keyFrame;
    if (!filmSound.sounds.empty()) {
        if (const auto heard = readTranscodeSound(*transcode, start, &soundWhy)) {
            bool silent = true;
            for (const VXContentSeries& sound : filmSound.sounds) {
                const VXContentMatch match = matchContent(sound, *heard, start + earliest, start + latest);
                if (match.lag) {
                    place.keyFrameAt = match.lag;
                    place.witness = "sound";
                    return place;
                }
                silent = silent && match.still;
                if (soundWhy.empty()) soundWhy = "their sounds do not match: " + match.why;
            }
            // A sound heard that gives no clear answer is not overruled by
            // the pictures (and their decoding is spared): it repeats itself,
            // or the transcode is not of this film.
            if (!silent) {
                place.why = soundWhy;
                return place;
            }
        }
    } else if (soundWhy.empty()) {
        soundWhy = "the film has no sound";
    }
    // The pictures.
    std::string pictureWhy;
    if (transcodePicture < 0) {
        pictureWhy = "the transcode has no picture";
    } else if (av_seek_frame(film.get(), -1, 0, AVSEEK_FLAG_BACKWARD) < 0 ||
               av_seek_frame(transcode.get(), -1, 0, AVSEEK_FLAG_BACKWARD) < 0) {
        pictureWhy = "the files cannot be read again";
    } else {
        const auto filmSeen =
            readPicture(*film, filmPicture, keyFrame, keyFrame + pictureAfter, keyFrame, Pictures::keyFrames);
        const auto transcodeSeen =
            readPicture(*transcode, transcodePicture, start, start + transcodeSpan, 0, Pictures::all);
        if (!filmSeen || !transcodeSeen) {
            pictureWhy = "their pictures do not decode";
        } else {
            const VXContentMatch match = matchContent(*filmSeen, *transcodeSeen, start + earliest, start + latest);
            if (match.lag) {
                place.keyFrameAt = match.lag;
                place.witness = "picture";
                return place;
            }
            pictureWhy = "their pictures do not match: " + match.why;
        }
    }
    place.why = soundWhy + "; " + pictureWhy;
    return place;
}

}  // namespace kelvane::muxer
