// Pixel maps of the imaging library: the abstract pixmap, its planes and
// allocators, the concrete pixel layouts, rectangles and sizes, and the
// operations on 24-bit BGR pixmaps (resampling, crop, rotation, colour).
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/xp_image_result.h"

// Pixel kinds reported by planes.
constexpr int XpPixelKind_Null = 0;
constexpr int XpPixelKind_Y = 1;
constexpr int XpPixelKind_Cb = 2;
constexpr int XpPixelKind_Cr = 3;
constexpr int XpPixelKind_YCbCr = 4;
constexpr int XpPixelKind_BGR = 7;
constexpr int XpPixelKind_BGRA = 8;

// Pictures above this many pixels are refused with XpErr_NoMemory: on Linux an
// oversized allocation rarely fails, the process is killed instead.
constexpr int64_t XpPixmap_MaxPixels = 250000000;

struct XpPixelBGR {
    uint8_t blue, green, red;
};
struct XpPixelBGRA {
    uint8_t blue, green, red, alpha;
};
struct XpPixelYCbCr {
    uint8_t y, cb, cr;
};

struct XpSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const XpSize&) const = default;
};

// Right and bottom are exclusive.
struct XpRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return left >= right || top >= bottom; }
    bool operator==(const XpRect&) const = default;
};

// One plane: row y starts at GetBase() + y * GetStride(), rows top-down.
class XpPlaneBase {
public:
    XpPlaneBase() = default;
    XpPlaneBase(int kind, uint8_t* base, int32_t width, int32_t height, int64_t stride)
        : m_kind(kind), m_base(base), m_width(width), m_height(height), m_stride(stride) {}
    virtual ~XpPlaneBase() = default;
    virtual int BitsPerPixel() const;
    virtual int BitsPerSample() const;
    virtual int SamplesPerPixel() const;
    virtual int64_t GetStride() const { return m_stride; }
    virtual int PixelKind() const { return m_kind; }

    uint8_t* GetBase() const { return m_base; }
    uint8_t* Row(int32_t y) const { return m_base + static_cast<int64_t>(y) * m_stride; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }

private:
    int m_kind = XpPixelKind_Null;
    uint8_t* m_base = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int64_t m_stride = 0;
};

// Pixel type, row alignment in bytes (1 = unaligned), and the divisors of the
// plane's width and height relative to the picture (chroma planes use 2).
struct XpPlaneDesc {
    int pixelKind = XpPixelKind_Null;
    int rowAlignment = 1;
    int horizontalDivisor = 1;
    int verticalDivisor = 1;
};

constexpr int XpAllocatorKind_Default = 0;
constexpr int XpAllocatorKind_Bitmap24 = 1;
constexpr int XpAllocatorKind_Bitmap24NoHandle = 2;
constexpr int XpAllocatorKind_Bitmap32 = 3;
constexpr int XpAllocatorKind_Bitmap32NoHandle = 4;

struct XpPixmapDesc {
    int allocatorKind = XpAllocatorKind_Default;
    int planeCount = 0;
    XpPlaneDesc planes[4];
};

// Where a pixmap's bytes come from.
class XpPixmapAllocator {
public:
    virtual ~XpPixmapAllocator() = default;
    // Frees any previous block; null when the memory cannot be had.
    virtual uint8_t* Allocate(int32_t width, int32_t height, uint64_t size) = 0;
    virtual void Free() = 0;
    virtual uint8_t* GetData() const = 0;
    virtual void* GetBitmapHandle() const { return nullptr; }
};

class XpDefaultAllocator : public XpPixmapAllocator {
public:
    ~XpDefaultAllocator() override { Free(); }
    uint8_t* Allocate(int32_t width, int32_t height, uint64_t size) override;
    void Free() override;
    uint8_t* GetData() const override { return m_data; }

private:
    uint8_t* m_data = nullptr;
};

// The header of a device-independent bitmap, kept beside the pixels for
// whoever draws them (height negative: top-down rows).
struct XpBitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// Bitmap allocators: the pixels live on the heap; there is no window-system
// bitmap object behind them here, so the handle is always null.
class XpBitmapAllocator : public XpPixmapAllocator {
public:
    XpBitmapAllocator(int bitCount, bool withHandle);
    ~XpBitmapAllocator() override { Free(); }
    uint8_t* Allocate(int32_t width, int32_t height, uint64_t size) override;
    void Free() override;
    uint8_t* GetData() const override { return m_data; }
    void* GetBitmapHandle() const override { return m_handle; }
    const XpBitmapInfoHeader& GetInfoHeader() const { return m_header; }
    bool HasHandle() const { return m_withHandle; }
    // ((bitCount * width + 31) / 32) * 4 * |height|, in 64 bits.
    static uint64_t DataSize(int bitCount, int32_t width, int32_t height);

private:
    XpBitmapInfoHeader m_header;
    bool m_withHandle;
    void* m_handle = nullptr;
    uint8_t* m_data = nullptr;
};

class XpBitmapAllocator24 : public XpBitmapAllocator {
public:
    XpBitmapAllocator24() : XpBitmapAllocator(24, true) {}
};
class XpBitmapAllocator24NoHandle : public XpBitmapAllocator {
public:
    XpBitmapAllocator24NoHandle() : XpBitmapAllocator(24, false) {}
};
class XpBitmapAllocator32 : public XpBitmapAllocator {
public:
    XpBitmapAllocator32() : XpBitmapAllocator(32, true) {}
};
class XpBitmapAllocator32NoHandle : public XpBitmapAllocator {
public:
    XpBitmapAllocator32NoHandle() : XpBitmapAllocator(32, false) {}
};

// The abstract pixmap. Owned by whoever received it; deleted through the
// virtual destructor.
class XpPixmapBase {
public:
    virtual ~XpPixmapBase();
    XpPixmapBase(const XpPixmapBase&) = delete;
    XpPixmapBase& operator=(const XpPixmapBase&) = delete;

    // Frees old data; the new contents are undefined. 0, XpErr_NoMemory, or
    // XpErr_BadParameter for a side below 1.
    virtual XpResult Create(int32_t width, int32_t height) = 0;
    virtual void Destroy();
    virtual std::unique_ptr<XpPixmapBase> Clone() const = 0;
    virtual int PlaneCount() const = 0;
    virtual const XpPlaneBase& GetPlane(int i) const;
    virtual int BitsPerPixel(int plane) const { return GetPlane(plane).BitsPerPixel(); }
    virtual int BitsPerSample(int plane) const { return GetPlane(plane).BitsPerSample(); }
    virtual int SamplesPerPixel(int plane) const { return GetPlane(plane).SamplesPerPixel(); }
    virtual int PixelKind(int plane) const { return GetPlane(plane).PixelKind(); }
    virtual uint8_t* GetAllocatorData() const;
    virtual void* GetBitmapHandle() const;

    uint8_t* GetData() const { return m_data; }
    uint64_t GetDataSize() const { return m_dataSize; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    XpSize GetSize() const { return {m_width, m_height}; }
    bool HasData() const { return m_data != nullptr; }
    // Plane 0 conveniences.
    int64_t GetStride() const { return GetPlane(0).GetStride(); }
    uint8_t* Row(int32_t y) const { return GetPlane(0).Row(y); }

    // Exchanges contents (data, size, allocator, planes) with a pixmap of the
    // same layout; used by the in-place operations.
    void SwapContents(XpPixmapBase& other);

protected:
    XpPixmapBase() = default;

    uint8_t* m_data = nullptr;
    uint64_t m_dataSize = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::unique_ptr<XpPixmapAllocator> m_allocator;
    std::unique_ptr<XpPlaneBase> m_planes[4];
};

// A pixmap whose layout an XpPixmapDesc describes.
class XpPixmap : public XpPixmapBase {
public:
    explicit XpPixmap(const XpPixmapDesc& desc) : m_desc(desc) {}
    XpResult Create(int32_t width, int32_t height) override;
    std::unique_ptr<XpPixmapBase> Clone() const override;
    int PlaneCount() const override { return m_desc.planeCount; }
    const XpPixmapDesc& GetDesc() const { return m_desc; }

    // Bytes per row of a plane of the given width, and the whole size; 0 on overflow.
    static int64_t PlaneStride(const XpPlaneDesc& plane, int32_t width);
    static uint64_t LayoutSize(const XpPixmapDesc& desc, int32_t width, int32_t height);

protected:
    // An empty pixmap of the same concrete type; null when memory fails.
    virtual XpPixmap* NewEmpty() const;

private:
    const XpPixmapDesc& m_desc;
};

extern const XpPixmapDesc XpPixmapDesc_BGR;
extern const XpPixmapDesc XpPixmapDesc_BGRA;
extern const XpPixmapDesc XpPixmapDesc_YCbCr;
extern const XpPixmapDesc XpPixmapDesc_PlanarYCbCr;

// 24-bit blue-green-red, rows padded to 4 bytes: stride = (3 * width + 3) & ~3.
class XpPixmapBGR : public XpPixmap {
public:
    XpPixmapBGR() : XpPixmap(XpPixmapDesc_BGR) {}

protected:
    XpPixmap* NewEmpty() const override;
};
// 32-bit blue-green-red-alpha for display bitmaps.
class XpPixmapBGRA : public XpPixmap {
public:
    XpPixmapBGRA() : XpPixmap(XpPixmapDesc_BGRA) {}

protected:
    XpPixmap* NewEmpty() const override;
};
// Interleaved YCbCr, unaligned rows.
class XpPixmapYCbCr : public XpPixmap {
public:
    XpPixmapYCbCr() : XpPixmap(XpPixmapDesc_YCbCr) {}

protected:
    XpPixmap* NewEmpty() const override;
};
// Planar Y (full size), Cb and Cr (half width and height, rounded up).
class XpPixmapPlanarYCbCr : public XpPixmap {
public:
    XpPixmapPlanarYCbCr() : XpPixmap(XpPixmapDesc_PlanarYCbCr) {}

protected:
    XpPixmap* NewEmpty() const override;
};

// True when the pixmap is a BGR pixmap with data.
bool XpIsBGR(const XpPixmapBase& pixmap);

// The largest size with the image's aspect ratio that fits the box (enlarges too).
XpSize FitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

// Resizes a BGR pixmap in place. XpErr_Failed without data or for a side
// below 1; 0 without work when the size is unchanged; XpErr_NoMemory leaves
// the pixmap unchanged.
XpResult Resample(XpPixmapBase* pixmap, int32_t width, int32_t height);
// Fills an already created BGR destination from a BGR source.
XpResult ResampleTo(XpPixmapBase* destination, const XpPixmapBase& source);

// Crops to the rectangle clamped to the picture; null when memory fails or the
// clamped rectangle is empty.
std::unique_ptr<XpPixmapBGR> CropToRect(const XpPixmapBase& pixmap, const XpRect& rect);
// The same, replacing the pixmap's contents. XpErr_BadParameter for an empty
// clamped rectangle.
XpResult CropInPlace(XpPixmapBase* pixmap, const XpRect& rect);

// New BGR pixmaps; null when memory fails. Clockwise is Exif orientation 6,
// counter-clockwise orientation 8.
std::unique_ptr<XpPixmapBGR> RotateHalfTurn(const XpPixmapBase& pixmap);
std::unique_ptr<XpPixmapBGR> RotateClockwise(const XpPixmapBase& pixmap);
std::unique_ptr<XpPixmapBGR> RotateCounterClockwise(const XpPixmapBase& pixmap);

// In place, BGR pixmaps only (others are left alone).
void ConvertAdobeRgbToSrgb(XpPixmapBase* pixmap);
void ConvertSrgbToAdobeRgb(XpPixmapBase* pixmap);

// Planar Y/Cb/Cr into an interleaved YCbCr pixmap of the same size (created by
// this call); each chroma sample covers 2x2 luma samples.
XpResult PlanarToInterleavedYCbCr(const XpPixmapBase& planar, XpPixmapBase* interleaved);
