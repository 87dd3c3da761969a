// The extractor's side of the wire format: reading requests and building the
// properties record. The format itself is interfaces/movie_extractor_protocol.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "interfaces/movie_extractor_protocol.h"

namespace qzb_extractor {

// The properties record, every value absent until set.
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

// Reads one token and the parameters that belong to it. Malformed input (a path
// longer than kMaxPathUnits among it) leaves the stream out of step: the caller
// can only answer and stop.
ParseStatus ReadRequest(ByteSource& in, Request* request);

// UTF-16 to UTF-8 for the file system. Lone surrogates U+DC80..U+DCFF stand for
// the raw bytes of a name that is not UTF-8 and become those bytes again; other
// lone surrogates become U+FFFD. False when the path holds a NUL.
bool PathToUtf8(std::u16string_view path, std::string* out);

} // namespace qzb_extractor
