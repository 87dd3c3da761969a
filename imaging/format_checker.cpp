// File-format codes by extension and by content; the JPEG and ZRW maker
// variants.
#include "imaging/format_checker.h"

#include <string>
#include <string_view>

#include "imaging/format_checker_checks.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/mp4_box_reader.h"
#include "imaging/tiff_tag_manager.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

namespace {

// The firmware text that the maker's ZRW camera model writes into Software.
constexpr char kZrwFirmwarePrefix[] = "TOLM ZR-1 V"; // 11 characters

// Folds A to Z only, so the result does not depend on the locale. The callers compare against
// lower-case literals that begin with the dot, so ".JPG" and ".jpg" match alike.
std::wstring LowerExtension(const XpString& path) {
    std::wstring e = GetExtension(path).ToStd();
    for (wchar_t& c : e)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return e;
}

struct ExtensionCode {
    const wchar_t* extension;
    XpFileFormat code;
};

// Each extension stands here once, so the order of the rows does not affect the lookup. Several
// rows give a broader code than DetectFormat does: ".mp4" yields 0x20031100 here, but 0x20031101
// or 0x20031102 once the content has been read.
const ExtensionCode kByExtension[] = {
    {L".jpg", XpFormat_Jpeg},         {L".jpeg", XpFormat_Jpeg},
    {L".jpe", XpFormat_Jpeg},         {L".thm", XpFormat_Thumbnail},
    {L".vrf", XpFormat_Vrf},          {L".vr2", XpFormat_Vr2},
    {L".zrw", XpFormat_Zrw},          {L".mrw", XpFormat_Mrw},
    {L".tiff", XpFormat_Tiff},        {L".tif", XpFormat_Tiff},
    {L".gif", XpFormat_Gif},          {L".mpg", XpFormat_Mpeg},
    {L".mpeg", XpFormat_Mpeg},        {L".m2p", XpFormat_Mpeg2},
    {L".m2t", XpFormat_Mpeg2},        {L".mts", XpFormat_Mpeg2},
    {L".m2ts", XpFormat_Mpeg2},       {L".mmv", XpFormat_Mmv},
    {L".mp4", XpFormat_Mp4},          {L".avi", XpFormat_Avi},
    {L".wmv", XpFormat_Wmv},          {L".modd", XpFormat_SideCarModd},
    {L".rodd", XpFormat_SideCarModd}, {L".moff", XpFormat_SideCarMoff},
    {L".vmlp", XpFormat_SideCarVmlp}, {L".vmlt", XpFormat_SideCarVmlt},
    {L".vmlf", XpFormat_SideCarVmlf},
};

} // namespace

// Falls back to XpFormat_JpegFile, not XpFormat_Unknown: a .jpg whose tags cannot be obtained, or
// that has no maker note, still counts as a JPEG. Only a nonzero first value in the maker entry
// changes the answer.
XpFileFormat CheckJpegContent(const XpString& path) {
    XpImageIoJpeg jpeg;
    XpTiffTagManagerPtr tags = jpeg.GetTiffTagManagerByPathname(path);
    if (!tags) return XpFormat_JpegFile;
    const XpTiffTagIFD* note = tags->GetMakerNoteIFD();
    if (note) {
        const XpTiffTagDataBase* e = note->FindTagData(XpTiffTag_Maker1000);
        if (e && e->GetCount() > 0 && e->GetData() && e->GetElementSize() > 0) {
            // The first value, whatever its type.
            const uint8_t* d = e->GetData();
            bool nonzero = false;
            // Both sizes bound the loop, so the smaller one ends it. Testing single bytes makes
            // the byte order irrelevant: a two-byte 1 is nonzero as 00 01 and as 01 00.
            for (uint32_t i = 0; i < e->GetComponentSize() && i < e->GetElementSize(); ++i)
                nonzero |= d[i] != 0;
            if (nonzero) return XpFormat_JpegMakerFlagged;
        }
    }
    return XpFormat_JpegFile;
}

// The Software text is tested before the maker note, so a file that satisfies both is
// XpFormat_Zrw1. A file that cannot be opened or parsed gives XpFormat_Unknown, the same answer as
// a readable one that matches neither test.
XpFileFormat CheckZrwContent(const XpString& path) {
    XpFile file;
    if (file.Open(path, XpOpen_Read) != XpOk) return XpFormat_Unknown;
    XpTiffTagManager tags;
    const bool loaded = tags.Load(file);
    file.Close();
    if (!loaded) return XpFormat_Unknown;
    if (const XpTiffTagIFD* ifd0 = tags.GetIFD(0)) {
        std::string software;
        // The sizeof counts the closing null, hence the minus 1, which leaves 11 characters to
        // compare. "TOLM ZR-1 V2" passes; a shorter text such as "TOLM ZR-1" compares unequal.
        if (ifd0->FindAscii(XpTiffTag_Software, &software) &&
            software.compare(0, sizeof kZrwFirmwarePrefix - 1, kZrwFirmwarePrefix) == 0)
            return XpFormat_Zrw1;
    }
    if (const XpTiffTagIFD* note = tags.GetMakerNoteIFD()) {
        const XpTiffTagDataBase* e = note->FindTagData(XpTiffTag_MakerFileFormat);
        // Two bytes must be present before d[0] and d[1] are read. The pair 3, 0 selects
        // XpFormat_Zrw2 and 3, 1 selects XpFormat_Zrw3; any other pair falls through to
        // XpFormat_Unknown.
        if (e && e->GetDataSize() >= 2 && e->GetData()) {
            const uint8_t* d = e->GetData();
            if (d[0] == 3 && d[1] == 0) return XpFormat_Zrw2;
            if (d[0] == 3 && d[1] == 1) return XpFormat_Zrw3;
        }
    }
    return XpFormat_Unknown;
}

bool XpFormatChecker::IsJpegExtension(const XpString& path) {
    const std::wstring e = LowerExtension(path);
    return e == L".jpg" || e == L".jpeg" || e == L".jpe" || e == L".thm";
}

XpFileFormat XpFormatChecker::GetFormatFromExtension(const XpString& path) {
    const std::wstring e = LowerExtension(path);
    for (const auto& x : kByExtension)
        if (e == x.extension) return x.code;
    return XpFormat_Unknown;
}

// The folder test comes first because a folder may carry a file-like name: an existing folder
// "trip.jpg" is XpFormat_Folder, not a JPEG.
XpFileFormat XpFormatChecker::GetFormatFromPathname(const XpString& path) {
    if (IsDirectory(path)) return XpFormat_Folder;
    return GetFormatFromExtension(path);
}

// Only some branches open the file; the others trust the extension, so a damaged .tif still
// reports XpFormat_Tiff. Among the JPEG extensions only .jpg is searched for the maker flag, while
// .jpeg and .jpe get XpFormat_JpegFile unread. A new extension needs a branch here as well as a
// row in kByExtension.
XpFileFormat XpFormatChecker::DetectFormat(const XpString& path) {
    if (IsDirectory(path)) return XpFormat_Folder;
    const std::wstring e = LowerExtension(path);
    if (e == L".jpg") return CheckJpegContent(path);
    if (e == L".jpeg" || e == L".jpe") return XpFormat_JpegFile;
    if (e == L".thm") return XpFormat_Thumbnail;
    if (e == L".vr2") return XpFormat_Vr2;
    if (e == L".vrf") return XpFormat_Vrf;
    if (e == L".zrw") return CheckZrwContent(path);
    if (e == L".mrw") return XpFormat_Mrw;
    if (e == L".tiff" || e == L".tif") return XpFormat_Tiff;
    if (e == L".gif") return CheckGifContent(path);
    if (e == L".modd" || e == L".rodd") return XpFormat_SideCarModd;
    if (e == L".moff") return XpFormat_SideCarMoff;
    if (e == L".vmlp") return XpFormat_SideCarVmlp;
    if (e == L".vmlt") return XpFormat_SideCarVmlt;
    if (e == L".vmlf") return XpFormat_SideCarVmlf;
    if (e == L".mpg" || e == L".mpeg") return CheckMpegContent(path);
    if (e == L".m2p") return XpFormat_Mpeg2Program;
    if (e == L".m2t" || e == L".mts" || e == L".m2ts") return CheckTransportStreamContent(path);
    if (e == L".mmv") return XpFormat_Mmv;
    if (e == L".mp4") {
        // A type other than these two gives XpFormat_Unknown, although GetFormatFromExtension
        // still answers XpFormat_Mp4 for the same path.
        const int type = Mp4FormatType(path);
        return type == Mp4Type_Iso    ? XpFormat_Mp4Kind1
               : type == Mp4Type_3gpp ? XpFormat_Mp4Kind2
                                      : XpFormat_Unknown;
    }
    if (e == L".avi") return CheckAviContent(path);
    if (e == L".wmv") return XpFormat_Wmv;
    return XpFormat_Unknown;
}
