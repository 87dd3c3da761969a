// The property-list reader on arbitrary bytes: it must never crash, what it
// writes must be well-formed UTF-8 that reads back, and one write-read round
// must reach a fixed point (the first may replace characters XML cannot carry).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plist/xp_ini_dict.h"

namespace {

// Valid UTF-8 of XML characters only (no controls but tab and LF, no surrogates).
bool IsXmlUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t n = 0;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool shortest = n == 1 || (n == 2 && cp >= 0x80) || (n == 3 && cp >= 0x800) ||
                              (n == 4 && cp >= 0x10000);
        const bool xmlChar = cp == 0x9 || cp == 0xA || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!shortest || !xmlChar) return false;
        i += n;
    }
    return true;
}

std::string RoundTrip(const std::string& xml) {
    XpIniDict doc;
    if (doc.LoadFromBuffer(xml.data(), xml.size()) != XpOk) std::abort();
    std::string out;
    if (doc.SaveToUtf8(&out) != XpOk) std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XpIniDict doc;
    doc.LoadFromBuffer(data, size); // a partly read document is written too
    for (int i = 0; i < doc.Count(); ++i)
        if (!doc.ValueAt(i) || doc.KeyAt(i).IsEmpty()) std::abort();
    std::string first;
    if (doc.SaveToUtf8(&first) != XpOk) return 0;
    if (!IsXmlUtf8(first)) std::abort();
    const std::string second = RoundTrip(first);
    if (RoundTrip(second) != second) std::abort();
    return 0;
}
