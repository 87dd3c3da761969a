// File-format codes by extension and by content.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "image_test_support.h"
#include "imaging/format_checker.h"
#include "imaging/jpeg_image_io.h"
#include "imaging/tiff_tag_manager.h"

using namespace imgtest;

namespace {

// Checks the codes XpFormatChecker gives to files. GetFormatFromExtension goes by the name alone,
// while DetectFormat also reads the content for several extensions and answers XpFormat_Unknown
// when a video, GIF or ZRW file does not hold what its name promises. Each content test writes
// small files into a scratch folder, from hand-made bytes, the library's own writers or the
// convert tool, and compares the detected code. WriteMakerJpeg, TransportStream and Avi build the
// more involved inputs.
TEST(FormatChecker, ByExtension) {
    const struct {
        const char* name;
        XpFileFormat code;
    } cases[] = {
        {"a.JPG", 0x10000100},  {"a.jpeg", 0x10000100}, {"a.Jpe", 0x10000100},
        {"a.thm", 0x10000105},  {"a.vrf", 0x10010401},  {"a.vr2", 0x10010402},
        {"a.zrw", 0x10030400},  {"a.mrw", 0x10020401},  {"a.tif", 0x10000201},
        {"a.tiff", 0x10000201}, {"a.gif", 0x10000301},  {"a.mpg", 0x20001100},
        {"a.MPEG", 0x20001100}, {"a.m2p", 0x20021100},  {"a.m2ts", 0x20021100},
        {"a.mts", 0x20021100},  {"a.m2t", 0x20021100},  {"a.mmv", 0x20021103},
        {"a.mp4", 0x20031100},  {"a.avi", 0x20001200},  {"a.wmv", 0x20001301},
        {"a.modd", 0x80000002}, {"a.rodd", 0x80000002}, {"a.moff", 0x80000003},
        {"a.vmlp", 0x80000004}, {"a.vmlt", 0x80003101}, {"a.vmlf", 0x80003102},
        {"a.png", 0x01000000},  {"jpg", 0x01000000},    {"dir.jpg/file", 0x01000000},
    };
    // Letter case does not matter. The last three names all give the unknown code: an extension
    // that is not listed, a name without a dot, and a dot that belongs to the folder part, so the
    // search must not go back past the last slash.
    for (const auto& c : cases)
        EXPECT_EQ(XpFormatChecker::GetFormatFromExtension(X(c.name)), c.code) << c.name;
    // A .thm file has a code of its own in the table above, yet it still counts as a JPEG
    // extension.
    EXPECT_TRUE(XpFormatChecker::IsJpegExtension(X("x.THM")));
    EXPECT_FALSE(XpFormatChecker::IsJpegExtension(X("x.tif")));
}

TEST(FormatChecker, FoldersAndJpegs) {
    ScratchFolder dir;
    // A folder may carry any name, so both calls must look at what is on disk before they trust
    // the .jpg ending.
    mkdir((dir / "x.jpg").c_str(), 0700);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "x.jpg")), XpFormat_Folder);
    EXPECT_EQ(XpFormatChecker::GetFormatFromPathname(X(dir / "x.jpg")), XpFormat_Folder);
    ASSERT_TRUE(MakeJpeg(dir / "PHOTO.JPG", "16x16", {"-Make=Other"}));
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "PHOTO.JPG")), XpFormat_JpegFile);
    // .jpeg is classified without reading the file.
    WriteBytes(dir / "photo.jpeg", {'n', 'o'});
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "photo.jpeg")), XpFormat_JpegFile);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "none.png")), XpFormat_Unknown);
}

// A JPEG whose maker note is the maker's, with entry 0x1000 = value.
void WriteMakerJpeg(const std::string& path, uint16_t value) {
    auto tags = std::make_shared<XpTiffTagManager>();
    tags->Create();
    XpTiffTagIFD* exif = tags->EnsureIFD(0)->EnsureSubIFD(XpTiffTag_ExifIFD);
    XpTiffTagIFD* note = exif->EnsureSubIFD(XpTiffTag_MakerNote);
    note->SetMakerNote(true, false);
    note->SetShort(XpTiffTag_Maker1000, value);
    XpPixmapBGR p;
    // A failing ASSERT leaves only this helper, not the test that called it; the test goes on to
    // its DetectFormat checks.
    ASSERT_EQ(p.Create(16, 16), XpOk);
    std::memset(p.GetData(), 90, p.GetDataSize());
    XpImageIoJpeg writer(90, L"x");
    ASSERT_EQ(
        writer.WriteByPathname(p, tags, X(path), nullptr, {}, XpWrite_AsSrgb, XpWrite_Upright),
        XpOk);
}

TEST(FormatChecker, JpegMakerVariant) {
    ScratchFolder dir;
    WriteMakerJpeg(dir / "flagged.jpg", 1);
    WriteMakerJpeg(dir / "plain.jpg", 0);
    WriteMakerJpeg(dir / "flagged.jpeg", 1);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "flagged.jpg")), XpFormat_JpegMakerFlagged);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "plain.jpg")), XpFormat_JpegFile);
    // The flagged maker note is looked for under .jpg only. The same content under .jpeg gives the
    // plain code, because that extension is settled without reading.
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "flagged.jpeg")), XpFormat_JpegFile);
}

TEST(FormatChecker, ZrwVariants) {
    ScratchFolder dir;
    auto write = [&](const std::string& name, const char* software, const uint8_t* b000) {
        XpTiffTagManager tags;
        tags.Create();
        XpTiffTagIFD* ifd0 = tags.EnsureIFD(0);
        // A null argument leaves its tag out altogether, so each file below shows the detector
        // just the evidence its case is about.
        if (software) ifd0->SetAscii(XpTiffTag_Software, software);
        if (b000) {
            XpTiffTagIFD* note =
                ifd0->EnsureSubIFD(XpTiffTag_ExifIFD)->EnsureSubIFD(XpTiffTag_MakerNote);
            note->SetMakerNote(true, false);
            note->SetUndefined(XpTiffTag_MakerFileFormat, b000, 4);
        }
        XpFile file;
        ASSERT_EQ(file.Open(X(dir / name), XpOpen_Write), XpOk);
        // Store returns 0 when it fails, so a file that was not written ends the helper here
        // instead of being taken for an unknown format later.
        ASSERT_GT(tags.Store(file), 0u);
        file.Close();
    };
    // The first byte must be 3, and the second then picks the variant: 0 for Zrw2 and 1 for Zrw3.
    // A first byte of 2 gives no known code.
    const uint8_t v2[] = {3, 0, 0, 0}, v3[] = {3, 1, 0, 0}, other[] = {2, 0, 0, 0};
    // This variant is recognised by its Software text, without a maker note. The text in two.zrw
    // does not have that effect, and there the four bytes decide.
    write("one.zrw", "TOLM ZR-1 V1.02", nullptr);
    write("two.zrw", "TOLM X", v2);
    write("three.zrw", nullptr, v3);
    write("other.zrw", nullptr, other);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "one.zrw")), XpFormat_Zrw1);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "two.zrw")), XpFormat_Zrw2);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "three.zrw")), XpFormat_Zrw3);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "other.zrw")), XpFormat_Unknown);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "missing.zrw")), XpFormat_Unknown);
}

TEST(FormatChecker, MpegPackHeaders) {
    ScratchFolder dir;
    // The byte after the pack start code 00 00 01 BA tells the versions apart: 0x21 begins with
    // the bits 0010 for MPEG-1, and 0x44 with 01 for MPEG-2. B3 is another start code, and the
    // last file ends before the deciding byte.
    const struct {
        std::vector<uint8_t> head;
        XpFileFormat code;
    } cases[] = {
        {{0, 0, 1, 0xBA, 0x21, 0, 1}, XpFormat_Mpeg1System},
        {{0, 0, 1, 0xBA, 0x44, 0, 1}, XpFormat_Mpeg2Program},
        {{0, 0, 1, 0xB3, 0x44, 0, 1}, XpFormat_Unknown},
        {{0, 0, 1, 0xBA}, XpFormat_Unknown},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = dir / ("m" + std::to_string(i++) + ".mpg");
        WriteBytes(path, c.head);
        EXPECT_EQ(XpFormatChecker::DetectFormat(X(path)), c.code) << i;
        // The extension alone gives the general MPEG code, even for the files whose content is not
        // recognised.
        EXPECT_EQ(XpFormatChecker::GetFormatFromExtension(X(path)), XpFormat_Mpeg);
    }
    WriteBytes(dir / "p.m2p", {1, 2});
    // The two bytes are no pack header, so the code for .m2p comes from the name alone.
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "p.m2p")), XpFormat_Mpeg2Program);
}

TEST(FormatChecker, GifFramesAndDelays) {
    ScratchFolder dir;
    // A GIF counts as animated only when it has more than one image and a delay that is not zero.
    // The first case lacks the delay and the third the second image.
    const struct {
        std::vector<std::string> args;
        XpFileFormat code;
    } cases[] = {
        {{"convert", "-delay", "0", "-size", "8x8", "xc:red", "xc:blue"}, XpFormat_Gif},
        {{"convert", "-delay", "10", "-size", "8x8", "xc:red", "xc:blue"}, XpFormat_GifAnimated},
        {{"convert", "-delay", "10", "-size", "8x8", "xc:red"}, XpFormat_Gif},
    };
    int i = 0;
    // Taken by value because the output path, which convert expects last, is appended to the
    // arguments.
    for (auto c : cases) {
        const std::string path = dir / ("g" + std::to_string(i++) + ".gif");
        c.args.push_back(path);
        ASSERT_EQ(RunTool(c.args), 0);
        EXPECT_EQ(XpFormatChecker::DetectFormat(X(path)), c.code) << i;
    }
    WriteBytes(dir / "bad.gif", {'G', 'I', 'F'});
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "bad.gif")), XpFormat_Unknown);
}

// A transport stream of `count` null packets with one program map table
// carrying a registration descriptor, after `lead` bytes of junk.
std::vector<uint8_t> TransportStream(size_t packet, size_t lead, const char* id, uint8_t length,
                                     int count = 8, int pmtAt = 3) {
    std::vector<uint8_t> out(lead, 0x11);
    for (int k = 0; k < count; ++k) {
        std::vector<uint8_t> p(packet, 0xFF);
        p[0] = 0x47;
        // Together with the next byte this gives packet identifier 0x1FFF, which transport streams
        // reserve for null packets. The detector has to step over these to reach the table.
        p[1] = 0x1F;
        p[2] = 0xFF;
        p[3] = 0x10;
        if (k == pmtAt) {
            p[1] = 0x40 | 0x01; // payload start, PID 0x100
            p[2] = 0x00;
            p[3] = 0x10; // payload only
            p[4] = 0;    // pointer field
            uint8_t* s = &p[5];
            s[0] = 2;
            // The table holds a single descriptor, so its information length is the tag byte, the
            // length byte and the body: 13 for a body of 11. The length is split over two bytes,
            // with the four upper bits set as reserved.
            const size_t info = 2 + length;
            s[10] = uint8_t(0xF0 | (info >> 8));
            s[11] = uint8_t(info);
            s[12] = 5;
            s[13] = length;
            // Only the four identifier bytes are written. The rest of a longer descriptor, and
            // table fields such as section length and checksum, keep the 0xFF filler.
            std::memcpy(s + 14, id, 4);
        }
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(FormatChecker, TransportStreamRegistrations) {
    ScratchFolder dir;
    // The identifier must come with its own descriptor length: TSHV with 11, HDMV with 4. HDMV
    // with 11 is therefore unknown. Packets of 192 bytes after a lead of 4 put the sync bytes at
    // 4, 196 and so on, the layout with four extra bytes before each packet.
    const struct {
        size_t packet, lead;
        const char* id;
        uint8_t length;
        XpFileFormat code;
    } cases[] = {
        {188, 0, "TSHV", 11, XpFormat_Mpeg2Hdv},    {192, 4, "HDMV", 4, XpFormat_Mpeg2Avchd},
        {188, 100, "HDMV", 4, XpFormat_Mpeg2Avchd}, {188, 0, "HDMV", 11, XpFormat_Unknown},
        {188, 0, "XXXX", 4, XpFormat_Unknown},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = dir / ("t" + std::to_string(i++) + ".m2ts");
        WriteBytes(path, TransportStream(c.packet, c.lead, c.id, c.length));
        EXPECT_EQ(XpFormatChecker::DetectFormat(X(path)), c.code) << i;
    }
    // Junk that looks like a packet grid: the first attempt finds nothing,
    // the second starts after its sync position and finds the stream.
    std::vector<uint8_t> tricky = TransportStream(188, 400, "TSHV", 11);
    // Three sync bytes 188 apart are enough to pass for a grid. All three lie inside the 400 bytes
    // of junk, the last at 376, so the real packets stay untouched.
    tricky[0] = tricky[188] = tricky[376] = 0x47;
    WriteBytes(dir / "tricky.m2t", tricky);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "tricky.m2t")), XpFormat_Mpeg2Hdv);
    // Each false packet grid costs one of the five attempts.
    const struct {
        int falseGrids;
        XpFileFormat code;
    } attempts[] = {{4, XpFormat_Mpeg2Hdv}, {5, XpFormat_Unknown}};
    for (const auto& a : attempts) {
        // The lead of 500 has room for five grids: the last uses 40, 228 and 416. With four false
        // grids the fifth attempt reaches the real stream, and with five no attempt is left for
        // it.
        std::vector<uint8_t> bytes = TransportStream(188, 500, "TSHV", 11);
        for (int k = 0; k < a.falseGrids; ++k)
            bytes[10 * k] = bytes[10 * k + 188] = bytes[10 * k + 376] = 0x47;
        const std::string path = dir / ("grids" + std::to_string(a.falseGrids) + ".m2t");
        WriteBytes(path, bytes);
        EXPECT_EQ(XpFormatChecker::DetectFormat(X(path)), a.code) << a.falseGrids;
    }
    WriteBytes(dir / "short.mts", {0x47, 0, 0});
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "short.mts")), XpFormat_Unknown);
}

// A minimal AVI header: avih of size 56, one stream list with strh of
// `handler`, then strf, strd and strn chunks, then an INFO list.
std::vector<uint8_t> Avi(const char* type, const char* handler, const char* strn,
                         const char* isft) {
    std::vector<uint8_t> b;
    auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto chunk = [&](const char* id, const std::vector<uint8_t>& data) {
        text(id);
        u32(uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    };
    text("RIFF");
    u32(0);
    text("AVI ");
    text("LIST");
    // Remembers where the header list's size belongs, since it is known only after the chunks
    // inside have been added. The RIFF size and the inner list's size stay 0.
    const size_t listSize = b.size();
    u32(0);
    text("hdrl");
    chunk("avih", std::vector<uint8_t>(56, 0));
    text("LIST");
    u32(0);
    text("strl");
    std::vector<uint8_t> strh(56, 0);
    std::memcpy(strh.data(), type, 4);
    std::memcpy(strh.data() + 4, handler, 4);
    chunk("strh", strh);
    chunk("strf", std::vector<uint8_t>(40, 0));
    chunk("strd", std::vector<uint8_t>(10, 0));
    std::vector<uint8_t> name(strn, strn + 15);
    chunk("strn", name);
    // A list's size counts from just after the size field, so it takes in the four letters hdrl as
    // well as the chunks.
    const uint32_t hdrl = uint32_t(b.size() - (listSize + 4));
    for (int i = 0; i < 4; ++i)
        b[listSize + size_t(i)] = uint8_t(hdrl >> (8 * i));
    text("LIST");
    // Four bytes for INFO, eight for the ISFT chunk's id and size, and sixteen for its text with
    // the closing zero.
    u32(4 + 8 + 16);
    text("INFO");
    std::vector<uint8_t> soft(isft, isft + 15);
    soft.push_back(0);
    chunk("ISFT", soft);
    return b;
}

TEST(FormatChecker, AviKinds) {
    ScratchFolder dir;
    // The written zero is part of the text: 14 characters and the zero make up the 15 bytes that
    // Avi copies into the strn chunk.
    const char* movie = "TOLM DSC MOVIE\0";
    const char* other = "SOMEONE ELSE..\0";
    // A dvsd handler is enough for DV when the stream type is vids or iavs. Motion JPEG, in either
    // letter case, also needs the maker's text, in the stream name or in ISFT. Those texts do not
    // help a stream with another handler such as H264.
    const struct {
        std::vector<uint8_t> bytes;
        XpFileFormat code;
    } cases[] = {
        {Avi("vids", "dvsd", other, "nothing at all!"), XpFormat_AviDv},
        {Avi("iavs", "dvsd", other, "nothing at all!"), XpFormat_AviDv},
        {Avi("vids", "MJPG", movie, "nothing at all!"), XpFormat_AviMotionJpeg},
        {Avi("vids", "mjpg", other, "TOLM DSC MJPEG "), XpFormat_AviMotionJpeg},
        {Avi("vids", "MJPG", other, "nothing at all!"), XpFormat_Unknown},
        {Avi("auds", "dvsd", other, "nothing at all!"), XpFormat_Unknown},
        {Avi("vids", "H264", movie, "TOLM DSC MJPEG "), XpFormat_Unknown},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = dir / ("a" + std::to_string(i++) + ".avi");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(XpFormatChecker::DetectFormat(X(path)), c.code) << i;
    }
    // A header size that points outside the first 1000 bytes.
    std::vector<uint8_t> bad = Avi("vids", "dvsd", other, "x              ");
    // Bytes 28 and 29 are the low half of the avih size, after 12 bytes of RIFF header, 12 of list
    // header and the chunk id. 0x03F0 is 1008, so the next chunk would start at 32 + 1008 = 1040.
    bad[28] = 0xF0;
    bad[29] = 0x03;
    WriteBytes(dir / "bad.avi", bad);
    EXPECT_EQ(XpFormatChecker::DetectFormat(X(dir / "bad.avi")), XpFormat_Unknown);
}

} // namespace
