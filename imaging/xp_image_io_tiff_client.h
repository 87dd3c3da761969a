// A libtiff handle reading an XpAbstractFile from a given offset, with the
// library's messages kept quiet and its allocations bounded.
#pragma once

#include <cstdint>

#include <tiffio.h>

#include "platform/xp_file.h"

class TiffClient {
public:
    TiffClient(XpAbstractFile* file, int64_t offset);
    ~TiffClient();
    TiffClient(const TiffClient&) = delete;
    TiffClient& operator=(const TiffClient&) = delete;

    TIFF* Get() const { return m_tiff; }
    explicit operator bool() const { return m_tiff != nullptr; }

    XpAbstractFile* file;
    int64_t base;

private:
    TIFF* m_tiff = nullptr;
};
