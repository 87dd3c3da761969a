// The GIF reader on GIFs written with giflib to the byte (position, maps,
// transparency, interlace) and on GIFs made by ImageMagick.
// Covers imaging/xp_image_io_gif.cpp and format_checker_gif.cpp.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <string>
#include <vector>

#include "imaging/xp_image_io_gif.h"
#include "tests/imaging/image_test_support.h"

namespace {

using imgtest::RunTool;
using imgtest::ScratchFolder;

// Runs XpImageIoGIF on small GIFs and compares pixels, sizes and result codes. WriteGif turns a
// GifSpec and its Frames into a file through giflib, which lets a test fix position, maps,
// transparency and interlace exactly; other files come from spelled-out bytes or from convert.
// Read uses a new reader for each call and can pass on its lastResult, and At turns stored pixels
// into Rgb values for the comparisons.
XpString W(const std::string& s) {
    return FromNarrow(s.c_str());
}

struct Rgb {
    uint8_t r, g, b;
};
// One image within a GIF. The pixels are colour map indexes and must number at least width *
// height, because WriteGif copies whole rows without checking. A transparent index of -1 means
// none.
struct Frame {
    int left = 0, top = 0, width = 1, height = 1;
    bool interlace = false;
    std::vector<Rgb> localMap; // empty: none
    int transparent = -1;
    int delay = 0;
    std::vector<uint8_t> pixels; // row by row, in picture order
};
// The background is an index into the global map. The tests fill this struct with brace lists, so
// the order of its members matters.
struct GifSpec {
    int width = 1, height = 1, background = 0;
    std::vector<Rgb> globalMap; // empty: none
    std::vector<Frame> frames;
};

ColorMapObject* MakeMap(const std::vector<Rgb>& colors) {
    if (colors.empty()) return nullptr;
    // GIF colour maps have a power of two of entries, and giflib refuses other sizes. Three
    // colours therefore give a map of 4 whose last entry is black.
    int size = 2;
    while (size < static_cast<int>(colors.size()))
        size *= 2;
    std::vector<GifColorType> c(static_cast<size_t>(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i)
        c[i] = {colors[i].r, colors[i].g, colors[i].b};
    // giflib copies the colours, so the local vector may go away. The caller must free the map
    // with GifFreeMapObject, which also accepts the null returned for an empty list.
    return GifMakeMapObject(size, c.data());
}

bool WriteGif(const std::string& path, const GifSpec& s) {
    int error = 0;
    // The false lets giflib overwrite a file that already exists.
    GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
    if (!g) return false;
    ColorMapObject* global = MakeMap(s.globalMap);
    bool ok = EGifPutScreenDesc(g, s.width, s.height, 8, s.background, global) == GIF_OK;
    for (const Frame& f : s.frames) {
        // The control block applies to the image that follows it, so it has to be written before
        // the image descriptor. It is left out when the frame has neither transparency nor a
        // delay.
        if (f.transparent >= 0 || f.delay > 0) {
            GifByteType gce[4] = {static_cast<GifByteType>(f.transparent >= 0 ? 1 : 0),
                                  static_cast<GifByteType>(f.delay & 0xFF),
                                  static_cast<GifByteType>(f.delay >> 8),
                                  static_cast<GifByteType>(f.transparent >= 0 ? f.transparent : 0)};
            // After a first failure ok stays false and no further giflib write is tried, but the
            // loop still runs on and frees each local map.
            ok = ok && EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
        }
        ColorMapObject* local = MakeMap(f.localMap);
        ok = ok &&
             EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, local) == GIF_OK;
        // Interlaced images are written in pass order.
        std::vector<int> rows;
        // The four passes start at these rows and advance by these steps. Ten rows are written in
        // the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        if (f.interlace) {
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.height; y += step[p])
                    rows.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                rows.push_back(y);
        }
        for (int y : rows) {
            // The row is copied because EGifPutLine takes a buffer it may change, and the frame is
            // const.
            std::vector<GifPixelType> line(f.pixels.begin() + y * f.width,
                                           f.pixels.begin() + (y + 1) * f.width);
            ok = ok && EGifPutLine(g, line.data(), f.width) == GIF_OK;
        }
        GifFreeMapObject(local);
    }
    GifFreeMapObject(global);
    // The close stands first in the expression, so it is carried out even when an earlier write
    // has failed.
    return EGifCloseFile(g, &error) == GIF_OK && ok;
}

Rgb At(const XpPixmapBase& p, int x, int y) {
    // Pixels are stored as blue, green, red, so the order is turned round here.
    const uint8_t* px = p.Row(y) + 3 * x;
    return {px[2], px[1], px[0]};
}
bool operator==(Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
std::ostream& operator<<(std::ostream& o, Rgb c) {
    return o << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kGrey{50, 50, 50}, kBlack{0, 0, 0};

XpPixmapPtr Read(const std::string& path, XpResult* result = nullptr) {
    XpImageIoGIF reader;
    XpPixmapPtr p = reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_AsStored,
                                               XpTurn_AsStored, nullptr);
    if (result) *result = reader.lastResult;
    return p;
}

TEST(GifReader, FirstImageAtItsPositionOnTheScreen) {
    ScratchFolder dir;
    Frame f;
    f.left = 5;
    f.top = 3;
    f.width = 4;
    f.height = 2;
    // The image covers columns 5 to 8 and rows 3 and 4. Its second row is 2, 2, 1, 1, so (8, 4) is
    // green, and (9, 4) is the first column to the right of it.
    f.pixels = {1, 1, 2, 2, 2, 2, 1, 1};
    Frame second = f;
    second.left = 0;
    second.top = 0;
    second.pixels.assign(8, 3);
    GifSpec s{12, 8, 3, {kRed, kGreen, kBlue, kGrey}, {f, second}};
    ASSERT_TRUE(WriteGif(dir / "small.gif", s));
    XpPixmapPtr p = Read(dir / "small.gif");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSize(), (XpSize{12, 8}));
    EXPECT_EQ(At(*p, 0, 0), kGrey);  // background
    EXPECT_EQ(At(*p, 5, 3), kGreen); // the image, not the second one
    EXPECT_EQ(At(*p, 7, 3), kBlue);
    EXPECT_EQ(At(*p, 8, 4), kGreen);
    EXPECT_EQ(At(*p, 9, 4), kGrey);
    EXPECT_EQ(At(*p, 11, 7), kGrey);
}

TEST(GifReader, MapsTransparencyInterlaceAndClipping) {
    ScratchFolder dir;
    struct Case {
        const char* name;
        GifSpec spec;
        std::vector<std::pair<std::pair<int, int>, Rgb>> expect;
    };
    Frame transparent;
    transparent.width = 2;
    transparent.height = 1;
    transparent.transparent = 1;
    // Index 1 is the transparent one, so the left pixel must show the grey background and not the
    // red that the map holds there.
    transparent.pixels = {1, 2};
    Frame local = transparent;
    local.transparent = -1;
    // The global map would turn indexes 0 and 1 into grey and red, so blue and green prove that
    // the local map takes precedence.
    local.localMap = {kBlue, kGreen};
    local.pixels = {0, 1};
    Frame interlaced;
    interlaced.width = 1;
    interlaced.height = 10;
    interlaced.interlace = true;
    // The colours repeat every three rows, which makes rows left in pass order show up. The second
    // row in the file is row 8 with index 2, so picture row 1 would come out blue instead of
    // green.
    for (int y = 0; y < 10; ++y)
        interlaced.pixels.push_back(static_cast<uint8_t>(y % 3));
    // Reaches past the screen's right and bottom edges.
    Frame overhang;
    overhang.left = 2;
    overhang.top = 2;
    overhang.width = 4;
    overhang.height = 4;
    // Only the 2x2 corner at columns and rows 2 and 3 falls on the 4x4 screen; the rest has to be
    // dropped without spoiling the read.
    overhang.pixels.assign(16, 2);
    const Case cases[] = {
        {"transparent.gif",
         {2, 1, 0, {kGrey, kRed, kGreen}, {transparent}},
         {{{0, 0}, kGrey}, {{1, 0}, kGreen}}},
        {"local.gif", {2, 1, 0, {kGrey, kRed}, {local}}, {{{0, 0}, kBlue}, {{1, 0}, kGreen}}},
        {"interlaced.gif",
         {1, 10, 0, {kRed, kGreen, kBlue}, {interlaced}},
         {{{0, 0}, kRed}, {{0, 1}, kGreen}, {{0, 2}, kBlue}, {{0, 4}, kGreen}, {{0, 9}, kRed}}},
        {"overhang.gif",
         {4, 4, 0, {kGrey, kRed, kBlue}, {overhang}},
         {{{1, 1}, kGrey}, {{3, 3}, kBlue}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteGif(dir / c.name, c.spec)) << c.name;
        XpResult r = 0;
        XpPixmapPtr p = Read(dir / c.name, &r);
        ASSERT_TRUE(p) << c.name << " " << std::hex << r;
        for (const auto& [xy, colour] : c.expect)
            EXPECT_EQ(At(*p, xy.first, xy.second), colour)
                << c.name << " at " << xy.first << "," << xy.second;
    }
}

// giflib writes no GIF without a colour map, so this one is spelled out: a
// 2x1 screen and image without any map, holding indexes 5 and 7.
TEST(GifReader, NoColourMapAtAll) {
    ScratchFolder dir;
    const uint8_t bytes[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0,    0,    0, 0x2C, 0,
                             0,   0,   0,   2,   0,   1,   0, 0, 3, 2, 0x58, 0x97, 0, 0x3B};
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // Read opens it.
    std::ofstream(dir / "nomap.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    XpResult r = 0;
    XpPixmapPtr p = Read(dir / "nomap.gif", &r);
    ASSERT_TRUE(p) << std::hex << r;
    // With no map to look the indexes up in, both pixels come out black, and the read still
    // succeeds.
    EXPECT_EQ(At(*p, 0, 0), kBlack);
    EXPECT_EQ(At(*p, 1, 0), kBlack);
}

TEST(GifReader, ImageMagickGifs) {
    ScratchFolder dir;
    const std::string anim = dir / "anim.gif", inter = dir / "inter.gif";
    ASSERT_EQ(RunTool({"convert", "-delay", "10", "-size", "40x30", "xc:red", "xc:blue", "xc:lime",
                       anim}),
              0);
    ASSERT_EQ(
        RunTool({"convert", "-size", "40x30", "gradient:red-blue", "-interlace", "GIF", inter}), 0);
    XpPixmapPtr a = Read(anim);
    ASSERT_TRUE(a);
    EXPECT_EQ(At(*a, 20, 15), kRed);
    XpPixmapPtr i = Read(inter);
    ASSERT_TRUE(i);
    std::string rgb;
    // ImageMagick's own decoding serves as the reference: [0] picks the first image and rgb:-
    // sends three bytes for each pixel to the output, 40 * 30 * 3 = 3600 in all.
    RunTool({"convert", inter + "[0]", "-depth", "8", "rgb:-"}, &rgb);
    ASSERT_EQ(rgb.size(), 40u * 30 * 3);
    // Differences are counted so that a bad read gives one failure and not up to 1200.
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const Rgb e{static_cast<uint8_t>(rgb[(y * 40 + x) * 3]),
                        static_cast<uint8_t>(rgb[(y * 40 + x) * 3 + 1]),
                        static_cast<uint8_t>(rgb[(y * 40 + x) * 3 + 2])};
            wrong += !(At(*i, x, y) == e);
        }
    EXPECT_EQ(wrong, 0);

    XpImageIoGIF reader;
    XpSize size;
    EXPECT_EQ(reader.GetImageSizeByPathname(W(anim), &size), XpOk);
    EXPECT_EQ(size, (XpSize{40, 30}));
    XpPixmapPtr half = reader.ReadImageByPathname(W(anim), 2, nullptr, XpColour_AsStored,
                                                  XpTurn_AsStored, nullptr);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->GetSize(), (XpSize{20, 15}));
    // Fitting also enlarges: 40x30 can grow by 160 / 40 = 4 in width and 160 / 30 = 5.3 in height,
    // and the smaller factor gives 160x120.
    XpPixmapPtr fitted = reader.ReadImageFittedByPathname(
        W(anim), {160, 160}, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->GetSize(), (XpSize{160, 120}));
}

TEST(GifReader, DamagedFiles) {
    ScratchFolder dir;
    ASSERT_EQ(RunTool({"convert", "-size", "64x64", "plasma:", dir / "full.gif"}), 0);
    std::ifstream in(dir / "full.gif", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "cut.gif", std::ios::binary) << all.substr(0, all.size() / 2);
    // Thirteen bytes are the 6-byte signature and the 7-byte screen descriptor, so the file ends
    // before any image.
    std::ofstream(dir / "header.gif", std::ios::binary) << all.substr(0, 13);
    std::ofstream(dir / "text.gif") << "not a GIF at all";
    // A screen of 65535 x 65535 pixels is refused before it is allocated.
    std::string huge = all;
    // Bytes 6 to 9 hold the screen's width and height, two bytes each. The rest of the file stays
    // intact, so the size alone causes the refusal.
    huge[6] = huge[7] = huge[8] = huge[9] = '\xff';
    std::ofstream(dir / "huge.gif", std::ios::binary) << huge;
    struct Case {
        const char* name;
        XpResult result;
    };
    for (const Case c : {Case{"cut.gif", XpErr_BadFormat}, Case{"header.gif", XpErr_BadFormat},
                         Case{"text.gif", XpErr_BadFormat}, Case{"huge.gif", XpErr_NoMemory}}) {
        XpResult r = 0;
        EXPECT_FALSE(Read(dir / c.name, &r)) << c.name;
        EXPECT_EQ(r, c.result) << c.name;
    }
    XpImageIoGIF reader;
    // The file itself is intact, so the refusal comes from the reduction of 3; reductions of 1 and
    // 2 are accepted in the tests above.
    EXPECT_FALSE(reader.ReadImageByPathname(W(dir / "full.gif"), 3, nullptr, XpColour_AsStored,
                                            XpTurn_AsStored, nullptr));
    EXPECT_EQ(reader.lastResult, XpErr_BadParameter);
}

} // namespace
