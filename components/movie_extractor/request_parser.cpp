// Parsing of requests and encoding of the fixed-size blocks of the protocol.
#include <cstring>

#include "components/movie_extractor/extractor_protocol.h"

namespace qzb_extractor {
namespace {

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
uint64_t GetU64(const uint8_t* p) {
    return GetU32(p) | static_cast<uint64_t>(GetU32(p + 4)) << 32;
}
void PutU64(uint8_t* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v));
    PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

struct TokenName {
    Token token;
    char letter;
};
constexpr TokenName kTokens[] = {
    {Token::Open, 'O'}, {Token::Properties, 'P'}, {Token::Load, 'L'},      {Token::Close, 'C'},
    {Token::Bad, 'B'},  {Token::Error, 'E'},      {Token::FrameList, 'Q'},
};

} // namespace

Token TokenFromBytes(const uint8_t bytes[kTokenSize]) {
    if (bytes[0] != '<' || bytes[1] != 0 || bytes[3] != 0 || bytes[4] != '>' || bytes[5] != 0)
        return Token::Unknown;
    for (const auto& t : kTokens)
        if (bytes[2] == static_cast<uint8_t>(t.letter)) return t.token;
    return Token::Unknown;
}

void TokenToBytes(Token token, uint8_t bytes[kTokenSize]) {
    char letter = '?';
    for (const auto& t : kTokens)
        if (t.token == token) letter = t.letter;
    const uint8_t b[kTokenSize] = {'<', 0, static_cast<uint8_t>(letter), 0, '>', 0};
    std::memcpy(bytes, b, kTokenSize);
}

FrameParams FrameParamsFromBytes(const uint8_t bytes[kFrameParamsSize]) {
    FrameParams p;
    p.position = static_cast<int64_t>(GetU64(bytes));
    p.width = GetU32(bytes + 8);
    p.height = GetU32(bytes + 12);
    p.keyFrameIsEnough = bytes[16];
    p.exactPosition = bytes[17];
    return p;
}

void FrameParamsToBytes(const FrameParams& p, uint8_t bytes[kFrameParamsSize]) {
    std::memset(bytes, 0, kFrameParamsSize);
    PutU64(bytes, static_cast<uint64_t>(p.position));
    PutU32(bytes + 8, p.width);
    PutU32(bytes + 12, p.height);
    bytes[16] = p.keyFrameIsEnough;
    bytes[17] = p.exactPosition;
}

void FrameHeaderToBytes(const FrameHeader& h, uint8_t bytes[kFrameHeaderSize]) {
    PutU32(bytes, h.width);
    PutU32(bytes + 4, h.height);
    PutU32(bytes + 8, h.dataSize);
    PutU32(bytes + 12, h.timeMs);
    PutU32(bytes + 16, h.flags);
}

FrameHeader FrameHeaderFromBytes(const uint8_t bytes[kFrameHeaderSize]) {
    FrameHeader h;
    h.width = GetU32(bytes);
    h.height = GetU32(bytes + 4);
    h.dataSize = GetU32(bytes + 8);
    h.timeMs = GetU32(bytes + 12);
    h.flags = GetU32(bytes + 16);
    return h;
}

PropertiesRecord::PropertiesRecord() {
    std::memset(m_bytes, 0, sizeof m_bytes);
    // Every value starts absent.
    const size_t flags[] = {
        record::kFileBitRate,   record::kFileDuration,  record::kVideoIndex,
        record::kWidth,         record::kHeight,        record::kDisplayWidth,
        record::kDisplayHeight, record::kAspectX,       record::kAspectY,
        record::kVideoDuration, record::kVideoBitRate,  record::kFrameRate,
        record::kAudioIndex,    record::kChannels,      record::kSampleRate,
        record::kBitsPerSample, record::kAudioDuration, record::kAudioCodecTag,
        record::kAudioBitRate,
    };
    for (size_t at : flags)
        PutU32(m_bytes + at, 1);
}

void PropertiesRecord::SetStreamCount(int32_t count) {
    PutU32(m_bytes, static_cast<uint32_t>(count));
}

void PropertiesRecord::SetU32(size_t flagOffset, uint32_t value) {
    if (flagOffset + 8 > kPropertiesRecordSize) return;
    PutU32(m_bytes + flagOffset, 0);
    PutU32(m_bytes + flagOffset + 4, value);
}

void PropertiesRecord::SetU64(size_t flagOffset, uint64_t value) {
    if (flagOffset + 12 > kPropertiesRecordSize) return;
    PutU32(m_bytes + flagOffset, 0);
    PutU64(m_bytes + flagOffset + 4, value);
}

ParseStatus ReadRequest(ByteSource& in, Request* request) {
    uint8_t token[kTokenSize];
    if (!in.Read(token, 1)) return ParseStatus::EndOfInput;
    if (!in.Read(token + 1, kTokenSize - 1)) return ParseStatus::Malformed;
    *request = Request();
    request->token = TokenFromBytes(token);
    switch (request->token) {
    case Token::Open: {
        uint8_t head[8];
        if (!in.Read(head, sizeof head)) return ParseStatus::Malformed;
        request->formatCode = GetU32(head);
        const uint32_t units = GetU32(head + 4);
        if (units > kMaxPathUnits) return ParseStatus::Malformed;
        std::vector<uint8_t> raw(static_cast<size_t>(units) * 2);
        if (units > 0 && !in.Read(raw.data(), raw.size())) return ParseStatus::Malformed;
        request->path.resize(units);
        for (uint32_t i = 0; i < units; ++i)
            request->path[i] = static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        return ParseStatus::Ok;
    }
    case Token::Load: {
        uint8_t params[kFrameParamsSize];
        if (!in.Read(params, sizeof params)) return ParseStatus::Malformed;
        request->frame = FrameParamsFromBytes(params);
        return ParseStatus::Ok;
    }
    case Token::Properties:
    case Token::Close:
    case Token::FrameList:
        return ParseStatus::Ok;
    default:
        // "<B>" and "<E>" are answers, never requests.
        return ParseStatus::Malformed;
    }
}

bool PathToUtf8(std::u16string_view path, std::string* out) {
    out->clear();
    auto put = [out](uint32_t c) {
        if (c < 0x80) {
            *out += static_cast<char>(c);
        } else if (c < 0x800) {
            *out += static_cast<char>(0xC0 | c >> 6);
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += static_cast<char>(0xE0 | c >> 12);
            *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | c >> 18);
            *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = 0; i < path.size(); ++i) {
        const uint32_t u = path[i];
        if (u == 0) return false;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
            path[i + 1] < 0xE000) {
            put(0x10000 + ((u - 0xD800) << 10) + (path[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xDC80 && u < 0xDD00) {
            *out += static_cast<char>(u - 0xDC00);
        } else if (u >= 0xD800 && u < 0xE000) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return true;
}

} // namespace qzb_extractor
