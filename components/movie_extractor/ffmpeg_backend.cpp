// FFmpeg behind the extractor: demuxing, decoding, seeking and BGR conversion.
#include "components/movie_extractor/ffmpeg_backend.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "components/ffmpeg_common/ff_color.h"
#include "components/ffmpeg_common/ff_stream.h"
#include "components/movie_extractor/picture_geometry.h"

namespace qzb_extractor {
namespace {

using Clock = std::chrono::steady_clock;

// No request may keep the extractor busy longer than this, whatever the file holds.
constexpr auto kRequestBudget = std::chrono::seconds(20);
// Packets read after a seek before giving up on reaching the position.
constexpr int kMaxPacketsPerRequest = 20000;
constexpr int64_t kHundredNsPerSecond = 10000000;

// Only plain files, and only the containers a camera or a phone writes: a name
// must never make FFmpeg open a network address or a playlist of other files.
constexpr const char* kProtocols = "file";
constexpr const char* kFormats =
    "mov,avi,mpeg,mpegts,mpegvideo,dv,asf,matroska,flv,ogg,gif,h264,hevc,m4v,mjpeg";

// FFmpeg polls this during blocking input, and 1 makes it abandon the operation. The opaque
// pointer leads to the deadline itself, so a new time stored there takes effect without touching
// the context.
int Interrupt(void* opaque) {
    return Clock::now() > *static_cast<Clock::time_point*>(opaque) ? 1 : 0;
}

// An unset or negative time becomes 0. With a time base of 1/90000, 90000 ticks become 10000000
// units, one second.
uint64_t ToHundredNs(int64_t value, AVRational timeBase) {
    if (value == AV_NOPTS_VALUE || value < 0) return 0;
    return static_cast<uint64_t>(av_rescale_q(value, timeBase, AVRational{1, 10000000}));
}

// Guards the 32-bit record fields: a value that is zero, negative or too large is left out of the
// record rather than truncated.
bool Positive32(int64_t v) {
    return v > 0 && v <= INT32_MAX;
}

PictureGeometry Describe(int width, int height, AVRational sar) {
    return DescribePicture(width, height, sar.num, sar.den);
}

// Takes FFmpeg's own choice unless that is an attached picture; then the first real video stream
// with a known width. Returns -1 when there is none, which makes Open fail.
int FindVideoStream(AVFormatContext* f) {
    int best = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && !(f->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC)) return best;
    // Cover art is not the movie's picture.
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVStream* s = f->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC) && s->codecpar->width > 0)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

// Everything that belongs to one open file. Members are destroyed in reverse order, so the decoder
// and the input go before the deadline that the input's interrupt callback points to; keep the
// deadline declared above the input.
struct FfmpegBackend::Media {
    std::string path;
    Clock::time_point deadline;
    FfInput format;
    FfCodec decoder;
    int video = -1;
    int audio = -1;
    bool consumed = false; // packets were read since the file was opened
};

// The log level is global to the process: it also quiets FFmpeg messages caused by other code in
// the same program.
FfmpegBackend::FfmpegBackend() {
    av_log_set_level(AV_LOG_FATAL);
}
// Defaulted here because Media is a complete type only in this file.
FfmpegBackend::~FfmpegBackend() = default;

namespace {

// Used by Open and again by Frame to start over. The deadline must outlive the returned input,
// whose callback keeps the pointer. Null on failure.
FfInput OpenInput(const std::string& path, Clock::time_point* deadline) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return nullptr;
    raw->interrupt_callback.callback = Interrupt;
    raw->interrupt_callback.opaque = deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    // The "file:" prefix keeps a name with a colon from being read as a protocol.
    const std::string url = "file:" + path;
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // The open leaves the options it did not consume in the dictionary, so it is freed on success
    // and on failure alike.
    av_dict_free(&options);
    if (rc < 0) return nullptr; // raw is freed by the failed open
    FfInput f(raw);
    // Some containers say little in their headers; this reads ahead to fill in sizes, rates and
    // durations. The packets read are buffered and still come out of av_read_frame.
    if (avformat_find_stream_info(f.get(), nullptr) < 0) return nullptr;
    return f;
}

} // namespace

bool FfmpegBackend::Open(const std::string& path, uint32_t /*formatCode*/) {
    // The previous file is gone even if the new one fails to open; Properties and Frame then
    // answer Error.
    Close();
    struct stat st {};
    // A FIFO or a device would block or never end.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto media = std::make_unique<Media>();
    media->path = path;
    media->deadline = Clock::now() + kRequestBudget;
    media->format = OpenInput(path, &media->deadline);
    if (!media->format) return false;
    media->video = FindVideoStream(media->format.get());
    if (media->video < 0) return false;
    // The video stream is passed as the related one, so audio belonging to the same programme is
    // preferred. A negative result means no audio and does not fail the open.
    media->audio =
        av_find_best_stream(media->format.get(), AVMEDIA_TYPE_AUDIO, -1, media->video, nullptr, 0);
    // Stored only once everything succeeded. The move hands over the pointer and leaves the Media
    // object where it is, so the callback's deadline address stays valid.
    m_media = std::move(media);
    return true;
}

void FfmpegBackend::Close() {
    m_media.reset();
}

// Fills in only what the container tells; a value that is unknown or out of range is never set.
// Needs an open file but no decoder, and reads no packets.
Answer FfmpegBackend::Properties(PropertiesRecord* record) {
    if (!m_media) return Answer::Error;
    AVFormatContext* f = m_media->format.get();
    const AVStream* v = f->streams[m_media->video];
    const AVCodecParameters* vp = v->codecpar;
    if (vp->width <= 0 || vp->height <= 0) return Answer::Bad;

    // Counts the streams chosen in Open, not all those in the file: a movie with three audio
    // tracks still reports 2.
    record->SetStreamCount(m_media->audio >= 0 ? 2 : 1);
    if (Positive32(f->bit_rate))
        record->SetI32(record::kFileBitRate, static_cast<int32_t>(f->bit_rate));
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
        record->SetU64(record::kFileDuration, ToHundredNs(f->duration, AV_TIME_BASE_Q));

    record->SetI32(record::kVideoIndex, m_media->video);
    // Size, display size and aspect describe the upright picture, after the quarter turns, as
    // Frame does for the pictures it delivers.
    const PictureGeometry g =
        Turned(Describe(vp->width, vp->height,
                        av_guess_sample_aspect_ratio(f, m_media->format->streams[m_media->video],
                                                     nullptr)),
               FfQuarterTurns(v));
    record->SetU32(record::kWidth, g.width);
    record->SetU32(record::kHeight, g.height);
    record->SetU32(record::kDisplayWidth, g.displayWidth);
    record->SetU32(record::kDisplayHeight, g.displayHeight);
    record->SetU32(record::kAspectX, g.aspectX);
    record->SetU32(record::kAspectY, g.aspectY);
    if (v->duration != AV_NOPTS_VALUE && v->duration > 0)
        record->SetU64(record::kVideoDuration, ToHundredNs(v->duration, v->time_base));
    if (Positive32(vp->bit_rate))
        record->SetU32(record::kVideoBitRate, static_cast<uint32_t>(vp->bit_rate));
    // The average rate is preferred; r_frame_rate, FFmpeg's guess at the base rate, serves when
    // the average is not known.
    AVRational rate = v->avg_frame_rate.num > 0 ? v->avg_frame_rate : v->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        // Frames per thousand seconds: 30000/1001 is stored as 29970.
        const int64_t milli = av_rescale(rate.num, 1000, rate.den);
        if (Positive32(milli)) record->SetU32(record::kFrameRate, static_cast<uint32_t>(milli));
    }

    if (m_media->audio >= 0) {
        const AVStream* a = f->streams[m_media->audio];
        const AVCodecParameters* ap = a->codecpar;
        record->SetI32(record::kAudioIndex, m_media->audio);
        if (ap->ch_layout.nb_channels > 0)
            record->SetI32(record::kChannels, ap->ch_layout.nb_channels);
        if (ap->sample_rate > 0)
            record->SetU32(record::kSampleRate, static_cast<uint32_t>(ap->sample_rate));
        // Three sources in order: the precision of the raw samples, the width of the sample
        // format, the bits per coded sample. Signed 16-bit samples with no raw precision give 2
        // bytes times 8, so 16.
        int bits = ap->bits_per_raw_sample;
        if (bits <= 0) bits = av_get_bytes_per_sample(static_cast<AVSampleFormat>(ap->format)) * 8;
        if (bits <= 0) bits = ap->bits_per_coded_sample;
        if (bits > 0) record->SetU32(record::kBitsPerSample, static_cast<uint32_t>(bits));
        if (a->duration != AV_NOPTS_VALUE && a->duration > 0) {
            // Milliseconds in 32 bits, unlike the file and video durations, which are 64-bit
            // counts of 100 ns.
            const int64_t ms = av_rescale_q(a->duration, a->time_base, AVRational{1, 1000});
            if (Positive32(ms)) record->SetU32(record::kAudioDuration, static_cast<uint32_t>(ms));
        }
        if (ap->codec_tag) record->SetU32(record::kAudioCodecTag, ap->codec_tag);
        if (Positive32(ap->bit_rate))
            record->SetU32(record::kAudioBitRate, static_cast<uint32_t>(ap->bit_rate));
    }
    return Answer::Ok;
}

namespace {

// Converts a decoded frame to BGR rows padded to 4 bytes.
bool ToBgr(const AVFrame* frame, uint32_t width, uint32_t height, std::vector<uint8_t>* data) {
    const auto src = static_cast<AVPixelFormat>(frame->format);
    FfSws sws(sws_getContext(frame->width, frame->height, src, static_cast<int>(width),
                             static_cast<int>(height), AV_PIX_FMT_BGR24,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                             nullptr));
    if (!sws) return false;
    // Reads the source with its own matrix and range and writes full-range RGB. The last three
    // numbers leave the picture as it is: brightness 0, contrast and saturation 1.0 in 16.16 fixed
    // point.
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(FfColorSpace(frame)),
                             FfIsFullRange(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);

    // Scale into FFmpeg's own aligned buffer: its kernels may write past a row's end.
    uint8_t* planes[4] = {};
    int lines[4] = {};
    if (av_image_alloc(planes, lines, static_cast<int>(width), static_cast<int>(height),
                       AV_PIX_FMT_BGR24, 32) < 0)
        return false;
    // Anything but the full number of rows counts as failure, and data is then left untouched.
    const int rows =
        sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, planes, lines);
    const uint64_t stride = BgrStride(width);
    if (rows == static_cast<int>(height)) {
        // The two buffers differ in row length: FFmpeg's rows are aligned to 32 bytes, the
        // answer's to 4, hence the copy row by row. Width 3 gives 9 bytes of pixels and 3 of
        // padding, which stays zero.
        data->assign(stride * height, 0);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(data->data() + y * stride, planes[0] + static_cast<size_t>(y) * lines[0],
                        3ull * width);
    }
    av_freep(&planes[0]);
    return rows == static_cast<int>(height);
}

} // namespace

// Moves to a place at or before the wanted time, decodes forward until a frame reaches it, then
// scales and turns that frame. The decoder and the read position survive between calls, so each
// call must first bring them into a known state.
Answer FfmpegBackend::Frame(const FrameParams& params, FrameHeader* header,
                            std::vector<uint8_t>* data) {
    if (!m_media) return Answer::Error;
    Media& m = *m_media;
    // Each request gets a fresh budget; OpenInput gave FFmpeg the address of this same field.
    m.deadline = Clock::now() + kRequestBudget;
    // Opened on the first frame request and kept, so a file asked only for its properties never
    // needs a decoder.
    if (!m.decoder) {
        m.decoder = FfOpenDecoder(m.format->streams[m.video]);
        if (!m.decoder) return Answer::Error;
    }
    AVStream* v = m.format->streams[m.video];
    // Stream timestamps need not begin at 0, while positions count from the start of the movie;
    // start is added to the target here and subtracted again for timeMs.
    const int64_t start = v->start_time != AV_NOPTS_VALUE ? v->start_time : 0;

    // Position 0 asks for the still a viewer would pick: one second in, past the
    // black or blurred frames that a camera records first.
    const bool still = params.position == 0 && !params.exactPosition;
    const int64_t offset = still ? kHundredNsPerSecond : params.position;
    // With a time base of 1/90000 and a start of 3000, the still's one second is 90000 ticks and
    // the target 93000.
    const int64_t target = start + av_rescale_q(offset, AVRational{1, 10000000}, v->time_base);
    const bool seekAhead = !still && params.position > 0;

    // A freshly opened file is already at its start, so a request for position 0 skips the seek;
    // after earlier reads it has to go back.
    if (seekAhead || m.consumed) {
        const int64_t seekTo = seekAhead ? target : start;
        // Backward lands on a key frame at or before the target where the index allows it;
        // decoding can begin there and run forward to the exact frame.
        if (av_seek_frame(m.format.get(), m.video, seekTo, AVSEEK_FLAG_BACKWARD) < 0) {
            // A stream that cannot seek is read again from its start.
            FfInput again = OpenInput(m.path, &m.deadline);
            if (!again) return Answer::Bad;
            // The assignment frees the old input and its streams, so v must be fetched again.
            m.format = std::move(again);
            v = m.format->streams[m.video];
        }
        // Drops frames and references left from the old position, which would otherwise mix with
        // those decoded from the new one.
        avcodec_flush_buffers(m.decoder.get());
    }
    // Set before any reading, so that a request that fails halfway still makes the next one
    // reposition.
    m.consumed = true;

    FfPacket packet(av_packet_alloc());
    // frame receives from the decoder, first keeps the earliest good picture and last the newest;
    // the choice after the loop is made between these two.
    FfFrame frame(av_frame_alloc()), first(av_frame_alloc()), last(av_frame_alloc());
    if (!packet || !frame || !first || !last) return Answer::Error;
    bool haveFirst = false, haveLast = false, reached = false, ended = false;
    int packets = 0;

    // Takes every frame the decoder has ready, since one packet may yield none or several, and
    // stops as soon as the target is reached.
    auto takeFrames = [&]() {
        while (!reached && avcodec_receive_frame(m.decoder.get(), frame.get()) >= 0) {
            if (frame->flags & AV_FRAME_FLAG_CORRUPT) {
                av_frame_unref(frame.get());
                continue;
            }
            int64_t ts = frame->best_effort_timestamp;
            // A frame without a time is put one tick after the one before it, or at the start if
            // it is the first, so the comparison with target works.
            if (ts == AV_NOPTS_VALUE) ts = haveLast ? last->best_effort_timestamp + 1 : start;
            frame->best_effort_timestamp = ts;
            if (!haveFirst) {
                // A second reference to the same picture data, which lets the frame itself move on
                // into last.
                av_frame_ref(first.get(), frame.get());
                haveFirst = true;
            }
            av_frame_unref(last.get());
            av_frame_move_ref(last.get(), frame.get());
            haveLast = true;
            // For target 90000 and frames 3003 ticks apart from 0, the frame at 87087 goes on and
            // the one at 90090 ends the search. When a key frame is enough, the first one ends it
            // whatever its time.
            if (ts >= target || (params.keyFrameIsEnough && last->key_frame)) reached = true;
        }
    };

    while (!reached && !ended) {
        // Packets of other streams count too. Leaving here keeps ended false, so a later position
        // is not mistaken for one past the end.
        if (++packets > kMaxPacketsPerRequest || Clock::now() > m.deadline) break;
        const int rc = av_read_frame(m.format.get(), packet.get());
        if (rc < 0) {
            ended = true;
            // The null packet makes the decoder hand out the frames it still holds back for
            // reordering; without it the last pictures of a file would be lost.
            avcodec_send_packet(m.decoder.get(), nullptr);
            takeFrames();
            break;
        }
        if (packet->stream_index == m.video) {
            avcodec_send_packet(m.decoder.get(), packet.get());
            takeFrames();
        }
        av_packet_unref(packet.get());
    }
    // Once the decoder has been drained it needs a flush before the next request.
    if (ended) avcodec_flush_buffers(m.decoder.get());

    AVFrame* chosen = nullptr;
    if (reached)
        chosen = last.get();
    else if (still && haveFirst)
        chosen = first.get(); // a clip shorter than a second
    else if (haveLast && ended)
        chosen = last.get(); // a position past the end
    // With no good frame at all the file is bad; with some, but not the wanted one within the
    // limits, only this request fails.
    if (!chosen) return haveFirst ? Answer::Error : Answer::Bad;
    if (chosen->width <= 0 || chosen->height <= 0) return Answer::Bad;

    const int turns = FfQuarterTurns(v);
    // Measured on the decoded frame, not on the container's figures that Properties uses, because
    // this is the picture being scaled.
    const PictureGeometry g =
        Turned(Describe(chosen->width, chosen->height,
                        av_guess_sample_aspect_ratio(m.format.get(), v, chosen)),
               turns);
    // The stored size ignores the pixel aspect; a requested box is filled according to the display
    // shape.
    const OutputSize out =
        params.width == 0 && params.height == 0
            ? OutputSize{g.width, g.height}
            : FitInto(g.displayWidth, g.displayHeight, params.width, params.height);
    if (out.width == 0 || out.height == 0 || out.width > kMaxFrameSide ||
        out.height > kMaxFrameSide)
        return Answer::Error;
    if (turns == 0) {
        if (!ToBgr(chosen, out.width, out.height, data)) return Answer::Error;
    } else {
        // Scaled to the shape before the turn, then turned upright.
        const uint32_t w = turns & 1 ? out.height : out.width,
                       h = turns & 1 ? out.width : out.height;
        // For an upright result of 1080 by 1920 after one quarter turn, the picture is scaled to
        // 1920 by 1080 here and TurnBgr swaps the sides.
        std::vector<uint8_t> unturned;
        if (!ToBgr(chosen, w, h, &unturned)) return Answer::Error;
        TurnBgr(unturned, w, h, turns, data);
    }

    header->width = out.width;
    header->height = out.height;
    // Fits in 32 bits: with both sides at most 8192 the picture takes no more than 24576 times
    // 8192 bytes.
    header->dataSize = static_cast<uint32_t>(data->size());
    const int64_t ms =
        av_rescale_q(chosen->best_effort_timestamp - start, v->time_base, AVRational{1, 1000});
    // A time before the start or beyond 32 bits is reported as 0.
    header->timeMs = ms > 0 && ms <= UINT32_MAX ? static_cast<uint32_t>(ms) : 0;
    header->flags = chosen->key_frame ? 1 : 0;
    return Answer::Ok;
}

} // namespace qzb_extractor
