// Error trap, source and destination managers and coder lifetimes.
#include "imaging/jpeg_coder.h"
#include "platform/xp_byte_order.h"

#include <cstring>

#include <jerror.h>

namespace {

constexpr size_t kBufferSize = 65536;

// The cast works because mgr is the first member of JpegErrorTrap and must stay so. The message
// code is saved before the jump, since FailureCode needs it once Guard has returned false.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    trap->lastMessage = cinfo->err->msg_code;
    std::longjmp(trap->jump, 1);
}

// Warnings about corrupt data are expected on damaged photos; they stay quiet.
void OutputMessage(j_common_ptr) {}

// Warnings are counted as the library does; the first time a decoder has to
// make up data for a scan that ended early, where it stood is kept.
void EmitMessage(j_common_ptr cinfo, int level) {
    // Levels of zero and above are trace messages, and negative ones are warnings.
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
    // Checking is_decompressor first makes the cast below valid, and dataRanOut keeps later
    // warnings from overwriting the first position. NoRowFromData relies on that position.
    if (!cinfo->is_decompressor || trap->dataRanOut || cinfo->err->msg_code != JWRN_HIT_MARKER)
        return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    trap->dataRanOut = true;
    trap->dataEndScan = d->input_scan_number;
    trap->dataEndBlockRow = d->input_iMCU_row;
}

// Nothing to prepare: Attach leaves the buffer empty, so the library's first request for data goes
// to FillInputBuffer.
void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    uint64_t got = 0;
    // Only the count matters here, so a read error that delivers nothing is handled like the end
    // of the file.
    src->file->Read(src->buffer.data(), src->buffer.size(), &got);
    if (got == 0) {
        // Nothing more: end the image here.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
        src->insertedEnd = true;
    }
    src->mgr.next_input_byte = src->buffer.data();
    src->mgr.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

// Refills until the rest of the skip lies in the buffer. To skip 70000 with 1000 buffered, 69000
// remain, a full refill takes 65536 of them, and the pointer then moves 3464 into the next one.
void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
    while (count > static_cast<long>(src->mgr.bytes_in_buffer)) {
        count -= static_cast<long>(src->mgr.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->mgr.next_input_byte += count;
    src->mgr.bytes_in_buffer -= static_cast<size_t>(count);
}

// Buffered bytes aren't given back, so after decoding the file position is where the last refill
// ended and not necessarily at the end of the image.
void TermSource(j_decompress_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
    dst->mgr.next_output_byte = dst->buffer.data();
    dst->mgr.free_in_buffer = dst->buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
    uint64_t written = 0;
    // The library calls this when the buffer is full and expects all of it to be written, whatever
    // free_in_buffer says.
    XpResult r = dst->file->Write(dst->buffer.data(), dst->buffer.size(), &written);
    // The failure is recorded without stopping the library, and later errors don't replace the
    // first one.
    if (r != XpOk && dst->writeResult == XpOk) dst->writeResult = r;
    dst->mgr.next_output_byte = dst->buffer.data();
    dst->mgr.free_in_buffer = dst->buffer.size();
    return TRUE;
}

// Called from jpeg_finish_compress to write the partly filled last buffer: with 60000 bytes free,
// 5536 are written. An encode cut short by an error exit doesn't get here.
void TermDestination(j_compress_ptr cinfo) {
    auto* dst = reinterpret_cast<JpegFileDestination*>(cinfo->dest);
    size_t used = dst->buffer.size() - dst->mgr.free_in_buffer;
    if (used > 0) {
        uint64_t written = 0;
        XpResult r = dst->file->Write(dst->buffer.data(), used, &written);
        if (r != XpOk && dst->writeResult == XpOk) dst->writeResult = r;
    }
}

} // namespace

// The library's defaults must go in first, because jpeg_std_error would overwrite the three
// handlers set after it.
jpeg_error_mgr* JpegErrorTrap::Install() {
    jpeg_std_error(&mgr);
    mgr.error_exit = ErrorExit;
    mgr.output_message = OutputMessage;
    mgr.emit_message = EmitMessage;
    return &mgr;
}

XpResult JpegErrorTrap::FailureCode(XpResult otherwise) const {
    // The second code arises when the library reaches its memory limit and has no temporary
    // storage to move to, so it also counts as lack of memory.
    if (lastMessage == JERR_OUT_OF_MEMORY || lastMessage == JERR_NO_BACKING_STORE)
        return XpErr_NoMemory;
    return otherwise;
}

// The library keeps a pointer to mgr, and the file is only borrowed, so both must stay in place
// until decoding is over.
void JpegFileSource::Attach(j_decompress_ptr cinfo, XpAbstractFile* f) {
    file = f;
    buffer.resize(kBufferSize);
    insertedEnd = false;
    mgr.init_source = InitSource;
    mgr.fill_input_buffer = FillInputBuffer;
    mgr.skip_input_data = SkipInputData;
    mgr.resync_to_restart = jpeg_resync_to_restart;
    mgr.term_source = TermSource;
    mgr.next_input_byte = nullptr;
    mgr.bytes_in_buffer = 0;
    cinfo->src = &mgr;
}

void JpegFileDestination::Attach(j_compress_ptr cinfo, XpAbstractFile* f) {
    file = f;
    buffer.resize(kBufferSize);
    writeResult = XpOk;
    mgr.init_destination = InitDestination;
    mgr.empty_output_buffer = EmptyOutputBuffer;
    mgr.term_destination = TermDestination;
    cinfo->dest = &mgr;
}

// The trap is installed before creation because jpeg_create_decompress can itself fail through the
// error exit. The memory limit comes after, as the memory manager exists only once creation has
// succeeded.
JpegDecoder::JpegDecoder() {
    cinfo.err = trap.Install();
    created = trap.Guard([&] { jpeg_create_decompress(&cinfo); });
    if (created) cinfo.mem->max_memory_to_use = kJpegMaxDecoderMemory;
}

JpegDecoder::~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
}

JpegEncoder::JpegEncoder() {
    cinfo.err = trap.Install();
    created = trap.Guard([&] { jpeg_create_compress(&cinfo); });
}

JpegEncoder::~JpegEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
}

// The order matters: jpeg_set_defaults derives its settings from the input colour space and would
// reset the later choices, and all of them must be in place before jpeg_start_compress.
void JpegSetupEncoder(JpegEncoder& e, int32_t width, int32_t height, int quality) {
    jpeg_compress_struct& c = e.cinfo;
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.write_JFIF_header = FALSE;
    c.write_Adobe_marker = FALSE;
    c.dct_method = JDCT_ISLOW;
    // The first component has twice the horizontal density of the others, so a row 100 pixels wide
    // keeps 50 samples of each colour component.
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 1;
    for (int i = 1; i < 3; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&c, TRUE);
}

XpResult JpegEncodeToFile(const XpPixmapBase& pixmap, int quality, XpAbstractFile* out) {
    if (!XpIsBGR(pixmap)) return XpErr_BadParameter;
    JpegEncoder e;
    if (!e.created) return XpErr_NoMemory;
    e.destination.Attach(&e.cinfo, out);
    const int32_t height = pixmap.GetHeight();
    bool ok = e.trap.Guard([&] {
        JpegSetupEncoder(e, pixmap.GetWidth(), height, quality);
        for (int32_t y = 0; y < height; ++y) {
            JSAMPROW row = pixmap.Row(y);
            // Leaving the loop early doesn't pass for success: jpeg_finish_compress raises an
            // error when rows are missing, and Guard then returns false.
            if (jpeg_write_scanlines(&e.cinfo, &row, 1) != 1) break;
        }
        jpeg_finish_compress(&e.cinfo);
    });
    if (!ok) return e.trap.FailureCode(XpErr_EncodeFailed);
    // Write failures don't interrupt the library, so this is where they reach the caller.
    return e.destination.writeResult;
}

XpResult JpegCheckHeader(XpAbstractFile* file) {
    const int64_t start = file->GetPosition();
    // Returns after this point go through restore, so failures put the position back as well.
    auto restore = [&](XpResult r) {
        file->Seek(start, XpSeek_Begin);
        return r;
    };
    uint8_t b[4];
    uint64_t got = 0;
    if (file->Read(b, 2, &got) != XpOk || got != 2 || b[0] != 0xFF || b[1] != 0xD8)
        return restore(XpErr_BadFormat);
    for (;;) {
        if (file->Read(b, 2, &got) != XpOk || got != 2 || b[0] != 0xFF)
            return restore(XpErr_BadFormat);
        if (b[1] < JPEG_APP0 || b[1] > JPEG_APP0 + 15) return restore(XpOk);
        if (file->Read(b, 2, &got) != XpOk || got != 2) return restore(XpErr_BadFormat);
        const uint16_t length = XpGetBe16(b);
        // The length includes its own two bytes: 16 means 14 more to skip. A smaller value than 2
        // would move the file backwards.
        if (length < 2) return restore(XpErr_BadFormat);
        if (file->Seek(length - 2, XpSeek_Current) != XpOk) return restore(XpErr_BadFormat);
    }
}

bool JpegHeaderWithin(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 2 <= size) {
        if (bytes[at] != 0xFF) return false;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) { // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == 0xDA) return true; // the scan: the header ends here
        // An image that ends before any scan has no complete header, and neither has one whose
        // length field is cut off.
        if (marker == JPEG_EOI || at + 4 > size) return false;
        const size_t length = static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2) return false;
        // This may lead past size when a segment is cut off. With 100 bytes, a segment at 2 of
        // length 200 moves to 204, the loop ends and the answer is false.
        at += 2 + length;
    }
    return false;
}
