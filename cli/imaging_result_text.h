// Short English texts for the result codes the imaging commands report.
#pragma once

#include "imaging/xp_image_result.h"

const char* ImagingResultText(XpResult r);
