// Crops, quarter and half turns of BGR pixmaps, and the planar-to-interleaved
// YCbCr conversion of the JPEG writers' twins.
#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/pixmap.h"

namespace {

// Null stands both for a failed allocation and for a failed Create, so callers cannot tell the two
// apart.
std::unique_ptr<XpPixmapBGR> NewBGR(int32_t width, int32_t height) {
    std::unique_ptr<XpPixmapBGR> p(new (std::nothrow) XpPixmapBGR);
    if (!p || p->Create(width, height) != XpOk) return nullptr;
    return p;
}

// Cuts rect to the pixmap's bounds. A rectangle wholly outside comes out with crossed edges: left
// 150, right 200 on a width of 100 gives left 150, right 100. Callers therefore test IsEmpty
// before they use the width or height.
XpRect Clamp(const XpPixmapBase& pixmap, const XpRect& rect) {
    XpRect r = rect;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, pixmap.GetWidth());
    r.bottom = std::min(r.bottom, pixmap.GetHeight());
    return r;
}

} // namespace

// Null means a pixmap that is not BGR, an empty overlap or no memory. The rows are copied one by
// one because the two pixmaps can have different strides.
std::unique_ptr<XpPixmapBGR> CropToRect(const XpPixmapBase& pixmap, const XpRect& rect) {
    if (!XpIsBGR(pixmap)) return nullptr;
    const XpRect r = Clamp(pixmap, rect);
    if (r.IsEmpty()) return nullptr;
    auto out = NewBGR(r.Width(), r.Height());
    if (!out) return nullptr;
    for (int32_t y = 0; y < r.Height(); ++y)
        std::memcpy(out->Row(y), pixmap.Row(r.top + y) + int64_t{r.left} * 3,
                    size_t(r.Width()) * 3);
    return out;
}

// The overlap is tested here before CropToRect repeats the test, so that a null from it can be
// reported as lack of memory. The pixmap is touched by the swap alone, after the crop has
// succeeded; its old pixels go away with out.
XpResult CropInPlace(XpPixmapBase* pixmap, const XpRect& rect) {
    if (!pixmap || !XpIsBGR(*pixmap)) return XpErr_Failed;
    if (Clamp(*pixmap, rect).IsEmpty()) return XpErr_BadParameter;
    auto out = CropToRect(*pixmap, rect);
    if (!out) return XpErr_NoMemory;
    pixmap->SwapContents(*out);
    return XpOk;
}

std::unique_ptr<XpPixmapBGR> RotateHalfTurn(const XpPixmapBase& pixmap) {
    if (!XpIsBGR(pixmap)) return nullptr;
    const int32_t w = pixmap.GetWidth(), h = pixmap.GetHeight();
    auto out = NewBGR(w, h);
    if (!out) return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = pixmap.Row(y);
        // Input (x, y) goes to (w - 1 - x, h - 1 - y): the output starts at the last pixel of the
        // mirrored row and walks left while the input walks right.
        uint8_t* o = out->Row(h - 1 - y) + int64_t{w - 1} * 3;
        for (int32_t x = 0; x < w; ++x, in += 3, o -= 3)
            std::memcpy(o, in, 3);
    }
    return out;
}

std::unique_ptr<XpPixmapBGR> RotateClockwise(const XpPixmapBase& pixmap) {
    if (!XpIsBGR(pixmap)) return nullptr;
    const int32_t w = pixmap.GetWidth(), h = pixmap.GetHeight();
    auto out = NewBGR(h, w);
    if (!out) return nullptr;
    const int64_t stride = out->GetStride();
    // Input (x, y) goes to (h - 1 - y, x): input row y is output column h - 1 - y.
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = pixmap.Row(y);
        // Starts in the top row and steps down one stride per input pixel. For a 3 x 2 input, (0,
        // 0) lands on (1, 0) and (2, 1) on (0, 2).
        uint8_t* o = out->GetData() + int64_t{h - 1 - y} * 3;
        for (int32_t x = 0; x < w; ++x, in += 3, o += stride)
            std::memcpy(o, in, 3);
    }
    return out;
}

std::unique_ptr<XpPixmapBGR> RotateCounterClockwise(const XpPixmapBase& pixmap) {
    if (!XpIsBGR(pixmap)) return nullptr;
    const int32_t w = pixmap.GetWidth(), h = pixmap.GetHeight();
    auto out = NewBGR(h, w);
    if (!out) return nullptr;
    const int64_t stride = out->GetStride();
    // Input (x, y) goes to (y, w - 1 - x).
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = pixmap.Row(y);
        // Starts in the bottom row, w - 1, and steps up. For a 3 x 2 input, (0, 0) lands on (0, 2)
        // and (2, 1) on (1, 0).
        uint8_t* o = out->Row(w - 1) + int64_t{y} * 3;
        for (int32_t x = 0; x < w; ++x, in += 3, o -= stride)
            std::memcpy(o, in, 3);
    }
    return out;
}

XpResult PlanarToInterleavedYCbCr(const XpPixmapBase& planar, XpPixmapBase* interleaved) {
    // The target's kind is known from its layout before it has planes.
    const auto* target = dynamic_cast<const XpPixmap*>(interleaved);
    // The cast also yields null for a null interleaved, so this one test covers it.
    if (!target || !planar.HasData() || planar.PlaneCount() != 3 ||
        planar.PixelKind(0) != XpPixelKind_Y || planar.PixelKind(1) != XpPixelKind_Cb ||
        planar.PixelKind(2) != XpPixelKind_Cr || target->PlaneCount() != 1 ||
        target->GetDesc().planes[0].pixelKind != XpPixelKind_YCbCr)
        return XpErr_BadParameter;
    const int32_t w = planar.GetWidth(), h = planar.GetHeight();
    XpResult r = interleaved->Create(w, h);
    if (r != XpOk) return r;
    const XpPlaneBase& yp = planar.GetPlane(0);
    const XpPlaneBase& cb = planar.GetPlane(1);
    const XpPlaneBase& cr = planar.GetPlane(2);
    // An empty chroma plane would make the clamps below yield index -1.
    if (cb.GetWidth() < 1 || cb.GetHeight() < 1 || cr.GetWidth() < 1 || cr.GetHeight() < 1)
        return XpErr_BadParameter;
    for (int32_t y = 0; y < h; ++y) {
        // At odd sizes the last chroma row and column serve twice.
        const int32_t cy = std::min(y / 2, cb.GetHeight() - 1);
        const uint8_t* ly = yp.Row(y);
        const uint8_t* lb = cb.Row(cy);
        const uint8_t* lr = cr.Row(std::min(y / 2, cr.GetHeight() - 1));
        uint8_t* out = interleaved->Row(y);
        for (int32_t x = 0; x < w; ++x) {
            out[3 * x] = ly[x];
            // One chroma sample serves two pixels across and two rows down. With w = 5 and a
            // chroma width of 2, x = 4 asks for sample 2 and is held at 1.
            out[3 * x + 1] = lb[std::min(x / 2, cb.GetWidth() - 1)];
            out[3 * x + 2] = lr[std::min(x / 2, cr.GetWidth() - 1)];
        }
    }
    return XpOk;
}
