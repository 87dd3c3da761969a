// Whether a file already on the player holds the item about to be sent.
// A duplicate needs both sides read and equal: a file that cannot be read is
// never taken for the same content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/xp_string.h"

// What the photo rule compares, read from a file's Exif data.
struct PhotoFacts {
    bool hasOriginalDate = false;
    XpString originalDateText; // the original date-time as text
    int originalSecond = 0;
    bool hasTags = false;                                     // an Exif tag set could be opened
    std::optional<uint32_t> isoSpeed;                         // 0x8827, first value
    std::optional<std::pair<int32_t, int32_t>> shutter;       // shutter speed value
    std::optional<int32_t> flash;                             // 0x9209, first value
    std::optional<std::pair<uint32_t, uint32_t>> focalLength; // 0x920A
    double fNumber = 0.0;                                     // 0.0 when absent
    std::optional<std::string> make;                          // 0x010F
    std::optional<std::string> model;                         // 0x0110
};

// What the video rule compares.
struct VideoFacts {
    std::optional<uint64_t> duration;
    std::optional<std::pair<int, int>> pictureSize; // width, height
};

bool IsSamePhoto(const PhotoFacts& existing, const PhotoFacts& sent);
bool IsSameVideo(const VideoFacts& existing, const VideoFacts& sent);
