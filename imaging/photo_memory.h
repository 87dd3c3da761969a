// How much memory preparing a photo takes at most, from its JPEG header alone:
// what the decoder holds (a progressive or multi-scan file keeps every DCT
// coefficient of the full picture), the decoded and resampled pictures and
// the encoder.
#pragma once

#include <cstdint>

#include "platform/xp_string.h"

// Bytes for preparing `source` for target width `target` (0: original size).
// 0 when the file's header cannot be read (nothing is decoded then).
uint64_t PhotoPreparationMemory(const XpString& source, int32_t target);
