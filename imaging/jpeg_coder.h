// The JPEG library behind RAII: coders that are destroyed on every path, an
// error trap that turns the library's error exit into a result, and source
// and destination managers over XpAbstractFile.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imaging/pixmap.h"
#include "imaging/xp_image_result.h"
#include "platform/xp_file.h"

// Holds the library's error manager; the error exit jumps back into Guard,
// which then reports false. Code run under Guard must hold no objects with
// destructors between the library call and the guard.
struct JpegErrorTrap {
    jpeg_error_mgr mgr{};
    std::jmp_buf jump{};
    int lastMessage = 0; // the library's message code of the failure
    // Where a decoder first ran out of data in mid-scan (and filled the rest
    // with zeros): the scan's number and the row of blocks it was decoding.
    bool dataRanOut = false;
    int dataEndScan = 0;
    unsigned dataEndBlockRow = 0;

    jpeg_error_mgr* Install();
    // True when the library returned normally.
    template <typename F> bool Guard(F&& f) {
        if (setjmp(jump)) return false;
        f();
        return true;
    }
    // The failure as a result code: memory exhaustion or `otherwise`.
    XpResult FailureCode(XpResult otherwise) const;
    // True when the data ended within the first row of blocks of the first
    // scan: not one row of pixels came from the file.
    bool NoRowFromData() const { return dataRanOut && dataEndScan <= 1 && dataEndBlockRow == 0; }
};

// Reads from an XpAbstractFile at its current position; a file that ends
// early is closed with an end-of-image marker so that a truncated scan ends
// cleanly.
struct JpegFileSource {
    jpeg_source_mgr mgr{};
    XpAbstractFile* file = nullptr;
    std::vector<JOCTET> buffer;
    bool insertedEnd = false;

    void Attach(j_decompress_ptr cinfo, XpAbstractFile* f);
};

// Writes into an XpAbstractFile in 65536-byte pieces; the first write failure
// is kept for the encoder to check after jpeg_finish_compress.
struct JpegFileDestination {
    jpeg_destination_mgr mgr{};
    XpAbstractFile* file = nullptr;
    std::vector<JOCTET> buffer;
    XpResult writeResult = XpOk;

    void Attach(j_compress_ptr cinfo, XpAbstractFile* f);
};

struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegErrorTrap trap;
    JpegFileSource source;
    bool created = false;

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
};

struct JpegEncoder {
    jpeg_compress_struct cinfo{};
    JpegErrorTrap trap;
    JpegFileDestination destination;
    bool created = false;

    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
};

// Markers longer than this many data bytes are refused by the library.
constexpr size_t kJpegMaxMarkerData = 65533;
// Memory the library may use for one decode (progressive coefficient buffers).
constexpr long kJpegMaxDecoderMemory = 1536L * 1024 * 1024;

// Encoder settings of every JPEG this library writes: baseline, integer DCT,
// 2x1 / 1x1 / 1x1 sampling, no JFIF and no Adobe marker. Starts the
// compressor with all tables; call under the trap.
void JpegSetupEncoder(JpegEncoder& e, int32_t width, int32_t height, int quality);

// Encodes a whole BGR pixmap without markers into `out` (appended at its
// position). XpErr_EncodeFailed on a library failure.
XpResult JpegEncodeToFile(const XpPixmapBase& pixmap, int quality, XpAbstractFile* out);

// Header check: FF D8, then APPn segments skipped by their lengths until a
// marker that is not APPn. The file position is restored.
XpResult JpegCheckHeader(XpAbstractFile* file);

// Whether bytes hold a JPEG's whole header: FF D8 and every marker segment
// up to the start of the scan, Exif, profiles and tables among them.
bool JpegHeaderWithin(const uint8_t* bytes, size_t size);
// The bytes a JPEG header is looked for in before the whole file is read.
constexpr size_t kJpegHeadBytes = 256 * 1024;

// Identifiers at the start of marker data.
inline constexpr char kJpegExifId[] = "Exif";                        // 4 of 6 bytes
inline constexpr char kJpegXmpId[] = "http://ns.adobe.com/xap/1.0/"; // + zero: 29
inline constexpr char kJpegIccId[] = "ICC_PROFILE";                  // + zero: 12
inline constexpr char kJpegPhotoshopId[] = "Photoshop 3.0";          // + zero: 14
constexpr size_t kJpegXmpIdSize = 29;
constexpr size_t kJpegIccHeaderSize = 14;
constexpr size_t kJpegIccChunkData = 65519;
constexpr uint64_t kJpegIccMaxChunks = 255;
