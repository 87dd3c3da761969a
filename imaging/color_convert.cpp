// Adobe RGB (1998) <-> sRGB conversion of BGR pixmaps through four 16-bit
// curve tables and fixed 10-bit matrices on linear light.
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/pixmap.h"

namespace {

// Each table has 65536 entries: decode goes from an encoded value to linear light, encode goes
// back, both on a 0..65535 scale.
struct CurveTables {
    std::vector<uint16_t> adobeDecode, adobeEncode, srgbDecode, srgbEncode;
};

// The exponent of the Adobe RGB (1998) encoding, 563/256.
constexpr double kAdobeGamma = 563.0 / 256.0;

// Values outside 0..1 are clamped before the cast, which could not hold them.
uint16_t To16(double v) {
    if (v <= 0) return 0;
    if (v >= 1) return 65535;
    return static_cast<uint16_t>(std::lround(v * 65535.0));
}

// Built on the first call and shared afterwards; the static initialisation runs once even with
// several threads. The tables take 512 KB.
const CurveTables& Tables() {
    static const CurveTables tables = [] {
        CurveTables t;
        t.adobeDecode.resize(65536);
        t.adobeEncode.resize(65536);
        t.srgbDecode.resize(65536);
        t.srgbEncode.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            const double v = i / 65535.0;
            t.adobeDecode[i] = To16(std::pow(v, kAdobeGamma));
            t.adobeEncode[i] = To16(std::pow(v, 1.0 / kAdobeGamma));
            t.srgbDecode[i] = To16(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            t.srgbEncode[i] =
                To16(v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
        }
        return t;
    }();
    return tables;
}

// The Adobe RGB to sRGB rows have negative weights, so a result can leave the table's index range
// on either side.
inline int32_t Clamp16(int32_t v) {
    return v < 0 ? 0 : (v > 65535 ? 65535 : v);
}

} // namespace

// Converts in place; a null pixmap or one that is not BGR is left unchanged.
void ConvertAdobeRgbToSrgb(XpPixmapBase* pixmap) {
    if (!pixmap || !XpIsBGR(*pixmap)) return;
    const CurveTables& t = Tables();
    const uint16_t* decode = t.adobeDecode.data();
    const uint16_t* encode = t.srgbEncode.data();
    for (int32_t y = 0; y < pixmap->GetHeight(); ++y) {
        uint8_t* p = pixmap->Row(y);
        for (int32_t x = 0; x < pixmap->GetWidth(); ++x, p += 3) {
            // Multiplying by 257 stretches a byte to 16 bits exactly: 255 * 257 = 65535, the last
            // index.
            const int32_t B = decode[p[0] * 257], G = decode[p[1] * 257], R = decode[p[2] * 257];
            // The weights sum to 1024, so greys stay grey. Full red without green gives about
            // 91646 and is clamped to 65535; full green without red is negative and becomes 0.
            const int32_t r = Clamp16((1432 * R - 408 * G) >> 10);
            const int32_t b = Clamp16((1068 * B - 44 * G) >> 10);
            // The high byte is the 8-bit result. Linear green is re-encoded without a matrix row.
            p[0] = static_cast<uint8_t>(encode[b] >> 8);
            p[1] = static_cast<uint8_t>(encode[G] >> 8);
            p[2] = static_cast<uint8_t>(encode[r] >> 8);
        }
    }
}

// The reverse direction, with the same in-place handling and the same pixmaps left alone.
void ConvertSrgbToAdobeRgb(XpPixmapBase* pixmap) {
    if (!pixmap || !XpIsBGR(*pixmap)) return;
    const CurveTables& t = Tables();
    const uint16_t* decode = t.srgbDecode.data();
    const uint16_t* encode = t.adobeEncode.data();
    for (int32_t y = 0; y < pixmap->GetHeight(); ++y) {
        uint8_t* p = pixmap->Row(y);
        for (int32_t x = 0; x < pixmap->GetWidth(); ++x, p += 3) {
            const int32_t B = decode[p[0] * 257], G = decode[p[1] * 257], R = decode[p[2] * 257];
            // The weights of each row sum to 1024, so no result leaves 0..65535.
            const int32_t r = (732 * R + 292 * G) >> 10;
            const int32_t b = (982 * B + 42 * G) >> 10;
            p[0] = static_cast<uint8_t>(encode[b] >> 8);
            p[1] = static_cast<uint8_t>(encode[G] >> 8);
            p[2] = static_cast<uint8_t>(encode[r] >> 8);
        }
    }
}
