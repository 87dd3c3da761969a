// UTF-8 <-> wide text, lossless for any byte string: a byte that does not
// start a valid UTF-8 sequence becomes U+DC80..U+DCFF and turns back into the
// same byte, so every file name reaches the file it names.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xp_string.h"
#include "platform/xp_utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

size_t XpUtf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

size_t XpDecodeUtf8(std::string_view s, char32_t* cp) {
    if (s.empty()) return 0;
    const unsigned char b0 = static_cast<unsigned char>(s[0]);
    const size_t need = XpUtf8SequenceLength(b0);
    if (need == 0 || s.size() < need) return 0;
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t value = b0 & kLeadBits[need];
    for (size_t k = 1; k < need; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
    if (value < kSmallest[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return need;
}

void XpAppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ToUtf8(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        // wchar_t is signed here: read it as an unsigned 32-bit value.
        char32_t cp = static_cast<char32_t>(static_cast<uint32_t>(wc));
        if (cp >= kXpUtf8EscapeBase + 0x80 && cp <= kXpUtf8EscapeBase + 0xFF) {
            out += static_cast<char>(cp - kXpUtf8EscapeBase); // an escaped byte
        } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            XpAppendUtf8(kReplacement, &out); // no UTF-8 form
        } else {
            XpAppendUtf8(cp, &out);
        }
    }
    return out;
}

std::wstring FromUtf8(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = XpDecodeUtf8(s.substr(i), &cp);
        if (n == 0) {
            out += static_cast<wchar_t>(kXpUtf8EscapeBase + static_cast<unsigned char>(s[i]));
            ++i;
        } else {
            out += static_cast<wchar_t>(cp);
            i += n;
        }
    }
    return out;
}
