// The carried XMP packet's orientation and dimensions, on hand-written
// packets and on photos tagged by exiftool and read back by it.
#include <gtest/gtest.h>

#include "image_test_support.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/photo_preparation.h"
#include "imaging/xmp_packet.h"

using namespace imgtest;

namespace {

TEST(XmpPacket, AlignsAttributesAndElementsUnderAnyPrefix) {
    // The opening lines are shared by the cases and never closed in full: rdf:RDF stays open and
    // its prefix is undeclared. A strict XML parser would refuse such text, so the alignment has
    // to work on the characters themselves.
    const std::string head = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description ";
    // Only the values may change. The first case keeps its line break, the spaces around the
    // equals sign and the mix of quote characters, while 4000 becomes the shorter 480, so the text
    // after it moves up. PixelXDimensionNote begins with a known name but must keep its 4000.
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"attributes",
         head + "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6'\n"
                "  tiff:ImageWidth = \"4000\" tiff:ImageLength='3000'/>",
         head + "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='1'\n"
                "  tiff:ImageWidth = \"480\" tiff:ImageLength='640'/>"},
        {"elements, own prefix",
         head + "xmlns:ex='http://ns.adobe.com/exif/1.0/'><ex:PixelXDimension>4000"
                "</ex:PixelXDimension><ex:PixelYDimension>3000</ex:PixelYDimension>"
                "<ex:PixelXDimensionNote>4000</ex:PixelXDimensionNote></rdf:Description>",
         head + "xmlns:ex='http://ns.adobe.com/exif/1.0/'><ex:PixelXDimension>480"
                "</ex:PixelXDimension><ex:PixelYDimension>640</ex:PixelYDimension>"
                "<ex:PixelXDimensionNote>4000</ex:PixelXDimensionNote></rdf:Description>"},
        {"structured value removed",
         head + "><tiff:Orientation><rdf:Seq><rdf:li>6</rdf:li></rdf:Seq></tiff:Orientation>"
                "<tiff:Make>X</tiff:Make></rdf:Description>",
         head + "><tiff:Make>X</tiff:Make></rdf:Description>"},
        {"names inside values and text stay",
         head + "dc:title=' tiff:Orientation=\"6\"'><!-- <a tiff:Orientation='6'> -->"
                "<dc:x> tiff:Orientation='6'</dc:x></rdf:Description>",
         head + "dc:title=' tiff:Orientation=\"6\"'><!-- <a tiff:Orientation='6'> -->"
                "<dc:x> tiff:Orientation='6'</dc:x></rdf:Description>"},
    };
    for (const auto& c : cases) {
        std::string xml = c.in;
        // The return value reports whether the text was changed. It is false just for the last
        // case, where the names occur inside a quoted value, a comment and element text, and input
        // and output are equal.
        EXPECT_EQ(AlignXmpText(&xml, 1, {480, 640}), c.in != c.out) << c.name;
        EXPECT_EQ(xml, c.out) << c.name;
    }
}

// exiftool's own packet of a turned camera photo, through preparation and the
// lossless turn: what it says afterwards matches the pixels and the Exif.
TEST(XmpPacket, APreparedPhotoSaysWhatItsPixelsAre) {
    ScratchFolder dir;
    const std::string src = dir / "turned.jpg";
    // The pixels are stored as 400x304, while orientation 6 asks for a quarter turn clockwise on
    // display. Exif and XMP both say so, and both have to be brought in line once the pixels are
    // turned.
    ASSERT_TRUE(MakeJpeg(src, "400x304",
                         {"-Orientation#=6", "-DateTimeOriginal=2008:05:01 10:11:12",
                          "-XMP-tiff:Orientation#=6", "-XMP-tiff:ImageWidth=400",
                          "-XMP-tiff:ImageHeight=304", "-XMP-exif:ExifImageWidth=400",
                          "-XMP-exif:ExifImageHeight=304", "-XMP-dc:Creator=Ann"},
                         {"plasma:", "-seed", "6"}));
    const std::string out = dir / "out.jpg";
    ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), kPhotoTargetVga, L"Exporter"), XpOk);
    // Upright, the photo is 304x400. Scaled to a width of 480, the height is 400 * 480 / 304 =
    // 631.58, and the fraction is dropped.
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", out}), "480x631");
    EXPECT_EQ(Tag(out, "XMP-tiff:Orientation"), "1");
    EXPECT_EQ(Tag(out, "XMP-tiff:ImageWidth"), "480");
    EXPECT_EQ(Tag(out, "XMP-tiff:ImageHeight"), "631");
    EXPECT_EQ(Tag(out, "XMP-exif:ExifImageWidth"), "480");
    EXPECT_EQ(Tag(out, "XMP-exif:ExifImageHeight"), "631");
    // A property that has nothing to do with orientation or size must come through preparation as
    // it was.
    EXPECT_EQ(Tag(out, "XMP-dc:Creator"), "Ann");

    // Turned losslessly a quarter clockwise: upright, 304 x 400.
    const std::string turned = dir / "lossless.jpg";
    // RotateByPathname changes the file it is given, so it works on a copy.
    ASSERT_EQ(RunTool({"cp", src, turned}), 0);
    XpImageIoJpeg jpeg;
    ASSERT_EQ(jpeg.RotateByPathname(X(turned), XpRotation_Clockwise), XpOk);
    // Both sides are multiples of 16 (304 = 19 * 16, 400 = 25 * 16), so the picture consists of
    // whole JPEG blocks and a lossless turn has no partial edge to trim. Width and height simply
    // change places.
    EXPECT_EQ(Tag(turned, "IFD0:Orientation"), "1");
    EXPECT_EQ(Tag(turned, "XMP-tiff:Orientation"), "1");
    EXPECT_EQ(Tag(turned, "XMP-tiff:ImageWidth"), "304");
    EXPECT_EQ(Tag(turned, "XMP-exif:ExifImageHeight"), "400");
}

} // namespace
