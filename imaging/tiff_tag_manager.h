// The in-memory form of a TIFF structure (IFD chain, sub-IFDs, the maker's
// maker note), read from a TIFF file or the TIFF body of an Exif segment and
// written back as a self-contained block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/tiff_tags.h"
#include "platform/xp_datetime.h"
#include "platform/xp_file.h"

class XpTiffTagIFD;
class XpTiffTagManager;
using XpTiffTagManagerPtr = std::shared_ptr<XpTiffTagManager>;

struct XpTiffRational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    bool operator==(const XpTiffRational&) const = default;
};
struct XpTiffSRational {
    int32_t numerator = 0;
    int32_t denominator = 0;
    bool operator==(const XpTiffSRational&) const = default;
};

// TIFF type codes; 0x8004 marks an IFD pointer entry and never reaches a file.
constexpr uint16_t XpTiffType_Byte = 1;
constexpr uint16_t XpTiffType_Ascii = 2;
constexpr uint16_t XpTiffType_Short = 3;
constexpr uint16_t XpTiffType_Long = 4;
constexpr uint16_t XpTiffType_Rational = 5;
constexpr uint16_t XpTiffType_SByte = 6;
constexpr uint16_t XpTiffType_Undefined = 7;
constexpr uint16_t XpTiffType_SShort = 8;
constexpr uint16_t XpTiffType_SLong = 9;
constexpr uint16_t XpTiffType_SRational = 10;
constexpr uint16_t XpTiffType_Float = 11;
constexpr uint16_t XpTiffType_Double = 12;
constexpr uint16_t XpTiffType_Ifd = 13;
constexpr uint16_t XpTiffType_IfdPointer = 0x8004;

// Element size of a file type code, 0 for codes outside 1..13.
uint32_t XpTiffTypeElementSize(uint16_t type);

// Type traits: value type, code and the unit of byte swapping.
struct XpTiffTagTypeByte {
    using Value = uint8_t;
    static constexpr uint16_t kCode = XpTiffType_Byte;
    static constexpr uint32_t kComponentSize = 1;
};
struct XpTiffTagTypeAscii {
    using Value = char;
    static constexpr uint16_t kCode = XpTiffType_Ascii;
    static constexpr uint32_t kComponentSize = 1;
};
struct XpTiffTagTypeShort {
    using Value = uint16_t;
    static constexpr uint16_t kCode = XpTiffType_Short;
    static constexpr uint32_t kComponentSize = 2;
};
struct XpTiffTagTypeLong {
    using Value = uint32_t;
    static constexpr uint16_t kCode = XpTiffType_Long;
    static constexpr uint32_t kComponentSize = 4;
};
struct XpTiffTagTypeRational {
    using Value = XpTiffRational;
    static constexpr uint16_t kCode = XpTiffType_Rational;
    static constexpr uint32_t kComponentSize = 4;
};
struct XpTiffTagTypeSByte {
    using Value = int8_t;
    static constexpr uint16_t kCode = XpTiffType_SByte;
    static constexpr uint32_t kComponentSize = 1;
};
struct XpTiffTagTypeUndefined {
    using Value = uint8_t;
    static constexpr uint16_t kCode = XpTiffType_Undefined;
    static constexpr uint32_t kComponentSize = 1;
};
struct XpTiffTagTypeSShort {
    using Value = int16_t;
    static constexpr uint16_t kCode = XpTiffType_SShort;
    static constexpr uint32_t kComponentSize = 2;
};
struct XpTiffTagTypeSLong {
    using Value = int32_t;
    static constexpr uint16_t kCode = XpTiffType_SLong;
    static constexpr uint32_t kComponentSize = 4;
};
struct XpTiffTagTypeSRational {
    using Value = XpTiffSRational;
    static constexpr uint16_t kCode = XpTiffType_SRational;
    static constexpr uint32_t kComponentSize = 4;
};
struct XpTiffTagTypeFloat {
    using Value = float;
    static constexpr uint16_t kCode = XpTiffType_Float;
    static constexpr uint32_t kComponentSize = 4;
};
struct XpTiffTagTypeDouble {
    using Value = double;
    static constexpr uint16_t kCode = XpTiffType_Double;
    static constexpr uint32_t kComponentSize = 8;
};
// Type 13 (an IFD offset kept as a plain value; not followed).
struct XpTiffTagTypeIfd {
    using Value = uint32_t;
    static constexpr uint16_t kCode = XpTiffType_Ifd;
    static constexpr uint32_t kComponentSize = 4;
};

// One entry: tag, count and the values in host order (count x element size
// bytes plus 8 spare zero bytes).
class XpTiffTagDataBase {
public:
    virtual ~XpTiffTagDataBase() = default;
    virtual uint16_t GetType() const = 0;
    virtual uint32_t GetElementSize() const = 0;
    virtual uint32_t GetComponentSize() const = 0;
    virtual uint8_t* GetData() { return m_data.get(); }
    virtual const uint8_t* GetData() const { return m_data.get(); }
    virtual uint64_t GetDataSize() const { return m_size; }
    // "%5d(0x%04x) x %3lu (%d) = values"
    virtual std::string DumpLine() const;
    virtual std::string ValuesText() const = 0;
    virtual std::unique_ptr<XpTiffTagDataBase> Clone() const = 0;

    uint16_t GetTag() const { return m_tag; }
    uint32_t GetCount() const { return m_count; }
    // False when the value memory could not be had.
    bool IsAllocated() const { return m_data != nullptr; }

    // Where the value lay in the file it was loaded from, relative to the TIFF
    // header: the value field itself for values of 4 bytes or less, -1 for
    // entries made in memory. Used for editing a file in place.
    int64_t GetLoadedValueOffset() const { return m_loadedValueOffset; }
    void SetLoadedValueOffset(int64_t offset) { m_loadedValueOffset = offset; }

    // Zero bytes stored before a value longer than 4 bytes, so that it lands
    // where offsets inside it expect it (a maker note kept where it was).
    uint32_t GetPadBefore() const { return m_padBefore; }
    void SetPadBefore(uint32_t bytes) { m_padBefore = bytes; }

    // A new entry of a file type code (pointer tags become XpTiffTagDataIFD
    // when LONG); null for an unknown type or when memory fails.
    static std::unique_ptr<XpTiffTagDataBase> Make(uint16_t tag, uint16_t type, uint32_t count);

protected:
    XpTiffTagDataBase(uint16_t tag, uint32_t count, uint32_t elementSize);
    XpTiffTagDataBase(const XpTiffTagDataBase& other);
    // Reallocates to a new count, keeping the leading values.
    bool Resize(uint32_t count, uint32_t elementSize);

    uint16_t m_tag;
    uint32_t m_count;
    uint64_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
    int64_t m_loadedValueOffset = -1;
    uint32_t m_padBefore = 0;
};

template <typename T> class XpTiffTagData : public XpTiffTagDataBase {
public:
    using Value = typename T::Value;
    static constexpr uint16_t kTypeCode = T::kCode;
    // Values are zero unless given.
    XpTiffTagData(uint16_t tag, uint32_t count, const Value* values = nullptr);
    uint16_t GetType() const override { return T::kCode; }
    uint32_t GetElementSize() const override { return sizeof(Value); }
    uint32_t GetComponentSize() const override { return T::kComponentSize; }
    std::string ValuesText() const override;
    std::unique_ptr<XpTiffTagDataBase> Clone() const override;

    // The typed data pointer (the storage is aligned for every value type).
    Value* GetValues() { return reinterpret_cast<Value*>(m_data.get()); }
    const Value* GetValues() const { return reinterpret_cast<const Value*>(m_data.get()); }
    Value Get(uint32_t i) const { return i < m_count ? GetValues()[i] : Value{}; }
    void Set(uint32_t i, Value v) {
        if (i < m_count) GetValues()[i] = v;
    }

protected:
    XpTiffTagData(const XpTiffTagData& other) = default;
};

using XpTiffTagDataByte = XpTiffTagData<XpTiffTagTypeByte>;
using XpTiffTagDataAscii = XpTiffTagData<XpTiffTagTypeAscii>;
using XpTiffTagDataShort = XpTiffTagData<XpTiffTagTypeShort>;
using XpTiffTagDataLong = XpTiffTagData<XpTiffTagTypeLong>;
using XpTiffTagDataRational = XpTiffTagData<XpTiffTagTypeRational>;
using XpTiffTagDataSByte = XpTiffTagData<XpTiffTagTypeSByte>;
using XpTiffTagDataUndefined = XpTiffTagData<XpTiffTagTypeUndefined>;
using XpTiffTagDataSShort = XpTiffTagData<XpTiffTagTypeSShort>;
using XpTiffTagDataSLong = XpTiffTagData<XpTiffTagTypeSLong>;
using XpTiffTagDataSRational = XpTiffTagData<XpTiffTagTypeSRational>;
using XpTiffTagDataFloat = XpTiffTagData<XpTiffTagTypeFloat>;
using XpTiffTagDataDouble = XpTiffTagData<XpTiffTagTypeDouble>;
using XpTiffTagDataIfdOffset = XpTiffTagData<XpTiffTagTypeIfd>;

// A pointer entry (stored as LONG) with the IFDs it points to. The LONG values
// are the offsets it was loaded with; Store writes fresh ones.
class XpTiffTagDataIFD : public XpTiffTagDataLong {
public:
    explicit XpTiffTagDataIFD(uint16_t tag, uint32_t count = 0);
    ~XpTiffTagDataIFD() override;
    uint16_t GetType() const override { return XpTiffType_IfdPointer; }
    std::unique_ptr<XpTiffTagDataBase> Clone() const override;

    int GetIFDCount() const { return static_cast<int>(m_ifds.size()); }
    XpTiffTagIFD* GetIFD(int i) const;
    // Appends an IFD (a new empty one when null); null when memory fails.
    XpTiffTagIFD* AddIFD(std::unique_ptr<XpTiffTagIFD> ifd = nullptr);
    void RemoveIFD(int i);

private:
    XpTiffTagDataIFD(const XpTiffTagDataIFD& other);
    std::vector<std::unique_ptr<XpTiffTagIFD>> m_ifds;
};

// One IFD: entries in ascending tag order, at most one per tag.
class XpTiffTagIFD {
public:
    XpTiffTagIFD() = default;
    ~XpTiffTagIFD();
    XpTiffTagIFD(const XpTiffTagIFD&) = delete;
    XpTiffTagIFD& operator=(const XpTiffTagIFD&) = delete;
    std::unique_ptr<XpTiffTagIFD> Clone() const; // null when memory fails

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    XpTiffTagDataBase* GetEntry(int i) const;
    void RemoveEntry(int i);
    bool RemoveTag(uint16_t tag); // true when there was one

    // Inserts in tag order, replacing an entry with the same tag; returns the
    // entry (null when given null).
    XpTiffTagDataBase* SetTagData(std::unique_ptr<XpTiffTagDataBase> entry);

    // When recursive, pointer entries other than MakerNote and 0xB028 are
    // searched depth first, in entry order.
    XpTiffTagDataBase* FindTagData(uint16_t tag, bool recursive = false) const;
    bool HasTag(uint16_t tag, bool recursive = false) const {
        return FindTagData(tag, recursive) != nullptr;
    }

    // 0 when the entry is missing, of another type or too short.
    uint8_t FindByte(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    uint16_t FindShort(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    uint32_t FindLong(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    int32_t FindSLong(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    XpTiffRational FindRational(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    XpTiffSRational FindSRational(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    float FindFloat(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    double FindDouble(uint16_t tag, bool recursive = false, uint32_t index = 0) const;
    // The text up to its first zero byte; false when there is no ASCII entry.
    bool FindAscii(uint16_t tag, std::string* text, bool recursive = false) const;

    // Each creates a new entry replacing any old one; false when memory fails.
    // Length -1 means the text length plus its zero byte.
    bool SetAscii(uint16_t tag, const char* text, int length = -1);
    bool SetShort(uint16_t tag, uint16_t value);
    bool SetShorts(uint16_t tag, const uint16_t* values, uint32_t count);
    bool SetLong(uint16_t tag, uint32_t value);
    bool SetSLong(uint16_t tag, int32_t value);
    bool SetRational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    bool SetRationals(uint16_t tag, const XpTiffRational* values, uint32_t count);
    bool SetSRational(uint16_t tag, int32_t numerator, int32_t denominator);
    bool SetUndefined(uint16_t tag, const void* bytes, uint32_t length);

    // The first IFD under a pointer entry of this IFD, or null.
    XpTiffTagIFD* GetSubIFD(uint16_t tag) const;
    // The same, creating the pointer entry with one empty IFD when absent (an
    // entry of that tag that is not a pointer is replaced). Null when memory fails.
    XpTiffTagIFD* EnsureSubIFD(uint16_t tag);

    // 6 + 12 x entries (+ 12 for the maker's note) + the even-padded values
    // longer than 4 bytes (+ the sub-IFDs' stored sizes).
    uint64_t GetStoredSize(bool withSubIFDs) const;

    bool IsMakerNote() const { return m_makerNote; }
    bool IsCamcorderNote() const { return m_camcorder; }
    void SetMakerNote(bool maker, bool camcorder) {
        m_makerNote = maker;
        m_camcorder = camcorder;
    }

    // One DumpLine per entry, sub-IFDs indented; for diagnostics.
    std::string Dump(int indent = 0) const;

private:
    template <typename D> const D* FindTyped(uint16_t tag, bool recursive, uint32_t index) const;

    std::vector<std::unique_ptr<XpTiffTagDataBase>> m_entries;
    bool m_makerNote = false;
    bool m_camcorder = false;
};

// Load modes.
constexpr int XpTiffLoad_Normal = 0;
constexpr int XpTiffLoad_NoMakerNote = 1;   // MakerNote stays UNDEFINED
constexpr int XpTiffLoad_AllMakerNotes = 2; // every MakerNote read as an IFD

// What an embedded colour profile describes.
enum class XpIccProfileKind {
    None,       // no profile
    Unreadable, // bytes that do not parse
    AdobeRgb,   // "Adobe RGB (1998)…" or the maker's Adobe RGB profile
    Srgb,       // a description that names sRGB
    Other,      // any other space (Display P3, a printer's, …)
};

class XpTiffTagManager {
public:
    XpTiffTagManager();
    virtual ~XpTiffTagManager();
    XpTiffTagManager(const XpTiffTagManager&) = delete;
    XpTiffTagManager& operator=(const XpTiffTagManager&) = delete;

    // Discards everything and starts an empty root (no IFD).
    virtual bool Create();
    // Reads from the file's current position (the TIFF header). False only
    // when the header is bad; damaged entries end their IFD early.
    virtual bool Load(XpAbstractFile& file, int mode = XpTiffLoad_Normal);
    // Writes at the file's current position; the number of bytes written, 0
    // without a root or when the write fails.
    virtual uint64_t Store(XpAbstractFile& file);
    virtual void Clear();
    // Deep copy (byte order, IFDs, preview location, XMP); empty when memory fails.
    virtual XpTiffTagManagerPtr Clone() const;
    // The root has at least one IFD.
    virtual bool IsValid() const;

    int GetIFDCount() const;
    XpTiffTagIFD* GetIFD(int i) const; // 0 = IFD0, 1 = IFD1; null if absent
    // Creates the root and empty IFDs up to index i as needed.
    XpTiffTagIFD* EnsureIFD(int i);
    // Keeps the first `count` IFDs of the chain.
    void TruncateChain(int count);
    XpTiffTagDataIFD* GetRoot() const { return m_root.get(); }

    XpTiffTagDataBase* FindTagData(uint16_t tag, bool recursive) const;
    XpTiffTagIFD* GetExifIFD() const;      // first IFD under 0x8769 of IFD0
    XpTiffTagIFD* GetGPSIFD() const;       // under 0x8825 of IFD0
    XpTiffTagIFD* GetInteropIFD() const;   // under 0xA005 of the Exif IFD
    XpTiffTagIFD* GetMakerNoteIFD() const; // under 0x927C of the Exif IFD, when a pointer

    void SetBigEndian(bool big) { m_bigEndian = big; }
    bool IsBigEndian() const { return m_bigEndian; }

    // The exposure time as a fraction of seconds.
    bool GetShutterSpeedValue(XpTiffRational* time) const;
    // Leaves *fNumber unchanged when false.
    bool GetFNumber(double* fNumber) const;
    // ColorSpace 0xFFFF together with an Adobe RGB profile in IFD0, or, when
    // IFD0 has no readable profile, with the interoperability index "R03".
    bool IsAdobeRgb() const;
    // What IFD0's colour profile (0x8773) describes.
    XpIccProfileKind GetIccProfileKind() const;

    // IFD1's JPEG thumbnail (JPEGInterchangeFormat and its length, LONG or
    // SHORT), relative to the TIFF header. False when absent, empty, or when it
    // would end past `limit`, the bytes available from the TIFF header on.
    bool GetThumbnailRange(uint64_t limit, uint64_t* offset, uint64_t* length) const;

    // "%04ld:%02ld:%02ld %02ld:%02ld:%02ld" (19 characters).
    static std::string FormatDateTime(const XpDateTime& date);

    // The maker preview found in the maker note's entry 0x2001 while loading:
    // its offset relative to the TIFF header and its length; 0, 0 when none.
    int64_t GetMakerPreviewOffset() const { return m_previewOffset; }
    int64_t GetMakerPreviewLength() const { return m_previewLength; }
    void SetMakerPreview(int64_t offset, int64_t length) {
        m_previewOffset = offset;
        m_previewLength = length;
    }

    // The XMP packet bytes that travel with the tags.
    XpMemoryFile& GetXmp() { return m_xmp; }
    const XpMemoryFile& GetXmp() const { return m_xmp; }

    // In-place editing of a file positioned at its TIFF header; the file keeps
    // its size. Orientation is rewritten in IFD0 and IFD1 (XpErr_NoData when
    // neither has a SHORT one); a date entry (DateTime in IFD0, DateTimeOriginal
    // or DateTimeDigitized in the Exif IFD) must be ASCII of 20 bytes.
    // Where Store would put the value of `entry` (an entry longer than 4
    // bytes somewhere in the structure), relative to the TIFF header.
    bool FindStoredValuePosition(const XpTiffTagDataBase* entry, uint64_t* position) const;
    // The bytes Store writes.
    uint64_t GetStoredSize() const;

    static XpResult SetOrientationInPlace(XpAbstractFile& file, uint16_t orientation);
    static XpResult SetDateTimeInPlace(XpAbstractFile& file, uint16_t tag, const XpDateTime& date);

private:
    std::unique_ptr<XpTiffTagDataIFD> m_root;
    bool m_bigEndian = false;
    int64_t m_previewOffset = 0;
    int64_t m_previewLength = 0;
    XpMemoryFile m_xmp;
};
