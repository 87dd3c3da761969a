// Reading an ICC profile's header, tag table and description. Every count is
// checked against the tag's size and the stream's end before memory is taken.
#include "imaging/icc_profile.h"

#include <algorithm>
#include <cstring>

#include "imaging/xp_image_result.h"
#include "platform/xp_byte_order.h"

namespace {

// Bytes left in the stream from its current position; -1 when unknown.
int64_t Remaining(XpAbstractFile& file) {
    // A position beyond the end counts as nothing left rather than as a negative number, which
    // Fits would take for an unknown size.
    int64_t size = file.GetSize(), pos = file.GetPosition();
    if (size < 0 || pos < 0) return -1;
    return size > pos ? size - pos : 0;
}

// When the stream can't tell its size the answer is yes, and a count that is too large then shows
// up as a short read in ReadBytes.
bool Fits(XpAbstractFile& file, uint64_t bytes) {
    int64_t left = Remaining(file);
    return left < 0 || bytes <= uint64_t(left);
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The second unit is consumed by the extra increment.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner becomes the replacement character, and the unit
            // after it is still converted on its own.
            c = 0xFFFD;
        }
        wide.push_back(static_cast<wchar_t>(c));
    }
    return ToUtf8(wide);
}

XpResult ReadUtf16(XpAbstractFile& file, uint32_t units, std::u16string* text) {
    text->clear();
    text->reserve(units);
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t c;
        if (XpResult r = icc_tools::ReadU16(file, &c)) return r;
        text->push_back(static_cast<char16_t>(c));
    }
    // Only zeros at the end are dropped, so a stored terminator doesn't become part of the text.
    // Zeros between characters stay.
    while (!text->empty() && text->back() == 0)
        text->pop_back();
    return XpOk;
}

} // namespace

// Turns a short read into an error, so the readers built on it either fill their value completely
// or fail.
XpResult icc_tools::ReadBytes(XpAbstractFile& file, void* buffer, uint64_t size) {
    uint64_t count = 0;
    XpResult r = file.Read(buffer, size, &count);
    if (r != XpOk) return r;
    return count == size ? XpOk : XpErr_EndOfFile;
}

XpResult icc_tools::ReadU16(XpAbstractFile& file, uint16_t* value) {
    uint8_t b[2];
    // This form of test, used throughout the file, relies on XpOk being zero: any other result is
    // passed straight up.
    if (XpResult r = ReadBytes(file, b, 2)) return r;
    *value = XpGetBe16(b);
    return XpOk;
}

XpResult icc_tools::ReadU32(XpAbstractFile& file, uint32_t* value) {
    uint8_t b[4];
    if (XpResult r = ReadBytes(file, b, 4)) return r;
    *value = XpGetBe32(b);
    return XpOk;
}

// Takes the highest byte first, so 0x64657363 becomes "desc". It is the reverse of Signature.
std::string icc_tools::SignatureText(uint32_t signature) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>(signature >> (24 - 8 * i));
    return text;
}

// The text must have at least four characters. The cast to an unsigned byte stops a character
// above 0x7F from being sign-extended over the bytes already shifted in.
uint32_t icc_tools::Signature(const char* text) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<uint8_t>(text[i]);
    return v;
}

XpResult s15Fixed16Number::Read(XpAbstractFile& file) {
    uint32_t raw;
    if (XpResult r = ReadU32(file, &raw)) return r;
    value = static_cast<int32_t>(raw);
    return XpOk;
}

// The fields are listed in stream order, and changing that order would assign values to the wrong
// members.
XpResult dateTimeNumber::Read(XpAbstractFile& file) {
    for (uint16_t* field : {&year, &month, &day, &hours, &minutes, &seconds})
        if (XpResult r = ReadU16(file, field)) return r;
    return XpOk;
}

XpResult XYZNumber::Read(XpAbstractFile& file) {
    for (s15Fixed16Number* n : {&X, &Y, &Z})
        if (XpResult r = n->Read(file)) return r;
    return XpOk;
}

// The ASCII part is required and its faults fail the tag. The later parts are optional: if one
// doesn't fit in the tag's size, reading stops there with success and keeps what it has.
XpResult textDescriptionType::Read(XpAbstractFile& file, uint32_t size) {
    uint32_t signature, reserved, asciiCount;
    if (XpResult r = ReadU32(file, &signature)) return r;
    if (XpResult r = ReadU32(file, &reserved)) return r;
    if (XpResult r = ReadU32(file, &asciiCount)) return r;
    // The test for 12 comes first because size - 12 is unsigned and would wrap for a smaller tag.
    if (size < 12 || asciiCount > size - 12 || !Fits(file, asciiCount)) return XpErr_BadFormat;
    std::string ascii(asciiCount, '\0');
    if (asciiCount > 0)
        if (XpResult r = ReadBytes(file, ascii.data(), asciiCount)) return r;
    // Assigning from a C string cuts the text at its first zero, and the string's own terminator
    // covers text stored without one.
    m_ascii.assign(ascii.c_str());
    // The Unicode and script-code parts, as far as the tag holds them.
    uint64_t used = 12 + uint64_t(asciiCount);
    uint32_t unicodeCount = 0;
    // With size 30 and 12 ASCII bytes, used is 24, and the 8 bytes of language and count no longer
    // fit.
    if (used + 8 > size) return XpOk;
    if (XpResult r = ReadU32(file, &m_unicodeLanguage)) return r;
    if (XpResult r = ReadU32(file, &unicodeCount)) return r;
    used += 8;
    // The doubling is done in 64 bits. In 32 bits a count of 0x80000000 would become 0 and pass.
    if (uint64_t(unicodeCount) * 2 > size - used) return XpOk;
    if (XpResult r = ReadUtf16(file, unicodeCount, &m_unicode)) return r;
    used += uint64_t(unicodeCount) * 2;
    if (used + 3 > size) return XpOk;
    uint8_t scriptCount;
    if (XpResult r = ReadU16(file, &m_scriptCode)) return r;
    if (XpResult r = ReadBytes(file, &scriptCount, 1)) return r;
    used += 3;
    // The script text takes a fixed 67 bytes whatever its count says. The buffer starts zeroed, so
    // a tag too short for the field yields empty text.
    char script[67] = {};
    if (used + sizeof script <= size)
        if (XpResult r = ReadBytes(file, script, sizeof script)) return r;
    // The length is limited by the count, the field size and the first zero: a count of 200
    // searches only 67 bytes.
    m_scriptText.assign(script, strnlen(script, std::min<size_t>(scriptCount, sizeof script)));
    return XpOk;
}

// Lets icc_tag copy its content through the base pointer without knowing the concrete type.
std::unique_ptr<icc_type> textDescriptionType::Clone() const {
    return std::make_unique<textDescriptionType>(*this);
}

// Works in two passes: first the whole record table, then a seek to each string. The stream is
// left after the last string read, so the caller must restore its own position.
XpResult multiLocalizedUnicodeType::Read(XpAbstractFile& file, uint32_t size) {
    const int64_t start = file.GetPosition();
    uint32_t signature, reserved, count, recordSize;
    if (XpResult r = ReadU32(file, &signature)) return r;
    if (XpResult r = ReadU32(file, &reserved)) return r;
    if (XpResult r = ReadU32(file, &count)) return r;
    if (XpResult r = ReadU32(file, &recordSize)) return r;
    // The product is formed in 64 bits so that a large count can't wrap past the test. Records
    // shorter than 12 bytes couldn't hold the four fields read below.
    if (size < 16 || recordSize < 12 || uint64_t(count) * recordSize > size - 16)
        return XpErr_BadFormat;
    struct Entry {
        uint16_t language, country;
        uint32_t length, offset;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        if (XpResult r = ReadU16(file, &e.language)) return r;
        if (XpResult r = ReadU16(file, &e.country)) return r;
        if (XpResult r = ReadU32(file, &e.length)) return r;
        if (XpResult r = ReadU32(file, &e.offset)) return r;
        // The table states its own record size, so any bytes beyond the known 12 are skipped to
        // stay aligned with the next record.
        if (recordSize > 12)
            if (XpResult r = file.Seek(recordSize - 12, XpSeek_Current)) return r;
        if (uint64_t(e.offset) + e.length > size) return XpErr_BadFormat;
        entries.push_back(e);
    }
    m_records.clear();
    for (const Entry& e : entries) {
        // String offsets count from the tag content's first byte, the type signature, and not from
        // the start of the profile.
        if (XpResult r = file.Seek(start + e.offset, XpSeek_Begin)) return r;
        Record record{e.language, e.country, {}};
        // The length is in bytes while ReadUtf16 counts units. An odd last byte is ignored: 7
        // bytes give 3 units.
        if (XpResult r = ReadUtf16(file, e.length / 2, &record.text)) return r;
        m_records.push_back(std::move(record));
    }
    return XpOk;
}

std::unique_ptr<icc_type> multiLocalizedUnicodeType::Clone() const {
    return std::make_unique<multiLocalizedUnicodeType>(*this);
}

// The country is not considered, so the first "en" record in table order wins whichever country it
// names.
std::string multiLocalizedUnicodeType::Description() const {
    if (m_records.empty()) return {};
    for (const Record& r : m_records)
        if (r.language == ('e' << 8 | 'n')) return Utf16ToUtf8(r.text);
    return Utf16ToUtf8(m_records.front().text);
}

// The size covers the 8 bytes of type signature and reserved field, which are read along with the
// text and then stepped over. A size of exactly 8 gives empty text.
XpResult textType::Read(XpAbstractFile& file, uint32_t size) {
    if (size < 8 || !Fits(file, size)) return XpErr_BadFormat;
    std::string bytes(size, '\0');
    if (XpResult r = ReadBytes(file, bytes.data(), size)) return r;
    m_text.assign(bytes.c_str() + 8);
    return XpOk;
}

std::unique_ptr<icc_type> textType::Clone() const {
    return std::make_unique<textType>(*this);
}

// The content has a single owner, so copying a tag clones it, and the copy that FindTag returns
// outlives the profile.
icc_tag::icc_tag(const icc_tag& other)
    : m_signature(other.m_signature), m_offset(other.m_offset), m_size(other.m_size),
      m_content(other.m_content ? other.m_content->Clone() : nullptr) {}

icc_tag& icc_tag::operator=(const icc_tag& other) {
    if (this != &other) {
        m_signature = other.m_signature;
        m_offset = other.m_offset;
        m_size = other.m_size;
        m_content = other.m_content ? other.m_content->Clone() : nullptr;
    }
    return *this;
}

// Reads 128 bytes in sequence without seeking, so the order of the fields here is the file layout.
// The tag count must follow directly after them.
XpResult icc_profile_header::Read(XpAbstractFile& file) {
    for (uint32_t* f :
         {&profileSize, &preferredCmm, &version, &deviceClass, &colorSpace, &connectionSpace})
        if (XpResult r = ReadU32(file, f)) return r;
    if (XpResult r = creationDate.Read(file)) return r;
    for (uint32_t* f : {&signature, &primaryPlatform, &flags, &deviceManufacturer, &deviceModel})
        if (XpResult r = ReadU32(file, f)) return r;
    if (XpResult r = ReadBytes(file, deviceAttributes, sizeof deviceAttributes)) return r;
    if (XpResult r = ReadU32(file, &renderingIntent)) return r;
    if (XpResult r = illuminant.Read(file)) return r;
    if (XpResult r = ReadU32(file, &creator)) return r;
    if (XpResult r = ReadBytes(file, profileId, sizeof profileId)) return r;
    return ReadBytes(file, reserved, sizeof reserved);
}

// Walks the tag table and makes a detour to the content only for "desc" tags. Other tags keep just
// their signature, offset and size. After a failure m_tags may hold the entries read so far.
XpResult icc_profile::Read(XpAbstractFile& file) {
    m_tags.clear();
    const int64_t start = file.GetPosition();
    if (start < 0) return XpErr_FileFailed;
    if (XpResult r = m_header.Read(file)) return r;
    uint32_t count;
    if (XpResult r = ReadU32(file, &count)) return r;
    // A table longer than the stream cannot be real.
    if (!Fits(file, uint64_t(count) * 12)) return XpErr_BadFormat;
    m_tags.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t signature, offset, size;
        if (XpResult r = ReadU32(file, &signature)) return r;
        if (XpResult r = ReadU32(file, &offset)) return r;
        if (XpResult r = ReadU32(file, &size)) return r;
        icc_tag tag(signature, offset, size);
        if (signature == Signature("desc")) {
            // The content lies elsewhere in the profile, so the place in the table is kept and
            // restored before the next entry is read.
            const int64_t next = file.GetPosition();
            if (XpResult r = file.Seek(start + int64_t{offset}, XpSeek_Begin)) return r;
            uint32_t type = 0;
            if (XpResult r = ReadU32(file, &type)) return r;
            // The type was only peeked at. Each content class reads its signature itself, so the
            // stream must go back to the first byte.
            if (XpResult r = file.Seek(-4, XpSeek_Current)) return r;
            std::unique_ptr<icc_type> content;
            if (type == Signature("desc"))
                content = std::make_unique<textDescriptionType>();
            else if (type == Signature("mluc"))
                content = std::make_unique<multiLocalizedUnicodeType>();
            // An unknown content type isn't an error and leaves the tag empty, whereas a known
            // type that fails to read fails the whole profile.
            if (content) {
                if (XpResult r = content->Read(file, size)) return r;
                tag.SetContent(std::move(content));
            }
            if (XpResult r = file.Seek(next, XpSeek_Begin)) return r;
        }
        m_tags.push_back(std::move(tag));
    }
    return XpOk;
}

icc_tag icc_profile::FindTag(const char* signature) const {
    const uint32_t wanted = Signature(signature);
    for (const icc_tag& tag : m_tags)
        if (tag.GetSignature() == wanted) return tag;
    // The empty tag has no content, so GetDescription on it yields an empty string.
    return icc_tag();
}

std::optional<std::string> IccProfileDescription(const void* bytes, uint64_t size) {
    if (!bytes || size == 0) return std::nullopt;
    // Read only; the memory file never writes to a buffer it does not own.
    XpMemoryFile file(const_cast<void*>(bytes), size, false);
    icc_profile profile;
    // A profile that parses but has no description gives an empty string, so callers can tell it
    // from one that failed.
    if (profile.Read(file) != XpOk) return std::nullopt;
    return profile.GetDescription();
}
