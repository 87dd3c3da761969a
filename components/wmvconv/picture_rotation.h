// The rotation a video asks for on display (phones record portrait videos as
// landscape pictures with a display matrix), and turning picture planes.
#pragma once

#include <cstdint>

struct AVStream;

// Clockwise quarter turns in degrees: 0, 90, 180 or 270.
int StreamRotation(const AVStream* stream);

// Turns a width × height plane clockwise by rotation degrees into dst, which
// is height × width for 90 and 270.
void RotatePlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
                 int dstStride, int rotation);
