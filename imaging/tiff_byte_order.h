// Byte-order helpers of the TIFF reader and writer.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

inline uint16_t XpTiffGet16(const uint8_t* p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

inline uint32_t XpTiffGet32(const uint8_t* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline void XpTiffPut16(uint8_t* p, uint16_t v, bool big) {
    if (big) {
        p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
    } else {
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
    }
}

inline void XpTiffPut32(uint8_t* p, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i)
        p[big ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// Converts between the file's order and the host's, component by component;
// the same swap serves both directions.
inline void XpTiffSwapToHost(uint8_t* data, uint64_t size, uint32_t componentSize, bool big) {
    const bool swap = big != (std::endian::native == std::endian::big);
    if (!swap || componentSize < 2) return;
    for (uint64_t i = 0; i + componentSize <= size; i += componentSize)
        for (uint32_t a = 0, b = componentSize - 1; a < b; ++a, --b)
            std::swap(data[i + a], data[i + b]);
}
