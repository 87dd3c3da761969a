// Reading requests and building the properties record.
#include <cstring>
#include <vector>

#include "components/movie_extractor/request_parser.h"

namespace qzb_extractor {

// In each field's leading flag 1 means absent and 0 present, so zeroing alone would announce every
// value as present with the value 0. The stream count at offset 0 is written by its own setter,
// without touching a flag.
PropertiesRecord::PropertiesRecord() {
    std::memset(m_bytes, 0, sizeof m_bytes);
    // Every value starts absent.
    for (const record::Field& f : record::kFields)
        XpPutLe32(m_bytes + f.offset, 1);
}

void PropertiesRecord::SetStreamCount(int32_t count) {
    XpPutLe32(m_bytes, static_cast<uint32_t>(count));
}

// Clears the flag and writes the value in the 4 bytes behind it. An offset whose 8 bytes would run
// past the record is ignored.
void PropertiesRecord::SetU32(size_t flagOffset, uint32_t value) {
    if (flagOffset + 8 > kPropertiesRecordSize) return;
    XpPutLe32(m_bytes + flagOffset, 0);
    XpPutLe32(m_bytes + flagOffset + 4, value);
}

// Same layout as SetU32 with an 8-byte value, hence 12 bytes in the range check.
void PropertiesRecord::SetU64(size_t flagOffset, uint64_t value) {
    if (flagOffset + 12 > kPropertiesRecordSize) return;
    XpPutLe32(m_bytes + flagOffset, 0);
    XpPutLe64(m_bytes + flagOffset + 4, value);
}

ParseStatus ReadRequest(ByteSource& in, Request* request) {
    uint8_t token[kTokenSize];
    // The first byte is read alone so that input ending between requests is EndOfInput, while
    // input ending inside a token is Malformed. In both cases the caller's request is left
    // untouched.
    if (!in.Read(token, 1)) return ParseStatus::EndOfInput;
    if (!in.Read(token + 1, kTokenSize - 1)) return ParseStatus::Malformed;
    *request = Request();
    request->token = TokenFromBytes(token);
    switch (request->token) {
    case Token::Open: {
        uint8_t head[kOpenHeadSize];
        if (!in.Read(head, sizeof head)) return ParseStatus::Malformed;
        request->formatCode = XpGetLe32(head);
        const uint32_t units = XpGetLe32(head + 4);
        // The length comes from the input, so it is checked before it sizes the buffer. It counts
        // UTF-16 units, each two bytes with the low byte first.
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
    // These tokens carry no parameters, so the next byte of the stream already belongs to the next
    // request.
    case Token::Properties:
    case Token::Close:
    case Token::FrameList:
        return ParseStatus::Ok;
    default:
        // "<B>" and "<E>" are answers, never requests.
        return ParseStatus::Malformed;
    }
}

// Walks the UTF-16 units once, joining surrogate pairs before encoding. When it returns false, out
// may already hold the part before the NUL and must not be used.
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
        // A pair is tested first, so a low surrogate that completes one is not taken for a raw
        // byte. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
        // A lone DCE9 falls to the next branch and becomes the single byte E9, bypassing put,
        // which would encode it as two bytes.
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
