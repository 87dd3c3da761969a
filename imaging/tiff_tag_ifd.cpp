// One IFD: its sorted entries, lookups, typed readers and setters.
#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/tiff_tag_manager.h"

namespace {

// Keeps the entries of one IFD ordered by tag with one entry per tag, which insertion by binary
// search maintains. Lookups return pointers that the IFD still owns, and the typed readers check
// the stored type before casting. Setters build a complete entry first and hand it over last, so a
// failed allocation leaves the IFD as it was. Sub-IFDs hang below pointer entries; recursive
// lookup descends through them except into maker notes, whose tag numbers have their own meanings.
bool SearchedRecursively(const XpTiffTagDataBase& entry) {
    return entry.GetType() == XpTiffType_IfdPointer && entry.GetTag() != XpTiffTag_MakerNote &&
           entry.GetTag() != XpTiffTag_MakerSubIFD;
}

// Shared by the numeric setters. The new entry replaces one with the same tag whatever its type
// was, so setting a long over a short changes the stored type too.
template <typename D, typename V = typename D::Value>
bool Put(XpTiffTagIFD& ifd, uint16_t tag, const V* values, uint32_t count) {
    std::unique_ptr<D> entry(new (std::nothrow) D(tag, count, values));
    if (!entry || !entry->IsAllocated()) return false;
    ifd.SetTagData(std::move(entry));
    return true;
}

} // namespace

XpTiffTagIFD::~XpTiffTagIFD() = default;

// Makes a deep copy, sub-IFDs included, by asking each entry to clone itself. One failed entry
// gives up the whole copy, so a caller gets either everything or null.
std::unique_ptr<XpTiffTagIFD> XpTiffTagIFD::Clone() const {
    std::unique_ptr<XpTiffTagIFD> copy(new (std::nothrow) XpTiffTagIFD);
    if (!copy) return nullptr;
    copy->m_makerNote = m_makerNote;
    copy->m_camcorder = m_camcorder;
    copy->m_entries.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        auto e = entry->Clone();
        if (!e) return nullptr;
        // Appending in the source's order keeps the copy sorted without a new search.
        copy->m_entries.push_back(std::move(e));
    }
    return copy;
}

XpTiffTagDataBase* XpTiffTagIFD::GetEntry(int i) const {
    return i >= 0 && i < GetCount() ? m_entries[size_t(i)].get() : nullptr;
}

// Later entries move down by one, so a loop that removes by index should run from the end. The
// entry is destroyed, and pointers obtained from GetEntry or FindTagData for it become invalid.
void XpTiffTagIFD::RemoveEntry(int i) {
    if (i >= 0 && i < GetCount()) m_entries.erase(m_entries.begin() + i);
}

bool XpTiffTagIFD::RemoveTag(uint16_t tag) {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->GetTag() == tag) {
            m_entries.erase(m_entries.begin() + long(i));
            return true;
        }
    return false;
}

// Takes ownership and returns the stored entry, or null for a null argument. With tags 256 and 258
// present, 257 goes in at index 1; a second 257 then replaces the first and destroys it, along
// with any sub-IFDs it owned.
XpTiffTagDataBase* XpTiffTagIFD::SetTagData(std::unique_ptr<XpTiffTagDataBase> entry) {
    if (!entry) return nullptr;
    const uint16_t tag = entry->GetTag();
    // Finds the first entry whose tag is not smaller, which is either the one to replace or the
    // place to insert before.
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), tag,
                               [](const auto& e, uint16_t t) { return e->GetTag() < t; });
    if (at != m_entries.end() && (*at)->GetTag() == tag) {
        *at = std::move(entry);
        return at->get();
    }
    return m_entries.insert(at, std::move(entry))->get();
}

// This IFD's own entries are checked before any sub-IFD is entered, so a direct match wins over a
// nested one even if the pointer's tag is lower. The nested search is depth first in tag order.
XpTiffTagDataBase* XpTiffTagIFD::FindTagData(uint16_t tag, bool recursive) const {
    for (const auto& entry : m_entries)
        if (entry->GetTag() == tag) return entry.get();
    if (!recursive) return nullptr;
    for (const auto& entry : m_entries) {
        if (!SearchedRecursively(*entry)) continue;
        const auto& pointer = static_cast<const XpTiffTagDataIFD&>(*entry);
        for (int i = 0; i < pointer.GetIFDCount(); ++i)
            if (XpTiffTagDataBase* found = pointer.GetIFD(i)->FindTagData(tag, true)) return found;
    }
    return nullptr;
}

// The type must match exactly: a tag stored as a short is not found when asked for as a long. That
// check is what makes the cast valid, and the index check keeps Get inside the values.
template <typename D>
const D* XpTiffTagIFD::FindTyped(uint16_t tag, bool recursive, uint32_t index) const {
    const XpTiffTagDataBase* entry = FindTagData(tag, recursive);
    if (!entry || entry->GetType() != D::kTypeCode || index >= entry->GetCount()) return nullptr;
    return static_cast<const D*>(entry);
}

// The readers return a value-initialised result when the tag is missing, has another type or is
// too short. For numbers that is 0, which a caller cannot tell from a stored 0.
#define XP_FIND(Name, D, R)                                                                        \
    R XpTiffTagIFD::Name(uint16_t tag, bool recursive, uint32_t index) const {                     \
        const D* e = FindTyped<D>(tag, recursive, index);                                          \
        return e ? e->Get(index) : R{};                                                            \
    }
XP_FIND(FindByte, XpTiffTagDataByte, uint8_t)
XP_FIND(FindShort, XpTiffTagDataShort, uint16_t)
XP_FIND(FindLong, XpTiffTagDataLong, uint32_t)
XP_FIND(FindSLong, XpTiffTagDataSLong, int32_t)
XP_FIND(FindRational, XpTiffTagDataRational, XpTiffRational)
XP_FIND(FindSRational, XpTiffTagDataSRational, XpTiffSRational)
XP_FIND(FindFloat, XpTiffTagDataFloat, float)
XP_FIND(FindDouble, XpTiffTagDataDouble, double)
#undef XP_FIND

bool XpTiffTagIFD::FindAscii(uint16_t tag, std::string* text, bool recursive) const {
    const XpTiffTagDataBase* entry = FindTagData(tag, recursive);
    if (!entry || entry->GetType() != XpTiffType_Ascii) return false;
    // A null text pointer turns the call into a test for presence and type.
    if (text) {
        const char* chars = reinterpret_cast<const char*>(entry->GetData());
        // Text read from a file may lack its closing zero, so the scan is bounded by the data
        // size.
        text->assign(chars, strnlen(chars, size_t(entry->GetDataSize())));
    }
    return true;
}

// A negative length stores the text with its zero, so "R03" gets a count of 4. Any other length is
// used as the count itself: 3 stores "R03" without a zero, and 20 pads it with zeros.
bool XpTiffTagIFD::SetAscii(uint16_t tag, const char* text, int length) {
    if (!text) text = "";
    const uint32_t count = length < 0 ? uint32_t(std::strlen(text) + 1) : uint32_t(length);
    std::unique_ptr<XpTiffTagDataAscii> entry(new (std::nothrow) XpTiffTagDataAscii(tag, count));
    if (!entry || !entry->IsAllocated()) return false;
    // Copy no further than the text's own zero byte; the rest stays zero.
    const size_t n = strnlen(text, count);
    std::memcpy(entry->GetData(), text, n);
    SetTagData(std::move(entry));
    return true;
}

bool XpTiffTagIFD::SetShort(uint16_t tag, uint16_t value) {
    return Put<XpTiffTagDataShort>(*this, tag, &value, 1);
}
bool XpTiffTagIFD::SetShorts(uint16_t tag, const uint16_t* values, uint32_t count) {
    return Put<XpTiffTagDataShort>(*this, tag, values, count);
}
bool XpTiffTagIFD::SetLong(uint16_t tag, uint32_t value) {
    return Put<XpTiffTagDataLong>(*this, tag, &value, 1);
}
bool XpTiffTagIFD::SetSLong(uint16_t tag, int32_t value) {
    return Put<XpTiffTagDataSLong>(*this, tag, &value, 1);
}
// The pair is stored as given, neither reduced nor checked: 10/20 stays 10/20, and a zero
// denominator is left for readers such as GetFNumber to test.
bool XpTiffTagIFD::SetRational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    const XpTiffRational v{numerator, denominator};
    return Put<XpTiffTagDataRational>(*this, tag, &v, 1);
}
bool XpTiffTagIFD::SetRationals(uint16_t tag, const XpTiffRational* values, uint32_t count) {
    return Put<XpTiffTagDataRational>(*this, tag, values, count);
}
bool XpTiffTagIFD::SetSRational(uint16_t tag, int32_t numerator, int32_t denominator) {
    const XpTiffSRational v{numerator, denominator};
    return Put<XpTiffTagDataSRational>(*this, tag, &v, 1);
}
bool XpTiffTagIFD::SetUndefined(uint16_t tag, const void* bytes, uint32_t length) {
    std::unique_ptr<XpTiffTagDataUndefined> entry(new (std::nothrow)
                                                      XpTiffTagDataUndefined(tag, length));
    if (!entry || !entry->IsAllocated()) return false;
    // Null bytes still create an entry of the wanted length, with its buffer left as constructed.
    if (bytes && length > 0) std::memcpy(entry->GetData(), bytes, length);
    SetTagData(std::move(entry));
    return true;
}

XpTiffTagIFD* XpTiffTagIFD::GetSubIFD(uint16_t tag) const {
    const XpTiffTagDataBase* entry = FindTagData(tag, false);
    if (!entry || entry->GetType() != XpTiffType_IfdPointer) return nullptr;
    return static_cast<const XpTiffTagDataIFD*>(entry)->GetIFD(0);
}

// Reuses the first sub-IFD, adds one to an empty pointer entry, or builds a new pointer. In the
// last case an entry of another type under this tag is replaced.
XpTiffTagIFD* XpTiffTagIFD::EnsureSubIFD(uint16_t tag) {
    if (XpTiffTagIFD* ifd = GetSubIFD(tag)) return ifd;
    XpTiffTagDataBase* entry = FindTagData(tag, false);
    if (entry && entry->GetType() == XpTiffType_IfdPointer)
        return static_cast<XpTiffTagDataIFD*>(entry)->AddIFD();
    std::unique_ptr<XpTiffTagDataIFD> pointer(new (std::nothrow) XpTiffTagDataIFD(tag));
    if (!pointer) return nullptr;
    XpTiffTagIFD* ifd = pointer->AddIFD();
    if (!ifd) return nullptr;
    // The pointer joins the IFD only once it holds a sub-IFD, so a failure leaves no empty pointer
    // behind. Moving the owner does not move the sub-IFD, and the address returned below stays
    // valid.
    SetTagData(std::move(pointer));
    return ifd;
}

// Each level adds two spaces. Unlike a recursive FindTagData, this also enters maker notes.
std::string XpTiffTagIFD::Dump(int indent) const {
    std::string text;
    const std::string pad(size_t(indent) * 2, ' ');
    for (const auto& entry : m_entries) {
        text += pad + entry->DumpLine() + "\n";
        if (entry->GetType() != XpTiffType_IfdPointer) continue;
        const auto& pointer = static_cast<const XpTiffTagDataIFD&>(*entry);
        for (int i = 0; i < pointer.GetIFDCount(); ++i)
            text += pointer.GetIFD(i)->Dump(indent + 1);
    }
    return text;
}
