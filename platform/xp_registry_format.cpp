/*
 * Converts between the hive's text form and its in-memory lists of keys and values, and looks
 * entries up in those lists. Parsing goes line by line: a bracketed line selects or adds a key,
 * and the value lines after it belong to that key until the next header. One malformed line
 * rejects the whole text. The escaping and unescaping helpers work in pairs on UTF-8 bytes and
 * must be changed together, or a written hive will not read back the same. Lookups are linear and
 * ignore case.
 */
#include "platform/xp_registry_format.h"

#include "platform/xp_string.h"

namespace {

bool SameName(std::wstring_view a, std::wstring_view b) {
    // Names of different length are rejected before any string is built. The views need not end in
    // a terminator, so both are copied into strings for the comparison.
    return a.size() == b.size() && XpString(a).CompareNoCase(XpString(b).Data()) == 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kHex[] = "0123456789ABCDEF";

// Takes an unsigned byte so that b >> 4 stays within 0 to 15; a negative char would index outside
// kHex.
void AppendHexByte(std::string& out, unsigned char b) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

std::string EscapeKeyPath(const std::wstring& path) {
    std::string out;
    for (char c : ToUtf8(path)) {
        unsigned char b = static_cast<unsigned char>(c);
        // Brackets delimit the header line, a control character such as a newline would break it,
        // and '%' starts an escape. "a[1]" becomes "a%5B1%5D".
        if (c == '%' || c == '[' || c == ']' || b < 0x20 || b == 0x7F) {
            out += '%';
            AppendHexByte(out, b);
        } else {
            out += c;
        }
    }
    return out;
}

bool UnescapeKeyPath(std::string_view text, std::wstring& out) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both digits must be there: in "%4" the index i + 2 equals the size 2, so the path is
        // refused.
        if (i + 2 >= text.size()) return false;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    out = FromUtf8(bytes);
    return true;
}

std::string Quote(const std::wstring& text) {
    std::string out = "\"";
    for (char c : ToUtf8(text)) {
        unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Bytes from 0x80 up are not escaped, so non-ASCII text stays plain UTF-8. A zero byte
            // becomes \x00, which gets past the parser's check for raw zero bytes.
            if (b < 0x20 || b == 0x7F) {
                out += "\\x";
                AppendHexByte(out, b);
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Reads a quoted text at line[pos]; pos ends after the closing quote.
bool Unquote(std::string_view line, size_t& pos, std::wstring& out) {
    // out is set only when the closing quote is found, but pos may have moved on failure, so a
    // caller cannot retry from it.
    if (pos >= line.size() || line[pos] != '"') return false;
    std::string bytes;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            out = FromUtf8(bytes);
            return true;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++pos >= line.size()) return false;
        switch (line[pos]) {
        case '\\':
            bytes += '\\';
            break;
        case '"':
            bytes += '"';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'x': {
            if (pos + 2 >= line.size()) return false;
            int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
            if (hi < 0 || lo < 0) return false;
            bytes += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        default:
            // An unknown escape fails the line, and through it the whole hive, rather than being
            // kept literally.
            return false;
        }
    }
    return false; // no closing quote
}

void SkipBlanks(std::string_view line, size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Dropping '\r' lets files with CRLF line ends parse. Blanks inside a quoted text lie before
    // its closing quote and are kept.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool ParseValueLine(std::string_view line, XpHiveValue& value) {
    size_t pos = 0;
    if (!Unquote(line, pos, value.name)) return false;
    SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    SkipBlanks(line, pos);
    if (pos < line.size() && line[pos] == '"') {
        value.isNumber = false;
        if (!Unquote(line, pos, value.text)) return false;
    } else {
        constexpr std::string_view kDword = "dword:";
        // pos is at most line.size() here, so substr cannot throw; a line that ends after '='
        // gives an empty view and is refused.
        if (line.substr(pos, kDword.size()) != kDword) return false;
        pos += kDword.size();
        size_t digits = 0;
        uint32_t number = 0;
        for (; pos < line.size() && HexDigit(line[pos]) >= 0; ++pos, ++digits)
            number = number * 16 + static_cast<uint32_t>(HexDigit(line[pos]));
        // Fewer than eight digits are accepted: "dword:31" gives 3 * 16 + 1 = 49. A ninth digit
        // would wrap the unsigned number, so longer input is refused.
        if (digits == 0 || digits > 8) return false;
        value.isNumber = true;
        value.number = number;
    }
    SkipBlanks(line, pos);
    // Nothing but blanks may follow the value, so a comment cannot share its line.
    return pos == line.size();
}

} // namespace

std::wstring XpCanonicalKeyPath(std::wstring_view path) {
    std::wstring out;
    std::wstring segment;
    // Ends a segment at each separator and ignores empty ones, which drops leading, trailing and
    // doubled separators: "/A//B\" becomes "A\B".
    auto flush = [&] {
        if (segment.empty()) return;
        if (!out.empty()) out += L'\\';
        out += segment;
        segment.clear();
    };
    for (wchar_t c : path) {
        if (c == L'\\' || c == L'/')
            flush();
        else
            segment += c;
    }
    flush();
    return out;
}

XpHiveKey* XpHive::FindKey(std::wstring_view path) {
    for (auto& key : keys)
        if (SameName(key.path, path)) return &key;
    return nullptr;
}

const XpHiveKey* XpHive::FindKey(std::wstring_view path) const {
    for (const auto& key : keys)
        if (SameName(key.path, path)) return &key;
    return nullptr;
}

bool XpHive::KeyExists(std::wstring_view path) const {
    if (path.empty()) return true; // the hive's root
    for (const auto& key : keys) {
        if (SameName(key.path, path)) return true;
        // The backslash test keeps the match on a segment boundary: "Soft" is not a parent of
        // "Software\X", but "Software" is.
        if (key.path.size() > path.size() && key.path[path.size()] == L'\\' &&
            SameName(std::wstring_view(key.path).substr(0, path.size()), path))
            return true;
    }
    return false;
}

// The reference points into the keys vector and may dangle after the next AddKey that adds an
// entry.
XpHiveKey& XpHive::AddKey(std::wstring_view path) {
    if (XpHiveKey* key = FindKey(path)) return *key;
    keys.push_back(XpHiveKey{std::wstring(path), {}});
    return keys.back();
}

XpHiveValue* XpFindHiveValue(XpHiveKey& key, std::wstring_view name) {
    for (auto& value : key.values)
        if (SameName(value.name, name)) return &value;
    return nullptr;
}

const XpHiveValue* XpFindHiveValue(const XpHiveKey& key, std::wstring_view name) {
    for (const auto& value : key.values)
        if (SameName(value.name, name)) return &value;
    return nullptr;
}

bool XpParseHive(std::string_view text, XpHive& out) {
    out.keys.clear();
    // Filled aside and moved into out only at the end, so a failure halfway leaves out empty
    // instead of partly read.
    XpHive hive;
    XpHiveKey* current = nullptr;
    size_t start = 0;
    // The loop also runs with start equal to the size, which yields one empty last line after a
    // final newline; that line is skipped and start then passes the end.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.find('\0') != std::string_view::npos) return false;
        if (line.front() == '[') {
            if (line.back() != ']') return false;
            std::wstring path;
            if (!UnescapeKeyPath(line.substr(1, line.size() - 2), path)) return false;
            // current stays valid while values are added, because keys grows only here, where the
            // pointer is renewed. A repeated header continues the earlier key.
            current = &hive.AddKey(XpCanonicalKeyPath(path));
            continue;
        }
        XpHiveValue value;
        if (!current || !ParseValueLine(line, value)) return false;
        if (XpHiveValue* existing = XpFindHiveValue(*current, value.name))
            *existing = value; // the later line wins
        else
            current->values.push_back(std::move(value));
    }
    out = std::move(hive);
    return true;
}

// Builds the file from the parsed data alone, so comments and blank lines that a user added are
// lost at the next write. Keys and values keep their order.
std::string XpSerialiseHive(const XpHive& hive) {
    std::string out = "; Registry hive. Keys in [brackets]; values as \"name\"=\"text\" or "
                      "\"name\"=dword:<hex>.\n";
    for (const auto& key : hive.keys) {
        out += "\n[" + EscapeKeyPath(key.path) + "]\n";
        for (const auto& value : key.values) {
            out += Quote(value.name);
            out += '=';
            if (value.isNumber) {
                out += "dword:";
                // Emits eight digits, highest first: 49 becomes 00000031.
                for (int shift = 28; shift >= 0; shift -= 4)
                    out += kHex[(value.number >> shift) & 15];
            } else {
                out += Quote(value.text);
            }
            out += '\n';
        }
    }
    return out;
}
