// Byte order of the TIFF reader and writer: the fixed-size reads and writes are
// platform/xp_byte_order.h's.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "platform/xp_byte_order.h"

// Converts between the file's order and the host's, component by component;
// the same swap serves both directions.
inline void XpTiffSwapToHost(uint8_t* data, uint64_t size, uint32_t componentSize, bool big) {
    const bool swap = big != (std::endian::native == std::endian::big);
    if (!swap || componentSize < 2) return;
    for (uint64_t i = 0; i + componentSize <= size; i += componentSize)
        for (uint32_t a = 0, b = componentSize - 1; a < b; ++a, --b)
            std::swap(data[i + a], data[i + b]);
}
