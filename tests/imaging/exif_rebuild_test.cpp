// Pruning, the rebuilt Exif segment, the thumbnail and the maker preview.
#include <gtest/gtest.h>

#include <cstring>

#include "image_test_support.h"
#include "imaging/exif_rebuild.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"

using namespace imgtest;

namespace {

// Checks what happens to the metadata when a picture is saved. PrepareTagsForWrite drops tags that
// no longer fit the new image, BuildExifSegment renews the dates, EncodeThumbnailJpeg makes the
// small picture, and the JPEG writer and reader are then tried on whole files. Flat supplies
// pictures of one byte value, while MakerRecord and MakerNote supply the maker data that the tests
// plant before a call and look at afterwards.
std::unique_ptr<XpPixmapBGR> Flat(int w, int h, uint8_t v) {
    auto p = std::make_unique<XpPixmapBGR>();
    EXPECT_EQ(p->Create(w, h), XpOk);
    std::memset(p->GetData(), v, p->GetDataSize());
    return p;
}

// A maker record of 72 bytes with a date at 6 and a size at 26 and 28 (II).
std::vector<uint8_t> MakerRecord(const char* date, uint16_t w, uint16_t h) {
    std::vector<uint8_t> r(72, 0);
    r[0] = r[1] = 'I';
    // Copies 20 bytes: the 19 characters of a date such as 2008:05:01 10:11:12 and the zero that
    // ends it. The date passed in must therefore have at least that length.
    std::memcpy(r.data() + 6, date, 20);
    // Low byte first, as the II mark says: a width of 640 is 0x0280 and is stored as 0x80 at 26
    // and 0x02 at 27.
    r[26] = uint8_t(w), r[27] = uint8_t(w >> 8);
    r[28] = uint8_t(h), r[29] = uint8_t(h >> 8);
    return r;
}

XpTiffTagIFD* MakerNote(XpTiffTagManager& tags) {
    // Creates each directory on the path when it is not there yet, so this works on a manager that
    // has only had Create called. The callers use the returned pointer while the manager lives and
    // do not free it.
    XpTiffTagIFD* note =
        tags.EnsureIFD(0)->EnsureSubIFD(XpTiffTag_ExifIFD)->EnsureSubIFD(XpTiffTag_MakerNote);
    note->SetMakerNote(true, false);
    return note;
}

TEST(ExifRebuild, PrunesWhatDescribesTheOldImage) {
    XpTiffTagManager tags;
    tags.Create();
    XpTiffTagIFD* ifd0 = tags.EnsureIFD(0);
    // Only the presence of these tags is tested, so they all get the same dummy value.
    for (uint16_t t : {0x00FE, 0x0100, 0x0101, 0x0103, 0x0111, 0x0201, 0xC634, 0x013E})
        ifd0->SetShort(t, 1);
    ifd0->SetAscii(XpTiffTag_Make, "Tolm");
    ifd0->EnsureSubIFD(XpTiffTag_ExifIFD)->SetShort(XpTiffTag_FileSource, 3);
    XpTiffTagIFD* ifd1 = tags.EnsureIFD(1);
    ifd1->SetAscii(XpTiffTag_Make, "Tolm");
    ifd1->SetShort(XpTiffTag_Compression, 6);
    tags.EnsureIFD(2)->SetShort(XpTiffTag_Compression, 1);
    XpTiffTagIFD* note = MakerNote(tags);
    for (uint16_t t : {0x0002, 0x0080, 0x0088, 0x0089, 0xB02B, 0x1234})
        note->SetShort(t, 1);
    // The size in the record equals the size passed to the first PrepareTagsForWrite call, so the
    // record survives it. The second call passes 320x240, which no longer matches, and the record
    // goes.
    const auto sameSize = MakerRecord("2008:05:01 10:11:12", 640, 480);
    note->SetUndefined(XpTiffTag_MakerRecord, sameSize.data(), 72);

    // The tags are changed in place, and the checks below go on using ifd0 and note from before
    // the call.
    PrepareTagsForWrite(tags, {640, 480}, false);
    for (uint16_t t : {0x00FE, 0x0100, 0x0101, 0x0103, 0x0111, 0x0201, 0xC634, 0x013E})
        EXPECT_FALSE(ifd0->HasTag(t)) << t;
    EXPECT_TRUE(ifd0->HasTag(XpTiffTag_Make));
    EXPECT_FALSE(tags.GetExifIFD()->HasTag(XpTiffTag_FileSource));
    // The same tag can fare differently in each directory: Make stays in directory 0 but is
    // dropped from directory 1, which keeps its Compression.
    EXPECT_FALSE(tags.GetIFD(1)->HasTag(XpTiffTag_Make));
    EXPECT_TRUE(tags.GetIFD(1)->HasTag(XpTiffTag_Compression));
    // Directories 0 and 1 remain, and the third one, added above with index 2, is gone.
    EXPECT_EQ(tags.GetIFDCount(), 2);
    for (uint16_t t : {0x0002, 0x0080, 0x0088, 0x0089, 0xB02B})
        EXPECT_FALSE(note->HasTag(t)) << t;
    EXPECT_TRUE(note->HasTag(0x1234));
    EXPECT_TRUE(note->HasTag(XpTiffTag_MakerRecord));
    PrepareTagsForWrite(tags, {320, 240}, false);
    EXPECT_FALSE(note->HasTag(XpTiffTag_MakerRecord));
}

TEST(ExifRebuild, KeepsColorimetryWhenAsked) {
    XpTiffTagManager tags;
    tags.Create();
    tags.EnsureIFD(0)->SetRational(XpTiffTag_WhitePoint, 313, 1000);
    // The last argument decides here: with true the white point stays in directory 0.
    PrepareTagsForWrite(tags, {10, 10}, true);
    EXPECT_TRUE(tags.GetIFD(0)->HasTag(XpTiffTag_WhitePoint));
}

TEST(ExifRebuild, PreviewWidths) {
    // The expected widths fit a preview 1080 rows high, rounded to the nearest multiple of 16 and
    // at least 16. For 3000x2000 that is 1620, or 101.25 units of 16, which gives 1616. For
    // 1000x1000 it is 1080, or 67.5 units, which goes up to 1088.
    const struct {
        int w, h, preview;
    } cases[] = {{640, 480, 1440},   {1920, 1080, 1920}, {3000, 2000, 1616},
                 {2560, 1080, 2560}, {1, 5000, 16},      {1000, 1000, 1088}};
    for (const auto& c : cases)
        EXPECT_EQ(MakerPreviewWidth(c.w, c.h), c.preview) << c.w;
}

TEST(ExifRebuild, ThumbnailIsCentredOnBlack) {
    XpMemoryFile thumb;
    // Scaled to a width of 160, the height is 427 * 160 / 640 = 106.75, which is cut to 106 and
    // not rounded to 107. That leaves 14 of the 120 rows for the bars.
    ASSERT_EQ(EncodeThumbnailJpeg(*Flat(640, 427, 255), &thumb), XpOk);
    XpImageIoJpeg jpeg;
    // The encoder has just written through this same stream, so the position is put back to the
    // first byte before decoding.
    thumb.Seek(0, XpSeek_Begin);
    XpPixmapPtr p =
        jpeg.ReadImage(&thumb, 0, 1, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSize(), (XpSize{160, 120}));
    // 160x106 picture: 7 black rows above and 7 below.
    EXPECT_LT(PixelAt(*p, 80, 3).g, 20);
    // The picture covers rows 7 to 112. The samples keep a few rows away from its edges and the
    // limits are loose, because JPEG compression blurs the step between black and white.
    EXPECT_GT(PixelAt(*p, 80, 9).g, 235);
    EXPECT_GT(PixelAt(*p, 80, 110).g, 235);
    EXPECT_LT(PixelAt(*p, 80, 116).g, 20);
}

TEST(ExifRebuild, ReadThumbnailCutsTheBarsAgain) {
    ScratchFolder dir;
    const std::string path = dir / "wide.jpg";
    XpImageIoJpeg writer(90, L"x");
    ASSERT_EQ(writer.WriteByPathname(*Flat(640, 427, 200), nullptr, X(path), nullptr, {},
                                     XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);
    XpImageIoJpeg reader;
    XpPixmapPtr t = reader.ReadThumbnailByPathname(X(path), nullptr);
    ASSERT_TRUE(t);
    // The height is 106 only if both bars are cut off, and row 0 is then bright picture instead of
    // black.
    EXPECT_EQ(t->GetSize(), (XpSize{160, 106}));
    EXPECT_GT(PixelAt(*t, 80, 0).g, 180);
}

TEST(ExifRebuild, UpdatesTheMakerRecordDate) {
    XpTiffTagManager tags;
    tags.Create();
    tags.EnsureIFD(0)->SetAscii(XpTiffTag_DateTime, "2008:05:01 10:11:12");
    XpTiffTagIFD* note = MakerNote(tags);
    const auto record = MakerRecord("2008:05:01 10:11:12", 16, 16);
    note->SetUndefined(XpTiffTag_MakerRecord, record.data(), 72);
    XpMemoryFile segment;
    // The call fills the segment and also updates the tags passed in. The checks below read those
    // tags, not the segment.
    ASSERT_EQ(BuildExifSegment(tags, *Flat(16, 16, 9), {16, 16}, XpExifColour::Srgb, true, L"x",
                               &segment),
              XpOk);
    std::string date;
    ASSERT_TRUE(tags.GetIFD(0)->FindAscii(XpTiffTag_DateTime, &date));
    // The record is fetched again after the call, so nothing here depends on data held from before
    // the update.
    const uint8_t* r = tags.GetMakerNoteIFD()->FindTagData(XpTiffTag_MakerRecord)->GetData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 6)), date);
    // The tag and the record start with the same text, so the comparison above would also hold if
    // neither had been touched.
    EXPECT_NE(date, "2008:05:01 10:11:12");
}

TEST(ExifRebuild, AppendsAndLinksTheMakerPreview) {
    ScratchFolder dir;
    auto source = std::make_shared<XpTiffTagManager>();
    source->Create();
    // The four bytes only make the entry present in the source; the writer puts a new preview in
    // their place.
    const uint8_t old[4] = {1, 2, 3, 4};
    MakerNote(*source)->SetUndefined(XpTiffTag_MakerPreview, old, 4);
    const std::string path = dir / "preview.jpg";
    XpImageIoJpeg writer(90, L"x");
    ASSERT_EQ(writer.WriteByPathname(*Flat(640, 480, 120), source, X(path), nullptr, {},
                                     XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);

    XpImageIoJpeg reader;
    XpTiffTagManagerPtr tags = reader.GetTiffTagManagerByPathname(X(path));
    ASSERT_TRUE(tags);
    ASSERT_TRUE(tags->GetMakerNoteIFD());
    const XpTiffTagDataBase* e = tags->GetMakerNoteIFD()->FindTagData(XpTiffTag_MakerPreview);
    ASSERT_TRUE(e);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // The offset counts from the TIFF header. With the Exif segment directly after the start
    // marker, that header is at byte 12: 2 bytes of start marker, 2 of segment marker, 2 of length
    // and 6 of Exif identifier.
    const uint64_t block = uint64_t(tags->GetMakerPreviewOffset()) + 12;
    // Keeps the fixed reads below in range, the furthest being block + 33, and keeps bytes.size()
    // - block from wrapping around.
    ASSERT_LT(block + 40, bytes.size());
    EXPECT_EQ(e->GetCount(), bytes.size() - block);
    auto le32 = [&](uint64_t o) {
        return uint32_t(bytes[o]) | uint32_t(bytes[o + 1]) << 8 | uint32_t(bytes[o + 2]) << 16 |
               uint32_t(bytes[o + 3]) << 24;
    };
    // The block is a 32-byte header and then the preview up to the end of the file. The header's
    // first field is the preview's length without the header, followed by width and height, here
    // 1440x1080 for a 4:3 picture.
    EXPECT_EQ(le32(block) + 32, bytes.size() - block);
    EXPECT_EQ(le32(block + 4), 1440u);
    EXPECT_EQ(le32(block + 8), 1080u);
    // The preview begins with 00 D8 where a JPEG stream normally begins with FF D8.
    EXPECT_EQ(bytes[block + 32], 0x00);
    EXPECT_EQ(bytes[block + 33], 0xD8);
    // The main image is still what identify sees.
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", path}), "640x480");

    // Too wide a preview: the entry goes and nothing is appended.
    const std::string wide = dir / "wide.jpg";
    ASSERT_EQ(writer.WriteByPathname(*Flat(2560, 1080, 120), source, X(wide), nullptr, {},
                                     XpWrite_AsSrgb, XpWrite_Upright),
              XpOk);
    XpTiffTagManagerPtr wideTags = reader.GetTiffTagManagerByPathname(X(wide));
    ASSERT_TRUE(wideTags && wideTags->GetMakerNoteIFD());
    EXPECT_FALSE(wideTags->GetMakerNoteIFD()->HasTag(XpTiffTag_MakerPreview));
    const auto w = ReadBytes(wide);
    EXPECT_EQ(w[w.size() - 2], 0xFF);
    EXPECT_EQ(w[w.size() - 1], 0xD9);
}

} // namespace
