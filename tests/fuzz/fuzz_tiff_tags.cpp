// Loads a TIFF structure from arbitrary bytes in every mode, stores what was
// loaded, and loads that again: neither may crash, leak or read out of bounds,
// and (outside mode 2, which turns foreign notes into pointers that are stored
// as plain LONGs) the second load must give the same bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/maker_note_layout.h"
#include "imaging/tiff_tag_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the mode and the header's position.
    const int mode = data[0] % 3;
    const size_t at = (data[0] >> 2) % 8;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (at > bytes.size()) return 0;
    XpMemoryFile file(bytes.data(), bytes.size(), false);
    file.Seek(int64_t(at), XpSeek_Begin);
    XpTiffTagManager tags;
    if (!tags.Load(file, mode)) return 0;

    XpTiffRational time;
    double f = 0;
    uint64_t offset, length;
    tags.GetShutterSpeedValue(&time);
    tags.GetFNumber(&f);
    tags.IsAdobeRgb();
    tags.GetThumbnailRange(bytes.size() - at, &offset, &length);
    tags.FindTagData(XpTiffTag_Make, true);
    if (tags.GetIFD(0)) tags.GetIFD(0)->Dump();

    // Another maker's note placed for a rebuilt block, with its previews cut.
    if (auto placed = tags.Clone()) {
        RemoveMakerNotePreviews(*placed);
        PlaceForeignMakerNote(*placed);
        XpMemoryFile rebuilt;
        placed->Store(rebuilt);
    }

    auto copy = tags.Clone();
    XpMemoryFile out;
    const uint64_t written = copy ? copy->Store(out) : 0;
    if (written == 0 || mode == XpTiffLoad_AllMakerNotes) return 0;
    std::vector<uint8_t> stored(out.GetBuffer(), out.GetBuffer() + out.GetSize());
    XpMemoryFile again(stored.data(), stored.size(), false);
    XpTiffTagManager reloaded;
    if (!reloaded.Load(again, mode)) std::abort();
    XpMemoryFile second;
    if (reloaded.Store(second) != written) std::abort();
    if (std::memcmp(second.GetBuffer(), stored.data(), stored.size()) != 0) std::abort();
    return 0;
}
