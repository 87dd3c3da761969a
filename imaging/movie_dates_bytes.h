// Positioned reads for the movie container walkers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/xp_file.h"

namespace movie_bytes {

// Exactly n bytes at pos, or false.
inline bool ReadAt(XpAbstractFile* file, int64_t pos, void* buffer, size_t n) {
    if (!file || pos < 0) return false;
    if (file->Seek(pos, XpSeek_Begin) != XpOk) return false;
    uint64_t got = 0;
    return file->Read(buffer, n, &got) == XpOk && got == n;
}

// Up to n bytes at pos; the count read (0 on failure).
inline size_t ReadSomeAt(XpAbstractFile* file, int64_t pos, void* buffer, size_t n) {
    if (!file || pos < 0 || file->Seek(pos, XpSeek_Begin) != XpOk) return 0;
    uint64_t got = 0;
    // A read that meets the end of the file reports how much it got.
    const XpResult r = file->Read(buffer, n, &got);
    if (r != XpOk && r != XpErr_EndOfFile) return 0;
    return static_cast<size_t>(got > n ? n : got);
}

inline bool Is(const uint8_t* p, const char (&tag)[5]) {
    return p[0] == static_cast<uint8_t>(tag[0]) && p[1] == static_cast<uint8_t>(tag[1]) &&
           p[2] == static_cast<uint8_t>(tag[2]) && p[3] == static_cast<uint8_t>(tag[3]);
}

} // namespace movie_bytes
