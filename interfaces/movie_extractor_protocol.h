// The wire format between the movie reader and the movie extractor program:
// requests on the extractor's standard input, answers on its standard output.
// Numbers are little-endian; a token is three UTF-16LE units such as "<O>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/xp_byte_order.h"

namespace qzb_extractor {

constexpr size_t kTokenSize = 6;
constexpr size_t kPropertiesRecordSize = 168;
constexpr size_t kFrameParamsSize = 24;
constexpr size_t kFrameHeaderSize = 20;

// The longest path an open request carries, in UTF-16 units; the extractor
// refuses a longer one and the reader sends only shorter ones.
constexpr uint32_t kMaxPathUnits = 260;
// The largest frame side a load request may ask for.
constexpr uint32_t kMaxFrameSide = 8192;

enum class Token { Open, Properties, Load, Close, Bad, Error, FrameList, Unknown };

namespace detail {
struct TokenLetter {
    Token token;
    char letter;
};
constexpr TokenLetter kTokenLetters[] = {
    {Token::Open, 'O'}, {Token::Properties, 'P'}, {Token::Load, 'L'},      {Token::Close, 'C'},
    {Token::Bad, 'B'},  {Token::Error, 'E'},      {Token::FrameList, 'Q'},
};
} // namespace detail

inline Token TokenFromBytes(const uint8_t bytes[kTokenSize]) {
    if (bytes[0] != '<' || bytes[1] != 0 || bytes[3] != 0 || bytes[4] != '>' || bytes[5] != 0)
        return Token::Unknown;
    for (const auto& t : detail::kTokenLetters)
        if (bytes[2] == static_cast<uint8_t>(t.letter)) return t.token;
    return Token::Unknown;
}

inline void TokenToBytes(Token token, uint8_t bytes[kTokenSize]) {
    char letter = '?';
    for (const auto& t : detail::kTokenLetters)
        if (t.token == token) letter = t.letter;
    const uint8_t b[kTokenSize] = {'<', 0, static_cast<uint8_t>(letter), 0, '>', 0};
    std::memcpy(bytes, b, kTokenSize);
}

// The open request after its token: format code, path length in UTF-16 units,
// then the path itself without a terminator.
constexpr size_t kOpenHeadSize = 8;

// The load request after its token.
struct FrameParams {
    int64_t position = 0; // 100-ns units from the start of the file
    uint32_t width = 0;   // 0 and 0: the stored size
    uint32_t height = 0;
    uint8_t keyFrameIsEnough = 0; // first flag byte
    uint8_t exactPosition = 0;    // second flag byte: position 0 means the very first frame
};

inline FrameParams FrameParamsFromBytes(const uint8_t bytes[kFrameParamsSize]) {
    FrameParams p;
    p.position = static_cast<int64_t>(XpGetLe64(bytes));
    p.width = XpGetLe32(bytes + 8);
    p.height = XpGetLe32(bytes + 12);
    p.keyFrameIsEnough = bytes[16];
    p.exactPosition = bytes[17];
    return p;
}

inline void FrameParamsToBytes(const FrameParams& p, uint8_t bytes[kFrameParamsSize]) {
    std::memset(bytes, 0, kFrameParamsSize);
    XpPutLe64(bytes, static_cast<uint64_t>(p.position));
    XpPutLe32(bytes + 8, p.width);
    XpPutLe32(bytes + 12, p.height);
    bytes[16] = p.keyFrameIsEnough;
    bytes[17] = p.exactPosition;
}

// The answer to a load request after its token, followed by dataSize bytes of picture.
struct FrameHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dataSize = 0;
    uint32_t timeMs = 0; // presentation time of the frame delivered
    uint32_t flags = 0;  // bit 0: a key frame
};

inline void FrameHeaderToBytes(const FrameHeader& h, uint8_t bytes[kFrameHeaderSize]) {
    XpPutLe32(bytes, h.width);
    XpPutLe32(bytes + 4, h.height);
    XpPutLe32(bytes + 8, h.dataSize);
    XpPutLe32(bytes + 12, h.timeMs);
    XpPutLe32(bytes + 16, h.flags);
}

inline FrameHeader FrameHeaderFromBytes(const uint8_t bytes[kFrameHeaderSize]) {
    FrameHeader h;
    h.width = XpGetLe32(bytes);
    h.height = XpGetLe32(bytes + 4);
    h.dataSize = XpGetLe32(bytes + 8);
    h.timeMs = XpGetLe32(bytes + 12);
    h.flags = XpGetLe32(bytes + 16);
    return h;
}

// Rows of a BGR picture padded to 4 bytes, as the receiving pixmap lays them out.
constexpr uint64_t BgrStride(uint32_t width) {
    return (3ull * width + 3) & ~3ull;
}

// The answer to a properties request after its token: a stream count at byte 0,
// then (absent flag, value) pairs, the flag 0 when the value is there.
namespace record {
constexpr size_t kFileBitRate = 4;
constexpr size_t kFileDuration = 12;
constexpr size_t kVideoIndex = 24;
constexpr size_t kWidth = 32;
constexpr size_t kHeight = 40;
constexpr size_t kDisplayWidth = 48;
constexpr size_t kDisplayHeight = 56;
constexpr size_t kAspectX = 64;
constexpr size_t kAspectY = 72;
constexpr size_t kVideoDuration = 80;
constexpr size_t kVideoBitRate = 96;
constexpr size_t kFrameRate = 104;
constexpr size_t kAudioIndex = 112;
constexpr size_t kChannels = 120;
constexpr size_t kSampleRate = 128;
constexpr size_t kBitsPerSample = 136;
constexpr size_t kAudioDuration = 144;
constexpr size_t kAudioCodecTag = 152;
constexpr size_t kAudioBitRate = 160;

enum class Kind { Int32, UInt32, UInt64 };

// Each pair: its offset, the stream it describes (-1 the file, 0 the video,
// 1 the sound, read only when the record counts two streams), the property
// identifier it becomes on the reader's side, and its value's type.
struct Field {
    size_t offset;
    int stream;
    uint32_t id;
    Kind kind;
};
constexpr Field kFields[] = {
    {kFileBitRate, -1, 0x10000, Kind::Int32},   {kFileDuration, -1, 0x10002, Kind::UInt64},
    {kVideoIndex, 0, 0x20001, Kind::Int32},     {kWidth, 0, 0x30000, Kind::UInt32},
    {kHeight, 0, 0x30001, Kind::UInt32},        {kDisplayWidth, 0, 0x30002, Kind::UInt32},
    {kDisplayHeight, 0, 0x30003, Kind::UInt32}, {kAspectX, 0, 0x30004, Kind::UInt32},
    {kAspectY, 0, 0x30005, Kind::UInt32},       {kVideoDuration, 0, 0x30006, Kind::UInt64},
    {kVideoBitRate, 0, 0x20003, Kind::UInt32},  {kFrameRate, 0, 0x30007, Kind::UInt32},
    {kAudioIndex, 1, 0x20001, Kind::Int32},     {kChannels, 1, 0x40000, Kind::Int32},
    {kSampleRate, 1, 0x40001, Kind::UInt32},    {kBitsPerSample, 1, 0x40002, Kind::UInt32},
    {kAudioDuration, 1, 0x40003, Kind::UInt32}, {kAudioCodecTag, 1, 0x40004, Kind::UInt32},
    {kAudioBitRate, 1, 0x20003, Kind::UInt32},
};
} // namespace record

} // namespace qzb_extractor
