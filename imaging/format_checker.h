// File-format codes and the classification of files into them.
#pragma once

#include <cstdint>

#include "platform/xp_string.h"

// kind (bits 28-31: 1 still image, 2 movie, 8 other), maker variant (16-23),
// family (8-15), subtype (0-7).
using XpFileFormat = uint32_t;

constexpr XpFileFormat XpFormat_Unknown = 0x01000000;
constexpr XpFileFormat XpFormat_Jpeg = 0x10000100;
constexpr XpFileFormat XpFormat_JpegFile = 0x10000101;
constexpr XpFileFormat XpFormat_JpegMakerFlagged = 0x10000102;
constexpr XpFileFormat XpFormat_Thumbnail = 0x10000105;
constexpr XpFileFormat XpFormat_Vrf = 0x10010401;
constexpr XpFileFormat XpFormat_Vr2 = 0x10010402;
constexpr XpFileFormat XpFormat_Zrw = 0x10030400;
constexpr XpFileFormat XpFormat_Zrw1 = 0x10030401;
constexpr XpFileFormat XpFormat_Zrw2 = 0x10030402;
constexpr XpFileFormat XpFormat_Zrw3 = 0x10030403;
constexpr XpFileFormat XpFormat_Mrw = 0x10020401;
constexpr XpFileFormat XpFormat_Tiff = 0x10000201;
constexpr XpFileFormat XpFormat_Gif = 0x10000301;
constexpr XpFileFormat XpFormat_GifAnimated = 0x20000301;
constexpr XpFileFormat XpFormat_Mpeg = 0x20001100;
constexpr XpFileFormat XpFormat_Mpeg1System = 0x20011101;
constexpr XpFileFormat XpFormat_Mpeg2 = 0x20021100;
constexpr XpFileFormat XpFormat_Mpeg2Program = 0x20021101;
constexpr XpFileFormat XpFormat_Mpeg2Hdv = 0x20021102;
constexpr XpFileFormat XpFormat_Mmv = 0x20021103;
constexpr XpFileFormat XpFormat_Mpeg2Avchd = 0x20021104;
constexpr XpFileFormat XpFormat_Mp4 = 0x20031100;
constexpr XpFileFormat XpFormat_Mp4Kind1 = 0x20031101;
constexpr XpFileFormat XpFormat_Mp4Kind2 = 0x20031102;
constexpr XpFileFormat XpFormat_Avi = 0x20001200;
constexpr XpFileFormat XpFormat_AviDv = 0x20001202;
constexpr XpFileFormat XpFormat_AviMotionJpeg = 0x20001203;
constexpr XpFileFormat XpFormat_Wmv = 0x20001301;
constexpr XpFileFormat XpFormat_Folder = 0x80000001;
constexpr XpFileFormat XpFormat_SideCarModd = 0x80000002;
constexpr XpFileFormat XpFormat_SideCarMoff = 0x80000003;
constexpr XpFileFormat XpFormat_SideCarVmlp = 0x80000004;
constexpr XpFileFormat XpFormat_SideCarVmlt = 0x80003101;
constexpr XpFileFormat XpFormat_SideCarVmlf = 0x80003102;

inline constexpr uint32_t XpFormatKind(XpFileFormat f) {
    return f >> 28;
}
inline constexpr uint32_t XpFormatFamily(XpFileFormat f) {
    return (f >> 8) & 0xFF;
}
// Every movie code, the animated GIF included, has bit 29 set.
inline constexpr bool XpFormatIsMovie(XpFileFormat f) {
    return (f & 0x20000000u) != 0;
}

class XpFormatChecker {
public:
    virtual ~XpFormatChecker() = default;

    // .jpg, .jpeg, .jpe or .thm.
    static bool IsJpegExtension(const XpString& path);
    // By the extension alone.
    static XpFileFormat GetFormatFromExtension(const XpString& path);
    // XpFormat_Folder for an existing folder, else by the extension.
    static XpFileFormat GetFormatFromPathname(const XpString& path);
    // By extension and content; never fails (XpFormat_Unknown).
    static XpFileFormat DetectFormat(const XpString& path);
};
