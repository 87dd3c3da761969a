// Writing a TIFF structure as one self-contained block: each IFD's table,
// then its longer values (padded to even sizes), then its sub-IFDs' blocks.
#include <cstring>
#include <new>
#include <vector>

#include "imaging/tiff_byte_order.h"
#include "imaging/tiff_tag_manager.h"

namespace {

// Null for an entry that holds plain values. The cast rests on the type code alone, so
// XpTiffType_IfdPointer must be returned only by XpTiffTagDataIFD or a class derived from it.
const XpTiffTagDataIFD* AsPointer(const XpTiffTagDataBase& e) {
    return e.GetType() == XpTiffType_IfdPointer ? static_cast<const XpTiffTagDataIFD*>(&e)
                                                : nullptr;
}

// The maker's note is written as one UNDEFINED block of its first IFD.
bool IsOurNote(const XpTiffTagDataIFD& p) {
    // The tag alone does not decide: a MakerNote pointer whose first IFD lacks the flag is written
    // as an ordinary LONG pointer. The count is tested first because GetIFD(0) is dereferenced.
    return p.GetTag() == XpTiffTag_MakerNote && p.GetIFDCount() > 0 && p.GetIFD(0)->IsMakerNote();
}

// IFDs a pointer entry writes: one for our maker note, else all of them.
int WrittenIFDs(const XpTiffTagDataIFD& p) {
    return IsOurNote(p) ? 1 : p.GetIFDCount();
}

// Entries that are written: a pointer without IFDs has nothing to point at.
bool IsWritten(const XpTiffTagDataBase& e) {
    const XpTiffTagDataIFD* p = AsPointer(e);
    // Sizing, locating and writing must all apply this test, because the table takes 12 bytes for
    // each entry that passes it.
    return !p || p->GetIFDCount() > 0;
}

// The bytes an entry takes in the value area.
uint64_t ValueSize(const XpTiffTagDataBase& e) {
    const XpTiffTagDataIFD* p = AsPointer(e);
    // Our note counts as 4 because its field holds just the offset of a block placed among the
    // sub-IFDs. Other pointers need 4 bytes per IFD: one offset fits the field, three take 12
    // bytes here.
    const uint64_t size =
        p ? (IsOurNote(*p) ? 4 : 4 * uint64_t(p->GetIFDCount())) : e.GetDataSize();
    // Such a value sits in the entry's own field, so a pad set on it has no effect.
    if (size <= 4) return 0;
    // Rounds up to an even size: 7 bytes take 8, and with a pad of 10 they take 18.
    return (p ? 0 : e.GetPadBefore()) + ((size + 1) & ~uint64_t{1});
}

// Mirrors the layout of Writer::WriteIFD for an IFD block at `at`.
bool Locate(const XpTiffTagIFD& ifd, uint64_t at, const XpTiffTagDataBase* target,
            uint64_t* position) {
    // Both cursors, values and subs, must advance in the same order and by the same amounts as in
    // WriteIFD, or the reported position will not match the stored block.
    const uint64_t pos = at + (ifd.IsMakerNote() ? XpMakerNoteHeader_Size : 0);
    uint64_t n = 0;
    for (int i = 0; i < ifd.GetCount(); ++i)
        n += IsWritten(*ifd.GetEntry(i)) ? 1 : 0;
    uint64_t values = pos + 2 + 12 * n + 4;
    uint64_t subs = values;
    for (int i = 0; i < ifd.GetCount(); ++i)
        subs += ValueSize(*ifd.GetEntry(i));
    for (int i = 0; i < ifd.GetCount(); ++i) {
        const XpTiffTagDataBase& e = *ifd.GetEntry(i);
        if (!IsWritten(e)) continue;
        if (const XpTiffTagDataIFD* p = AsPointer(e)) {
            for (int j = 0; j < WrittenIFDs(*p); ++j) {
                if (Locate(*p->GetIFD(j), subs, target, position)) return true;
                subs += p->GetIFD(j)->GetStoredSize(true);
            }
            // A single offset lies in the entry's field, so the value cursor moves only for two or
            // more IFDs.
            if (!IsOurNote(*p) && p->GetIFDCount() > 1) values += ValueSize(e);
            continue;
        }
        if (&e == target) {
            // A value this short has no place in the value area. The search then goes on elsewhere
            // but cannot match, since entries are compared by address.
            if (e.GetDataSize() <= 4) return false;
            *position = values + e.GetPadBefore();
            return true;
        }
        values += ValueSize(e);
    }
    return false;
}

// Fills a buffer that must already have its full size. Nothing here may grow it, because WriteIFD
// holds pointers from At across its recursive calls.
class Writer {
public:
    explicit Writer(bool big) : m_big(big) {}
    std::vector<uint8_t> out;
    // Writes the block of `ifd` at `at` (already sized); false past 4 GB.
    bool WriteIFD(const XpTiffTagIFD& ifd, uint64_t at, uint64_t next);

private:
    uint8_t* At(uint64_t pos) { return out.data() + pos; }
    bool m_big;
};

// Offsets count from the start of the buffer, even inside a maker note. For an IFD at 8 with one
// SHORT and a 20-byte date, the entry count goes to 8, the entries to 10 and 22, the next link to
// 34 and the date to 38; the block ends at 58.
bool Writer::WriteIFD(const XpTiffTagIFD& ifd, uint64_t at, uint64_t next) {
    if (next > UINT32_MAX) return false;
    uint64_t pos = at;
    if (ifd.IsMakerNote()) {
        const char* head =
            ifd.IsCamcorderNote() ? XpMakerNoteHeader_Camcorder : XpMakerNoteHeader_Camera;
        std::memcpy(At(pos), head, 9);
        std::memset(At(pos + 9), 0, 3);
        pos += XpMakerNoteHeader_Size;
    }
    uint32_t n = 0;
    for (int i = 0; i < ifd.GetCount(); ++i)
        n += IsWritten(*ifd.GetEntry(i)) ? 1 : 0;
    // The count field has 16 bits, while one entry for every possible tag would make 65536.
    if (n > 0xFFFF) return false;
    XpPut16(At(pos), uint16_t(n), m_big);
    uint64_t field = pos + 2;
    XpPut32(At(field + 12 * uint64_t{n}), uint32_t(next), m_big);
    uint64_t values = field + 12 * uint64_t{n} + 4;
    uint64_t subs = values;
    for (int i = 0; i < ifd.GetCount(); ++i)
        subs += ValueSize(*ifd.GetEntry(i));

    for (int i = 0; i < ifd.GetCount(); ++i) {
        const XpTiffTagDataBase& e = *ifd.GetEntry(i);
        if (!IsWritten(e)) continue;
        uint8_t* f = At(field);
        field += 12;
        XpPut16(f, e.GetTag(), m_big);
        std::memset(f + 8, 0, 4);
        if (const XpTiffTagDataIFD* p = AsPointer(e)) {
            const int k = WrittenIFDs(*p);
            std::vector<uint32_t> offsets;
            for (int j = 0; j < k; ++j) {
                const XpTiffTagIFD& sub = *p->GetIFD(j);
                if (subs > UINT32_MAX) return false;
                offsets.push_back(uint32_t(subs));
                // Sub-IFDs get a zero next link; siblings are reached through the pointer entry's
                // offsets, not through a chain.
                if (!WriteIFD(sub, subs, 0)) return false;
                subs += sub.GetStoredSize(true);
            }
            if (IsOurNote(*p)) {
                // The count of an UNDEFINED entry is in bytes, so it covers the 12-byte header,
                // the table, the values and any IFDs nested in the note.
                const uint64_t size = p->GetIFD(0)->GetStoredSize(true);
                if (size > UINT32_MAX) return false;
                XpPut16(f + 2, XpTiffType_Undefined, m_big);
                XpPut32(f + 4, uint32_t(size), m_big);
                XpPut32(f + 8, offsets[0], m_big);
            } else {
                XpPut16(f + 2, XpTiffType_Long, m_big);
                XpPut32(f + 4, uint32_t(k), m_big);
                if (k == 1) {
                    XpPut32(f + 8, offsets[0], m_big);
                } else {
                    XpPut32(f + 8, uint32_t(values), m_big);
                    for (int j = 0; j < k; ++j)
                        XpPut32(At(values + 4 * uint64_t(j)), offsets[size_t(j)], m_big);
                    values += ValueSize(e);
                }
            }
            continue;
        }
        XpPut16(f + 2, e.GetType(), m_big);
        XpPut32(f + 4, e.GetCount(), m_big);
        const uint64_t size = e.GetDataSize();
        uint8_t* dest = f + 8;
        if (size > 4) {
            const uint64_t at = values + e.GetPadBefore();
            if (at > UINT32_MAX) return false;
            XpPut32(f + 8, uint32_t(at), m_big);
            dest = At(at);
            values += ValueSize(e); // the pad bytes are already zero
        }
        if (size > 0) {
            // The bytes are swapped in the buffer, so the entry itself stays in host order. The
            // unit is the component, not the element: a rational is swapped as two 4-byte halves
            // and its numerator stays first.
            std::memcpy(dest, e.GetData(), size_t(size));
            XpTiffSwapToHost(dest, size, e.GetComponentSize(), m_big);
        }
    }
    return true;
}

} // namespace

// The fixed 6 bytes are the entry count (2) and the next link (4). One SHORT and a 20-byte date
// give 6 + 24 + 20 = 50. This must agree with WriteIFD, which places the following block by it.
uint64_t XpTiffTagIFD::GetStoredSize(bool withSubIFDs) const {
    uint64_t size = 6 + (m_makerNote ? XpMakerNoteHeader_Size : 0);
    for (const auto& entry : m_entries) {
        if (!IsWritten(*entry)) continue;
        size += 12 + ValueSize(*entry);
        if (!withSubIFDs) continue;
        if (const XpTiffTagDataIFD* p = AsPointer(*entry))
            for (int j = 0; j < WrittenIFDs(*p); ++j)
                size += p->GetIFD(j)->GetStoredSize(true);
    }
    return size;
}

uint64_t XpTiffTagManager::GetStoredSize() const {
    if (!m_root) return 0;
    uint64_t total = 8;
    for (int i = 0; i < m_root->GetIFDCount(); ++i)
        total += m_root->GetIFD(i)->GetStoredSize(true);
    return total;
}

// Finds the entry by address, so one from a clone is not found, nor is a pointer entry. On false
// *position is untouched; a result holds until the structure changes.
bool XpTiffTagManager::FindStoredValuePosition(const XpTiffTagDataBase* entry,
                                               uint64_t* position) const {
    if (!m_root || !entry || !position) return false;
    uint64_t at = 8;
    for (int i = 0; i < m_root->GetIFDCount(); ++i) {
        if (Locate(*m_root->GetIFD(i), at, entry, position)) return true;
        at += m_root->GetIFD(i)->GetStoredSize(true);
    }
    return false;
}

// The whole block is built in memory first, so a layout failure leaves the file untouched.
uint64_t XpTiffTagManager::Store(XpAbstractFile& file) {
    if (!m_root) return 0;
    const uint64_t total = GetStoredSize();
    // Offsets are 32-bit.
    if (total > UINT32_MAX) return 0;
    Writer writer(m_bigEndian);
    try {
        // The zero fill supplies the pad bytes and the filler after odd-sized values, which
        // WriteIFD skips over.
        writer.out.assign(size_t(total), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    uint8_t* head = writer.out.data();
    head[0] = head[1] = m_bigEndian ? 'M' : 'I';
    XpPut16(head + 2, 42, m_bigEndian);
    // Without any IFD there is nothing for the header to point at.
    XpPut32(head + 4, m_root->GetIFDCount() > 0 ? 8 : 0, m_bigEndian);
    uint64_t at = 8;
    for (int i = 0; i < m_root->GetIFDCount(); ++i) {
        const XpTiffTagIFD& ifd = *m_root->GetIFD(i);
        const uint64_t end = at + ifd.GetStoredSize(true);
        const uint64_t next = i + 1 < m_root->GetIFDCount() ? end : 0;
        if (!writer.WriteIFD(ifd, at, next)) return 0;
        at = end;
    }
    uint64_t count = 0;
    // A short write also returns 0, though some bytes may already be in the file.
    if (file.Write(writer.out.data(), total, &count) != XpOk || count != total) return 0;
    return total;
}
