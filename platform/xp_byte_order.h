// Reading and writing fixed-size numbers in a given byte order, for file
// formats and wire protocols.
#pragma once

#include <cstdint>

// The getters build the number from single bytes, so neither the host's order nor the alignment of
// p matters; p must have as many readable bytes as the number has.
inline uint16_t XpGetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t XpGetLe32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, p[3] of 0x80 or more shifted by 24
    // would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t XpGetLe64(const uint8_t* p) {
    // The high half is widened first, as shifting a 32-bit value by 32 is undefined.
    return XpGetLe32(p) | static_cast<uint64_t>(XpGetLe32(p + 4)) << 32;
}
inline uint16_t XpGetBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t XpGetBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
inline uint64_t XpGetBe64(const uint8_t* p) {
    return static_cast<uint64_t>(XpGetBe32(p)) << 32 | XpGetBe32(p + 4);
}

inline void XpPutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void XpPutLe32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void XpPutLe64(uint8_t* p, uint64_t v) {
    XpPutLe32(p, static_cast<uint32_t>(v));
    XpPutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void XpPutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void XpPutBe32(uint8_t* p, uint32_t v) {
    // The shifts run 24, 16, 8, 0, so 0x11223344 is stored as 11 22 33 44.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// In the order a flag names: big-endian when big is true.
inline uint16_t XpGet16(const uint8_t* p, bool big) {
    return big ? XpGetBe16(p) : XpGetLe16(p);
}
inline uint32_t XpGet32(const uint8_t* p, bool big) {
    return big ? XpGetBe32(p) : XpGetLe32(p);
}
inline void XpPut16(uint8_t* p, uint16_t v, bool big) {
    big ? XpPutBe16(p, v) : XpPutLe16(p, v);
}
inline void XpPut32(uint8_t* p, uint32_t v, bool big) {
    big ? XpPutBe32(p, v) : XpPutLe32(p, v);
}
