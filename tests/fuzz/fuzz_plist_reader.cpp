// The property-list reader on arbitrary bytes: it must never crash, and what
// it accepts must write out and read back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plist/xp_ini_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XpIniDict doc;
    doc.LoadFromBuffer(data, size); // a partly read document is written too
    std::string first;
    if (doc.SaveToUtf8(&first) != XpOk) return 0;
    XpIniDict again;
    if (again.LoadFromBuffer(first.data(), first.size()) != XpOk) std::abort();
    std::string second;
    if (again.SaveToUtf8(&second) != XpOk || second != first) std::abort();
    for (int i = 0; i < doc.Count(); ++i)
        if (!doc.ValueAt(i) || doc.KeyAt(i).IsEmpty()) std::abort();
    return 0;
}
