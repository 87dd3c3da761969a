// Typed values of TIFF entries and the IFD pointer entry.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "imaging/tiff_tag_manager.h"

namespace {

// Dumps of huge entries (a maker preview) stop after this many values.
constexpr uint32_t kDumpValues = 256;

// Tags whose LONG values are offsets of IFDs; Make gives them an entry that can own those IFDs in
// place of plain numbers.
bool IsPointerTag(uint16_t tag) {
    return tag == XpTiffTag_SubIFDs || tag == XpTiffTag_ExifIFD || tag == XpTiffTag_GPSIFD ||
           tag == XpTiffTag_InteropIFD || tag == XpTiffTag_MakerSubIFD;
}

// Casts to the widest type of each format, so that one snprintf call serves all integer widths.
// Rationals are printed as a pair, such as 1/3, and not divided, so a zero denominator does no
// harm.
template <typename V> std::string ValueText(const V& v) {
    char text[64];
    if constexpr (std::is_same_v<V, XpTiffRational>)
        std::snprintf(text, sizeof text, "%lu/%lu", static_cast<unsigned long>(v.numerator),
                      static_cast<unsigned long>(v.denominator));
    else if constexpr (std::is_same_v<V, XpTiffSRational>)
        std::snprintf(text, sizeof text, "%ld/%ld", static_cast<long>(v.numerator),
                      static_cast<long>(v.denominator));
    else if constexpr (std::is_floating_point_v<V>)
        std::snprintf(text, sizeof text, "%lf", static_cast<double>(v));
    else if constexpr (std::is_signed_v<V>)
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
    else
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
    return text;
}

} // namespace

// Bytes per value; 0 marks an unknown type, which callers must rule out before they divide by it
// or size a buffer with it.
uint32_t XpTiffTypeElementSize(uint16_t type) {
    switch (type) {
    case XpTiffType_Byte:
    case XpTiffType_Ascii:
    case XpTiffType_SByte:
    case XpTiffType_Undefined:
        return 1;
    case XpTiffType_Short:
    case XpTiffType_SShort:
        return 2;
    case XpTiffType_Long:
    case XpTiffType_SLong:
    case XpTiffType_Float:
    case XpTiffType_Ifd:
    case XpTiffType_IfdPointer:
        return 4;
    case XpTiffType_Rational:
    case XpTiffType_SRational:
    case XpTiffType_Double:
        return 8;
    default:
        return 0;
    }
}

// The size is computed in 64 bits, since count * 8 can exceed 32. The buffer is zeroed and has
// eight spare bytes, so even a count of 0 gets a real allocation. If it fails, count and size drop
// to 0 to match the missing data.
XpTiffTagDataBase::XpTiffTagDataBase(uint16_t tag, uint32_t count, uint32_t elementSize)
    : m_tag(tag), m_count(count), m_size(uint64_t{count} * elementSize) {
    m_data.reset(new (std::nothrow) uint8_t[m_size + 8]());
    if (!m_data) m_count = 0, m_size = 0;
}

// A deep copy. A constructor cannot return an error, so a failed allocation leaves an entry with
// no values, which Clone looks for.
XpTiffTagDataBase::XpTiffTagDataBase(const XpTiffTagDataBase& other)
    : m_tag(other.m_tag), m_count(other.m_count), m_size(other.m_size),
      m_loadedValueOffset(other.m_loadedValueOffset), m_padBefore(other.m_padBefore) {
    m_data.reset(new (std::nothrow) uint8_t[m_size + 8]());
    if (m_data && other.m_data)
        std::memcpy(m_data.get(), other.m_data.get(), m_size);
    else
        m_count = 0, m_size = 0;
}

// Keeps the leading bytes that fit both sizes and zeroes the rest: going from one 4-byte value to
// three keeps 4 bytes and adds 8 zero bytes. The old buffer is released only after the new one is
// filled, so on failure the entry is unchanged.
bool XpTiffTagDataBase::Resize(uint32_t count, uint32_t elementSize) {
    const uint64_t size = uint64_t{count} * elementSize;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size + 8]());
    if (!data) return false;
    if (m_data) std::memcpy(data.get(), m_data.get(), size < m_size ? size : m_size);
    m_data = std::move(data);
    m_count = count;
    m_size = size;
    return true;
}

// Tag in decimal and hex, count, type and then the values; tag 256 with one value starts "
// 256(0x0100) x   1".
std::string XpTiffTagDataBase::DumpLine() const {
    char head[64];
    std::snprintf(head, sizeof head, "%5d(0x%04x) x %3lu (%d) = ", m_tag, m_tag,
                  static_cast<unsigned long>(m_count), GetType());
    return head + ValuesText();
}

// Null stands for an unknown type as well as for lack of memory. The new entry has zeroed values
// for the caller to fill.
std::unique_ptr<XpTiffTagDataBase> XpTiffTagDataBase::Make(uint16_t tag, uint16_t type,
                                                           uint32_t count) {
    std::unique_ptr<XpTiffTagDataBase> entry;
    switch (type) {
    case XpTiffType_Byte:
        entry.reset(new (std::nothrow) XpTiffTagDataByte(tag, count));
        break;
    case XpTiffType_Ascii:
        entry.reset(new (std::nothrow) XpTiffTagDataAscii(tag, count));
        break;
    case XpTiffType_Short:
        entry.reset(new (std::nothrow) XpTiffTagDataShort(tag, count));
        break;
    case XpTiffType_Long:
        // A pointer tag stored as LONG becomes an IFD entry, so the class depends on the tag as
        // well as on the type.
        if (IsPointerTag(tag))
            entry.reset(new (std::nothrow) XpTiffTagDataIFD(tag, count));
        else
            entry.reset(new (std::nothrow) XpTiffTagDataLong(tag, count));
        break;
    case XpTiffType_Rational:
        entry.reset(new (std::nothrow) XpTiffTagDataRational(tag, count));
        break;
    case XpTiffType_SByte:
        entry.reset(new (std::nothrow) XpTiffTagDataSByte(tag, count));
        break;
    case XpTiffType_Undefined:
        entry.reset(new (std::nothrow) XpTiffTagDataUndefined(tag, count));
        break;
    case XpTiffType_SShort:
        entry.reset(new (std::nothrow) XpTiffTagDataSShort(tag, count));
        break;
    case XpTiffType_SLong:
        entry.reset(new (std::nothrow) XpTiffTagDataSLong(tag, count));
        break;
    case XpTiffType_SRational:
        entry.reset(new (std::nothrow) XpTiffTagDataSRational(tag, count));
        break;
    case XpTiffType_Float:
        entry.reset(new (std::nothrow) XpTiffTagDataFloat(tag, count));
        break;
    case XpTiffType_Double:
        entry.reset(new (std::nothrow) XpTiffTagDataDouble(tag, count));
        break;
    case XpTiffType_Ifd:
        entry.reset(new (std::nothrow) XpTiffTagDataIfdOffset(tag, count));
        break;
    case XpTiffType_IfdPointer:
        entry.reset(new (std::nothrow) XpTiffTagDataIFD(tag, count));
        break;
    default:
        return nullptr;
    }
    // The object can exist without its buffer, since the base constructor does not throw; such an
    // entry is dropped here.
    if (entry && !entry->IsAllocated()) return nullptr;
    return entry;
}

template <typename T>
XpTiffTagData<T>::XpTiffTagData(uint16_t tag, uint32_t count, const Value* values)
    : XpTiffTagDataBase(tag, count, sizeof(Value)) {
    if (values && m_data) std::memcpy(m_data.get(), values, m_size);
}

template <typename T> std::string XpTiffTagData<T>::ValuesText() const {
    std::string text;
    const uint32_t shown = m_count < kDumpValues ? m_count : kDumpValues;
    for (uint32_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        Value v;
        // Copied out of the byte buffer and not read through a cast pointer, which would break the
        // aliasing rules.
        std::memcpy(&v, m_data.get() + uint64_t{i} * sizeof(Value), sizeof v);
        text += ValueText(v);
    }
    // Marks a dump that stopped at kDumpValues: 300 values show 256 and then the dots.
    if (shown < m_count) text += ", ...";
    return text;
}

template <typename T> std::unique_ptr<XpTiffTagDataBase> XpTiffTagData<T>::Clone() const {
    std::unique_ptr<XpTiffTagData> copy(new (std::nothrow) XpTiffTagData(*this));
    // m_count is the source's count, so a copy that lost its values to a failed allocation is
    // rejected and not passed on as an empty entry.
    if (!copy || (m_count > 0 && !copy->IsAllocated())) return nullptr;
    return copy;
}

// The member templates are defined in this source file, so each value type used elsewhere needs
// its instantiation here; without it the program does not link.
template class XpTiffTagData<XpTiffTagTypeByte>;
template class XpTiffTagData<XpTiffTagTypeAscii>;
template class XpTiffTagData<XpTiffTagTypeShort>;
template class XpTiffTagData<XpTiffTagTypeLong>;
template class XpTiffTagData<XpTiffTagTypeRational>;
template class XpTiffTagData<XpTiffTagTypeSByte>;
template class XpTiffTagData<XpTiffTagTypeUndefined>;
template class XpTiffTagData<XpTiffTagTypeSShort>;
template class XpTiffTagData<XpTiffTagTypeSLong>;
template class XpTiffTagData<XpTiffTagTypeSRational>;
template class XpTiffTagData<XpTiffTagTypeFloat>;
template class XpTiffTagData<XpTiffTagTypeDouble>;
template class XpTiffTagData<XpTiffTagTypeIfd>;

XpTiffTagDataIFD::XpTiffTagDataIFD(uint16_t tag, uint32_t count) : XpTiffTagDataLong(tag, count) {}

XpTiffTagDataIFD::~XpTiffTagDataIFD() = default;

// Copies the LONG values alone. The child IFDs are left out because cloning them can fail, which a
// constructor could not report; Clone adds them.
XpTiffTagDataIFD::XpTiffTagDataIFD(const XpTiffTagDataIFD& other) : XpTiffTagDataLong(other) {}

std::unique_ptr<XpTiffTagDataBase> XpTiffTagDataIFD::Clone() const {
    std::unique_ptr<XpTiffTagDataIFD> copy(new (std::nothrow) XpTiffTagDataIFD(*this));
    if (!copy || (m_count > 0 && !copy->IsAllocated())) return nullptr;
    // Clones the children in order, so that they keep their indexes. One failure discards the
    // whole copy, including the children already cloned.
    for (const auto& ifd : m_ifds) {
        auto sub = ifd->Clone();
        if (!sub) return nullptr;
        copy->m_ifds.push_back(std::move(sub));
    }
    return copy;
}

// The IFD stays owned by this entry; the pointer is good until that IFD is removed or the entry
// destroyed. An index out of range gives null.
XpTiffTagIFD* XpTiffTagDataIFD::GetIFD(int i) const {
    return i >= 0 && i < GetIFDCount() ? m_ifds[size_t(i)].get() : nullptr;
}

// Takes ownership of ifd; a null one asks for a new, empty IFD. The returned pointer is borrowed,
// and null means no memory, in which case the list is unchanged and the IFD passed in is
// destroyed.
XpTiffTagIFD* XpTiffTagDataIFD::AddIFD(std::unique_ptr<XpTiffTagIFD> ifd) {
    if (!ifd) ifd.reset(new (std::nothrow) XpTiffTagIFD);
    if (!ifd) return nullptr;
    // The LONG values follow the list: one offset per IFD.
    if (m_ifds.size() + 1 > m_count && !Resize(uint32_t(m_ifds.size() + 1), 4)) return nullptr;
    // Comes after the resize, so the list does not outgrow the values. An entry made with a count
    // of 1 takes its first IFD as it is and grows to 2 values for the second.
    m_ifds.push_back(std::move(ifd));
    return m_ifds.back().get();
}

// Destroys the IFD, so pointers to it from GetIFD or AddIFD become invalid, and later IFDs move
// down one index. An index out of range is ignored.
void XpTiffTagDataIFD::RemoveIFD(int i) {
    if (i < 0 || i >= GetIFDCount()) return;
    m_ifds.erase(m_ifds.begin() + i);
}
