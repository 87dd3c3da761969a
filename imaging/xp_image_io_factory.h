// Picks the reader for a file-format code, and the constructors of the
// readers that live in their own files.
#pragma once

#include "imaging/format_checker.h"
#include "imaging/xp_image_io.h"
#include "platform/xp_string.h"

// JPEG family -> JPEG; movie codes (bit 29, animated GIF included) -> movie;
// TIFF; single GIF; VRF/VR2/ZRW 0-2 -> raw. Null for the rest (MRW included).
XpImageIoPtr CreateImageIoForFormat(XpFileFormat format);

// Each is defined in the reader's own file (imaging/xp_image_io_tiff.cpp,
// xp_image_io_gif.cpp, xp_image_io_vrf.cpp, xp_image_io_mrw.cpp,
// xp_image_io_movie.cpp); until that file exists the factory's fallback
// returns null.
XpImageIoPtr CreateImageIoTiff();
XpImageIoPtr CreateImageIoGif();
XpImageIoPtr CreateImageIoVrf();
XpImageIoPtr CreateImageIoMrw();
// folder: passed to the movie extractor (may be empty).
XpImageIoPtr CreateImageIoMovie(const XpString& folder, bool lowPriority);
