// The wire format spoken on the extractor's standard input and output:
// requests are parsed here, answers encoded here; decoding is the backend's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzb_extractor {

// Three UTF-16LE code units, no terminator.
constexpr size_t kTokenSize = 6;
constexpr size_t kPropertiesRecordSize = 168;
constexpr size_t kFrameParamsSize = 24;
constexpr size_t kFrameHeaderSize = 20;

// Limits on what one request may ask for; anything beyond is refused.
constexpr uint32_t kMaxPathUnits = 4096;
constexpr uint32_t kMaxFrameSide = 8192;

enum class Token { Open, Properties, Load, Close, Bad, Error, FrameList, Unknown };

Token TokenFromBytes(const uint8_t bytes[kTokenSize]);
void TokenToBytes(Token token, uint8_t bytes[kTokenSize]);

struct FrameParams {
    int64_t position = 0; // 100-ns units from the start of the file
    uint32_t width = 0;   // 0 and 0: the stored size
    uint32_t height = 0;
    uint8_t keyFrameIsEnough = 0; // first flag byte
    uint8_t exactPosition = 0;    // second flag byte: position 0 means the very first frame
};

FrameParams FrameParamsFromBytes(const uint8_t bytes[kFrameParamsSize]);
void FrameParamsToBytes(const FrameParams& params, uint8_t bytes[kFrameParamsSize]);

struct FrameHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dataSize = 0;
    uint32_t timeMs = 0; // presentation time of the frame delivered
    uint32_t flags = 0;  // bit 0: a key frame
};

void FrameHeaderToBytes(const FrameHeader& header, uint8_t bytes[kFrameHeaderSize]);
FrameHeader FrameHeaderFromBytes(const uint8_t bytes[kFrameHeaderSize]);

// Rows of a BGR picture padded to 4 bytes, as the receiving pixmap lays them out.
constexpr uint64_t BgrStride(uint32_t width) {
    return (3ull * width + 3) & ~3ull;
}

// The properties record: a stream count, then (absent flag, value) pairs.
class PropertiesRecord {
public:
    PropertiesRecord();
    void SetStreamCount(int32_t count);
    void SetU32(size_t flagOffset, uint32_t value);
    void SetI32(size_t flagOffset, int32_t value) {
        SetU32(flagOffset, static_cast<uint32_t>(value));
    }
    void SetU64(size_t flagOffset, uint64_t value);
    const uint8_t* Bytes() const { return m_bytes; }

private:
    uint8_t m_bytes[kPropertiesRecordSize];
};

// Record offsets of the (flag, value) pairs.
namespace record {
constexpr size_t kFileBitRate = 4;     // 0x10000
constexpr size_t kFileDuration = 12;   // 0x10002, u64
constexpr size_t kVideoIndex = 24;     // 0x20001
constexpr size_t kWidth = 32;          // 0x30000
constexpr size_t kHeight = 40;         // 0x30001
constexpr size_t kDisplayWidth = 48;   // 0x30002
constexpr size_t kDisplayHeight = 56;  // 0x30003
constexpr size_t kAspectX = 64;        // 0x30004
constexpr size_t kAspectY = 72;        // 0x30005
constexpr size_t kVideoDuration = 80;  // 0x30006, u64
constexpr size_t kVideoBitRate = 96;   // 0x20003
constexpr size_t kFrameRate = 104;     // 0x30007
constexpr size_t kAudioIndex = 112;    // 0x20001 of stream 1
constexpr size_t kChannels = 120;      // 0x40000
constexpr size_t kSampleRate = 128;    // 0x40001
constexpr size_t kBitsPerSample = 136; // 0x40002
constexpr size_t kAudioDuration = 144; // 0x40003
constexpr size_t kAudioCodecTag = 152; // 0x40004
constexpr size_t kAudioBitRate = 160;  // 0x20003 of stream 1
} // namespace record

// Where request bytes come from and answers go; false on end of input or a failed write.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool Read(void* buffer, size_t size) = 0;
};
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* buffer, size_t size) = 0;
};

struct Request {
    Token token = Token::Unknown;
    uint32_t formatCode = 0; // with Open
    std::u16string path;     // with Open
    FrameParams frame;       // with Load
};

enum class ParseStatus { Ok, EndOfInput, Malformed };

// Reads one token and the parameters that belong to it. Malformed input leaves
// the stream out of step: the caller can only answer and stop.
ParseStatus ReadRequest(ByteSource& in, Request* request);

// UTF-16 to UTF-8 for the file system. Lone surrogates U+DC80..U+DCFF stand for
// the raw bytes of a name that is not UTF-8 and become those bytes again; other
// lone surrogates become U+FFFD. False when the path holds a NUL.
bool PathToUtf8(std::u16string_view path, std::string* out);

} // namespace qzb_extractor
