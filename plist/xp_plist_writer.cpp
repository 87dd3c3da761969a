/*
 * Writes a dictionary as property-list XML in UTF-8. A fixed template supplies the declaration and
 * an empty top dictionary, PlistWriter fills that by recursing through the elements, and
 * StringSink gathers what pugixml emits into the caller's string. The whole tree is built before
 * any output, and a false from any level climbs straight to XpWritePlistUtf8, which then returns
 * an error with the string empty.
 */
#include "plist/xp_plist_writer.h"

#include <new>
#include <string_view>

#include <pugixml.hpp>

#include "plist/xp_ini_array.h"
#include "plist/xp_plist_values.h"

namespace {

const char kTemplate[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><plist version=\"1.0\"><dict/></plist>";

// The characters XML 1.0 allows; surrogates, U+FFFE, U+FFFF and control characters other than tab,
// LF and CR are left out.
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Treats each wchar_t as a whole code point, so a surrogate half is replaced rather than joined
// with its partner.
std::string XmlUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        uint32_t c = static_cast<uint32_t>(w);
        // Replacing a NUL also matters to TextElement, where c_str() would otherwise cut the text
        // short.
        if (!IsXmlChar(c)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: its top bits give 3 and its low six bits 0x29.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

class PlistWriter {
public:
    bool WriteDict(pugi::xml_node node, const XpIniDict& dict);

private:
    bool WriteValue(pugi::xml_node parent, const XpIniElement& e);
    bool TextElement(pugi::xml_node parent, const char* name, const std::string& text);
};

bool PlistWriter::TextElement(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node n = parent.append_child(name);
    if (!n) return false;
    // Empty text adds no child, giving an element such as <string/>, which the reader takes as
    // empty text.
    return text.empty() || n.append_child(pugi::node_pcdata).set_value(text.c_str());
}

bool PlistWriter::WriteDict(pugi::xml_node node, const XpIniDict& dict) {
    for (const auto& [key, value] : dict.GetEntries()) {
        // The key must come directly before its value, since the reader pairs them by position.
        if (!TextElement(node, "key", XmlUtf8(key)) || !WriteValue(node, *value)) return false;
    }
    return true;
}

bool PlistWriter::WriteValue(pugi::xml_node parent, const XpIniElement& e) {
    // The casts below rely on the type code alone, so a class must not report the code of a kind
    // it does not derive from. The same code ensures that the getters called here are the
    // overriding ones.
    switch (e.GetType()) {
    case XpIniType_Bool: {
        uint8_t b = 0;
        e.GetBool(&b);
        return static_cast<bool>(parent.append_child(b ? "true" : "false"));
    }
    case XpIniType_Int: {
        int64_t v = 0;
        e.GetInt64(&v);
        return TextElement(parent, "integer", XpPlistWriteInteger(v));
    }
    case XpIniType_Real: {
        double v = 0.0;
        e.GetReal(&v);
        return TextElement(parent, "real", XpPlistWriteReal(v));
    }
    case XpIniType_String:
        return TextElement(parent, "string",
                           XmlUtf8(static_cast<const XpIniString&>(e).Text().ToView()));
    case XpIniType_MemChunk:
        return TextElement(parent, "data",
                           XpPlistWriteData(static_cast<const XpIniMemChunk&>(e).Bytes()));
    case XpIniType_Date: {
        XpDateTime d;
        e.GetDate(&d);
        return TextElement(parent, "date", XpPlistWriteDate(d));
    }
    case XpIniType_Array: {
        pugi::xml_node n = parent.append_child("array");
        if (!n) return false;
        const auto& array = static_cast<const XpIniArray&>(e);
        for (int i = 0; i < array.Count(); ++i)
            if (!WriteValue(n, *array.Item(i))) return false;
        return true;
    }
    case XpIniType_Dict: {
        pugi::xml_node n = parent.append_child("dict");
        return n && WriteDict(n, static_cast<const XpIniDict&>(e));
    }
    default:
        return false;
    }
}

// Borrows the string, which must outlive the sink. pugixml may deliver the document in several
// pieces; going byte by byte is fine because a CR byte is never part of a longer UTF-8 sequence.
struct StringSink : pugi::xml_writer {
    std::string* out;
    explicit StringSink(std::string* o) : out(o) {}
    // A raw CR can only come from text, and a reader would turn it into LF:
    // it is written as a character reference so that it reads back as it was.
    void write(const void* data, size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] == '\r')
                out->append("&#13;");
            else
                out->push_back(bytes[i]);
        }
    }
};

} // namespace

XpResult XpWritePlistUtf8(const XpIniDict& dict, std::string* xml) {
    if (!xml) return XpErr_InvalidArgument;
    xml->clear();
    try {
        pugi::xml_document doc;
        // Without parse_declaration the template's declaration would be dropped, and save() would
        // put its own default one, with no encoding, in its place.
        if (!doc.load_string(kTemplate, pugi::parse_default | pugi::parse_declaration))
            return XpErr_PlistNoRoot;
        // child() on a null node gives another null node, so one check covers both steps.
        pugi::xml_node top = doc.child("plist").child("dict");
        if (!top) return XpErr_PlistNoRoot;
        PlistWriter writer;
        if (!writer.WriteDict(top, dict)) return XpErr_NoMemory;
        StringSink sink(xml);
        // Raw format adds no indentation or line breaks between the elements.
        doc.save(sink, "", pugi::format_raw, pugi::encoding_utf8);
    } catch (const std::bad_alloc&) {
        // Memory can run out while the sink is appending, so a half-written document is thrown
        // away.
        xml->clear();
        return XpErr_NoMemory;
    }
    return XpOk;
}
