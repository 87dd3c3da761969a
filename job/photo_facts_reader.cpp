#include "job/photo_facts_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/capture_date.h"
#include "imaging/exif_rebuild.h"
#include "imaging/format_checker.h"
#include "imaging/jpeg_coder.h"
#include "imaging/orientation.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/tiff_tags.h"
#include "imaging/xp_image_io.h"
#include "imaging/xp_image_io_factory.h"
#include "job/cwmprop.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

namespace {
// The first value of a whole-number entry, whatever integer type it was stored as.
std::optional<int64_t> FirstNumber(const XpTiffTagDataBase* data) {
    if (!data || data->GetCount() == 0) return std::nullopt;
    switch (data->GetType()) {
    case XpTiffType_Byte:
        return static_cast<const XpTiffTagDataByte*>(data)->Get(0);
    case XpTiffType_Short:
        return static_cast<const XpTiffTagDataShort*>(data)->Get(0);
    case XpTiffType_Long:
        return static_cast<const XpTiffTagDataLong*>(data)->Get(0);
    case XpTiffType_SShort:
        return static_cast<const XpTiffTagDataSShort*>(data)->Get(0);
    case XpTiffType_SLong:
        return static_cast<const XpTiffTagDataSLong*>(data)->Get(0);
    default:
        return std::nullopt;
    }
}

std::optional<std::string> Text(const XpTiffTagDataBase* data) {
    if (!data || data->GetType() != XpTiffType_Ascii) return std::nullopt;
    const auto* ascii = static_cast<const XpTiffTagDataAscii*>(data);
    std::string text(ascii->GetValues(), ascii->GetCount());
    auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}
} // namespace

namespace {
void SetDate(const XpDateTime& date, PhotoFacts& facts) {
    facts.hasOriginalDate = true;
    facts.originalDateText = FromNarrow(XpTiffTagManager::FormatDateTime(date).c_str());
    facts.originalSecond = date.GetSecond();
}

// The compared values of a tag set.
void ReadTagFacts(const XpTiffTagManager& tags, PhotoFacts& facts) {
    facts.hasTags = true;
    if (auto iso = FirstNumber(tags.FindTagData(XpTiffTag_ISOSpeedRatings, true)))
        facts.isoSpeed = static_cast<uint32_t>(*iso);
    XpTiffRational shutter;
    if (tags.GetShutterSpeedValue(&shutter))
        facts.shutter = std::make_pair(static_cast<int32_t>(shutter.numerator),
                                       static_cast<int32_t>(shutter.denominator));
    if (auto flash = FirstNumber(tags.FindTagData(XpTiffTag_Flash, true)))
        facts.flash = static_cast<int32_t>(*flash);
    const XpTiffTagDataBase* focal = tags.FindTagData(XpTiffTag_FocalLength, true);
    if (focal && focal->GetType() == XpTiffType_Rational && focal->GetCount() > 0) {
        XpTiffRational r = static_cast<const XpTiffTagDataRational*>(focal)->Get(0);
        facts.focalLength = std::make_pair(r.numerator, r.denominator);
    }
    double fNumber = 0.0;
    if (tags.GetFNumber(&fNumber)) facts.fNumber = fNumber;
    facts.make = Text(tags.FindTagData(XpTiffTag_Make, true));
    facts.model = Text(tags.FindTagData(XpTiffTag_Model, true));
}

bool IsJpeg(XpFileFormat format) {
    return format >= XpFormat_JpegFile && format <= XpFormat_Thumbnail;
}

// A file's first bytes. A JPEG whose header lies among them needs no other
// read: neither the format checker's own look nor one read for each entry.
struct Head {
    std::vector<uint8_t> bytes;
    bool jpegHeader = false; // a JPEG by its name, its whole header here
};

bool HasJpegName(const XpString& path) {
    const XpString ext = GetExtension(path);
    return ext.CompareNoCase(L".jpg") == 0 || ext.CompareNoCase(L".jpeg") == 0 ||
           ext.CompareNoCase(L".jpe") == 0;
}

Head ReadHead(const XpString& path) {
    Head head;
    XpFile file;
    if (!HasJpegName(path) || file.Open(path, XpOpen_Read) != XpOk) return head;
    head.bytes.resize(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(file.GetSize(), 0),
                                                            static_cast<int64_t>(kJpegHeadBytes))));
    uint64_t got = 0;
    if (file.Read(head.bytes.data(), head.bytes.size(), &got) != XpOk) got = 0;
    head.bytes.resize(static_cast<size_t>(got));
    head.jpegHeader = JpegHeaderWithin(head.bytes.data(), head.bytes.size());
    return head;
}

XpFileFormat FormatOf(const XpString& path, const Head& head) {
    return head.jpegHeader ? XpFormat_JpegFile : XpFormatChecker::DetectFormat(path);
}

XpTiffTagManagerPtr TagsOf(const XpString& path, XpFileFormat format, const Head& head) {
    XpImageIoPtr io = CreateImageIoForFormat(format);
    if (!io) return XpTiffTagManagerPtr();
    XpTiffTagManagerPtr tags;
    if (head.jpegHeader) {
        XpMemoryFile memory(const_cast<uint8_t*>(head.bytes.data()), head.bytes.size(), false);
        tags = io->GetTiffTagManager(&memory, 0);
    } else {
        tags = io->GetTiffTagManagerByPathname(path);
    }
    return tags && tags->IsValid() ? tags : XpTiffTagManagerPtr();
}
} // namespace

bool ReadPhotoFacts(const XpString& path, PhotoFacts& facts) {
    facts = PhotoFacts();
    if (!IsFile(path)) return false;
    const Head head = ReadHead(path);
    XpTiffTagManagerPtr tags = TagsOf(path, FormatOf(path, head), head);
    XpDateTime date;
    // A photo without a capture date is known by its file's time, as the
    // date written into its prepared copy.
    if ((ReadOriginalDate(tags, &date) && date.IsValid()) ||
        (GetPhotoCaptureDate(path, &date) && date.IsValid()))
        SetDate(date, facts);
    if (tags) ReadTagFacts(*tags, facts);
    return true;
}

bool ReadExifCaptureDate(const XpString& path, XpDateTime& date) {
    const Head head = ReadHead(path);
    const XpFileFormat format = FormatOf(path, head);
    if (!IsJpeg(format)) return GetCaptureDate(path, &date);
    return ReadOriginalDate(TagsOf(path, format, head), &date);
}

bool ReadPreparedPhotoFacts(const XpString& source, int targetWidth, const XpString& softwareName,
                            PhotoFacts& facts) {
    facts = PhotoFacts();
    if (!IsFile(source)) return false;
    const Head head = ReadHead(source);
    const XpFileFormat format = FormatOf(source, head);
    // Only JPEG sources are prepared.
    if (!IsJpeg(format)) return false;
    if (!head.jpegHeader) {
        XpFile file;
        if (file.Open(source, XpOpen_Read) != XpOk || JpegCheckHeader(&file) != XpOk) return false;
    }
    XpTiffTagManagerPtr tags = TagsOf(source, format, head);
    const uint16_t orientation =
        tags && tags->GetIFD(0) ? tags->GetIFD(0)->FindShort(XpTiffTag_Orientation) : 0;
    // At original size every orientation but 1 is rewritten upright.
    const bool rewritten = targetWidth > 0 || !XpOrientationIsUpright(orientation);
    if (!rewritten) return ReadPhotoFacts(source, facts); // sent as it is

    // The date: the source's own, else its file's time; without either the
    // copy is dated when it is written, which cannot be known before.
    XpDateTime date;
    if (!ReadOriginalDate(tags, &date) && !GetFileModificationDate(source, &date)) return false;
    SetDate(date, facts);
    if (!tags) {
        tags = std::make_shared<XpTiffTagManager>();
        tags->Create();
    }
    // What the copy keeps of the source's tags, and what it is given.
    PrepareTagsForWrite(*tags, XpSize{1, 1}, true);
    XpTiffTagIFD* ifd0 = tags->EnsureIFD(0);
    if (!ifd0) return false;
    if (!ifd0->HasTag(XpTiffTag_Make)) ifd0->SetAscii(XpTiffTag_Make, kDefaultExifMake);
    if (!ifd0->HasTag(XpTiffTag_Model))
        ifd0->SetAscii(XpTiffTag_Model, ToUtf8(softwareName.ToView()).c_str());
    ReadTagFacts(*tags, facts);
    return true;
}

VideoFacts ReadVideoFacts(const XpString& path) {
    VideoFacts facts;
    uint32_t duration = 0;
    if (CWMProp().GetDuration(path, &duration) >= 0) facts.duration = duration;
    XpRect rect;
    // Each property read uses an object of its own, as the reader expects.
    if (CWMProp().GetPictureRect(path, 1, &rect) >= 0)
        facts.pictureSize = std::make_pair(rect.right - rect.left, rect.bottom - rect.top);
    return facts;
}
