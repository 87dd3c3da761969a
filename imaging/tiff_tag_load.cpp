// Reading a TIFF structure. The file is outside input: every offset and size
// is computed in 64 bits and checked against the file's end, each IFD is read
// at most once (loops in the IFD graph are cut), sub-IFDs nest only so deep,
// and the memory a structure may take is bounded by its file's size.
#include <bit>
#include <cstring>
#include <new>
#include <unordered_set>

#include "imaging/tiff_byte_order.h"
#include "imaging/tiff_tag_manager.h"

namespace {

// Load checks the eight-byte header and walks the chain of top-level IFDs with one Loader, which
// carries the byte order, the memory budget and the set of visited offsets through the whole read.
// ReadIFD fetches an entry table, turns each record into a host-order entry and then follows the
// pointer entries, recursing for sub-IFDs. Offsets count from the TIFF header, not from the start
// of the file. Damage ends the walk but keeps the top-level entries read so far.
constexpr int kMaxSubIfdDepth = 8;
constexpr uint64_t kEntryCost = 64;                 // bookkeeping charged per entry and IFD
constexpr uint64_t kBudgetSlack = 16 * 1024 * 1024; // beyond twice the file's size

class Loader {
public:
    // Needs 0 <= base <= size, which Load establishes; otherwise the unsigned differences would
    // wrap. The budget is computed from the members, so m_base and m_size must stay declared
    // before m_budget. For a structure of 1000000 bytes it is 2000000 + 16777216 = 18777216.
    Loader(XpAbstractFile& file, int64_t base, int64_t size, bool big, int mode)
        : m_file(file), m_base(uint64_t(base)), m_size(uint64_t(size)), m_big(big), m_mode(mode),
          m_budget(2 * (m_size - m_base) + kBudgetSlack) {}

    // False when the IFD could not be read completely; what was read stays.
    bool ReadIFD(uint64_t offset, XpTiffTagIFD& ifd, int depth, uint64_t* next);
    // True only the first time an offset is seen. The chain and the sub-IFDs share the set, so an
    // IFD reached by both is read for whichever comes first.
    bool Visit(uint64_t offset) { return m_visited.insert(offset).second; }

    // Filled by ReadEntry when a maker-note IFD holds the preview tag and collected by Load; both
    // stay zero otherwise.
    int64_t previewOffset = 0;
    int64_t previewLength = 0;

private:
    // Reads n bytes at a position relative to the TIFF header, inside the file.
    bool ReadAt(uint64_t offset, void* buffer, uint64_t n);
    // Comparing before subtracting keeps the unsigned budget from wrapping. Nothing is given back,
    // even if the entry is later dropped.
    bool Charge(uint64_t bytes) {
        if (bytes > m_budget) return false;
        m_budget -= bytes;
        return true;
    }
    std::unique_ptr<XpTiffTagDataBase> ReadEntry(const uint8_t* raw, uint64_t fieldOffset,
                                                 const XpTiffTagIFD& ifd, bool* makerNote,
                                                 bool* camcorder);
    // The maker-note kind (ours, camcorder) goes to the IFD the note points to.
    void FollowPointers(uint64_t offset, XpTiffTagIFD& ifd, int depth, bool noteIsOurs,
                        bool noteIsCamcorder);

    XpAbstractFile& m_file;
    uint64_t m_base, m_size;
    bool m_big;
    int m_mode;
    uint64_t m_budget;
    std::unordered_set<uint64_t> m_visited;
};

// Checks the offset first and then the length against what remains. With 900 bytes after the
// header, 12 bytes at offset 890 are refused because only 10 are left. A short read counts as
// failure.
bool Loader::ReadAt(uint64_t offset, void* buffer, uint64_t n) {
    // base <= size and offset < 2^32, so the sums cannot wrap.
    if (offset > m_size - m_base || n > m_size - m_base - offset) return false;
    if (m_file.Seek(int64_t(m_base + offset), XpSeek_Begin) != XpOk) return false;
    uint64_t count = 0;
    return m_file.Read(buffer, n, &count) == XpOk && count == n;
}

// Decodes one 12-byte record: tag, type, count and a four-byte field holding the value or its
// offset. Null means a damaged record or a failed allocation, and ReadIFD stops there.
std::unique_ptr<XpTiffTagDataBase> Loader::ReadEntry(const uint8_t* raw, uint64_t fieldOffset,
                                                     const XpTiffTagIFD& ifd, bool* makerNote,
                                                     bool* camcorder) {
    const uint16_t tag = XpGet16(raw, m_big);
    const uint16_t type = XpGet16(raw + 2, m_big);
    const uint32_t count = XpGet32(raw + 4, m_big);
    const uint32_t valueField = XpGet32(raw + 8, m_big);
    const uint32_t elementSize = XpTiffTypeElementSize(type);
    if (type < 1 || type > 13 || elementSize == 0) return nullptr;
    // In 32 bits, 536870912 elements of eight bytes would wrap to 0 and pass for an empty value.
    const uint64_t dataSize = uint64_t{count} * elementSize;
    // Two shorts take 4 bytes and sit in the field itself; three take 6 and are stored elsewhere.
    const bool inField = dataSize <= 4;
    // The value must lie inside the file, wherever it starts.
    if (!inField && (valueField > m_size - m_base || dataSize > m_size - m_base - valueField))
        return nullptr;
    // Many entries may point at the same bytes and each pass the range check, so the total is
    // limited here, before anything is allocated for the value.
    if (!Charge(dataSize + kEntryCost)) return nullptr;

    *makerNote = *camcorder = false;
    // A recognised note becomes a pointer entry, and with XpTiffLoad_AllMakerNotes so does any
    // other note stored outside the field. The rest fall through and are kept as ordinary data.
    if (tag == XpTiffTag_MakerNote && count > 0 && m_mode != XpTiffLoad_NoMakerNote && !inField) {
        char head[XpMakerNoteHeader_Size];
        bool ours = false;
        if (ReadAt(valueField, head, sizeof head) && head[9] == 0 && head[10] == 0 &&
            head[11] == 0) {
            if (std::memcmp(head, XpMakerNoteHeader_Camera, 9) == 0)
                ours = true;
            else if (std::memcmp(head, XpMakerNoteHeader_Camcorder, 9) == 0)
                ours = *camcorder = true;
        }
        if (ours || m_mode == XpTiffLoad_AllMakerNotes) {
            *makerNote = ours;
            // In a recognised note the IFD starts after the header; otherwise it is tried at the
            // first byte of the value. The sum must still fit the 32-bit offset a pointer entry
            // holds.
            const uint64_t start = uint64_t{valueField} + (ours ? XpMakerNoteHeader_Size : 0);
            if (start > UINT32_MAX) return nullptr;
            std::unique_ptr<XpTiffTagDataIFD> pointer(new (std::nothrow) XpTiffTagDataIFD(tag, 1));
            if (!pointer || !pointer->IsAllocated()) return nullptr;
            pointer->Set(0, uint32_t(start));
            pointer->SetLoadedValueOffset(int64_t(fieldOffset));
            return pointer;
        }
    }

    auto entry = XpTiffTagDataBase::Make(tag, type, count);
    if (!entry) return nullptr;
    if (inField) {
        // The raw bytes are copied, not valueField, because short values sit at the front of the
        // field. A big-endian short 6 is stored as 00 06 00 00, which valueField reads as 393216.
        std::memcpy(entry->GetData(), raw + 8, size_t(dataSize));
        entry->SetLoadedValueOffset(int64_t(fieldOffset));
    } else {
        if (!ReadAt(valueField, entry->GetData(), dataSize)) return nullptr;
        entry->SetLoadedValueOffset(valueField);
    }
    // Done after both branches, so values from the field and from elsewhere end up in host order
    // alike.
    XpTiffSwapToHost(entry->GetData(), dataSize, entry->GetComponentSize(), m_big);

    if (ifd.IsMakerNote() && tag == XpTiffTag_MakerPreview) {
        previewOffset = valueField;
        previewLength = count;
    }
    return entry;
}

bool Loader::ReadIFD(uint64_t offset, XpTiffTagIFD& ifd, int depth, uint64_t* next) {
    *next = 0;
    uint8_t head[2];
    if (!Charge(kEntryCost) || !ReadAt(offset, head, 2)) return false;
    const uint32_t n = XpGet16(head, m_big);
    const uint64_t table = offset + 2;
    // Entries that lie past the end of the file are damaged like any other.
    const uint64_t room = (m_size - m_base) > table ? (m_size - m_base - table) / 12 : 0;
    // With 1000 bytes after the header and the table at 902, room is 98 / 12 = 8; a declared count
    // of 20 then yields 8 entries and an incomplete IFD.
    const uint32_t readable = room < n ? uint32_t(room) : n;
    // The extra byte keeps the allocation non-empty for an IFD without entries.
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[size_t(readable) * 12 + 1]);
    if (!raw || !ReadAt(table, raw.get(), uint64_t{readable} * 12)) return false;

    bool complete = readable == n;
    bool noteIsOurs = false, noteIsCamcorder = false;
    for (uint32_t i = 0; i < readable; ++i) {
        bool makerNote = false, camcorder = false;
        const uint64_t field = table + 12 * uint64_t{i};
        auto entry = ReadEntry(raw.get() + 12 * size_t(i), field + 8, ifd, &makerNote, &camcorder);
        if (!entry) {
            complete = false;
            break;
        }
        // The entry itself does not record which kind of note it is, so the kind is carried here
        // until the pointers are followed.
        if (entry->GetTag() == XpTiffTag_MakerNote) {
            noteIsOurs = makerNote;
            noteIsCamcorder = camcorder;
        }
        // Sorts entries a file stores out of order; of two with the same tag, the later one stays.
        ifd.SetTagData(std::move(entry));
    }
    if (complete) {
        uint8_t tail[4];
        if (ReadAt(table + 12 * uint64_t{n}, tail, 4)) {
            const uint32_t value = XpGet32(tail, m_big);
            *next = value == offset ? 0 : value;
        } else {
            complete = false;
        }
    }
    // Pointers of an incomplete IFD are not followed, so the loop below removes them as empty.
    if (complete) FollowPointers(offset, ifd, depth, noteIsOurs, noteIsCamcorder);

    // A pointer that reaches no IFD cannot be written back; it is dropped.
    for (int i = ifd.GetCount() - 1; i >= 0; --i) {
        // Running from the last index down keeps the remaining indexes valid after a removal.
        XpTiffTagDataBase* e = ifd.GetEntry(i);
        if (e->GetType() == XpTiffType_IfdPointer &&
            static_cast<XpTiffTagDataIFD*>(e)->GetIFDCount() == 0)
            ifd.RemoveEntry(i);
    }
    return complete;
}

void Loader::FollowPointers(uint64_t offset, XpTiffTagIFD& ifd, int depth, bool noteIsOurs,
                            bool noteIsCamcorder) {
    for (int i = 0; i < ifd.GetCount(); ++i) {
        XpTiffTagDataBase* e = ifd.GetEntry(i);
        if (e->GetType() != XpTiffType_IfdPointer) continue;
        auto* pointer = static_cast<XpTiffTagDataIFD*>(e);
        const bool isNote = pointer->GetTag() == XpTiffTag_MakerNote;
        for (uint32_t k = 0; k < pointer->GetCount(); ++k) {
            const uint32_t target = pointer->Get(k);
            // Top-level IFDs have depth 0, so the deepest sub-IFD read has depth 8. Visit comes
            // last because it marks the offset: a target refused for its depth can still be read
            // through a shallower pointer.
            if (target == offset || depth >= kMaxSubIfdDepth || !Visit(target)) continue;
            std::unique_ptr<XpTiffTagIFD> sub(new (std::nothrow) XpTiffTagIFD);
            if (!sub) return;
            // Must precede ReadIFD, since ReadEntry looks at this mark to recognise the preview
            // tag.
            if (isNote) sub->SetMakerNote(noteIsOurs, noteIsCamcorder);
            // The link to a next IFD is not followed for sub-IFDs.
            uint64_t ignored;
            const bool ok = ReadIFD(target, *sub, depth + 1, &ignored);
            // A partly read sub-IFD is dropped, except for a recognised maker note outside
            // XpTiffLoad_AllMakerNotes. In that mode a note may not be an IFD at all, so only a
            // complete read counts.
            if (ok || (isNote && m_mode != XpTiffLoad_AllMakerNotes))
                pointer->AddIFD(std::move(sub));
        }
    }
}

} // namespace

// The file must stand at the TIFF header. False means the header was unusable or the root could
// not be allocated; damage further on still gives true, with whatever could be read.
bool XpTiffTagManager::Load(XpAbstractFile& file, int mode) {
    Clear();
    m_previewOffset = m_previewLength = 0;
    const int64_t base = file.GetPosition();
    const int64_t size = file.GetSize();
    if (base < 0 || size < 0 || size < 8 || base > size - 8) return false;
    uint8_t head[8];
    uint64_t count = 0;
    if (file.Read(head, 8, &count) != XpOk || count != 8) return false;
    bool big;
    if (head[0] == 'I' && head[1] == 'I')
        big = false;
    else if (head[0] == 'M' && head[1] == 'M')
        big = true;
    else
        return false;
    if (XpGet16(head + 2, big) != 42) return false;
    const uint32_t first = XpGet32(head + 4, big);
    if (uint64_t{first} >= uint64_t(size - base)) return false;
    m_bigEndian = big;
    // Create also resets the preview range and the XMP data but leaves the byte order alone, so
    // setting that beforehand is fine.
    if (!Create()) return false;

    Loader loader(file, base, size, big, mode);
    uint64_t offset = first;
    // Ends at a zero link or at an offset already read. A first offset of zero gives an empty
    // chain, for which IsValid is false although Load succeeds.
    while (offset != 0 && loader.Visit(offset)) {
        XpTiffTagIFD* ifd = m_root->AddIFD();
        if (!ifd) break;
        uint64_t next = 0;
        if (!loader.ReadIFD(offset, *ifd, 0, &next)) break;
        offset = next;
    }
    m_previewOffset = loader.previewOffset;
    m_previewLength = loader.previewLength;
    file.Seek(base, XpSeek_Begin);
    return true;
}
