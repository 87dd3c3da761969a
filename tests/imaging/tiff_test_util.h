// Builders of raw TIFF bytes for the tag store tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/tiff_tag_manager.h"

// Builds a file image front to back. Each appender writes in the byte order chosen at construction
// and returns the object, so calls chain. Offsets are not tracked: the caller works out what to
// pass to Header, or patches it in later with Put32At.
class TiffBytes {
public:
    explicit TiffBytes(bool big = false) : m_big(big) {}
    std::vector<uint8_t> bytes;

    size_t Size() const { return bytes.size(); }
    TiffBytes& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // The tag number 0x0112 becomes 01 12 when m_big is set and 12 01 when it is not.
    TiffBytes& U16(uint16_t v) {
        if (m_big) return U8(uint8_t(v >> 8)).U8(uint8_t(v));
        return U8(uint8_t(v)).U8(uint8_t(v >> 8));
    }
    // Orders the two halves here and leaves the bytes within each half to U16, so 8 is stored as
    // 08 00 00 00 in little-endian.
    TiffBytes& U32(uint32_t v) {
        if (m_big) return U16(uint16_t(v >> 16)).U16(uint16_t(v));
        return U16(uint16_t(v)).U16(uint16_t(v >> 16));
    }
    TiffBytes& Text(const char* s, size_t n) {
        bytes.insert(bytes.end(), s, s + n);
        return *this;
    }
    // "II"/"MM", 42, the offset of IFD0.
    TiffBytes& Header(uint32_t ifd0) { return Text(m_big ? "MM" : "II", 2).U16(42).U32(ifd0); }
    // One 12-byte entry.
    TiffBytes& Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        return U16(tag).U16(type).U32(count).U32(value);
    }
    // An entry whose value field holds a SHORT.
    TiffBytes& ShortEntry(uint16_t tag, uint16_t value) {
        // A SHORT sits in the first two bytes of the four-byte value field in both byte orders, so
        // the padding comes after it. Going through Entry would put it in the last two bytes of a
        // big-endian file.
        U16(tag).U16(XpTiffType_Short).U32(1).U16(value);
        return U16(0);
    }
    // Takes the total size wanted, not the number of bytes to add. A size below the current one
    // cuts the end off.
    void Pad(size_t size) { bytes.resize(size, 0); }
    // Overwrites four bytes that already exist. The copy does not grow the vector, so at + 4 must
    // not exceed Size().
    void Put32At(size_t at, uint32_t v) {
        TiffBytes t(m_big);
        t.U32(v);
        std::memcpy(bytes.data() + at, t.bytes.data(), 4);
    }

private:
    bool m_big;
};

// A non-zero prefix makes Store begin at a position other than 0. The result still contains those
// 0xAB bytes, so offsets into it count from the start of the file. A Store that returns 0 gives an
// empty vector.
inline std::vector<uint8_t> StoreToBytes(XpTiffTagManager& tags, size_t prefix = 0) {
    XpMemoryFile file;
    std::vector<uint8_t> lead(prefix, 0xAB);
    uint64_t n = 0;
    if (prefix) file.Write(lead.data(), prefix, &n);
    const uint64_t written = tags.Store(file);
    if (written == 0) return {};
    return std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + file.GetSize());
}

// Loads from `bytes` at `at`; the memory file only reads the vector.
inline bool LoadFromBytes(XpTiffTagManager& tags, std::vector<uint8_t>& bytes, size_t at = 0,
                          int mode = XpTiffLoad_Normal) {
    XpMemoryFile file(bytes.data(), bytes.size(), false);
    if (at) file.Seek(int64_t(at), XpSeek_Begin);
    return tags.Load(file, mode);
}
