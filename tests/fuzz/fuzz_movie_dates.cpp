// The recording-date readers and the MP4 box reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/movie_dates.h"
#include "imaging/mp4_box_reader.h"

// Runs the date readers one after another over a single memory file, so a reader meets the
// position and the date left by the one before. ParseIditDate gets the raw bytes with their length
// and no closing zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    XpMemoryFile file(copy.data(), copy.size(), false);
    if (file.Open(XpOpen_Read) != XpOk) return 0;
    XpDateTime date;
    ReadDvAviRecordingDate(&file, &date);
    ReadMotionJpegAviRecordingDate(&file, &date);
    ReadMpeg2ProgramRecordingDate(&file, &date);
    ReadHdvRecordingDate(&file, &date);
    Mp4FormatType(&file);
    Mp4RecordingDate(&file, &date);
    ParseIditDate(reinterpret_cast<const char*>(data), size, &date);
    return 0;
}
