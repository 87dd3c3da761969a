// Recording dates of AVI files: the VAUX packs of DV frames, and the IDIT text
// chunk that motion-JPEG cameras write into the header list.
#include <cctype>
#include <cstring>
#include <vector>

#include "imaging/movie_dates.h"
#include "imaging/movie_dates_bytes.h"
#include "platform/xp_byte_order.h"

using movie_bytes::Is;
using movie_bytes::ReadAt;
using movie_bytes::ReadSomeAt;

namespace {

// Finds a recording date in one of two places and writes the caller's date only once a complete
// one has been accepted. For DV, the top-level chunks are walked to the first movi list, where
// DvWalk reads video chunks, also inside nested rec lists, and scans them in 80-byte blocks for a
// date and a time pack. For motion JPEG, one read of the first 1000 bytes must hold the IDIT text,
// which ParseIditDate takes apart. Sizes come from the file, so they are checked against the
// enclosing range before their data is used.
constexpr size_t kDifBlock = 80;
// DV writes the date into every frame; looking further than this into a file
// that has none would only read gigabytes for nothing.
constexpr int64_t kMaxDvBytesExamined = 64ll << 20;
constexpr uint32_t kMaxDvChunk = 1u << 20; // a PAL frame is 144000 bytes
constexpr int kMaxChunks = 100000;
constexpr size_t kHeaderWindow = 1000;

struct Chunk {
    uint8_t id[4];
    int64_t data = 0; // first byte after the 8-byte header
    uint32_t size = 0;
    // RIFF leaves the pad byte out of the stored size: a chunk of size 5 with data at 20 has its
    // next header at 26, not 25.
    int64_t next = 0; // padded to an even size
};

bool ReadChunk(XpAbstractFile* f, int64_t pos, int64_t limit, Chunk* c) {
    uint8_t h[8];
    if (limit - pos < 8 || !ReadAt(f, pos, h, 8)) return false;
    std::memcpy(c->id, h, 4);
    c->size = XpGetLe32(h + 4);
    c->data = pos + 8;
    c->next = c->data + c->size + (c->size & 1);
    // A chunk that runs past its enclosing range counts as a failure, so a cut-off last chunk ends
    // the walk even though its header was readable.
    return c->data + static_cast<int64_t>(c->size) <= limit;
}

int Bcd(uint8_t low, uint8_t highBits) {
    return low + highBits * 10;
}

// p points at a pack's identifier; the date pack has the day, month and year in
// p[2..4], the time pack the second, minute and hour.
bool DateFromPacks(const uint8_t* date, const uint8_t* time, XpDateTime* out) {
    // The masks drop flag bits that share the byte with the tens digit: 0x71 gives 1 + 3 * 10 =
    // 31. Digits above 9 are not refused here; an impossible result is left to Set.
    const int day = Bcd(date[2] & 15, (date[2] >> 4) & 3);
    const int month = (date[3] & 15) + ((date[3] & 0x10) ? 10 : 0);
    const int yy = Bcd(date[4] & 15, date[4] >> 4);
    // Two-digit years pivot at 95: 94 becomes 2094 and 95 becomes 1995.
    const int year = yy < 95 ? 2000 + yy : 1900 + yy;
    const int second = Bcd(time[2] & 15, (time[2] >> 4) & 7);
    const int minute = Bcd(time[3] & 15, (time[3] >> 4) & 7);
    const int hour = Bcd(time[4] & 15, (time[4] >> 4) & 3);
    XpDateTime d;
    if (!d.Set(year, month, day, hour, minute, second)) return false;
    *out = d;
    return true;
}

// 1: date found, -1: a block held both packs but no valid date, 0: keep looking.
int ScanDifBlocks(const uint8_t* data, size_t size, XpDateTime* date) {
    for (size_t at = 0; at + kDifBlock <= size; at += kDifBlock) {
        const uint8_t* block = data + at;
        // The top three bits of a block's first byte give its section type; the lower bits vary
        // and must be ignored.
        if ((block[0] & 0xE0) != 0x40) continue; // VAUX section
        const uint8_t* datePack = nullptr;
        const uint8_t* timePack = nullptr;
        for (int k = 0; k < 15; ++k) {
            // After a 3-byte block header come 15 packs of 5 bytes, 78 of the 80 bytes, so no pack
            // reads past the block.
            const uint8_t* pack = block + 3 + 5 * k;
            if (pack[0] == 0x62 && !datePack) datePack = pack;
            if (pack[0] == 0x63 && !timePack) timePack = pack;
        }
        // Both packs must sit in the same block, so a date is never joined with a time from
        // elsewhere. The -1 travels up through List and ends the whole search.
        if (datePack && timePack) return DateFromPacks(datePack, timePack, date) ? 1 : -1;
    }
    return 0;
}

bool IsVideoChunk(const uint8_t* id) {
    if (!std::isdigit(id[0]) || !std::isdigit(id[1])) return false;
    // Matches two digits followed by db, dc or two underscores, such as 00dc; audio chunks like
    // 01wb fall through and are skipped.
    return (id[2] == 'd' && (id[3] == 'b' || id[3] == 'c')) || (id[2] == '_' && id[3] == '_');
}

struct DvWalk {
    XpAbstractFile* file;
    XpDateTime* date;
    // This total and the chunk count are shared by all nesting levels, so nested lists cannot
    // restart the limits.
    int64_t examined = 0;
    int chunks = 0;
    std::vector<uint8_t> buffer;

    // 1 found, -1 stop, 0 go on.
    int List(int64_t from, int64_t to, int depth) {
        for (int64_t pos = from; pos < to;) {
            Chunk c;
            // The byte limit is tested before a chunk is read, so the total may pass it by at most
            // one chunk's share of 1 MiB.
            if (++chunks > kMaxChunks || examined > kMaxDvBytesExamined ||
                !ReadChunk(file, pos, to, &c))
                return -1;
            // Depth 0 and 1 may descend, which bounds the recursion. Deeper lists, and lists of
            // other types, are stepped over as a whole.
            if (Is(c.id, "LIST") && depth < 2 && c.size >= 4) {
                uint8_t type[4];
                if (!ReadAt(file, c.data, type, 4)) return -1;
                if (Is(type, "rec ")) {
                    if (int r = List(c.data + 4, c.data + c.size, depth + 1)) return r;
                }
            } else if (IsVideoChunk(c.id) && c.size >= kDifBlock) {
                // Only the first 1 MiB of a larger chunk is scanned, which caps the buffer
                // whatever size the file claims.
                const uint32_t n = c.size < kMaxDvChunk ? c.size : kMaxDvChunk;
                buffer.resize(n);
                if (!ReadAt(file, c.data, buffer.data(), n)) return -1;
                examined += n;
                if (int r = ScanDifBlocks(buffer.data(), n, date)) return r;
            }
            pos = c.next;
        }
        return 0;
    }
};

int MonthFromName(const char* name, size_t length) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    if (length < 3) return 0;
    char m[3];
    for (int i = 0; i < 3; ++i)
        m[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    // Only the first three letters count, in either case: "March" matches at table offset 6, so i
    // is 2 and the result 3.
    for (int i = 0; i < 12; ++i)
        if (std::memcmp(kMonths + 3 * i, m, 3) == 0) return i + 1;
    return 0;
}

} // namespace

bool ReadDvAviRecordingDate(XpAbstractFile* file, XpDateTime* date) {
    if (!file || !date) return false;
    uint8_t h[12];
    if (!ReadAt(file, 0, h, 12) || !Is(h, "RIFF") || !Is(h + 8, "AVI ")) return false;
    const int64_t size = file->GetSize();
    const int64_t riffEnd = 8 + static_cast<int64_t>(XpGetLe32(h + 4));
    // The RIFF size leaves out its own 8-byte header. The smaller of the two ends wins, so a wrong
    // size field cannot lead the walk past the file.
    const int64_t end = riffEnd < size ? riffEnd : size;
    int chunks = 0;
    for (int64_t pos = 12; pos < end && ++chunks < kMaxChunks;) {
        Chunk c;
        if (!ReadChunk(file, pos, end, &c)) return false;
        uint8_t type[4];
        if (Is(c.id, "LIST") && c.size >= 4 && ReadAt(file, c.data, type, 4) && Is(type, "movi")) {
            DvWalk walk{file, date, 0, 0, {}};
            // The first movi list decides: a stop (-1) and a list without a date (0) both become
            // false.
            return walk.List(c.data + 4, c.data + c.size, 0) == 1;
        }
        pos = c.next;
    }
    return false;
}

// The lambdas share the cursor i, and the chained calls below depend on left-to-right evaluation
// that stops at the first failure. The text needs no terminator, since each access is checked
// against length first.
bool ParseIditDate(const char* text, size_t length, XpDateTime* date) {
    size_t i = 0;
    auto skipSpaces = [&] {
        while (i < length && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    auto word = [&](const char** start, size_t* n) {
        skipSpaces();
        *start = text + i;
        while (i < length && text[i] != ' ' && text[i] != '\t' && text[i] != '\0' &&
               text[i] != '\n' && text[i] != '\r')
            ++i;
        *n = static_cast<size_t>(text + i - *start);
        return *n > 0;
    };
    auto number = [&](int* value, int maxDigits) {
        skipSpaces();
        int digits = 0, v = 0;
        // Stopping at maxDigits keeps the value small enough for int and leaves further digits
        // unread.
        while (i < length && digits < maxDigits &&
               std::isdigit(static_cast<unsigned char>(text[i]))) {
            v = v * 10 + (text[i++] - '0');
            ++digits;
        }
        *value = v;
        return digits > 0;
    };
    auto colon = [&] { return i < length && text[i] == ':' && ++i; };
    const char* weekday;
    const char* monthName;
    size_t weekdayLength, monthLength;
    int day, hour, minute, second, year;
    // The weekday must be present but is not compared with the date. Anything after the year is
    // ignored, such as a newline or a NUL.
    if (!word(&weekday, &weekdayLength) || !word(&monthName, &monthLength) || !number(&day, 2) ||
        !number(&hour, 2) || !colon() || !number(&minute, 2) || !colon() || !number(&second, 2) ||
        !number(&year, 4))
        return false;
    const int month = MonthFromName(monthName, monthLength);
    XpDateTime d;
    if (month == 0 || !d.Set(year, month, day, hour, minute, second)) return false;
    *date = d;
    return true;
}

bool ReadMotionJpegAviRecordingDate(XpAbstractFile* file, XpDateTime* date) {
    if (!file || !date) return false;
    uint8_t b[kHeaderWindow];
    const size_t n = ReadSomeAt(file, 0, b, sizeof b);
    if (n < 24 || !Is(b, "RIFF") || !Is(b + 8, "AVI ")) return false;
    // The header list and its children, all inside the bytes read.
    for (size_t pos = 12; pos + 12 <= n;) {
        const uint32_t size = XpGetLe32(b + pos + 4);
        // The loop condition keeps pos + 12 within n, so this subtraction cannot wrap. Only hdrl
        // may reach beyond the window, as its first children can still be read; any other chunk
        // that does so ends the search.
        if (size > n - pos - 8 && !(Is(b + pos, "LIST") && Is(b + pos + 8, "hdrl"))) return false;
        if (Is(b + pos, "LIST") && Is(b + pos + 8, "hdrl")) {
            const size_t listEnd = size > n - pos - 8 ? n : pos + 8 + size;
            for (size_t at = pos + 12; at + 8 <= listEnd;) {
                const uint32_t s = XpGetLe32(b + at + 4);
                // A child cut off by the window fails here, so an IDIT that lies behind it is not
                // found.
                if (s > listEnd - at - 8) return false;
                if (Is(b + at, "IDIT"))
                    return ParseIditDate(reinterpret_cast<const char*>(b + at + 8), s, date);
                // Nested lists are skipped whole, so only an IDIT that is a direct child of hdrl
                // is seen.
                at += 8 + s + (s & 1);
            }
            return false;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}
