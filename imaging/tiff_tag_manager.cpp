// The tag store's life cycle, chain access and the derived camera values.
#include "imaging/tiff_tag_manager.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "imaging/icc_profile.h"

namespace {

// The description of the maker's Adobe RGB profile, and how the profile of
// the colour space itself begins its description.
constexpr char kAdobeProfileDescription[] = "Adobe RGB 1998 (Tolm Corporation)";
constexpr char kAdobeProfilePrefix[] = "Adobe RGB (1998)";

// Changes ASCII letters only and does not depend on the locale, so bytes of other encodings pass
// through.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Nominal shutter times for whole APEX values from -5 to 12, stored at index value + 5.
// GetShutterSpeedValue checks exactly that range, so the table and its limits must change
// together.
const XpTiffRational kExposureTimes[] = {
    {30, 1}, {15, 1}, {8, 1},  {4, 1},   {2, 1},   {1, 1},   {1, 2},    {1, 4},    {1, 8},
    {1, 15}, {1, 30}, {1, 60}, {1, 125}, {1, 250}, {1, 500}, {1, 1000}, {1, 2000}, {1, 4000}};

} // namespace

XpTiffTagManager::XpTiffTagManager() = default;
XpTiffTagManager::~XpTiffTagManager() = default;

// Starts an empty store: the root is no IFD of the file but the holder of the top-level chain. The
// byte order is kept from before.
bool XpTiffTagManager::Create() {
    Clear();
    m_previewOffset = m_previewLength = 0;
    m_xmp.Reset();
    m_root.reset(new (std::nothrow) XpTiffTagDataIFD(0));
    return m_root != nullptr;
}

// Drops the tags alone; the preview range and the XMP data remain until Create or, for the range,
// Load resets them.
void XpTiffTagManager::Clear() {
    m_root.reset();
}

// Copies tags, preview range, byte order and XMP data so that the two stores share nothing. Any
// failure returns null instead of a partial copy.
XpTiffTagManagerPtr XpTiffTagManager::Clone() const {
    XpTiffTagManagerPtr copy(new (std::nothrow) XpTiffTagManager);
    if (!copy) return nullptr;
    copy->m_bigEndian = m_bigEndian;
    copy->m_previewOffset = m_previewOffset;
    copy->m_previewLength = m_previewLength;
    if (m_root) {
        auto root = m_root->Clone();
        if (!root) return nullptr;
        // The root clones through the base interface, so ownership is released and taken up again
        // under its real type.
        copy->m_root.reset(static_cast<XpTiffTagDataIFD*>(root.release()));
    }
    // XpMemoryFile's accessors are not const; its bytes are only read here.
    auto& xmp = const_cast<XpMemoryFile&>(m_xmp);
    if (xmp.GetSize() > 0) {
        uint64_t written = 0;
        if (copy->m_xmp.Write(xmp.GetBuffer(), uint64_t(xmp.GetSize()), &written) != XpOk ||
            written != uint64_t(xmp.GetSize()))
            return nullptr;
        // Writing moved the copy's position to the end; this restores the one the source had.
        copy->m_xmp.Seek(xmp.GetPosition(), XpSeek_Begin);
    }
    return copy;
}

bool XpTiffTagManager::IsValid() const {
    return m_root && m_root->GetIFDCount() > 0;
}

int XpTiffTagManager::GetIFDCount() const {
    return m_root ? m_root->GetIFDCount() : 0;
}

XpTiffTagIFD* XpTiffTagManager::GetIFD(int i) const {
    return m_root ? m_root->GetIFD(i) : nullptr;
}

// Fills the chain up to the index: asking for 2 in an empty store creates IFDs 0, 1 and 2. If an
// allocation fails, those already added stay.
XpTiffTagIFD* XpTiffTagManager::EnsureIFD(int i) {
    if (i < 0) return nullptr;
    if (!m_root) {
        // The root is made directly because Create would also discard the XMP data and the preview
        // range.
        m_root.reset(new (std::nothrow) XpTiffTagDataIFD(0));
        if (!m_root) return nullptr;
    }
    while (m_root->GetIFDCount() <= i)
        if (!m_root->AddIFD()) return nullptr;
    return m_root->GetIFD(i);
}

// Removes from the end, so the remaining IFDs keep their indexes. A negative count acts as 0, and
// the empty root stays.
void XpTiffTagManager::TruncateChain(int count) {
    if (!m_root) return;
    while (m_root->GetIFDCount() > (count < 0 ? 0 : count))
        m_root->RemoveIFD(m_root->GetIFDCount() - 1);
}

// A recursive search finishes IFD 0 with its sub-IFDs before it looks at IFD 1, so values of the
// main image come before those of the thumbnail.
XpTiffTagDataBase* XpTiffTagManager::FindTagData(uint16_t tag, bool recursive) const {
    for (int i = 0; i < GetIFDCount(); ++i)
        if (XpTiffTagDataBase* e = GetIFD(i)->FindTagData(tag, recursive)) return e;
    return nullptr;
}

XpTiffTagIFD* XpTiffTagManager::GetExifIFD() const {
    XpTiffTagIFD* ifd0 = GetIFD(0);
    return ifd0 ? ifd0->GetSubIFD(XpTiffTag_ExifIFD) : nullptr;
}

XpTiffTagIFD* XpTiffTagManager::GetGPSIFD() const {
    XpTiffTagIFD* ifd0 = GetIFD(0);
    return ifd0 ? ifd0->GetSubIFD(XpTiffTag_GPSIFD) : nullptr;
}

// This IFD hangs below the Exif IFD, not below IFD 0, so without the former there is nothing to
// find.
XpTiffTagIFD* XpTiffTagManager::GetInteropIFD() const {
    XpTiffTagIFD* exif = GetExifIFD();
    return exif ? exif->GetSubIFD(XpTiffTag_InteropIFD) : nullptr;
}

XpTiffTagIFD* XpTiffTagManager::GetMakerNoteIFD() const {
    XpTiffTagIFD* exif = GetExifIFD();
    return exif ? exif->GetSubIFD(XpTiffTag_MakerNote) : nullptr;
}

// Prefers the exposure time and returns it exactly as stored. Only when that entry is missing,
// empty or of another type is the APEX value rounded to a nominal time.
bool XpTiffTagManager::GetShutterSpeedValue(XpTiffRational* time) const {
    const XpTiffTagIFD* exif = GetExifIFD();
    if (!exif || !time) return false;
    if (const XpTiffTagDataBase* e = exif->FindTagData(XpTiffTag_ExposureTime);
        e && e->GetType() == XpTiffType_Rational && e->GetCount() > 0) {
        *time = static_cast<const XpTiffTagDataRational*>(e)->Get(0);
        return true;
    }
    const XpTiffTagDataBase* e = exif->FindTagData(XpTiffTag_ShutterSpeedValue);
    if (!e || e->GetType() != XpTiffType_SRational || e->GetCount() == 0) return false;
    const XpTiffSRational apex = static_cast<const XpTiffTagDataSRational*>(e)->Get(0);
    if (apex.denominator == 0) return false;
    // An APEX value k stands for 2^-k seconds. 6907/1000 gives 6.907, rounds to 7 and selects
    // index 12, which is 1/125.
    const double k = std::floor(double(apex.numerator) / double(apex.denominator) + 0.5);
    // Tested while still a double, so a huge quotient is never converted to int.
    if (k < -5 || k > 12) return false;
    *time = kExposureTimes[int(k) + 5];
    return true;
}

bool XpTiffTagManager::GetFNumber(double* fNumber) const {
    if (!fNumber) return false;
    // A zero denominator counts as missing, which protects the divisions below and lets a bad
    // f-number fall back to the aperture value.
    auto rational = [this](uint16_t tag, XpTiffRational* v) {
        const XpTiffTagDataBase* e = FindTagData(tag, true);
        if (!e || e->GetType() != XpTiffType_Rational || e->GetCount() == 0) return false;
        *v = static_cast<const XpTiffTagDataRational*>(e)->Get(0);
        return v->denominator != 0;
    };
    XpTiffRational v;
    if (rational(XpTiffTag_FNumber, &v)) {
        *fNumber = double(v.numerator) / double(v.denominator);
        return true;
    }
    if (rational(XpTiffTag_ApertureValue, &v)) {
        *fNumber = std::pow(std::sqrt(2.0), double(v.numerator) / double(v.denominator));
        return true;
    }
    return false;
}

// Classifies the profile in IFD 0 by its description, ignoring case. A missing profile and one
// without a readable description stay distinct from Other, because IsAdobeRgb consults further
// evidence only for the first two.
XpIccProfileKind XpTiffTagManager::GetIccProfileKind() const {
    const XpTiffTagIFD* ifd0 = GetIFD(0);
    const XpTiffTagDataBase* profile = ifd0 ? ifd0->FindTagData(XpTiffTag_IccProfile) : nullptr;
    if (!profile || profile->GetDataSize() == 0) return XpIccProfileKind::None;
    const auto description = IccProfileDescription(profile->GetData(), profile->GetDataSize());
    if (!description) return XpIccProfileKind::Unreadable;
    const std::string text = Lower(*description);
    if (text == Lower(kAdobeProfileDescription) || text.starts_with(Lower(kAdobeProfilePrefix)))
        return XpIccProfileKind::AdobeRgb;
    if (text.find("srgb") != std::string::npos) return XpIccProfileKind::Srgb;
    return XpIccProfileKind::Other;
}

bool XpTiffTagManager::IsAdobeRgb() const {
    // 0xFFFF only says "not sRGB"; writers put it on any photo.
    const XpTiffTagIFD* exif = GetExifIFD();
    // FindShort gives 0 for a missing tag, so a photo without a colour space entry ends here as
    // well.
    if (!exif || exif->FindShort(XpTiffTag_ColorSpace) != XpColorSpace_Uncalibrated) return false;
    switch (GetIccProfileKind()) {
    case XpIccProfileKind::AdobeRgb:
        return true;
    // Without a usable profile the interoperability index decides; "R03" is the Exif mark for
    // Adobe RGB.
    case XpIccProfileKind::None:
    case XpIccProfileKind::Unreadable:
        break;
    default:
        return false; // the profile names the pixels' space
    }
    std::string index;
    const XpTiffTagIFD* interop = GetInteropIFD();
    return interop && interop->FindAscii(XpTiffTag_InteroperabilityIndex, &index) && index == "R03";
}

// Reads the JPEG thumbnail's place from IFD 1. The limit must count from the TIFF header, as the
// stored offset does. The outputs are optional and are written only on success.
bool XpTiffTagManager::GetThumbnailRange(uint64_t limit, uint64_t* offset, uint64_t* length) const {
    const XpTiffTagIFD* ifd1 = GetIFD(1);
    if (!ifd1) return false;
    // Accepts a long or a short, since writers use either for these tags; any other type counts as
    // missing.
    auto number = [ifd1](uint16_t tag, uint64_t* v) {
        const XpTiffTagDataBase* e = ifd1->FindTagData(tag);
        if (!e || e->GetCount() == 0) return false;
        if (e->GetType() == XpTiffType_Long)
            *v = static_cast<const XpTiffTagDataLong*>(e)->Get(0);
        else if (e->GetType() == XpTiffType_Short)
            *v = static_cast<const XpTiffTagDataShort*>(e)->Get(0);
        else
            return false;
        return true;
    };
    uint64_t start = 0, size = 0;
    if (!number(XpTiffTag_JPEGInterchangeFormat, &start) ||
        !number(XpTiffTag_JPEGInterchangeFormatLength, &size))
        return false;
    // Both are below 2^32: the sum cannot wrap.
    if (size == 0 || start + size > limit) return false;
    if (offset) *offset = start;
    if (length) *length = size;
    return true;
}

// An invalid date leaves the parts at zero and gives "0000:00:00 00:00:00". With a four-digit year
// the text has 19 characters, which is what SetDateTimeInPlace stores before its closing zero.
std::string XpTiffTagManager::FormatDateTime(const XpDateTime& date) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, dow = 0;
    if (date.IsValid()) date.GetParts(&y, &mo, &d, &h, &mi, &s, &dow);
    char text[160];
    std::snprintf(text, sizeof text, "%04ld:%02ld:%02ld %02ld:%02ld:%02ld", long(y), long(mo),
                  long(d), long(h), long(mi), long(s));
    return text;
}
