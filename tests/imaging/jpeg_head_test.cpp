/*
 * Checks the quick route to a JPEG's tags, which starts from a path, against the route through an
 * open file. JpegHeaderWithin is tested on hand-made bytes, and the tag managers of both routes
 * are compared on one tagged file.
 */
#include <gtest/gtest.h>

#include "imaging/jpeg_coder.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"
#include "tests/imaging/image_test_support.h"

namespace {
using namespace imgtest;

TEST(JpegHead, TheHeaderIsFoundOnlyWhenAllOfItIsThere) {
    // Two segments stand before the scan marker: FF E1 with length 4, which counts its own two
    // bytes and two of data, and FF DB with length 3. A cut at 12 keeps the second length but
    // loses its data byte.
    const std::vector<uint8_t> header = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'E',  'x',
                                         0xFF, 0xDB, 0x00, 0x03, 0x01, 0xFF, 0xDA, 0x00};
    EXPECT_TRUE(JpegHeaderWithin(header.data(), header.size()));
    EXPECT_FALSE(JpegHeaderWithin(header.data(), 12)) << "cut before the scan";
    const std::vector<uint8_t> notJpeg = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_FALSE(JpegHeaderWithin(notJpeg.data(), notJpeg.size()));
    EXPECT_FALSE(JpegHeaderWithin(nullptr, 0));
}

TEST(JpegHead, TagsByPathAreThoseOfTheWholeFile) {
    ScratchFolder dir;
    const std::string path = dir / "tagged.jpg";
    ASSERT_TRUE(MakeJpeg(path, "640x480", {"-Model=Z9", "-ISO=800", "-XMP:Title=sea"}));
    XpImageIoJpeg byPath, byFile;
    XpTiffTagManagerPtr fast = byPath.GetTiffTagManagerByPathname(X(path));
    XpFile file;
    ASSERT_EQ(file.Open(X(path), XpOpen_Read), XpOk);
    XpTiffTagManagerPtr whole = byFile.GetTiffTagManager(&file, 0);
    ASSERT_TRUE(fast);
    ASSERT_TRUE(whole);
    for (uint16_t tag : {XpTiffTag_Model, XpTiffTag_ISOSpeedRatings, XpTiffTag_IccProfile}) {
        const XpTiffTagDataBase* a = fast->FindTagData(tag, true);
        const XpTiffTagDataBase* b = whole->FindTagData(tag, true);
        // Presence must agree before sizes are compared, since a tag may be absent on both routes.
        ASSERT_EQ(a != nullptr, b != nullptr) << tag;
        if (a) EXPECT_EQ(a->GetDataSize(), b->GetDataSize()) << tag;
    }
    EXPECT_EQ(fast->GetXmp().GetSize(), whole->GetXmp().GetSize());
}

} // namespace
