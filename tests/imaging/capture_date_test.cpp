// Capture dates from the files' own metadata.
#include <gtest/gtest.h>

#include <cstring>

#include "image_test_support.h"
#include "imaging/capture_date.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"

using namespace imgtest;

namespace {

// Checks that GetCaptureDate returns true and fills in the date for JPEG content with a valid
// DateTimeOriginal, and returns false when the tag is absent, its text is no date, or the file is
// a GIF, a text file or missing. The files are made in a scratch folder, by MakeJpeg with tag
// arguments or by handing a tag tree to the JPEG writer, and are then read back by pathname.
TEST(CaptureDate, FromExifDateTimeOriginal) {
    ScratchFolder dir;
    const struct {
        const char* name;
        std::vector<std::string> tags;
        bool found;
    } cases[] = {
        {"dated.jpg", {"-DateTimeOriginal=2008:05:01 12:34:56"}, true},
        {"dated.thm", {"-DateTimeOriginal=2008:05:01 12:34:56"}, true},
        {"undated.jpg", {"-Make=Tolm"}, false},
    };
    for (const auto& c : cases) {
        // The picture is first made under a .jpg name and then renamed, so the .thm case holds the
        // same kind of JPEG bytes and differs from the first case only in its extension.
        const std::string jpg = dir / "src.jpg";
        ASSERT_TRUE(MakeJpeg(jpg, "16x16", c.tags));
        std::rename(jpg.c_str(), (dir / c.name).c_str());
        XpDateTime date;
        EXPECT_EQ(GetCaptureDate(X(dir / c.name), &date), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(date, XpDateTime(2008, 5, 1, 12, 34, 56)) << c.name;
        }
    }
}

TEST(CaptureDate, RefusesTextsThatAreNoDates) {
    ScratchFolder dir;
    // 2008:02:30 has the right layout but names 30 February, so a check of digits and colons alone
    // would let it through.
    for (const char* text : {"not a date at all", "2008:02:30 12:00:00", ""}) {
        auto tags = std::make_shared<XpTiffTagManager>();
        tags->Create();
        tags->EnsureIFD(0)
            ->EnsureSubIFD(XpTiffTag_ExifIFD)
            ->SetAscii(XpTiffTag_DateTimeOriginal, text);
        XpPixmapBGR p;
        ASSERT_EQ(p.Create(8, 8), XpOk);
        std::memset(p.GetData(), 0, p.GetDataSize());
        XpImageIoJpeg writer(90, L"x");
        ASSERT_EQ(writer.WriteByPathname(p, tags, X(dir / "bad.jpg"), nullptr, {}, XpWrite_AsSrgb,
                                         XpWrite_Upright),
                  XpOk);
        XpDateTime date;
        EXPECT_FALSE(GetCaptureDate(X(dir / "bad.jpg"), &date)) << text;
    }
}

TEST(CaptureDate, NoneForOtherKinds) {
    ScratchFolder dir;
    ASSERT_EQ(RunTool({"convert", "-size", "8x8", "xc:red", dir / "a.gif"}), 0);
    WriteBytes(dir / "a.txt", {'h', 'i'});
    XpDateTime date;
    EXPECT_FALSE(GetCaptureDate(X(dir / "a.gif"), &date));
    EXPECT_FALSE(GetCaptureDate(X(dir / "a.txt"), &date));
    EXPECT_FALSE(GetCaptureDate(X(dir / "missing.jpg"), &date));
}

} // namespace
