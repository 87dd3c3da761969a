/*
 * Turns property-list XML into elements below a dictionary the caller supplies. The entry points
 * differ in how the encoding is settled and whether the text is copied, and they meet in
 * ReadDocument, which applies the size and tag limits before pugixml builds its tree. PlistReader
 * then walks the top dictionary, with ReadValue calling back into ReadDict and ReadArray for
 * nested containers. Entries go into the dictionary as they are read, so a failing result can
 * leave part of the document in it.
 */
#include "plist/xp_plist_reader.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "plist/xp_ini_array.h"
#include "plist/xp_plist_values.h"
#include "plist/xp_xml_encoding.h"

namespace {

// Names are compared exactly, case included. A null node fails the type test, so callers may pass
// one.
bool IsName(const pugi::xml_node& n, const char* name) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

bool IsBlank(const char* s) {
    for (; *s != '\0'; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    return true;
}

// Nodes that stand in no position: comments, and the blank text between elements.
bool IsSkipped(const pugi::xml_node& n) {
    switch (n.type()) {
    case pugi::node_comment:
    case pugi::node_pi:
    case pugi::node_declaration:
    case pugi::node_doctype:
        return true;
    // Other text is kept as a node in place: where a key is due it makes the dictionary malformed,
    // and where a value is due it is left out.
    case pugi::node_pcdata:
        return IsBlank(n.value());
    default:
        return false;
    }
}

// Starts with n itself, so a caller moving on passes the next sibling. The end of the list comes
// back as a null node.
pugi::xml_node NextInPlace(pugi::xml_node n) {
    while (n && IsSkipped(n))
        n = n.next_sibling();
    return n;
}

// The first text child only; CDATA sections and later text are not read.
std::wstring TextOf(const pugi::xml_node& element) {
    // A comment inside the text splits it: "a<!-- x -->b" reads as "a".
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata) return FromUtf8(c.value());
    return std::wstring();
}

// One instance serves one document, because nothing resets m_tooDeep.
class PlistReader {
public:
    XpResult ReadDict(const pugi::xml_node& node, XpIniDict* dict, int depth);
    bool TooDeep() const { return m_tooDeep; }

private:
    void ReadArray(const pugi::xml_node& node, XpIniArray* array, int depth);
    std::unique_ptr<XpIniElement> ReadValue(const pugi::xml_node& node, int depth);

    // ReadArray returns no status and the status of a nested ReadDict is dropped, so this flag is
    // what carries excessive depth up to ReadDocument. It also ends the loops at each level on the
    // way.
    bool m_tooDeep = false;
};

// Takes the children as pairs of key and value. With key a, integer 1, integer 2 it stores a = 1,
// then returns XpErr_PlistBadFormat because the second integer stands where a key is due.
XpResult PlistReader::ReadDict(const pugi::xml_node& node, XpIniDict* dict, int depth) {
    for (pugi::xml_node k = NextInPlace(node.first_child()); k && !m_tooDeep;) {
        if (!IsName(k, "key")) return XpErr_PlistBadFormat;
        const std::wstring key = TextOf(k);
        if (key.empty()) return XpErr_PlistBadFormat;
        // Whatever follows a key counts as its value. In key a, key b, integer 1 the second key is
        // taken as the value of a and left out, and the integer then fails the key test.
        const pugi::xml_node v = NextInPlace(k.next_sibling());
        // A last key without a value is dropped, and the dictionary still reads as XpOk.
        if (!v) break;
        // A repeated key keeps its first value; a bad value is left out.
        if (std::unique_ptr<XpIniElement> e = ReadValue(v, depth)) dict->Insert(key, std::move(e));
        k = NextInPlace(v.next_sibling());
    }
    return XpOk;
}

void PlistReader::ReadArray(const pugi::xml_node& node, XpIniArray* array, int depth) {
    for (pugi::xml_node v = NextInPlace(node.first_child()); v && !m_tooDeep;
         v = NextInPlace(v.next_sibling())) {
        // An item that cannot be read leaves no gap: integer 1, an unknown element, integer 2
        // become indexes 0 and 1.
        if (std::unique_ptr<XpIniElement> e = ReadValue(v, depth)) array->Append(std::move(e));
    }
}

// Null means that the node yields no value, and both callers then leave it out. depth is the level
// of the container the node stands in.
std::unique_ptr<XpIniElement> PlistReader::ReadValue(const pugi::xml_node& node, int depth) {
    if (node.type() != pugi::node_element) return nullptr;
    const char* name = node.name();
    XpResult r = XpOk;
    std::unique_ptr<XpIniElement> e;
    if (std::strcmp(name, "integer") == 0) {
        e = XpIniElement::New(XpIniType_Int, XpPlistReadInteger(TextOf(node).c_str()), nullptr, &r);
    } else if (std::strcmp(name, "real") == 0) {
        e = XpIniElement::New(XpIniType_Real, 0, nullptr, &r);
        const double value = e ? XpPlistReadReal(TextOf(node).c_str()) : 0.0;
        // A new Real already holds 0.0, so a zero needs no setter; "-0" also compares equal to 0.0
        // and loses its sign.
        if (e && value != 0.0) e->SetReal(value);
    } else if (std::strcmp(name, "string") == 0) {
        e = XpIniElement::New(XpIniType_String, 0, TextOf(node).c_str(), &r);
    } else if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        e = XpIniElement::New(XpIniType_Bool, name[0] == 't' ? 1 : 0, nullptr, &r);
    } else if (std::strcmp(name, "date") == 0) {
        e = XpIniElement::New(XpIniType_Date, 0, nullptr, &r);
        XpDateTime date;
        // A date that cannot be read stays in the tree as an unset date-time. An empty date
        // element, which the writer produces for an unset one, thus reads back the same.
        if (e && XpPlistReadDate(TextOf(node).c_str(), &date) == XpOk) e->SetDate(date);
    } else if (std::strcmp(name, "data") == 0) {
        e = XpIniElement::New(XpIniType_MemChunk, 0, nullptr, &r);
        std::vector<uint8_t> bytes;
        // Malformed data likewise keeps its element, with no bytes in it.
        if (e && XpPlistReadData(TextOf(node).c_str(), &bytes) == XpOk)
            e->SetData(bytes.data(), bytes.size());
    } else if (std::strcmp(name, "dict") == 0 || std::strcmp(name, "array") == 0) {
        // The top dictionary is level 1, so containers down to level 256 are read and one at level
        // 257 sets the flag. The limit also bounds the recursion on the call stack.
        if (depth >= kXpPlistMaxDepth) {
            m_tooDeep = true;
            return nullptr;
        }
        if (name[0] == 'd') {
            auto d = std::make_unique<XpIniDict>();
            // A nested dictionary with a misplaced node keeps the entries read before it, and the
            // outer container reads on.
            ReadDict(node, d.get(), depth + 1); // its own status stays inside
            e = std::move(d);
        } else {
            auto a = std::make_unique<XpIniArray>();
            ReadArray(node, a.get(), depth + 1);
            e = std::move(a);
        }
    }
    return e;
}

// Text outside any element is no XML at all, rather than XML without a root.
bool HasTopLevelText(const void* data, size_t size, pugi::xml_encoding encoding) {
    // Fragment parsing keeps text outside elements as nodes, which the normal parse drops. Blank
    // text makes no node under these options, so "hello" gives true and a lone comment false.
    pugi::xml_document fragment;
    if (!fragment.load_buffer(data, size, pugi::parse_default | pugi::parse_fragment, encoding))
        return true;
    for (pugi::xml_node n = fragment.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return true;
    return false;
}

// Every element, comment or instruction starts with a '<' not followed by
// '/': an upper bound of the elements a tree of the text would hold.
size_t StartTags(const void* data, size_t size) {
    // Works on raw bytes before any tree exists. "<a><!-- x --></a>" counts 2. In UTF-16 a zero
    // byte separates '<' from '/', so end tags count as well and the result is still an upper
    // bound.
    const auto* p = static_cast<const char*>(data);
    const char* end = p + size;
    size_t count = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
        ++p;
        if (p == end || *p != '/') ++count;
    }
    return count;
}

// Whether a '<' opens an element name somewhere: a document without one has
// no root, and is read from an untouched copy to tell why.
bool HasElementStart(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Writing the test as i + 1 < size keeps size 0 from wrapping around and lets p[i + 1] stay
    // inside the buffer.
    for (size_t i = 0; i + 1 < size; ++i)
        if (p[i] == '<' &&
            (std::isalpha(p[i + 1]) || p[i + 1] == '_' || p[i + 1] == ':' || p[i + 1] >= 0x80))
            return true;
    return false;
}

// mutableData, when given, is data itself, which the tree may then use in place.
XpResult ReadDocument(const void* data, size_t size, pugi::xml_encoding encoding, XpIniDict* dict,
                      char* mutableData = nullptr) {
    // Checked here as well as in the callers, because text converted to UTF-8 can be longer than
    // the bytes they measured.
    if (size > kXpPlistMaxBytes) return XpErr_PlistLoadFailed;
    if (StartTags(data, size) > kXpPlistMaxNodes) return XpErr_PlistLoadFailed;
    // Parsing in place overwrites the text, and HasTopLevelText must still be able to read it
    // after a parse that found no root.
    if (mutableData && !HasElementStart(data, size)) mutableData = nullptr;
    pugi::xml_document doc;
    // The extra option keeps blank text that is the sole content of an element, so a string of two
    // spaces does not read as empty.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result parsed =
        mutableData ? doc.load_buffer_inplace(mutableData, size, options, encoding)
                    : doc.load_buffer(data, size, options, encoding);
    if (!parsed) {
        if (parsed.status == pugi::status_no_document_element && !mutableData)
            return HasTopLevelText(data, size, encoding) ? XpErr_PlistLoadFailed
                                                         : XpErr_PlistNoRoot;
        if (parsed.status == pugi::status_out_of_memory) return XpErr_NoMemory;
        return XpErr_PlistLoadFailed;
    }
    const pugi::xml_node root = doc.document_element();
    if (!root) return XpErr_PlistNoRoot;
    if (!IsName(root, "plist")) return XpErr_PlistBadFormat;
    // The first dict child is taken and other children are ignored; a plist whose value is an
    // array is refused.
    const pugi::xml_node top = root.child("dict");
    if (!top) return XpErr_PlistBadFormat;
    PlistReader reader;
    XpResult r;
    try {
        r = reader.ReadDict(top, dict, 1);
    } catch (const std::bad_alloc&) {
        return XpErr_NoMemory;
    }
    // The depth flag is asked first because the loops it stops return XpOk.
    return reader.TooDeep() ? XpErr_PlistLoadFailed : r;
}

} // namespace

XpResult XpReadPlistBytes(const void* data, size_t size, XpIniDict* dict) {
    if (!dict || (size != 0 && !data)) return XpErr_InvalidArgument;
    if (size > kXpPlistMaxBytes) return XpErr_PlistLoadFailed;
    std::string converted;
    pugi::xml_encoding encoding = pugi::encoding_auto;
    const XpResult r = XpPrepareXmlBytes(data, size, &converted, &encoding);
    if (r != XpOk) return r;
    if (encoding == pugi::encoding_utf8 && !converted.empty())
        return ReadDocument(converted.data(), converted.size(), encoding, dict);
    return ReadDocument(data, size, encoding, dict);
}

XpResult XpReadPlistUtf8(const char* data, size_t size, XpIniDict* dict) {
    if (!dict || (size != 0 && !data)) return XpErr_InvalidArgument;
    return ReadDocument(data, size, pugi::encoding_utf8, dict);
}

XpResult XpReadPlistBuffer(std::string& bytes, XpIniDict* dict) {
    if (!dict) return XpErr_InvalidArgument;
    if (bytes.size() > kXpPlistMaxBytes) return XpErr_PlistLoadFailed;
    std::string converted;
    pugi::xml_encoding encoding = pugi::encoding_auto;
    const XpResult r = XpPrepareXmlBytes(bytes.data(), bytes.size(), &converted, &encoding);
    if (r != XpOk) return r;
    // After the swap the caller's string holds the UTF-8 text, which is parsed there without
    // another copy. The string outlives the tree inside ReadDocument, as parsing in place
    // requires.
    if (encoding == pugi::encoding_utf8 && !converted.empty()) bytes.swap(converted);
    converted = std::string();
    return ReadDocument(bytes.data(), bytes.size(), encoding, dict, bytes.data());
}
