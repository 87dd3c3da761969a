// The raw-file readers (VRF/ZRW and MRW) on small files built here: a TIFF
// structure around a preview JPEG made by ImageMagick.
// Covers imaging/xp_image_io_vrf.cpp and xp_image_io_mrw.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/capture_date.h"
#include "imaging/xp_image_io_mrw.h"
#include "imaging/xp_image_io_vrf.h"
#include "tests/imaging/image_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using imgtest::RunTool;
using imgtest::ScratchFolder;

XpString W(const std::string& s) {
    return FromNarrow(s.c_str());
}

// Runs ImageMagick with the given picture arguments and collects the JPEG it writes to standard
// output. The exit status is not looked at here, so a failed run shows up as an empty or very
// short result.
Bytes Jpeg(const std::vector<std::string>& picture) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), picture.begin(), picture.end());
    args.insert(args.end(), {"-quality", "95", "jpeg:-"});
    std::string out;
    RunTool(args, &out);
    return Bytes(out.begin(), out.end());
}
// Red, lime / blue, white quadrants of 32x24 each.
Bytes QuadrantJpeg() {
    // +append joins side by side and -append stacks, which gives 64x48. Four different corners let
    // a test tell all eight orientations apart.
    return Jpeg({"(", "-size", "32x24", "xc:red", "xc:lime", "+append", ")", "(", "-size", "32x24",
                 "xc:blue", "xc:white", "+append", ")", "-append"});
}

// Little-endian TIFF laid out in the order things are added; IFD0 is named last.
class TiffBuilder {
public:
    // Types used here are the TIFF codes 2 (text), 3 (16-bit), 4 (32-bit) and 7 (raw bytes). When
    // data is filled, AddIfd replaces value with the offset of that data.
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        uint32_t value;  // inline value or offset
        Bytes data = {}; // out-of-line data, placed after the IFD
    };
    // Byte order mark, the number 42 and four zero bytes for the offset of IFD0, which SetFirstIfd
    // fills in at the end.
    TiffBuilder() : m_bytes{'I', 'I', 42, 0, 0, 0, 0, 0} {}
    // Returns the offset from the start of the TIFF, for use as an entry's value. Whatever is
    // pointed at has to be added before the directory that points at it.
    uint32_t AddBlob(const Bytes& b) {
        Align();
        const uint32_t at = Size();
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return at;
    }
    // Returns the IFD's offset; *size receives its length with its data.
    uint32_t AddIfd(std::vector<Entry> entries, uint32_t next = 0, uint32_t* size = nullptr) {
        Align();
        const uint32_t at = Size();
        // First byte after the directory: entry count, 12 bytes per entry, next-IFD offset. Two
        // entries at offset 8 give 8 + 2 + 24 + 4 = 38.
        uint32_t dataAt = at + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
        Put16(static_cast<uint16_t>(entries.size()));
        for (auto& e : entries) {
            Put16(e.tag);
            Put16(e.type);
            Put32(e.count);
            if (!e.data.empty()) {
                e.value = dataAt;
                // Rounded up to even, 5 bytes to 6. The loop that writes the data pads in the same
                // way and in the same order; if the two differ, later offsets point at the wrong
                // bytes.
                dataAt += static_cast<uint32_t>((e.data.size() + 1) & ~size_t{1});
            }
            Put32(e.value);
        }
        Put32(next);
        for (const auto& e : entries) {
            m_bytes.insert(m_bytes.end(), e.data.begin(), e.data.end());
            if (e.data.size() & 1) m_bytes.push_back(0);
        }
        // Counts the out-of-line data as well, which Mrw needs for the length of its maker note.
        if (size) *size = Size() - at;
        return at;
    }
    // Copies in the host's byte order, which matches the II header on a little-endian machine.
    void SetFirstIfd(uint32_t at) { std::memcpy(&m_bytes[4], &at, 4); }
    const Bytes& Get() const { return m_bytes; }

private:
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    void Align() {
        if (m_bytes.size() & 1) m_bytes.push_back(0);
    }
    void Put16(uint16_t v) {
        m_bytes.insert(m_bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
    // Low byte first, whatever the host's order.
    void Put32(uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            m_bytes.push_back(static_cast<uint8_t>(v >> s));
    }
    Bytes m_bytes;
};

// Put32 writes the low half first, so the value sits in the first two bytes of the field, where
// TIFF expects a 16-bit value.
TiffBuilder::Entry Short(uint16_t tag, uint16_t v) {
    return {tag, 3, 1, v};
}
TiffBuilder::Entry Long(uint16_t tag, uint32_t v) {
    return {tag, 4, 1, v};
}
// The count includes the closing zero. The text goes out of line, so it must have at least four
// characters; TIFF keeps up to four bytes, zero included, inside the value field.
TiffBuilder::Entry Ascii(uint16_t tag, const char* text) {
    Bytes d(text, text + std::strlen(text) + 1);
    return {tag, 2, static_cast<uint32_t>(d.size()), 0, d};
}

// The stream is a temporary that closes at the end of the statement, so a reader can open the file
// straight afterwards.
void Save(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Bgr {
    int b, g, r;
};
Bgr At(const XpPixmapBase& p, int x, int y) {
    const uint8_t* q = p.Row(y) + 3 * x;
    return {q[0], q[1], q[2]};
}
// Allows for JPEG loss: each channel may be off by up to 23 levels.
bool Near(Bgr a, Bgr b) {
    return std::abs(a.b - b.b) < 24 && std::abs(a.g - b.g) < 24 && std::abs(a.r - b.r) < 24;
}
const Bgr kRed{0, 0, 255}, kLime{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// A VRF: IFD0 with Orientation and the preview, an Exif IFD with ColorSpace and
// the date; an Adobe RGB one (0xFFFF) also has the interoperability index "R03".
Bytes Vrf(const Bytes& jpeg, uint16_t orientation, uint16_t colorSpace = 1, bool inIfd1 = false) {
    TiffBuilder t;
    // The header takes 8 bytes, so the preview starts at offset 8.
    const uint32_t preview = t.AddBlob(jpeg);
    std::vector<TiffBuilder::Entry> exifEntries = {Ascii(0x9003, "2012:06:30 21:15:45"),
                                                   Short(0xA001, colorSpace)};
    // "R03" and its zero byte fit the value field.
    const TiffBuilder::Entry r03 = {1, 2, 4, 'R' | '0' << 8 | '3' << 16};
    // The interoperability directory is written first because the Exif entry needs its offset.
    // Appending that entry keeps the tags in rising order, as TIFF requires.
    if (colorSpace == 0xFFFF) exifEntries.push_back(Long(0xA005, t.AddIfd({r03})));
    const uint32_t exif = t.AddIfd(exifEntries);
    uint32_t ifd1 = 0;
    if (inIfd1)
        ifd1 = t.AddIfd({Long(0x201, preview), Long(0x202, static_cast<uint32_t>(jpeg.size()))});
    std::vector<TiffBuilder::Entry> e0 = {Short(0x112, orientation)};
    if (!inIfd1)
        e0.insert(e0.end(),
                  {Long(0x201, preview), Long(0x202, static_cast<uint32_t>(jpeg.size()))});
    // Comes last for the same rising order: 0x112, 0x201, 0x202, 0x8769.
    e0.push_back(Long(0x8769, exif));
    // IFD0 goes in after everything it points at, and ifd1 becomes its next directory; zero ends
    // the chain.
    t.SetFirstIfd(t.AddIfd(e0, ifd1));
    return t.Get();
}

TEST(VrfReader, PreviewTurnedByTheRawOrientation) {
    ScratchFolder dir;
    const Bytes jpeg = QuadrantJpeg();
    // Stops here if ImageMagick produced no usable JPEG.
    ASSERT_GT(jpeg.size(), 100u);
    struct Case {
        const char* name;
        Bytes file;
        XpSize size;
        int rotation;
        Bgr topLeft;
    };
    // The expected corner follows from the turn. Orientation 6 needs a clockwise quarter turn,
    // which brings the bottom-left blue to the top left and makes 64x48 into 48x64; 8 turns the
    // other way and brings up lime. A transpose (5) keeps red in place, and 7 swaps in the
    // opposite corner, white.
    const Case cases[] = {
        {"upright.vrf", Vrf(jpeg, 1), {64, 48}, XpRotation_None, kRed},
        {"six.vrf", Vrf(jpeg, 6), {48, 64}, XpRotation_Clockwise, kBlue},
        {"eight.vrf", Vrf(jpeg, 8), {48, 64}, XpRotation_CounterClockwise, kLime},
        {"three.vrf", Vrf(jpeg, 3), {64, 48}, XpRotation_HalfTurn, kWhite},
        {"two.vrf", Vrf(jpeg, 2), {64, 48}, XpRotation_MirrorLeftRight, kLime},
        {"four.vrf", Vrf(jpeg, 4), {64, 48}, XpRotation_MirrorTopBottom, kBlue},
        {"five.vrf", Vrf(jpeg, 5), {48, 64}, XpRotation_Transpose, kRed},
        {"seven.vrf", Vrf(jpeg, 7), {48, 64}, XpRotation_Transverse, kWhite},
        {"ifd1.zrw", Vrf(jpeg, 1, 1, true), {64, 48}, XpRotation_None, kRed},
    };
    for (const auto& c : cases) {
        Save(dir / c.name, c.file);
        XpImageIoVRF reader;
        // Set anew for each case, so a code left over from the previous one cannot satisfy the
        // check.
        int rotation = -1;
        XpPixmapPtr p = reader.ReadImageByPathname(W(dir / c.name), 1, nullptr, XpColour_ToSrgb,
                                                   XpTurn_Upright, &rotation);
        ASSERT_TRUE(p) << c.name << " " << std::hex << reader.lastResult;
        EXPECT_EQ(p->GetSize(), c.size) << c.name;
        EXPECT_EQ(rotation, c.rotation) << c.name;
        // Sampled two pixels in, far from the quadrant borders where JPEG blurs the colours.
        EXPECT_TRUE(Near(At(*p, 2, 2), c.topLeft)) << c.name;
        XpSize size;
        // The size query has to apply the orientation too: 48x64 for six.vrf, although its JPEG is
        // 64x48.
        EXPECT_EQ(reader.GetImageSizeByPathname(W(dir / c.name), &size), XpOk);
        EXPECT_EQ(size, c.size) << c.name;
    }
    XpImageIoVRF reader;
    XpPixmapPtr half = reader.ReadImageByPathname(W(dir / "six.vrf"), 2, nullptr, XpColour_ToSrgb,
                                                  XpTurn_Upright, nullptr);
    ASSERT_TRUE(half);
    // Scale 2 halves the turned size, 48x64 to 24x32.
    EXPECT_EQ(half->GetSize(), (XpSize{24, 32}));
    XpPixmapPtr fitted = reader.ReadImageFittedByPathname(
        W(dir / "upright.vrf"), {160, 160}, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr);
    ASSERT_TRUE(fitted);
    // The fitted read also enlarges: 64x48 grows by 160 / 64 = 2.5 to 160x120.
    EXPECT_EQ(fitted->GetSize(), (XpSize{160, 120}));
    XpDateTime d;
    ASSERT_TRUE(GetCaptureDate(W(dir / "six.vrf"), &d));
    EXPECT_EQ(d, XpDateTime(2012, 6, 30, 21, 15, 45));
}

TEST(VrfReader, AdobeRgbAndBrokenFiles) {
    ScratchFolder dir;
    // Not a grey, because greys hardly change between the two colour spaces.
    const Bytes jpeg = Jpeg({"-size", "16x16", "xc:rgb(100,150,60)"});
    XpImageIoVRF reader;
    Save(dir / "adobe.vrf", Vrf(jpeg, 1, 0xFFFF));
    XpPixmapPtr kept = reader.ReadImageByPathname(W(dir / "adobe.vrf"), 1, nullptr,
                                                  XpColour_AsStored, XpTurn_AsStored, nullptr);
    XpPixmapPtr converted = reader.ReadImageByPathname(W(dir / "adobe.vrf"), 1, nullptr,
                                                       XpColour_ToSrgb, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(kept && converted);
    // Green is stronger than red in this colour, so going from Adobe RGB to sRGB lowers red
    // clearly.
    EXPECT_NE(At(*kept, 8, 8).r, At(*converted, 8, 8).r);

    TiffBuilder none;
    // A valid directory that names no preview, as opposed to the next one, whose preview offset
    // lies far past the end of the file.
    none.SetFirstIfd(none.AddIfd({Short(0x112, 1)}));
    TiffBuilder outside;
    outside.SetFirstIfd(outside.AddIfd({Long(0x201, 1000000), Long(0x202, 10)}));
    Bytes cut = Vrf(jpeg, 1);
    // IFD0 is written last, so halving the file removes it while the header still points there.
    cut.resize(cut.size() / 2);
    struct Case {
        const char* name;
        Bytes file;
        XpResult result;
    };
    const Case cases[] = {
        {"none.vrf", none.Get(), XpErr_NoData},
        {"outside.vrf", outside.Get(), XpErr_BadFormat},
        {"text.vrf", Bytes{'n', 'o', 'p', 'e', 0, 0, 0, 0}, XpErr_BadFormat},
    };
    for (const auto& c : cases) {
        Save(dir / c.name, c.file);
        EXPECT_FALSE(reader.ReadImageByPathname(W(dir / c.name), 1, nullptr, XpColour_ToSrgb,
                                                XpTurn_Upright, nullptr))
            << c.name;
        // One reader serves all the cases, so each call has to set lastResult afresh.
        EXPECT_EQ(reader.lastResult, c.result) << c.name;
    }
    Save(dir / "cut.vrf", cut);
    EXPECT_FALSE(reader.ReadImageByPathname(W(dir / "cut.vrf"), 1, nullptr, XpColour_ToSrgb,
                                            XpTurn_Upright, nullptr));
}

// An MRW: MRM header, PRD block with the picture size, TTW block with the TIFF
// structure whose maker note locates the preview or holds a thumbnail.
Bytes Mrw(const Bytes& jpeg, bool asPreview, uint16_t pictureW, uint16_t pictureH) {
    TiffBuilder t;
    std::vector<TiffBuilder::Entry> note;
    if (asPreview) {
        // Offsets count from the start of the TIFF structure, not of the file. The TTW data begins
        // at file byte 8 + 32 + 8 = 48, so a preview at offset 8 is found at byte 56.
        const uint32_t at = t.AddBlob(jpeg);
        note = {Long(0x88, at), Long(0x89, static_cast<uint32_t>(jpeg.size()))};
    } else {
        // A JPEG starts with 0xFF, so the reader must accept this copy in spite of its first byte.
        Bytes wrongFirstByte = jpeg;
        wrongFirstByte[0] = 0x00; // as the camera writes it
        note = {{0x0002, 7, static_cast<uint32_t>(jpeg.size()), 0, wrongFirstByte}};
    }
    // AddIfd sets this to the directory plus its data, so in the thumbnail case it covers the JPEG
    // as well.
    uint32_t noteSize = 0;
    const uint32_t noteAt = t.AddIfd(note, 0, &noteSize);
    // The maker note entry has no data of its own; its value is the offset of the directory added
    // just before.
    const uint32_t exif =
        t.AddIfd({Ascii(0x9003, "2005:01:02 03:04:05"), {0x927C, 7, noteSize, noteAt}});
    t.SetFirstIfd(t.AddIfd({Long(0x8769, exif)}));
    const Bytes tiff = t.Get();

    // A block is a zero byte, three letters, a 32-bit length and the data. The length leaves out
    // these 8 header bytes and is big-endian, unlike the TIFF inside.
    auto block = [](const char* tag, const Bytes& data) {
        Bytes b = {0, static_cast<uint8_t>(tag[0]), static_cast<uint8_t>(tag[1]),
                   static_cast<uint8_t>(tag[2])};
        const uint32_t n = static_cast<uint32_t>(data.size());
        b.insert(b.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    // Height comes before width, each as two big-endian bytes: 3008 is 0x0BC0, stored as 0B C0.
    // The other bytes after the text stay zero.
    Bytes prd(24, 0);
    std::memcpy(prd.data(), "21810002", 8);
    prd[12] = static_cast<uint8_t>(pictureH >> 8);
    prd[13] = static_cast<uint8_t>(pictureH);
    prd[14] = static_cast<uint8_t>(pictureW >> 8);
    prd[15] = static_cast<uint8_t>(pictureW);
    Bytes inner = block("PRD", prd);
    const Bytes ttw = block("TTW", tiff);
    inner.insert(inner.end(), ttw.begin(), ttw.end());
    // The outer block encloses the other two, so its length is 32 + 8 + the TIFF size. No sensor
    // data follows, and the readers must manage without it.
    Bytes file = block("MRM", inner);
    return file;
}

TEST(MrwReader, PreviewThumbnailAndBars) {
    ScratchFolder dir;
    const Bytes preview = QuadrantJpeg();
    // A 3:2 picture letterboxed into 160x120 by the camera.
    const Bytes barred = Jpeg({"-size", "160x106", "xc:red", "-background", "black", "-gravity",
                               "center", "-extent", "160x120"});
    struct Case {
        const char* name;
        Bytes file;
        XpSize size;
    };
    // 3008x2000 scaled to 160 wide is 106 rows, so 7 black rows go at the top and 7 at the bottom.
    // With a 2560x1920 picture the same JPEG already has the right shape and stays whole. The
    // 64x48 cases keep all their rows, although their shape differs from 3008x2000.
    const Case cases[] = {
        {"preview.mrw", Mrw(preview, true, 3008, 2000), {64, 48}},
        {"thumb.mrw", Mrw(preview, false, 3008, 2000), {64, 48}},
        {"bars.mrw", Mrw(barred, false, 3008, 2000), {160, 106}},
        {"fourthree.mrw", Mrw(barred, true, 2560, 1920), {160, 120}},
    };
    for (const auto& c : cases) {
        Save(dir / c.name, c.file);
        XpImageIoMRW reader;
        XpPixmapPtr p = reader.ReadImageByPathname(W(dir / c.name), 1, nullptr, XpColour_ToSrgb,
                                                   XpTurn_AsStored, nullptr);
        ASSERT_TRUE(p) << c.name << " " << std::hex << reader.lastResult;
        EXPECT_EQ(p->GetSize(), c.size) << c.name;
    }
    XpImageIoMRW reader;
    XpPixmapPtr bars = reader.ReadImageByPathname(W(dir / "bars.mrw"), 1, nullptr, XpColour_ToSrgb,
                                                  XpTurn_AsStored, nullptr);
    ASSERT_TRUE(bars);
    EXPECT_TRUE(Near(At(*bars, 80, 0), kRed)); // no black row left at the top
    XpSize size;
    EXPECT_EQ(reader.GetImageSizeByPathname(W(dir / "preview.mrw"), &size), XpOk);
    // The size query gives the picture size from the PRD block, not the 64x48 of the preview.
    EXPECT_EQ(size, (XpSize{3008, 2000}));
    XpDateTime d;
    ASSERT_TRUE(GetCaptureDate(W(dir / "thumb.mrw"), &d));
    EXPECT_EQ(d, XpDateTime(2005, 1, 2, 3, 4, 5));

    Bytes broken = Mrw(preview, true, 3008, 2000);
    // Bytes 4 to 7 hold the outer length, high byte first, so this changes its lowest byte.
    broken[7] = 0xFF; // the container claims more than the file holds
    Save(dir / "broken.mrw", broken);
    EXPECT_FALSE(reader.ReadImageByPathname(W(dir / "broken.mrw"), 1, nullptr, XpColour_ToSrgb,
                                            XpTurn_AsStored, nullptr));
    EXPECT_EQ(reader.lastResult, XpErr_BadFormat);
}

} // namespace
