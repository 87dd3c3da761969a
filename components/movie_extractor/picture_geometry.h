// Stored size, display size and display aspect ratio of a video picture.
#pragma once

#include <cstdint>
#include <vector>

namespace qzb_extractor {

struct PictureGeometry {
    uint32_t width = 0, height = 0;               // as stored
    uint32_t displayWidth = 0, displayHeight = 0; // with the sample aspect ratio applied
    uint32_t aspectX = 0, aspectY = 0;            // display aspect ratio in lowest terms
};

// sarNum/sarDen of 0 (unknown) count as square samples. A ratio within 2.5 % of
// 16:9 or 4:3 is reported as that ratio: SD frames carry their nominal aspect on
// 704 of their 720 columns, which puts an exact reduction at 20:11 or 15:11.
PictureGeometry DescribePicture(int width, int height, int sarNum, int sarDen);

struct OutputSize {
    uint32_t width = 0, height = 0;
};

// The largest size of the picture's shape inside the box, touching it on one
// side (enlarging too); a box side of 0 leaves that direction free. Sides are at least 1.
OutputSize FitInto(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight);

// The geometry of the picture after clockwise quarter turns (0-3): odd turns
// exchange the sides and the terms of the aspect ratio.
PictureGeometry Turned(const PictureGeometry& g, int quarterTurns);

// Turns BGR rows (padded to 4 bytes) clockwise by quarter turns; dst gets the
// turned picture's rows, padded the same way.
void TurnBgr(const std::vector<uint8_t>& src, uint32_t width, uint32_t height, int quarterTurns,
             std::vector<uint8_t>* dst);

} // namespace qzb_extractor
