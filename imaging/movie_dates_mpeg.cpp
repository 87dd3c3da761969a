// Recording dates of MPEG-2 streams from cameras: the ARI_DATA private packets
// of program streams, and the PID 0x811 packets of HDV transport streams.
#include <cstring>
#include <vector>

#include "imaging/movie_dates.h"
#include "imaging/movie_dates_bytes.h"
#include "platform/xp_byte_order.h"

using movie_bytes::ReadAt;
using movie_bytes::ReadSomeAt;

namespace {

// Searches the start of an MPEG-2 stream for a camera's date packet, within a fixed limit so that
// a long movie without one is given up early. The program stream reader loads its whole range at
// once and steps from start code to start code, handing private packets to AriDate. The transport
// stream reader loads blocks of 188-byte packets and hands payloads of one PID to HdvDate. Both
// decoders check a signature first and write the date only if Set accepts it, so a rejected packet
// just lets the search go on.
constexpr size_t kProgramWalkLimit = 2000000;
constexpr size_t kAriSize = 170;
constexpr size_t kTsPacket = 188;
constexpr int64_t kTransportWalkLimit = 20000000;
constexpr size_t kTsPacketsPerRead = 512;

bool AriDate(const uint8_t* d, XpDateTime* date) {
    if (std::memcmp(d, "ARI_DATA", 8) != 0 || d[8] != 1 || d[9] >= 16) return false;
    // Five bytes hold 40 bits, high bits first: year 14, month 4, day 5, hour 5, minute 6, second
    // 6. The bytes 1F 60 42 C8 B8 give 31 * 64 + 24 = 2008, month 1, day 1, and 12:34:56.
    const uint8_t* b = d + 162;
    const int year = b[0] * 64 + (b[1] >> 2);
    const int month = (b[1] & 3) * 4 + (b[2] >> 6);
    const int day = (b[2] >> 1) & 31;
    const int hour = (b[2] & 1) * 16 + (b[3] >> 4);
    const int minute = (b[3] & 15) * 4 + (b[4] >> 6);
    const int second = b[4] & 63;
    XpDateTime v;
    if (!v.Set(year, month, day, hour, minute, second)) return false;
    *date = v;
    return true;
}

// -1 when the byte is not two decimal digits.
int FromBcd(uint8_t v) {
    const int hi = v >> 4, lo = v & 15;
    // 0x59 gives 59, while 0x5A gives -1.
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

bool HdvDate(const uint8_t* payload, size_t length, XpDateTime* date) {
    // The highest index used below is 48, so 49 bytes are the least that can be read.
    if (length < 49) return false;
    if (payload[0] != 0 || payload[1] != 0 || payload[2] != 1 || payload[3] != 0xBF) return false;
    if (payload[6] != 'D' || payload[7] != '9') return false;
    const int day = FromBcd(payload[42] & 0x3F);
    const int month = FromBcd(payload[43] & 0x1F);
    const int yy = FromBcd(payload[44]);
    const int second = FromBcd(payload[46] & 0x7F);
    const int minute = FromBcd(payload[47] & 0x7F);
    const int hour = FromBcd(payload[48] & 0x3F);
    // Fields filled with ones fail here: 0xFF as the year has digits of 15 and gives -1.
    if (day < 0 || month < 0 || yy < 0 || second < 0 || minute < 0 || hour < 0) return false;
    XpDateTime v;
    if (!v.Set(yy < 95 ? 2000 + yy : 1900 + yy, month, day, hour, minute, second)) return false;
    *date = v;
    return true;
}

} // namespace

bool ReadMpeg2ProgramRecordingDate(XpAbstractFile* file, XpDateTime* date) {
    if (!file || !date) return false;
    // A packet that starts inside the walk may end past it.
    std::vector<uint8_t> b(kProgramWalkLimit + 6 + 65535);
    const size_t n = ReadSomeAt(file, 0, b.data(), b.size());
    size_t pos = 0;
    while (pos + 4 <= n && pos < kProgramWalkLimit) {
        if (b[pos] != 0 || b[pos + 1] != 0 || b[pos + 2] != 1) {
            ++pos; // out of step: find the next start code
            continue;
        }
        const uint8_t id = b[pos + 3];
        if (id == 0xBA) {
            // Byte 13 is read below for the stuffing count, so the whole 14-byte header must be in
            // the buffer.
            if (pos + 14 > n) break;
            if ((b[pos + 4] & 0xF0) == 0x20)
                pos += 12; // MPEG-1 pack
            else
                pos += 14 + (b[pos + 13] & 7); // MPEG-2 pack and its stuffing
            continue;
        }
        if (id < 0xBB) { // the end code and start codes that head no packet
            pos += 4;
            continue;
        }
        if (pos + 6 > n) break;
        // The length counts from after the 6-byte header. Even a length of 0 moves pos forward by
        // 6, so the loop cannot stall.
        const size_t length = XpGetBe16(&b[pos + 4]);
        const size_t data = pos + 6;
        if (id == 0xBD || id == 0xBF) {
            // The date block lies at a different depth in each packet type, so the packet must be
            // at least 174 or 230 bytes long. The second test covers a packet cut off by the end
            // of the data read.
            const size_t skip = id == 0xBD ? 4 : 60;
            if (length >= skip + kAriSize && data + skip + kAriSize <= n &&
                AriDate(&b[data + skip], date))
                return true;
        }
        pos = data + length;
    }
    return false;
}

bool ReadHdvRecordingDate(XpAbstractFile* file, XpDateTime* date) {
    if (!file || !date) return false;
    uint8_t first[kTsPacket];
    const size_t n = ReadSomeAt(file, 0, first, sizeof first);
    // The first 0x47 fixes the packet grid for the whole walk; it is not searched for again.
    const void* sync = std::memchr(first, 0x47, n);
    if (!sync) return false;
    int64_t pos = static_cast<const uint8_t*>(sync) - first;
    const int64_t limit = pos + kTransportWalkLimit;
    std::vector<uint8_t> block(kTsPacket * kTsPacketsPerRead);
    while (pos < limit) {
        size_t want = block.size();
        if (static_cast<int64_t>(want) > limit - pos) want = static_cast<size_t>(limit - pos);
        const size_t got = ReadSomeAt(file, pos, block.data(), want);
        const size_t packets = got / kTsPacket;
        // Less than one whole packet means the end of the file, a failed read, or the last few
        // bytes before the limit.
        if (packets == 0) return false;
        for (size_t k = 0; k < packets; ++k) {
            const uint8_t* p = &block[k * kTsPacket];
            if (p[0] != 0x47) continue;
            const int pid = (p[1] & 0x1F) << 8 | p[2];
            const int control = (p[3] >> 4) & 3;
            // Bit 0 of the control field says that a payload is present, bit 1 that an adaptation
            // field comes before it.
            if (pid != 0x811 || (control & 1) == 0) continue;
            size_t start = 4;
            // With both present, byte 4 gives the length of the adaptation field after itself: a
            // length of 7 puts the payload at 12. The length can be up to 255, hence the check
            // against the packet size.
            if (control == 3) start = 5 + static_cast<size_t>(p[4]);
            if (start >= kTsPacket) continue;
            if (HdvDate(p + start, kTsPacket - start, date)) return true;
        }
        // Moves on by whole packets only, so a partial one at the end of a read is read again from
        // its start.
        pos += static_cast<int64_t>(packets * kTsPacket);
    }
    return false;
}
