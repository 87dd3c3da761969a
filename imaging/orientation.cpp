// Upright pictures from stored ones by walking the stored pixels in the
// order a viewer shows them.
#include "imaging/orientation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Byte offsets into the stored picture: the upright top-left pixel, one step
// right along an upright row and one step down to the next upright row.
struct Walk {
    int64_t start, right, down;
};

Walk WalkFor(const XpPixmapBase& stored, uint16_t orientation) {
    const int64_t w = stored.GetWidth(), h = stored.GetHeight(), row = stored.GetStride();
    const int64_t px = 3;
    auto at = [&](int64_t x, int64_t y) { return y * row + x * px; };
    switch (orientation) {
    case 2: // mirrored left to right
        return {at(w - 1, 0), -px, row};
    case 3: // half turn
        return {at(w - 1, h - 1), -px, -row};
    case 4: // mirrored top to bottom
        return {at(0, h - 1), px, -row};
    case 5: // transposed
        return {at(0, 0), row, px};
    case 6: // to be turned clockwise
        return {at(0, h - 1), -row, px};
    case 7: // transposed across the other diagonal
        return {at(w - 1, h - 1), -row, -px};
    case 8: // to be turned counter-clockwise
        return {at(w - 1, 0), row, -px};
    default:
        return {0, px, row};
    }
}

// Orientation as the matrix that maps stored coordinates to displayed ones.
struct Matrix {
    int a, b, c, d;
    Matrix operator*(const Matrix& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    Matrix Transposed() const { return {a, c, b, d}; }
    bool operator==(const Matrix&) const = default;
};

const Matrix kOrientation[9] = {
    {1, 0, 0, 1}, {1, 0, 0, 1},  {-1, 0, 0, 1},  {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},
};

} // namespace

void CopyUprightRows(const XpPixmapBase& stored, uint16_t orientation, int32_t first, int32_t count,
                     uint8_t* out, int64_t outStride) {
    const Walk walk = WalkFor(stored, orientation);
    const int32_t width = XpUprightSize(stored.GetSize(), orientation).width;
    const uint8_t* base = stored.GetData() + walk.start + int64_t{first} * walk.down;
    if (walk.right == 3) {
        for (int32_t k = 0; k < count; ++k)
            std::memcpy(out + k * outStride, base + k * walk.down, size_t(width) * 3);
        return;
    }
    // Across the rows of the batch first: a quarter turn then reads each
    // stored row in one short run.
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* in = base + int64_t{x} * walk.right;
        uint8_t* o = out + int64_t{x} * 3;
        for (int32_t k = 0; k < count; ++k, in += walk.down, o += outStride)
            std::memcpy(o, in, 3);
    }
}

std::unique_ptr<XpPixmapBGR> TurnUprightCopy(const XpPixmapBase& stored, uint16_t orientation) {
    if (!XpIsBGR(stored) || !stored.HasData()) return nullptr;
    const XpSize size = XpUprightSize(stored.GetSize(), orientation);
    std::unique_ptr<XpPixmapBGR> out(new (std::nothrow) XpPixmapBGR);
    if (!out || out->Create(size.width, size.height) != XpOk) return nullptr;
    constexpr int32_t kBatch = 16;
    for (int32_t y = 0; y < size.height; y += kBatch)
        CopyUprightRows(stored, orientation, y, std::min(kBatch, size.height - y), out->Row(y),
                        out->GetStride());
    return out;
}

uint16_t XpOrientationAfter(uint16_t orientation, uint16_t turn) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    if (turn < 1 || turn > 8) turn = 1;
    // The stored pixels were mapped by kOrientation[turn]; what remains is
    // the old mapping undone by that one (its inverse is its transpose).
    const Matrix remaining = kOrientation[orientation] * kOrientation[turn].Transposed();
    for (uint16_t o = 1; o <= 8; ++o)
        if (kOrientation[o] == remaining) return o;
    return 1;
}

uint16_t XpOrientationThen(uint16_t orientation, uint16_t turn) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    if (turn < 1 || turn > 8) turn = 1;
    const Matrix shown = kOrientation[turn] * kOrientation[orientation];
    for (uint16_t o = 1; o <= 8; ++o)
        if (kOrientation[o] == shown) return o;
    return 1;
}
