// Content checks of movie containers: MPEG pack headers, the registration
// descriptors of HDV and AVCHD transport streams, and DV and camera
// motion-JPEG AVI files.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/format_checker_checks.h"
#include "platform/xp_byte_order.h"
#include "platform/xp_file.h"

namespace {

// Reads up to n bytes at a position; the count actually read.
uint64_t ReadAt(XpFile& file, int64_t position, uint8_t* buffer, uint64_t n) {
    // Callers look only at the returned count. A failed seek gives 0, so their bounds tests
    // against the count then refuse the data.
    if (file.Seek(position, XpSeek_Begin) != XpOk) return 0;
    uint64_t got = 0;
    file.Read(buffer, n, &got);
    return got;
}

// One pass of the transport-stream check from `start`. Sets *sync to the
// sync position found (-1 when none).
XpFileFormat TransportStreamAttempt(XpFile& file, int64_t start, int64_t* sync) {
    // The probe is exactly large enough for the search below: the last candidate, 575, plus two
    // steps of 192 is 959, the last index of 960 bytes.
    constexpr uint64_t kProbe = 960;
    // Compared with the absolute file position, not the distance from start, so later attempts
    // share the same 409600-byte window.
    constexpr int64_t kLimit = 0x64000;
    *sync = -1;
    uint8_t probe[kProbe];
    const uint64_t got = ReadAt(file, start, probe, kProbe);
    uint64_t packet = 0, i = 0;
    for (; i < 576; ++i) {
        if (i >= got || probe[i] != 0x47) continue;
        // A lone 0x47 is common inside payload, so a candidate counts only when two more follow at
        // equal spacing. With i = 4 and 188-byte packets these are bytes 192 and 380.
        if (i + 376 < got && probe[i + 188] == 0x47 && probe[i + 376] == 0x47) {
            packet = 188;
            break;
        }
        if (i + 384 < got && probe[i + 192] == 0x47 && probe[i + 384] == 0x47) {
            packet = 192;
            break;
        }
    }
    if (packet == 0) return XpFormat_Unknown;
    *sync = start + static_cast<int64_t>(i);
    if (file.Seek(*sync, XpSeek_Begin) != XpOk) return XpFormat_Unknown;

    uint8_t p[192];
    for (;;) {
        uint64_t n = 0;
        if (file.Read(p, packet, &n) != XpOk || n != packet) break;
        const int64_t after = file.GetPosition();
        // The packet id has 13 bits. Bytes 0x41 0x00 give 0x100, and the 0x40 bit tested below
        // marks a packet in which a payload unit starts.
        const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
        const int control = (p[3] >> 4) & 3;
        if (p[0] == 0x47 && (p[1] & 0x40) && (pid == 0x81 || pid == 0x100) &&
            (control == 1 || control == 3)) {
            // Control 3 puts an adaptation field before the payload, and its length byte p[4]
            // doesn't count itself. A length of 7 puts the payload at 12.
            uint64_t payload = control == 1 ? 4 : 5 + uint64_t(p[4]);
            if (payload < packet) {
                // The payload's first byte is a pointer telling how many bytes to skip before the
                // section. Payload 4 with pointer 0 puts the section at 5.
                const uint64_t section = payload + 1 + p[payload];
                if (section + 12 <= packet && p[section] == 2) {
                    const uint64_t infoLength = (p[section + 10] & 0x0F) << 8 | p[section + 11];
                    uint64_t d = section + 12;
                    // A descriptor list that runs on into the next packet is examined only up to
                    // the end of this one.
                    const uint64_t end = std::min<uint64_t>(d + infoLength, packet);
                    while (d + 2 <= end) {
                        const uint8_t tag = p[d], length = p[d + 1];
                        const uint8_t* data = p + d + 2;
                        if (tag == 5 && d + 2 + 4 <= packet) {
                            if (length == 11 && std::memcmp(data, "TSHV", 4) == 0)
                                return XpFormat_Mpeg2Hdv;
                            if (length == 4 && std::memcmp(data, "HDMV", 4) == 0)
                                return XpFormat_Mpeg2Avchd;
                        }
                        // Each step moves by at least 2, so a zero length can't stall the loop,
                        // and a length that leads past the end stops it.
                        d += 2 + uint64_t(length);
                    }
                }
            }
        }
        if (after < 0 || after >= kLimit) break;
    }
    return XpFormat_Unknown;
}

// Testing at first keeps size - at from wrapping, so offsets computed from a file's own length
// fields can be passed in unchecked.
bool Is(const uint8_t* buffer, uint64_t size, uint64_t at, const char* text, size_t n) {
    return at <= size && n <= size - at && std::memcmp(buffer + at, text, n) == 0;
}

} // namespace

XpFileFormat CheckMpegContent(const XpString& path) {
    XpFile file;
    if (file.Open(path, XpOpen_Read) != XpOk) return XpFormat_Unknown;
    uint8_t b[5];
    const uint64_t got = ReadAt(file, 0, b, 5);
    file.Close();
    if (got != 5 || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA) return XpFormat_Unknown;
    // The high bits of the byte after the pack start code tell the versions apart: 0x21 is MPEG-1,
    // 0x44 is MPEG-2.
    if ((b[4] & 0xF0) == 0x20) return XpFormat_Mpeg1System;
    if ((b[4] & 0xC0) == 0x40) return XpFormat_Mpeg2Program;
    return XpFormat_Unknown;
}

XpFileFormat CheckTransportStreamContent(const XpString& path) {
    XpFile file;
    if (file.Open(path, XpOpen_Read) != XpOk) return XpFormat_Unknown;
    int64_t start = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        int64_t sync = -1;
        const XpFileFormat code = TransportStreamAttempt(file, start, &sync);
        if (code != XpFormat_Unknown) return code;
        if (sync < 0) break;
        // The alignment may have been accidental, so the next attempt looks for a sync from one
        // byte further on.
        start = sync + 1;
    }
    return XpFormat_Unknown;
}

XpFileFormat CheckAviContent(const XpString& path) {
    XpFile file;
    if (file.Open(path, XpOpen_Read) != XpOk) return XpFormat_Unknown;
    uint8_t b[1000];
    const uint64_t n = ReadAt(file, 0, b, sizeof b);
    file.Close();
    if (!Is(b, n, 0, "RIFF", 4) || !Is(b, n, 8, "AVI", 3) || !Is(b, n, 12, "LIST", 4) ||
        !Is(b, n, 20, "hdrl", 4) || !Is(b, n, 24, "avih", 4) || n < 32)
        return XpFormat_Unknown;
    const uint64_t s = XpGetLe32(b + 28);
    // Keeps the four-byte handler code at 56 + s inside the 1000-byte buffer. With s = 56 the strh
    // chunk is at 100, the stream type at 108 and the handler at 112.
    if (s + 56 > 996) return XpFormat_Unknown;
    if (!Is(b, n, 32 + s, "LIST", 4) || !Is(b, n, 40 + s, "strl", 4) ||
        !Is(b, n, 44 + s, "strh", 4))
        return XpFormat_Unknown;
    if (!Is(b, n, 52 + s, "vids", 4) && !Is(b, n, 52 + s, "iavs", 4)) return XpFormat_Unknown;
    if (Is(b, n, 56 + s, "dvsd", 4)) return XpFormat_AviDv;
    if (!Is(b, n, 56 + s, "MJPG", 4) && !Is(b, n, 56 + s, "mjpg", 4)) return XpFormat_Unknown;

    // strh, strf, strd, strn in a row, strn naming the maker's camera.
    bool chain = false;
    uint64_t at = 44 + s;
    const char* const next[] = {"strf", "strd", "strn"};
    for (int k = 0; k < 3; ++k) {
        if (at + 8 > n) break;
        const uint64_t size = XpGetLe32(b + at + 4);
        // RIFF chunks are padded to an even length: a size of 41 advances 8 + 41 + 1 = 50 bytes.
        at += 8 + size + (size & 1);
        if (!Is(b, n, at, next[k], 4)) break;
        if (k == 2) chain = Is(b, n, at + 8, "TOLM DSC MOVIE\0", 15);
    }
    if (chain) return XpFormat_AviMotionJpeg;

    // Or the INFO list behind the header list names the maker's software.
    const uint64_t list = 20 + uint64_t(XpGetLe32(b + 16));
    // The list is found only if it lies within the bytes already read, because Is returns false
    // for offsets beyond n.
    if (Is(b, n, list, "LIST", 4) && Is(b, n, list + 8, "INFO", 4) &&
        Is(b, n, list + 12, "ISFT", 4) && Is(b, n, list + 20, "TOLM DSC MJPEG ", 15))
        return XpFormat_AviMotionJpeg;
    return XpFormat_Unknown;
}
