// The movie reader against the real extractor on clips made by ffmpeg, and
// against stand-in extractors that misbehave.
// Covers imaging/xp_image_io_movie.cpp, xp_image_io_movie_internal.cpp and
// xp_movie_properties.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/xp_image_io_movie.h"
#include "tests/components/media_fixture.h"

namespace {

using media_fixture::TempDir;

XpString W(const std::string& s) {
    return FromNarrow(s.c_str());
}

// -nostdin stops ffmpeg from reading the terminal of the test run, and -y lets a case write over a
// file of the same name, as the DV loop does.
bool Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return media_fixture::Run(args) == 0;
}

// A clip of testsrc2 in H.264; sar "1" for square samples.
bool MakeClip(const std::string& path, int w, int h, double seconds, const char* sar, bool sound) {
    media_fixture::VideoSpec s;
    s.width = w;
    s.height = h;
    s.seconds = seconds;
    s.sar = sar;
    s.audioRate = sound ? 22050 : 0;
    return media_fixture::MakeVideo(path, s);
}

// A file that does not exist reads as an empty string. CountLines relies on that: a script that
// never ran has left no file and counts as 0 starts.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Counts line ends. The counting scripts append one line each time they start, so the result is
// the number of extractor processes started.
int CountLines(const std::string& path) {
    const std::string t = ReadText(path);
    int n = 0;
    for (char c : t)
        n += c == '\n';
    return n;
}

// The temporary stream is closed at the end of its statement, before chmod and before anyone runs
// the script. Linux refuses to execute a file that is still open for writing.
void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
}

// The extractor path and the answer timeout are static, so they are shared by every reader in the
// process. SetUp sets both afresh for each test, which also undoes the short timeout of
// MisbehavingExtractors; TearDown clears the path.
class MovieReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        XpImageIoMovie::SetExtractorPath(W(ZP_MOVIE_EXTRACTOR));
        XpImageIoMovie::SetAnswerTimeout(30000);
    }
    void TearDown() override { XpImageIoMovie::SetExtractorPath(XpString()); }
    TempDir dir;
};

TEST_F(MovieReaderTest, PropertiesMatchFfprobe) {
    struct Case {
        const char* name;
        int w, h;
        const char* sar;
        bool sound;
        uint32_t aspectX, aspectY;
    };
    // The shape comes from size times sample ratio: 240 * 4/3 = 320, and 320 to 180 is 16:9. For
    // the SD clip 720 * 40/33 to 480 would be 20:11, while the 704 picture columns give 853.3 to
    // 480, exactly 16:9, and that is what must be reported.
    const Case cases[] = {
        {"four_three.mp4", 320, 240, "1", true, 4, 3},
        {"wide.mp4", 320, 180, "1", false, 16, 9},
        // Anamorphic: stored 4:3, shown 16:9.
        {"anamorphic.mp4", 240, 180, "4/3", false, 16, 9},
        // Widescreen SD as cameras record it: 720 columns, 704 of them the 16:9 picture.
        {"sd_wide.mp4", 720, 480, "40/33", false, 16, 9},
    };
    XpImageIoMovie reader(XpString(), false);
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(MakeClip(path, c.w, c.h, 0.5, c.sar, c.sound)) << c.name;
        // ffprobe supplies the expected width and height independently of the extractor. They are
        // compared as text because Probe returns strings.
        const auto probe = media_fixture::Probe(path, "v:0");
        XpMoviePropertiesPtr p = reader.GetMovieProperties(W(path));
        ASSERT_TRUE(p) << c.name << " " << std::hex << reader.lastResult;
        uint32_t w = 0, h = 0, ax = 0, ay = 0;
        EXPECT_EQ(p->GetUInt32(0, XpMovieProp_Width, &w), XpOk);
        EXPECT_EQ(p->GetUInt32(0, XpMovieProp_Height, &h), XpOk);
        EXPECT_EQ(std::to_string(w), probe.at("width")) << c.name;
        EXPECT_EQ(std::to_string(h), probe.at("height")) << c.name;
        EXPECT_EQ(p->GetUInt32(0, XpMovieProp_AspectX, &ax), XpOk);
        EXPECT_EQ(p->GetUInt32(0, XpMovieProp_AspectY, &ay), XpOk);
        EXPECT_EQ(ax, c.aspectX) << c.name;
        EXPECT_EQ(ay, c.aspectY) << c.name;
        // The intake's exact test.
        EXPECT_EQ(ax * 9 == ay * 16, c.aspectX == 16) << c.name;
        EXPECT_EQ(p->GetStreamCount(), c.sound ? 2 : 1) << c.name;
        // Stream 1 is there only in the clip with sound. For the silent clips the same call has to
        // report an absent property, not a failure of some other sort.
        int32_t kind = 0;
        EXPECT_EQ(p->GetInt32(1, XpMovieProp_StreamKind, &kind),
                  c.sound ? XpOk : XpErr_PropertyAbsent);
        // Index -1 asks about the file as a whole, not one stream. The value counts units of 100
        // ns, so half a second is 5000000; the tolerance leaves room for a container that rounds
        // to whole frames or audio packets.
        uint64_t duration = 0;
        EXPECT_EQ(p->GetUInt64(-1, XpMovieProp_FileDuration, &duration), XpOk);
        EXPECT_NEAR(static_cast<double>(duration) / 1e7, 0.5, 0.1) << c.name;
        // The getters tell a wrong kind and a missing out pointer apart.
        EXPECT_EQ(p->GetInt32(0, XpMovieProp_Width, &kind), XpErr_PropertyKind);
        EXPECT_EQ(p->GetUInt32(0, XpMovieProp_Width, nullptr), XpErr_PropertyNullPointer);

        // The size is the stored one even for anamorphic clips: 240 by 180, not the 320 by 180
        // shown.
        XpSize size;
        EXPECT_EQ(reader.GetImageSizeByPathname(W(path), &size), XpOk);
        EXPECT_EQ(size, (XpSize{c.w, c.h})) << c.name;
    }
}

TEST_F(MovieReaderTest, StillIsTheFrameOneSecondIn) {
    const std::string clip = dir / "clip.mp4";
    ASSERT_TRUE(MakeClip(clip, 160, 120, 2.0, nullptr, true));
    XpImageIoMovie reader(XpString(), false);
    XpPixmapPtr still =
        reader.ReadImageByPathname(W(clip), 1, nullptr, XpColour_ToSrgb, XpTurn_Upright, nullptr);
    ASSERT_TRUE(still) << std::hex << reader.lastResult;
    ASSERT_EQ(still->GetSize(), (XpSize{160, 120}));

    // ffmpeg's own decode of the frame at one second, as BGR.
    std::string expected;
    media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-ss", "1", "-i", clip, "-frames:v",
                        "1", "-sws_flags", "bicubic+accurate_rnd+full_chroma_int", "-f", "rawvideo",
                        "-pix_fmt", "bgr24", "-"},
                       &expected);
    ASSERT_EQ(expected.size(), 160u * 120 * 3);
    // Sums the difference of every colour byte, 480 to a row, and then takes the mean over 57600
    // bytes. A mean below 2 allows for rounding in the colour conversion, but a different frame of
    // the moving test picture should exceed it.
    double difference = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160 * 3; ++x)
            difference += std::abs(still->Row(y)[x] - static_cast<uint8_t>(expected[y * 480 + x]));
    EXPECT_LT(difference / expected.size(), 2.0);

    XpMovieFrameInfo info;
    // Times are passed in units of 100 ns, so 15000000 is 1.5 seconds, while the frame reports its
    // own time in milliseconds. The frame may lie at or after the time asked for, hence the lower
    // bound.
    XpPixmapPtr later = reader.ReadFrame(W(clip), 0x20031101, 15000000, XpSize{}, false, &info);
    ASSERT_TRUE(later);
    EXPECT_GE(info.timeMs, 1500u);
    // Time 0 through ReadFrameExact has to give the very first frame, although the clip is long
    // enough to have one at one second.
    XpPixmapPtr first = reader.ReadFrameExact(W(clip), 0x20031101, 0, XpSize{}, false, &info);
    ASSERT_TRUE(first);
    EXPECT_EQ(info.timeMs, 0u);
    EXPECT_EQ(info.flags & 1, 1u);
}

TEST_F(MovieReaderTest, ShortClipGivesItsFirstFrame) {
    const std::string clip = dir / "short.mp4";
    ASSERT_TRUE(MakeClip(clip, 128, 96, 0.4, nullptr, false));
    XpImageIoMovie reader(XpString(), false);
    XpMovieFrameInfo info;
    // A value that cannot be right for this clip's first frame, so that the 0 checked below must
    // have been written by ReadFrame.
    info.timeMs = 99;
    XpPixmapPtr still = reader.ReadFrame(W(clip), 0x20031101, 0, XpSize{}, false, &info);
    ASSERT_TRUE(still);
    EXPECT_EQ(info.timeMs, 0u);
}

TEST_F(MovieReaderTest, FittedStillKeepsTheDisplayShape) {
    struct Case {
        const char* name;
        int w, h;
        const char* sar;
        XpSize box, expected;
    };
    // The box limits the display shape. The anamorphic clip is shown as 320 by 180 and halves to
    // 160 by 90; going by its stored 240 by 180 would give 160 by 120. The small clip grows by
    // 2.5, so a still is scaled up as well as down.
    const Case cases[] = {
        {"wide.mp4", 320, 180, "1", {160, 120}, {160, 90}},
        {"four_three.mp4", 320, 240, "1", {160, 120}, {160, 120}},
        {"anamorphic.mp4", 240, 180, "4/3", {160, 120}, {160, 90}},
        {"small.mp4", 64, 48, "1", {160, 120}, {160, 120}}, // enlarged
    };
    XpImageIoMovie reader(XpString(), false);
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(MakeClip(path, c.w, c.h, 0.3, c.sar, false));
        XpPixmapPtr p = reader.ReadImageFittedByPathname(W(path), c.box, nullptr, XpColour_AsStored,
                                                         XpTurn_AsStored, nullptr);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->GetSize(), c.expected) << c.name;
    }
}

TEST_F(MovieReaderTest, ContainersOfCameras) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int w, h;
    };
    const std::string src = "testsrc=size=176x144:rate=25:duration=0.5";
    const Case cases[] = {
        {"mpeg1.mpg", {"-c:v", "mpeg1video", "-f", "mpeg"}, 176, 144},
        {"mpeg2.mpg", {"-c:v", "mpeg2video", "-f", "vob"}, 176, 144},
        {"clip.m2t", {"-c:v", "mpeg2video", "-f", "mpegts"}, 176, 144},
        {"mjpeg.avi", {"-c:v", "mjpeg"}, 176, 144},
    };
    // One reader serves all the containers in turn, so an answer for one file must leave the
    // connection ready for the next.
    XpImageIoMovie reader(XpString(), false);
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        std::vector<std::string> args = {"-f", "lavfi", "-i", src};
        // The codec and format options go after the input and before the output path, because
        // ffmpeg applies options to the file that follows them.
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path);
        ASSERT_TRUE(Ffmpeg(args)) << c.name;
        XpPixmapPtr p = reader.ReadImageByPathname(W(path), 1, nullptr, XpColour_AsStored,
                                                   XpTurn_AsStored, nullptr);
        ASSERT_TRUE(p) << c.name << " " << std::hex << reader.lastResult;
        EXPECT_EQ(p->GetSize(), (XpSize{c.w, c.h})) << c.name;
    }
    // DV in AVI, as tape cameras record it, in both of its shapes.
    struct Dv {
        const char* sar;
        uint32_t x, y;
    };
    for (const Dv d : {Dv{"16/15", 4, 3}, Dv{"64/45", 16, 9}}) {
        const std::string dv = dir / "dv.avi";
        ASSERT_TRUE(
            Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=0.12", "-vf",
                    std::string("setsar=") + d.sar, "-pix_fmt", "yuv420p", "-c:v", "dvvideo", dv}));
        XpMoviePropertiesPtr props = reader.GetMovieProperties(W(dv));
        ASSERT_TRUE(props) << d.sar;
        // The results of the two getters are not checked, but a failed call leaves 0 here and the
        // comparison below catches it.
        uint32_t ax = 0, ay = 0;
        props->GetUInt32(0, XpMovieProp_AspectX, &ax);
        props->GetUInt32(0, XpMovieProp_AspectY, &ay);
        EXPECT_EQ(ax, d.x) << d.sar;
        EXPECT_EQ(ay, d.y) << d.sar;
    }
}

// Phones record on end and leave the turn to a display matrix; the still and
// the sizes come upright, as ffmpeg itself shows the clip.
TEST_F(MovieReaderTest, ClipsTakenOnEndComeUpright) {
    // Four tiles of 32 by 24 in different colours make a 64 by 48 picture, so that a wrong turn or
    // a mirrored picture puts a wrong colour in some corner. The second clip copies the stream
    // unchanged and adds only the rotation, so the stored frames of both are the same.
    const std::string flat = dir / "flat.mp4", turned = dir / "turned.mp4";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i",
                        "color=red:s=32x24:d=1.5[a];color=lime:s=32x24:d=1.5[b];"
                        "color=blue:s=32x24:d=1.5[c];color=white:s=32x24:d=1.5[d];"
                        "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack,format=yuv420p",
                        "-c:v", "libx264", "-preset", "ultrafast", flat}));
    ASSERT_TRUE(Ffmpeg({"-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    std::string expected;
    media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-ss", "1", "-i", turned, "-frames:v",
                        "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                       &expected);
    ASSERT_EQ(expected.size(), 48u * 64 * 3);
    XpImageIoMovie reader(XpString(), false);
    XpPixmapPtr p = reader.ReadImageByPathname(W(turned), 1, nullptr, XpColour_AsStored,
                                               XpTurn_AsStored, nullptr);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->GetSize(), (XpSize{48, 64}));
    // Looks at one point in each tile, four pixels in from the outer edges. Near the seams at x =
    // 24 and y = 32 the subsampled colours run into each other. The tolerance of 12 covers
    // differences in colour conversion.
    for (const auto& [x, y] :
         {std::pair{4, 4}, std::pair{44, 4}, std::pair{4, 60}, std::pair{44, 60}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p->Row(y)[3 * x + c], static_cast<uint8_t>(expected[(y * 48 + x) * 3 + c]),
                        12)
                << x << "," << y;
    XpMoviePropertiesPtr props = reader.GetMovieProperties(W(turned));
    ASSERT_TRUE(props);
    // Unlike the sample ratio, the turn does change the reported width and height: they are
    // swapped to 48 by 64, and the shape becomes 3:4.
    uint32_t w = 0, h = 0, ax = 0, ay = 0;
    props->GetUInt32(0, XpMovieProp_Width, &w);
    props->GetUInt32(0, XpMovieProp_Height, &h);
    props->GetUInt32(0, XpMovieProp_AspectX, &ax);
    props->GetUInt32(0, XpMovieProp_AspectY, &ay);
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(h, 64u);
    EXPECT_EQ(ax, 3u);
    EXPECT_EQ(ay, 4u);
    // The upright height is what limits the fit: 120 / 64 = 1.875, and 48 * 1.875 = 90.
    XpPixmapPtr fitted = reader.ReadImageFittedByPathname(
        W(turned), {160, 120}, nullptr, XpColour_AsStored, XpTurn_AsStored, nullptr);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->GetSize(), (XpSize{90, 120}));
}

TEST_F(MovieReaderTest, FilesThatAreNoMovies) {
    // One file was never a movie, the other is the first third of a real one. For both, the
    // properties fail with NotSupported and the frame with BadFormat, so callers can see different
    // codes for the same file depending on what they asked.
    const std::string text = dir / "notes.mp4", cut = dir / "cut.mp4", clip = dir / "clip.mp4";
    std::ofstream(text) << "these are not the frames you are looking for";
    ASSERT_TRUE(MakeClip(clip, 128, 96, 0.5, nullptr, false));
    const std::string all = ReadText(clip);
    std::ofstream(cut, std::ios::binary) << all.substr(0, all.size() / 3);

    XpImageIoMovie reader(XpString(), false);
    for (const std::string& path : {text, cut}) {
        EXPECT_FALSE(reader.GetMovieProperties(W(path))) << path;
        EXPECT_EQ(reader.lastResult, XpErr_NotSupported) << path;
        EXPECT_FALSE(reader.ReadFrame(W(path), 0x20031101, 0, XpSize{}, false, nullptr)) << path;
        EXPECT_EQ(reader.lastResult, XpErr_BadFormat) << path;
    }
    // A missing file and a directory give the same code as a file of the wrong kind.
    EXPECT_FALSE(reader.GetMovieProperties(W(dir / "missing.mp4")));
    EXPECT_EQ(reader.lastResult, XpErr_NotSupported);
    EXPECT_FALSE(reader.GetMovieProperties(W(dir.Path())));
    EXPECT_EQ(reader.lastResult, XpErr_NotSupported);
    // A good clip has no thumbnail to offer either; stills come from the frame calls.
    EXPECT_FALSE(reader.ReadThumbnailByPathname(W(clip), nullptr));
    // The connection survives all of that.
    EXPECT_TRUE(reader.GetMovieProperties(W(clip)));
}

TEST_F(MovieReaderTest, LongPathsNeverReachTheExtractor) {
    const std::string starts = dir / "starts";
    // The script notes its process number and then becomes the real extractor through exec, with
    // the same number and arguments. Any start leaves a line, even if the request later fails.
    WriteScript(dir / "counting",
                "echo $$ >> '" + starts + "'\nexec '" ZP_MOVIE_EXTRACTOR "' \"$@\"");
    XpImageIoMovie::SetExtractorPath(W(dir / "counting"));
    std::string deep = dir.Path();
    // Each round adds 27 characters and creates that directory at once, since mkdir makes only one
    // level at a time. The loop ends with a path of at least 300 characters.
    while (deep.size() < 300) {
        deep += "/abcdefghijklmnopqrstuvwxyz";
        mkdir(deep.c_str(), 0700);
    }
    // Fewer than 260 characters, but more than 260 UTF-16 units: each of these
    // characters goes as a surrogate pair.
    std::string wide = dir.Path();
    // 150 of these characters take 300 UTF-16 units but 600 bytes in UTF-8. They are split over
    // three directories of 200 bytes each, because common file systems allow 255 bytes in one
    // name.
    for (int part = 0; part < 3; ++part) {
        wide += "/";
        for (int i = 0; i < 50; ++i)
            wide += "\xF0\x9F\x98\x80"; // U+1F600
        mkdir(wide.c_str(), 0700);
    }
    // Makes sure of the premise: Length counts each such character once, so a check on that number
    // alone would let the path through.
    ASSERT_LT(W(wide + "/clip.mp4").Length(), 260);
    for (const std::string& clip : {deep + "/clip.mp4", wide + "/clip.mp4"}) {
        // That the clip can be written shows that the file system accepts the path; the refusal
        // below is the reader's own.
        ASSERT_TRUE(MakeClip(clip, 64, 48, 0.3, nullptr, false));
        XpImageIoMovie reader(XpString(), false);
        EXPECT_FALSE(reader.GetMovieProperties(W(clip)));
        EXPECT_EQ(reader.lastResult, XpErr_NotSupported);
        EXPECT_FALSE(reader.ReadFrame(W(clip), 0x20031101, 0, XpSize{}, false, nullptr));
        EXPECT_EQ(reader.lastResult, XpErr_NotSupported);
    }
    // Both requests were turned down before any process was started, not answered by an extractor
    // that failed to open the file.
    EXPECT_EQ(CountLines(starts), 0);
}

TEST_F(MovieReaderTest, AKilledExtractorIsReplaced) {
    const std::string starts = dir / "starts", clip = dir / "clip.mp4";
    WriteScript(dir / "counting",
                "echo $$ >> '" + starts + "'\nexec '" ZP_MOVIE_EXTRACTOR "' \"$@\"");
    XpImageIoMovie::SetExtractorPath(W(dir / "counting"));
    ASSERT_TRUE(MakeClip(clip, 64, 48, 0.3, nullptr, false));
    XpImageIoMovie reader(W(dir.Path() + "/"), true);
    ASSERT_TRUE(reader.GetMovieProperties(W(clip)));
    // The file must hold a single line here, because the kill below takes its number from the
    // start of the text. Since the script used exec, that number belongs to the extractor itself
    // and not to a shell in front of it.
    ASSERT_EQ(CountLines(starts), 1);
    kill(std::atoi(ReadText(starts).c_str()), SIGKILL);
    // Whether the death is seen before or while writing, no request hangs and
    // a new extractor serves the next one.
    reader.GetMovieProperties(W(clip));
    // The request just before may fail or succeed, but this one has to work. Two starts in total
    // mean that the dead process was replaced exactly once.
    XpMoviePropertiesPtr p = reader.GetMovieProperties(W(clip));
    ASSERT_TRUE(p) << std::hex << reader.lastResult;
    EXPECT_EQ(CountLines(starts), 2);
}

TEST_F(MovieReaderTest, MisbehavingExtractors) {
    const std::string clip = dir / "clip.mp4", starts = dir / "starts";
    ASSERT_TRUE(MakeClip(clip, 64, 48, 0.3, nullptr, false));
    struct Case {
        const char* name;
        std::string body;
        XpResult first, second;
        // Tells whether the connection was kept: 1 when one process served both requests, 2 when
        // the first was dropped and the second request started another.
        int startsAfterTwo;
    };
    const std::string count = "echo $$ >> '" + starts + "'\n";
    // The refusing script prints two answers at once, one for each request, in 16-bit characters,
    // and then cat swallows the requests so that the pipe stays open. The sleeping scripts stay
    // alive without answering, so it is the reader that has to give up on them.
    const Case cases[] = {
        // Not a token: the extractor is dropped and a new one started.
        {"garbage", count + "printf 'garbage!'\nexec sleep 20", XpErr_ExtractorFailed,
         XpErr_ExtractorFailed, 2},
        // "<E>" keeps the connection.
        {"refuses", count + "printf '<\\000E\\000>\\000<\\000E\\000>\\000'\nexec cat > /dev/null",
         XpErr_NotSupported, XpErr_NotSupported, 1},
        {"silent", count + "exec sleep 20", XpErr_ExtractorFailed, XpErr_ExtractorFailed, 2},
        {"dies", count + "exit 0", XpErr_ExtractorFailed, XpErr_ExtractorFailed, 2},
        // A frame header whose size does not match its rows.
        {"bad header",
         count + "printf "
                 "'<\\000L\\000>\\000\\002\\000\\000\\000\\002\\000\\000\\000\\014\\000\\000\\000"
                 "\\000\\000\\000\\000\\000\\000\\000\\000'\nexec sleep 20",
         XpErr_ExtractorFailed, XpErr_ExtractorFailed, 2},
    };
    // Without the shorter limit the silent script would hold up each request for the fixture's
    // full 30000.
    XpImageIoMovie::SetAnswerTimeout(300);
    for (const auto& c : cases) {
        // Every case counts its starts from zero. On the first round there is nothing to remove,
        // and the result is ignored.
        std::remove(starts.c_str());
        const std::string script = dir / "fake";
        WriteScript(script, c.body);
        XpImageIoMovie::SetExtractorPath(W(script));
        // A new reader for each case, since a reader holds on to its extractor and its state, and
        // the path has just changed.
        XpImageIoMovie reader(XpString(), false);
        reader.ReadFrame(W(clip), 0x20031101, 0, XpSize{}, false, nullptr);
        EXPECT_EQ(reader.lastResult, c.first) << c.name;
        reader.ReadFrame(W(clip), 0x20031101, 0, XpSize{}, false, nullptr);
        EXPECT_EQ(reader.lastResult, c.second) << c.name;
        EXPECT_EQ(CountLines(starts), c.startsAfterTwo) << c.name;
    }
}

// Here the program cannot be started at all, which is remembered, unlike an extractor that starts
// and then fails. The reader keeps refusing with the same code even after the path has been put
// right, while a new reader works, so the memory belongs to the reader and not to the process.
TEST_F(MovieReaderTest, AFailedStartIsNotRetried) {
    const std::string clip = dir / "clip.mp4";
    ASSERT_TRUE(MakeClip(clip, 64, 48, 0.3, nullptr, false));
    XpImageIoMovie::SetExtractorPath(W(dir / "no-such-extractor"));
    XpImageIoMovie reader(XpString(), false);
    EXPECT_FALSE(reader.ReadFrame(W(clip), 0x20031101, 0, XpSize{}, false, nullptr));
    EXPECT_EQ(reader.lastResult, XpErr_EncodeFailed);
    XpImageIoMovie::SetExtractorPath(W(ZP_MOVIE_EXTRACTOR));
    EXPECT_FALSE(reader.GetMovieProperties(W(clip)));
    EXPECT_EQ(reader.lastResult, XpErr_EncodeFailed);
    XpImageIoMovie fresh(XpString(), false);
    EXPECT_TRUE(fresh.GetMovieProperties(W(clip)));
}

// Stands outside the fixture, whose SetUp would set an explicit path. An empty path makes
// GetExtractorPath fall back to its default.
TEST(MovieReaderDefault, FindsTheExtractorBesideTheProgram) {
    XpImageIoMovie::SetExtractorPath(XpString());
    const std::string path = ToNarrow(XpImageIoMovie::GetExtractorPath()).Data();
    // The name with its slash has 20 characters. The check must come first: with a shorter path
    // size() - 20 would wrap around and substr would throw.
    ASSERT_GT(path.size(), std::string("/qzb-movie-extractor").size());
    EXPECT_EQ(path.substr(path.size() - 20), "/qzb-movie-extractor");
}

} // namespace
