// The pixmap family: planes, allocators, layouts and their creation.
#include "imaging/pixmap.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Implements pixmaps whose descriptor fixes the allocator, the number of planes and how each is
// padded and subsampled. Create computes the total size from the descriptor, gets one block from
// the allocator and places the planes in it one after another. The allocator owns the pixels;
// planes and the data pointer only point into its block, so they are set, cleared and swapped
// together with it. Clone builds an empty pixmap of the same concrete type, runs Create on it and
// copies the block whole.
struct KindInfo {
    int bitsPerPixel, bitsPerSample, samplesPerPixel;
};

KindInfo InfoOf(int kind) {
    switch (kind) {
    case XpPixelKind_Y:
    case XpPixelKind_Cb:
    case XpPixelKind_Cr:
        return {8, 8, 1};
    case XpPixelKind_YCbCr:
    case XpPixelKind_BGR:
        return {24, 8, 3};
    case XpPixelKind_BGRA:
        return {32, 8, 4};
    default:
        // An unlisted kind has zero bits, so its plane gets stride 0 and adds nothing to the
        // layout size.
        return {0, 0, 0};
    }
}

// One shared empty plane, so that GetPlane can return a reference even for a bad index or before
// Create.
const XpPlaneBase& NullPlane() {
    static const XpPlaneBase plane;
    return plane;
}

std::unique_ptr<XpPixmapAllocator> MakeAllocator(int kind) {
    switch (kind) {
    case XpAllocatorKind_Bitmap24:
        return std::make_unique<XpBitmapAllocator24>();
    case XpAllocatorKind_Bitmap24NoHandle:
        return std::make_unique<XpBitmapAllocator24NoHandle>();
    case XpAllocatorKind_Bitmap32:
        return std::make_unique<XpBitmapAllocator32>();
    case XpAllocatorKind_Bitmap32NoHandle:
        return std::make_unique<XpBitmapAllocator32NoHandle>();
    default:
        return std::make_unique<XpDefaultAllocator>();
    }
}

// Rounds up so that an odd side keeps its last column or row: 5 / 2 gives 3. The sum is formed in
// 64 bits because a value near the 32-bit limit would overflow.
int32_t DivideUp(int32_t value, int divisor) {
    return divisor <= 1 ? value : static_cast<int32_t>((int64_t{value} + divisor - 1) / divisor);
}

} // namespace

// XpPixmap keeps a reference to its descriptor, not a copy, so a descriptor must outlive the
// pixmaps built on it.
const XpPixmapDesc XpPixmapDesc_BGR = {
    XpAllocatorKind_Bitmap24NoHandle, 1, {{XpPixelKind_BGR, 4, 1, 1}, {}, {}, {}}};
const XpPixmapDesc XpPixmapDesc_BGRA = {
    XpAllocatorKind_Bitmap32, 1, {{XpPixelKind_BGRA, 4, 1, 1}, {}, {}, {}}};
const XpPixmapDesc XpPixmapDesc_YCbCr = {
    XpAllocatorKind_Default, 1, {{XpPixelKind_YCbCr, 1, 1, 1}, {}, {}, {}}};
// A 5 x 3 picture takes 15 bytes of Y, then 3 x 2 = 6 bytes each of Cb and Cr, 27 in all.
const XpPixmapDesc XpPixmapDesc_PlanarYCbCr = {
    XpAllocatorKind_Default,
    3,
    {{XpPixelKind_Y, 1, 1, 1}, {XpPixelKind_Cb, 1, 2, 2}, {XpPixelKind_Cr, 1, 2, 2}, {}}};

int XpPlaneBase::BitsPerPixel() const {
    return InfoOf(m_kind).bitsPerPixel;
}
int XpPlaneBase::BitsPerSample() const {
    return InfoOf(m_kind).bitsPerSample;
}
int XpPlaneBase::SamplesPerPixel() const {
    return InfoOf(m_kind).samplesPerPixel;
}

uint8_t* XpDefaultAllocator::Allocate(int32_t, int32_t, uint64_t size) {
    Free();
    // The limit matters where size_t has 32 bits: the cast below would otherwise cut the size and
    // yield too small a block.
    if (size == 0 || size > std::numeric_limits<size_t>::max()) return nullptr;
    m_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    return m_data;
}

void XpDefaultAllocator::Free() {
    std::free(m_data);
    m_data = nullptr;
}

XpBitmapAllocator::XpBitmapAllocator(int bitCount, bool withHandle) : m_withHandle(withHandle) {
    m_header.bitCount = static_cast<uint16_t>(bitCount);
}

uint64_t XpBitmapAllocator::DataSize(int bitCount, int32_t width, int32_t height) {
    if (width < 0) return 0;
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    uint64_t h = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
    // Rows are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, hence 4 words
    // or 16 bytes.
    return (uint64_t(bitCount) * uint64_t(width) + 31) / 32 * 4 * h;
}

uint8_t* XpBitmapAllocator::Allocate(int32_t width, int32_t height, uint64_t size) {
    Free();
    uint64_t needed = DataSize(m_header.bitCount, width, height);
    // The caller's layout may need more than the bitmap formula gives; the larger size wins.
    if (size > needed) needed = size;
    if (needed == 0 || needed > std::numeric_limits<size_t>::max()) return nullptr;
    m_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(needed)));
    if (!m_data) return nullptr;
    m_header.width = width;
    m_header.height = -height;
    m_header.sizeImage = static_cast<uint32_t>(needed);
    return m_data;
}

void XpBitmapAllocator::Free() {
    std::free(m_data);
    m_data = nullptr;
    // The bit count stays, as a later Allocate computes its size from it.
    m_header.width = m_header.height = 0;
    m_header.sizeImage = 0;
}

XpPixmapBase::~XpPixmapBase() = default;

// The allocator object is kept for the next Create; the planes must go because their base pointers
// refer to the freed block.
void XpPixmapBase::Destroy() {
    if (m_allocator) m_allocator->Free();
    m_data = nullptr;
    m_dataSize = 0;
    m_width = m_height = 0;
    for (auto& plane : m_planes)
        plane.reset();
}

const XpPlaneBase& XpPixmapBase::GetPlane(int i) const {
    if (i < 0 || i >= 4 || !m_planes[i]) return NullPlane();
    return *m_planes[i];
}

uint8_t* XpPixmapBase::GetAllocatorData() const {
    return m_allocator ? m_allocator->GetData() : nullptr;
}

void* XpPixmapBase::GetBitmapHandle() const {
    return m_allocator ? m_allocator->GetBitmapHandle() : nullptr;
}

// The descriptor is not exchanged, so differing layouts would leave each pixmap describing the
// other's bytes wrongly. Plane pointers stay valid because the blocks themselves do not move.
void XpPixmapBase::SwapContents(XpPixmapBase& other) {
    std::swap(m_data, other.m_data);
    std::swap(m_dataSize, other.m_dataSize);
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_allocator, other.m_allocator);
    for (int i = 0; i < 4; ++i)
        std::swap(m_planes[i], other.m_planes[i]);
}

// Bits are rounded up to bytes, then to the row alignment: 5 BGR pixels give 15 bytes, padded to
// 16 at alignment 4.
int64_t XpPixmap::PlaneStride(const XpPlaneDesc& plane, int32_t width) {
    int64_t bytes =
        (int64_t{DivideUp(width, plane.horizontalDivisor)} * InfoOf(plane.pixelKind).bitsPerPixel +
         7) /
        8;
    int64_t align = plane.rowAlignment > 1 ? plane.rowAlignment : 1;
    return (bytes + align - 1) / align * align;
}

uint64_t XpPixmap::LayoutSize(const XpPixmapDesc& desc, int32_t width, int32_t height) {
    uint64_t total = 0;
    for (int i = 0; i < desc.planeCount && i < 4; ++i) {
        const XpPlaneDesc& plane = desc.planes[i];
        // Both factors are below 2^33 for 32-bit sides, so the product fits.
        total +=
            uint64_t(PlaneStride(plane, width)) * uint64_t(DivideUp(height, plane.verticalDivisor));
    }
    return total;
}

XpResult XpPixmap::Create(int32_t width, int32_t height) {
    // Comes before the checks, so a refused size also leaves the pixmap empty.
    Destroy();
    if (width < 1 || height < 1) return XpErr_BadParameter;
    if (int64_t{width} * height > XpPixmap_MaxPixels) return XpErr_NoMemory;
    uint64_t size = LayoutSize(m_desc, width, height);
    // Made on first use and reused afterwards.
    if (!m_allocator) m_allocator = MakeAllocator(m_desc.allocatorKind);
    uint8_t* data = m_allocator->Allocate(width, height, size);
    if (!data) return XpErr_NoMemory;
    m_data = data;
    m_dataSize = size;
    m_width = width;
    m_height = height;
    uint8_t* base = data;
    for (int i = 0; i < m_desc.planeCount && i < 4; ++i) {
        const XpPlaneDesc& plane = m_desc.planes[i];
        int32_t w = DivideUp(width, plane.horizontalDivisor);
        int32_t h = DivideUp(height, plane.verticalDivisor);
        int64_t stride = PlaneStride(plane, width);
        m_planes[i] = std::make_unique<XpPlaneBase>(plane.pixelKind, base, w, h, stride);
        // Uses the same strides and rounded heights as LayoutSize, so the planes exactly fill the
        // block: for 5 x 3 planar, Cb starts at 15 and Cr at 21.
        base += stride * h;
    }
    return XpOk;
}

std::unique_ptr<XpPixmapBase> XpPixmap::Clone() const {
    auto copy = std::unique_ptr<XpPixmap>(NewEmpty());
    if (!copy) return nullptr;
    // A pixmap without data clones to an empty one; null is returned only on failure.
    if (!m_data) return copy;
    if (copy->Create(m_width, m_height) != XpOk) return nullptr;
    // A single copy covers all planes because both pixmaps share one descriptor and size, and thus
    // the same strides and offsets.
    std::memcpy(copy->m_data, m_data, static_cast<size_t>(m_dataSize));
    return copy;
}

XpPixmap* XpPixmap::NewEmpty() const {
    return new (std::nothrow) XpPixmap(m_desc);
}
// Each concrete class overrides this so that Clone does not fall back to a plain XpPixmap.
XpPixmap* XpPixmapBGR::NewEmpty() const {
    return new (std::nothrow) XpPixmapBGR;
}
XpPixmap* XpPixmapBGRA::NewEmpty() const {
    return new (std::nothrow) XpPixmapBGRA;
}
XpPixmap* XpPixmapYCbCr::NewEmpty() const {
    return new (std::nothrow) XpPixmapYCbCr;
}
XpPixmap* XpPixmapPlanarYCbCr::NewEmpty() const {
    return new (std::nothrow) XpPixmapPlanarYCbCr;
}

// Judges by layout, not class: a plain XpPixmap built on the BGR descriptor passes too.
bool XpIsBGR(const XpPixmapBase& pixmap) {
    return pixmap.HasData() && pixmap.PlaneCount() == 1 && pixmap.PixelKind(0) == XpPixelKind_BGR;
}
