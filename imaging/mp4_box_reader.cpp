// A walker over the boxes of ISO base media files: the file-type box for the
// kind, the movie header for the recording date.
#include "imaging/mp4_box_reader.h"

#include <cstring>

#include "imaging/movie_dates_bytes.h"
#include "platform/xp_byte_order.h"

using movie_bytes::ReadAt;

namespace {

// A hostile file may hold millions of empty boxes; real ones have a handful.
constexpr int kMaxBoxesPerLevel = 4096;
constexpr uint32_t kMaxBrands = 64;
// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kMp4EpochToUnix = 2082844800;

struct Box {
    char type[4];
    int64_t start = 0;   // of the header
    int64_t payload = 0; // after the header
    int64_t end = 0;
};

// The box at pos inside [pos, limit); false when there is none or it does not fit.
bool ReadBox(XpAbstractFile* file, int64_t pos, int64_t limit, Box* box) {
    if (pos < 0 || limit - pos < 8) return false;
    uint8_t h[16];
    if (!ReadAt(file, pos, h, 8)) return false;
    uint64_t size = XpGetBe32(h);
    int64_t header = 8;
    if (size == 1) {
        if (limit - pos < 16 || !ReadAt(file, pos + 8, h + 8, 8)) return false;
        size = XpGetBe64(h + 8);
        header = 16;
    } else if (size == 0) {
        size = static_cast<uint64_t>(limit - pos); // to the end of the enclosing space
    }
    if (size < static_cast<uint64_t>(header) || size > static_cast<uint64_t>(limit - pos))
        return false;
    std::memcpy(box->type, h + 4, 4);
    box->start = pos;
    box->payload = pos + header;
    box->end = pos + static_cast<int64_t>(size);
    return true;
}

bool IsType(const Box& b, const char (&t)[5]) {
    return std::memcmp(b.type, t, 4) == 0;
}

// The first child of the given type inside [from, to).
bool FindBox(XpAbstractFile* file, int64_t from, int64_t to, const char (&type)[5], Box* found) {
    int64_t pos = from;
    for (int n = 0; n < kMaxBoxesPerLevel; ++n) {
        Box b;
        if (!ReadBox(file, pos, to, &b)) return false;
        if (IsType(b, type)) {
            *found = b;
            return true;
        }
        pos = b.end;
    }
    return false;
}

int BrandType(const uint8_t* b) {
    static const char* const kIso[] = {"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7",
                                       "iso8", "iso9", "mp41", "mp42", "mp71", "avc1", "M4V ",
                                       "M4VP", "MSNV", "qt  ", "XAVC", "f4v ", "dash", "NDAS"};
    static const char* const k3gpp[] = {"3gp", "3g2", "3ge", "3gg", "3gr", "3gs", "3gt"};
    for (const char* t : kIso)
        if (std::memcmp(b, t, 4) == 0) return Mp4Type_Iso;
    for (const char* t : k3gpp)
        if (std::memcmp(b, t, 3) == 0) return Mp4Type_3gpp;
    if (std::memcmp(b, "kddi", 4) == 0 || std::memcmp(b, "mmp4", 4) == 0) return Mp4Type_3gpp;
    return Mp4Type_None;
}

template <typename F> auto WithFile(const XpString& path, F f) {
    XpFile file(path);
    if (file.Open(XpOpen_Read) != XpOk) return decltype(f(&file))();
    return f(&file);
}

} // namespace

int Mp4FormatType(XpAbstractFile* file) {
    if (!file) return Mp4Type_None;
    const int64_t size = file->GetSize();
    Box ftyp;
    // The file-type box must come first.
    if (!ReadBox(file, 0, size, &ftyp) || !IsType(ftyp, "ftyp")) return Mp4Type_None;
    const int64_t length = ftyp.end - ftyp.payload;
    if (length < 8) return Mp4Type_None;
    uint8_t major[4];
    if (!ReadAt(file, ftyp.payload, major, 4)) return Mp4Type_None;
    if (int t = BrandType(major)) return t;
    // Compatible brands follow the major brand and its minor version.
    const int64_t count = (length - 8) / 4;
    for (int64_t i = 0; i < count && i < kMaxBrands; ++i) {
        uint8_t brand[4];
        if (!ReadAt(file, ftyp.payload + 8 + 4 * i, brand, 4)) return Mp4Type_None;
        if (int t = BrandType(brand)) return t;
    }
    return Mp4Type_None;
}

int Mp4FormatType(const XpString& path) {
    return WithFile(path, [](XpAbstractFile* f) { return Mp4FormatType(f); });
}

bool Mp4RecordingDate(XpAbstractFile* file, XpDateTime* date) {
    if (!file || !date) return false;
    const int64_t size = file->GetSize();
    Box moov, mvhd;
    if (!FindBox(file, 0, size, "moov", &moov) ||
        !FindBox(file, moov.payload, moov.end, "mvhd", &mvhd))
        return false;
    uint8_t h[12];
    const int64_t length = mvhd.end - mvhd.payload;
    if (length < 8 || !ReadAt(file, mvhd.payload, h, 4)) return false;
    uint64_t created;
    if (h[0] == 1) {
        if (length < 12 || !ReadAt(file, mvhd.payload + 4, h + 4, 8)) return false;
        created = XpGetBe64(h + 4);
    } else if (h[0] == 0) {
        if (!ReadAt(file, mvhd.payload + 4, h + 4, 4)) return false;
        created = XpGetBe32(h + 4);
    } else {
        return false;
    }
    // 0 means the writer knew no date.
    if (created == 0 || created > static_cast<uint64_t>(INT64_MAX)) return false;
    XpDateTime d;
    if (!d.FromTime(static_cast<int64_t>(created) - kMp4EpochToUnix)) return false;
    *date = d;
    return true;
}

bool Mp4RecordingDate(const XpString& path, XpDateTime* date) {
    return WithFile(path, [date](XpAbstractFile* f) { return Mp4RecordingDate(f, date); });
}
