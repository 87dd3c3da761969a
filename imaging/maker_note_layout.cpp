// Other makers' maker notes: read as an IFD where they are one, to learn
// whether their offsets count from the outer TIFF header (and must move with
// the note) or from the note itself (and need not).
#include "imaging/maker_note_layout.h"

#include <algorithm>
#include <cstring>

#include "imaging/tiff_byte_order.h"
#include "imaging/tiff_tags.h"
#include "platform/clogger.h"

namespace {

constexpr uint64_t kHeaderSearch = 32;  // makers' texts before the IFD or TIFF header
constexpr uint32_t kMaxEntries = 1000;  // more than any maker writes
constexpr uint64_t kMaxPadding = 16384; // an unknown note is kept in place only so far

struct Entry {
    uint64_t at; // of its 12 bytes in the note
    uint16_t type;
    uint64_t size;  // of its value
    uint32_t value; // offset when the value is out of line (or an IFD offset)
    bool IsOffset() const { return size > 4 || type == XpTiffType_Ifd; }
};

// The entries of an IFD at `start`, or false when they do not read as one.
bool ReadEntries(const uint8_t* d, uint64_t n, uint64_t start, bool big,
                 std::vector<Entry>* entries) {
    entries->clear();
    if (start + 2 > n) return false;
    const uint32_t count = XpGet16(d + start, big);
    if (count == 0 || count > kMaxEntries || start + 2 + 12 * uint64_t{count} > n) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = start + 2 + 12 * uint64_t{i};
        const uint16_t type = XpGet16(d + at + 2, big);
        const uint32_t elementSize = XpTiffTypeElementSize(type);
        if (type < 1 || type > 13 || elementSize == 0) return false;
        const uint64_t size = uint64_t{XpGet32(d + at + 4, big)} * elementSize;
        if (size > n) return false;
        entries->push_back({at, type, size, XpGet32(d + at + 8, big)});
    }
    return true;
}

// Every offset value lands inside the note after the IFD's table when the
// note's first byte counts as `origin`.
bool OffsetsFit(const std::vector<Entry>& entries, uint64_t tableEnd, uint64_t n, int64_t origin) {
    for (const Entry& e : entries) {
        if (!e.IsOffset()) continue;
        const int64_t at = int64_t(e.value) - origin;
        const uint64_t size = e.size > 4 ? e.size : 2;
        if (at < int64_t(tableEnd) || uint64_t(at) + size > n) return false;
    }
    return true;
}

bool IsTiffHeader(const uint8_t* p) {
    return (p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
           (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42);
}

// Where a value offset of the note points, in the note's bytes.
int64_t Origin(const XpMakerNoteLayout& layout, int64_t offset) {
    return layout.kind == XpMakerNoteKind::TiffRelative ? offset : 0;
}

} // namespace

XpMakerNoteLayout ClassifyMakerNote(const uint8_t* d, uint64_t n, uint64_t offset,
                                    bool tiffBigEndian) {
    XpMakerNoteLayout layout;
    if (!d || n < 8) return layout;
    // An own TIFF header whose first IFD lies inside the note (a trailing
    // copy of the outer header's offset, as some makers keep, points outside).
    for (uint64_t i = 0; i + 8 <= n && i <= kHeaderSearch; ++i)
        if (IsTiffHeader(d + i) && i + XpGet32(d + i + 4, d[i] == 'M') + 2 <= n) {
            layout.kind = XpMakerNoteKind::SelfContained;
            layout.ifdStart = uint32_t(i);
            layout.bigEndian = d[i] == 'M';
            return layout;
        }
    std::vector<Entry> entries;
    for (uint64_t start = 0; start + 2 <= n && start <= kHeaderSearch; start += 2) {
        for (const bool big : {tiffBigEndian, !tiffBigEndian}) {
            if (!ReadEntries(d, n, start, big, &entries)) continue;
            const uint64_t tableEnd = start + 2 + 12 * uint64_t(entries.size());
            const bool fromTiff = OffsetsFit(entries, tableEnd, n, int64_t(offset));
            const bool fromNote = OffsetsFit(entries, tableEnd, n, 0);
            if (fromTiff == fromNote && fromTiff) {
                // No offsets at all, or both readings fit: the first moves as
                // it is, the second cannot be told.
                const bool any = std::any_of(entries.begin(), entries.end(),
                                             [](const Entry& e) { return e.IsOffset(); });
                layout.kind = any ? XpMakerNoteKind::Unknown : XpMakerNoteKind::SelfContained;
            } else if (fromTiff || fromNote) {
                layout.kind =
                    fromTiff ? XpMakerNoteKind::TiffRelative : XpMakerNoteKind::SelfContained;
            } else {
                continue;
            }
            layout.ifdStart = uint32_t(start);
            layout.bigEndian = big;
            return layout;
        }
    }
    return layout;
}

void MoveMakerNoteOffsets(uint8_t* d, uint64_t n, const XpMakerNoteLayout& layout, int64_t offset,
                          int64_t delta) {
    if (!d || layout.kind != XpMakerNoteKind::TiffRelative || delta == 0) return;
    std::vector<Entry> entries;
    if (!ReadEntries(d, n, layout.ifdStart, layout.bigEndian, &entries)) return;
    for (const Entry& e : entries)
        if (e.IsOffset())
            XpPut32(d + e.at + 8, uint32_t(int64_t(e.value) + delta), layout.bigEndian);
    // A trailing TIFF header with the note's own offset, as some makers keep
    // to let readers find a moved note.
    if (n >= 8 && IsTiffHeader(d + n - 8)) {
        const bool big = d[n - 8] == 'M';
        if (int64_t(XpGet32(d + n - 4, big)) == offset)
            XpPut32(d + n - 4, uint32_t(offset + delta), big);
    }
}

std::vector<std::pair<uint64_t, uint64_t>>
MakerNotePreviews(const uint8_t* d, uint64_t n, const XpMakerNoteLayout& layout, uint64_t offset) {
    std::vector<std::pair<uint64_t, uint64_t>> found;
    std::vector<Entry> entries;
    if (!d || layout.kind == XpMakerNoteKind::Unknown || IsTiffHeader(d + layout.ifdStart) ||
        !ReadEntries(d, n, layout.ifdStart, layout.bigEndian, &entries))
        return found;
    const int64_t origin = Origin(layout, int64_t(offset));
    for (const Entry& e : entries) {
        if (e.size <= 4) continue;
        const int64_t at = int64_t(e.value) - origin;
        if (at < 0 || uint64_t(at) + e.size > n || e.size < 3) continue;
        const uint8_t* v = d + at;
        if (v[0] == 0xFF && v[1] == 0xD8 && v[2] == 0xFF)
            found.emplace_back(uint64_t(at), uint64_t(at) + e.size);
    }
    return found;
}

bool PlaceForeignMakerNote(XpTiffTagManager& store) {
    XpTiffTagIFD* exif = store.GetExifIFD();
    XpTiffTagDataBase* note = exif ? exif->FindTagData(XpTiffTag_MakerNote) : nullptr;
    if (!note || note->GetType() == XpTiffType_IfdPointer || note->GetDataSize() <= 4 ||
        note->GetLoadedValueOffset() < 0 || !note->GetData())
        return true; // ours, small enough to travel in its field, or made here
    const int64_t was = note->GetLoadedValueOffset();
    const uint64_t size = note->GetDataSize();
    const XpMakerNoteLayout layout =
        ClassifyMakerNote(note->GetData(), size, uint64_t(was), store.IsBigEndian());
    note->SetPadBefore(0);
    if (layout.kind == XpMakerNoteKind::SelfContained) return true;
    uint64_t at = 0;
    if (!store.FindStoredValuePosition(note, &at)) return true;
    if (layout.kind == XpMakerNoteKind::TiffRelative) {
        MoveMakerNoteOffsets(note->GetData(), size, layout, was, int64_t(at) - was);
        note->SetLoadedValueOffset(int64_t(at));
        return true;
    }
    // Offsets of an unknown kind stay true only where the note was.
    if (uint64_t(was) >= at && (uint64_t(was) - at) % 2 == 0 && uint64_t(was) - at <= kMaxPadding) {
        note->SetPadBefore(uint32_t(uint64_t(was) - at));
        return true;
    }
    ZP_LOG(L"maker note of %llu bytes left out: its offsets cannot be kept true at %llu",
           static_cast<unsigned long long>(size), static_cast<unsigned long long>(at));
    exif->RemoveTag(XpTiffTag_MakerNote);
    return false;
}

namespace {

// Cuts the ranges out of the note and points what followed them at their new
// places; the preview entries are left with no value.
uint64_t CutRanges(std::vector<uint8_t>* bytes, const XpMakerNoteLayout& layout, int64_t offset,
                   std::vector<std::pair<uint64_t, uint64_t>> found) {
    // Two entries may name the same bytes; each byte is cut once.
    std::sort(found.begin(), found.end());
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const auto& r : found)
        if (ranges.empty() || r.first >= ranges.back().second) ranges.push_back(r);
    std::vector<Entry> entries;
    uint8_t* d = bytes->data();
    if (!ReadEntries(d, bytes->size(), layout.ifdStart, layout.bigEndian, &entries)) return 0;
    const int64_t origin = Origin(layout, offset);
    for (const Entry& e : entries) {
        if (!e.IsOffset()) continue;
        const uint64_t at = uint64_t(int64_t(e.value) - origin);
        uint64_t shift = 0;
        bool cut = false;
        for (const auto& [start, end] : ranges) {
            cut |= e.size > 4 && at == start;
            if (end <= at) shift += end - start;
        }
        if (cut) {
            XpPut32(d + e.at + 4, 0, layout.bigEndian);
            XpPut32(d + e.at + 8, 0, layout.bigEndian);
        } else {
            XpPut32(d + e.at + 8, uint32_t(e.value - shift), layout.bigEndian);
        }
    }
    uint64_t removed = 0;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        bytes->erase(bytes->begin() + int64_t(r->first), bytes->begin() + int64_t(r->second));
        removed += r->second - r->first;
    }
    return removed;
}

bool IsJpegValue(const XpTiffTagDataBase& e) {
    const uint8_t* v = e.GetData();
    return e.GetDataSize() > 4 && v && v[0] == 0xFF && v[1] == 0xD8 && v[2] == 0xFF;
}

} // namespace

uint64_t RemoveMakerNotePreviews(XpTiffTagManager& store) {
    uint64_t removed = 0;
    if (XpTiffTagIFD* ours = store.GetMakerNoteIFD()) {
        for (int i = ours->GetCount() - 1; i >= 0; --i)
            if (IsJpegValue(*ours->GetEntry(i))) {
                removed += ours->GetEntry(i)->GetDataSize();
                ours->RemoveEntry(i);
            }
        return removed;
    }
    XpTiffTagIFD* exif = store.GetExifIFD();
    XpTiffTagDataBase* note = exif ? exif->FindTagData(XpTiffTag_MakerNote) : nullptr;
    if (!note || note->GetType() == XpTiffType_IfdPointer || !note->GetData() ||
        note->GetLoadedValueOffset() < 0)
        return 0;
    const int64_t was = note->GetLoadedValueOffset();
    const uint64_t size = note->GetDataSize();
    const XpMakerNoteLayout layout =
        ClassifyMakerNote(note->GetData(), size, uint64_t(was), store.IsBigEndian());
    auto ranges = MakerNotePreviews(note->GetData(), size, layout, uint64_t(was));
    if (ranges.empty()) return 0;
    std::vector<uint8_t> bytes(note->GetData(), note->GetData() + size);
    removed = CutRanges(&bytes, layout, was, ranges);
    if (removed == 0 ||
        !exif->SetUndefined(XpTiffTag_MakerNote, bytes.data(), uint32_t(bytes.size())))
        return 0;
    exif->FindTagData(XpTiffTag_MakerNote)->SetLoadedValueOffset(was);
    return removed;
}
