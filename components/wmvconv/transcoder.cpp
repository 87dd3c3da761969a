// One conversion: demuxing the input and feeding the video and audio paths.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "components/wmvconv/audio_path.h"
#include "components/wmvconv/ff_handles.h"
#include "components/wmvconv/output_file.h"
#include "components/wmvconv/transcode_request.h"
#include "components/wmvconv/video_path.h"

namespace {

// Frees the muxer context but not its pb, which belongs to WmvOutputFile.
struct OutputContextFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
using FfOutput = std::unique_ptr<AVFormatContext, OutputContextFreer>;

// libavformat calls this during blocking I/O and gives up when it returns 1, so a stop also ends a
// read that hangs.
int InterruptRequested(void* opaque) {
    return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

// Single pictures open as one-frame videos through the image demuxers.
bool IsImageDemuxer(const AVInputFormat* format) {
    // Names such as png_pipe share the ending; the length test keeps the pointer inside the
    // string.
    const char* name = format->name;
    const size_t length = std::strlen(name);
    return std::strcmp(name, "image2") == 0 ||
           (length > 5 && std::strcmp(name + length - 5, "_pipe") == 0);
}

// Takes the first real video stream. Cover art is also stored as a video stream and is passed over
// by its disposition.
int FindVideoStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->codecpar->width > 0 &&
            st->codecpar->height > 0)
            return static_cast<int>(i);
    }
    return -1;
}

int64_t StartUs(const AVStream* st) {
    if (st->start_time == AV_NOPTS_VALUE) return 0;
    return av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
}

// Prefers the video's own duration to the container's; 0 means unknown and makes ProgressMeter go
// by file position.
int64_t DurationUs(const AVFormatContext* input, const AVStream* video) {
    if (video->duration > 0) return av_rescale_q(video->duration, video->time_base, AV_TIME_BASE_Q);
    return input->duration > 0 ? input->duration : 0;
}

// Where the container's index or header says the content ends; 0 when it
// says nothing reliable (an estimate from the bitrate).
int64_t DeclaredEndUs(const AVFormatContext* input) {
    if (input->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || input->duration <= 0)
        return 0;
    return (input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time) + input->duration;
}

// A file cut off in the middle reads to an early end without an error.
bool EndsEarly(int64_t endUs, int64_t declaredUs) {
    // The slack is 5 percent, but at least half a second. With 60 s declared it is 3 s, so an end
    // at 56 s is early and one at 57 s is not. With 4 s declared it is 0.5 s.
    if (declaredUs <= 0) return false;
    const int64_t slack = std::max<int64_t>(500000, declaredUs / 20);
    return endUs + slack < declaredUs;
}

class ProgressMeter {
public:
    ProgressMeter(ITranscodeProgress& sink, int64_t totalUs) : m_sink(sink), m_totalUs(totalUs) {}
    void Update(int64_t positionUs, AVIOContext* io) {
        int64_t value = 0;
        if (m_totalUs > 0) {
            // At 2.5 s of 10 s this gives 25000.
            value = av_rescale(positionUs, kWhole, m_totalUs);
        } else if (io) {
            const int64_t size = avio_size(io);
            if (size > 0) value = av_rescale(avio_tell(io), kWhole, size);
        }
        // Below the whole until the file is complete; steps of a tenth of a percent.
        value = std::min<int64_t>(value, kWhole - 1);
        // After 25000 the next report comes at 25100 or later, and a position that falls back is
        // not reported. The start value of -1 lets the first 0 through.
        if (value >= m_last + kStep || (m_last < 0 && value >= 0)) {
            m_last = value;
            m_sink.OnTranscodeProgress(static_cast<int32_t>(value));
        }
    }

private:
    static constexpr int64_t kWhole = 100000;
    static constexpr int64_t kStep = 100;
    ITranscodeProgress& m_sink;
    int64_t m_totalUs;
    int64_t m_last = -1;
};

// Checks the input, sets up the output, then pumps packets until the end and finishes the file. An
// early return leaves the temporary file to the destructor of file, which the caller owns and
// which therefore outlives the muxer context using its I/O.
TranscodeResult TranscodeInto(WmvOutputFile& file, const TranscodeRequest& request,
                              const std::atomic<bool>& stop, ITranscodeProgress& progress) {
    // An interrupted FFmpeg call looks like any other error; the flag tells a stop from a real
    // failure.
    const auto failed = [&] {
        return stop.load() ? TranscodeResult::Stopped : TranscodeResult::Failed;
    };

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return TranscodeResult::Failed;
    raw->interrupt_callback.callback = InterruptRequested;
    raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&stop);
    if (avformat_open_input(&raw, request.inputPath.c_str(), nullptr, nullptr) < 0)
        return failed(); // frees raw
    FfInput input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0 || IsImageDemuxer(input->iformat))
        return failed();
    const int videoIndex = FindVideoStream(input.get());
    if (videoIndex < 0) return TranscodeResult::Failed;
    // Naming the video as related stream favours sound of the same program. The result is negative
    // when there is none.
    const int audioIndex =
        av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
    // The demuxer drops the packets of streams that are not converted.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex)
            input->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* videoStream = input->streams[videoIndex];
    // The video's first timestamp becomes 0 in the output, and the sound is aligned to it.
    const int64_t originUs = StartUs(videoStream);

    // Created only once the input has proved to hold a video, so unsuitable input leaves no trace
    // in the output folder.
    if (!file.Create(request.outputPath)) return TranscodeResult::Failed;
    AVFormatContext* outRaw = nullptr;
    if (avformat_alloc_output_context2(&outRaw, nullptr, "asf", nullptr) < 0 || !outRaw)
        return TranscodeResult::Failed;
    FfOutput output(outRaw);
    output->pb = file.Io();
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    const MuxOutput mux{output.get()};

    WmvVideoPath video;
    if (!video.Open(input.get(), videoIndex, request, mux, originUs))
        return TranscodeResult::Failed;
    // A sound track that cannot be decoded is left out rather than failing the video.
    std::unique_ptr<WmvAudioPath> audio;
    if (audioIndex >= 0) {
        audio = std::make_unique<WmvAudioPath>();
        if (!audio->Open(input.get(), audioIndex, request, mux, originUs)) {
            audio.reset();
            input->streams[audioIndex]->discard = AVDISCARD_ALL;
            // Its half-made output stream would make the file unreadable.
            if (output->nb_streams > 1) return TranscodeResult::Failed;
        }
    }
    // Both paths have added their streams by now, as the header describes them. It may also change
    // their time bases, which is why MuxOutput rescales to the stream's value at each write.
    if (avformat_write_header(output.get(), nullptr) < 0) return TranscodeResult::Failed;

    ProgressMeter meter(progress, DurationUs(input.get(), videoStream));
    // Reports 0 at the start, whether or not the duration is known.
    meter.Update(0, nullptr);
    FfPacket packet(av_packet_alloc());
    if (!packet) return TranscodeResult::Failed;
    for (;;) {
        if (stop.load()) return TranscodeResult::Stopped;
        const int r = av_read_frame(input.get(), packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) return failed(); // a damaged or cut-off file
        bool ok = true;
        if (packet->stream_index == videoIndex)
            ok = video.Decode(packet.get());
        else if (audio && packet->stream_index == audioIndex)
            ok = audio->Decode(packet.get());
        av_packet_unref(packet.get());
        if (!ok) return failed();
        meter.Update(video.PositionUs(), input->pb);
    }
    // A read error can pass for the end of the file; the I/O context still remembers it.
    if (input->pb && input->pb->error < 0) return failed();
    // Finish writes the packets held back in the codecs, so it must come before the trailer.
    if (!video.Finish() || (audio && !audio->Finish())) return failed();
    // The video's end counts from the origin and the sound's is already in input time, so only the
    // first is shifted. The later of the two counts, as one track may be shorter.
    const int64_t endUs = std::max(originUs + video.EndUs(), audio ? audio->EndUs() : 0);
    if (EndsEarly(endUs, DeclaredEndUs(input.get()))) return TranscodeResult::Failed;
    if (video.FramesWritten() == 0) return TranscodeResult::Failed;
    // The last look at the flag: a stop that comes later no longer prevents the commit.
    if (stop.load()) return TranscodeResult::Stopped;
    if (av_write_trailer(output.get()) < 0) return TranscodeResult::Failed;
    // The context points at the I/O that Commit frees, so it goes first.
    output.reset();
    return file.Commit(request.overwrite) ? TranscodeResult::Finished : TranscodeResult::Failed;
}

} // namespace

TranscodeResult Transcode(const TranscodeRequest& request, const std::atomic<bool>& stop,
                          ITranscodeProgress& progress) {
    WmvOutputFile file;
    const TranscodeResult result = TranscodeInto(file, request, stop, progress);
    if (result != TranscodeResult::Failed) return result;
    // A failed write surfaces as a plain Failed from whichever step hit it; the errno kept by the
    // file gives the cause. ENOSPC is a full disk and EDQUOT a used-up quota.
    switch (file.WriteError()) {
    case ENOSPC:
    case EDQUOT:
        return TranscodeResult::DiskFull;
    case EFBIG:
        return TranscodeResult::FileTooLarge;
    default:
        return result;
    }
}
