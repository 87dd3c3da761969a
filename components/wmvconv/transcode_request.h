// What one conversion is asked to do, and how it reports back.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

struct TranscodeRequest {
    std::string inputPath;  // UTF-8
    std::string outputPath; // final name, UTF-8
    bool overwrite = true;
    int videoBitrate = 500000;
    int width = 320;
    int height = 240;
    AVRational frameRate{30, 1};
    int audioBitrate = 128000;
};

enum class TranscodeResult {
    Finished,
    Stopped,
    Failed,
    DiskFull,     // the output could not be written: no space left
    FileTooLarge, // the output outgrew what its file system allows
};

class ITranscodeProgress {
public:
    virtual ~ITranscodeProgress() = default;
    // Thousandths of a percent, rising, below 100000 while the conversion runs.
    virtual void OnTranscodeProgress(int32_t thousandths) = 0;
};

// Runs the whole conversion on the calling thread. The output appears under its
// final name only on Finished; a stop is noticed within one packet.
TranscodeResult Transcode(const TranscodeRequest& request, const std::atomic<bool>& stop,
                          ITranscodeProgress& progress);
