/*
 * Gets XML bytes into a form that pugixml can parse. A byte-order mark, or a missing or directly
 * supported declared encoding, leaves the input untouched and the detection to the reader. Any
 * other declared name goes to iconv, whose UTF-8 output grows in the caller's string until the
 * whole input is consumed. Failures leave that string empty.
 */
#include "plist/xp_xml_encoding.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string_view>

namespace {

// The two-byte test for FF FE also catches the UTF-32 little-endian mark, which begins with the
// same bytes.
bool HasBom(const unsigned char* d, size_t n) {
    return (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) ||
           (n >= 2 && ((d[0] == 0xFE && d[1] == 0xFF) || (d[0] == 0xFF && d[1] == 0xFE)));
}

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding name of an ASCII-compatible declaration, lower-cased; empty
// when there is no declaration or it names none.
std::string DeclaredEncoding(const unsigned char* d, size_t n) {
    // Six bytes are needed because d[5] is read. UTF-16 text fails the comparison, since zero
    // bytes sit between its characters, and so counts as undeclared.
    if (n < 6 || std::memcmp(d, "<?xml", 5) != 0 || !IsSpace(d[5])) return std::string();
    const size_t limit = n < 512 ? n : 512; // a declaration is short
    std::string_view decl(reinterpret_cast<const char*>(d), limit);
    const size_t close = decl.find("?>");
    if (close == std::string_view::npos) return std::string();
    decl = decl.substr(0, close);
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::string();
    // Steps over the word itself. In <?xml version="1.0" encoding="Shift_JIS"?> it starts at 20,
    // so at becomes 28, the equals sign, and the name returned is shift_jis.
    at += 8;
    while (at < decl.size() && IsSpace(static_cast<unsigned char>(decl[at])))
        ++at;
    if (at >= decl.size() || decl[at] != '=') return std::string();
    ++at;
    while (at < decl.size() && IsSpace(static_cast<unsigned char>(decl[at])))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return std::string();
    const char quote = decl[at++];
    const size_t end = decl.find(quote, at);
    if (end == std::string_view::npos) return std::string();
    std::string name(decl.substr(at, end - at));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// The comparison is exact, so it relies on the lower-casing above. The empty name stands for no
// declaration.
bool ReaderTakesItself(const std::string& name) {
    static const char* const kNames[] = {
        "",       "utf-8",    "utf8",     "us-ascii", "ascii",    "iso-8859-1", "latin1",
        "utf-16", "utf-16le", "utf-16be", "utf-32",   "utf-32le", "utf-32be"};
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

struct IconvHandle {
    iconv_t cd;
    explicit IconvHandle(const char* from) : cd(iconv_open("UTF-8", from)) {}
    ~IconvHandle() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool Ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

} // namespace

XpResult XpPrepareXmlBytes(const void* data, size_t size, std::string* converted,
                           pugi::xml_encoding* encoding) {
    converted->clear();
    *encoding = pugi::encoding_auto;
    const auto* d = static_cast<const unsigned char*>(data);
    if (size == 0 || HasBom(d, size)) return XpOk;
    const std::string name = DeclaredEncoding(d, size);
    if (ReaderTakesItself(name)) return XpOk;

    IconvHandle conv(name.c_str());
    if (!conv.Ok()) return XpErr_PlistLoadFailed;
    try {
        // Only a first guess: 100 bytes give room for 216, but half-width katakana in Shift_JIS
        // grow from one byte to three, and the loop then doubles to 432.
        converted->resize(size * 2 + 16);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(d));
        size_t inLeft = size;
        size_t used = 0;
        while (inLeft > 0) {
            // Taken afresh on each pass, because resize may move the buffer.
            char* out = converted->data() + used;
            size_t outLeft = converted->size() - used;
            const size_t r = iconv(conv.cd, &in, &inLeft, &out, &outLeft);
            used = converted->size() - outLeft;
            if (r != static_cast<size_t>(-1)) {
                // Return a stateful encoding to its initial shift state.
                out = converted->data() + used;
                outLeft = converted->size() - used;
                if (iconv(conv.cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) {
                    converted->clear();
                    return XpErr_PlistLoadFailed;
                }
                used = converted->size() - outLeft;
                break;
            }
            // E2BIG only means the output is full, with in and inLeft already advanced. Other
            // errors mean invalid or truncated input.
            if (errno != E2BIG) {
                converted->clear();
                return XpErr_PlistLoadFailed;
            }
            converted->resize(converted->size() * 2);
        }
        converted->resize(used);
    } catch (const std::bad_alloc&) {
        converted->clear();
        return XpErr_NoMemory;
    }
    *encoding = pugi::encoding_utf8;
    return XpOk;
}
