// Rewrites the orientation and dimensions of arbitrary XMP text, twice: no
// crash, no read out of bounds, nothing that grows without end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string xml(reinterpret_cast<const char*>(data), size);
    for (int pass = 0; pass < 2; ++pass) {
        AlignXmpText(&xml, 1, {640, 480});
        // Each value grows to at most three digits more than it held.
        if (xml.size() > 4 * size + 64) std::abort();
    }
    return 0;
}
