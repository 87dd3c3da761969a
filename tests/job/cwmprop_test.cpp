// CWMProp on WMV files made with ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>

#include "job/cwmprop.h"
#include "tests/components/media_fixture.h"

using namespace media_fixture;

namespace {

// Runs ffmpeg with a generated test picture as input 0 and a sine tone as input 1, and encodes
// both to wmv2 and wmav2. Returns true when ffmpeg exits with 0. The -y option lets it overwrite a
// file of the same name, and -nostdin keeps it from waiting for keys.
bool MakeWmv(const std::string& path, int width, int height, double seconds, bool audioFirst) {
    const std::string video = "testsrc2=size=" + std::to_string(width) + "x" +
                              std::to_string(height) +
                              ":rate=30:duration=" + std::to_string(seconds);
    const std::string audio = "sine=sample_rate=44100:duration=" + std::to_string(seconds);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                     "-i",     video,      "-f", "lavfi", "-i", audio};
    // Without -map, ffmpeg writes the video stream first. The two -map options turn the order
    // round, so the sound from input 1 becomes stream 0 and the picture from input 0 stream 1.
    if (audioFirst) args.insert(args.end(), {"-map", "1:a", "-map", "0:v"});
    args.insert(args.end(), {"-c:v", "wmv2", "-b:v", "500k", "-c:a", "wmav2", path});
    return Run(args) == 0;
}

XpString Wide(const std::string& s) {
    return FromNarrow(s.c_str());
}

} // namespace

TEST(CWMProp, ReadsDurationAndPictureOfTheFirstVideoStream) {
    TempDir dir;
    struct Case {
        const char* name;
        int width, height;
        bool audioFirst;
    };
    // b.wmv differs from a.wmv in height, so a fixed answer cannot pass for both. c.wmv has the
    // sound first, so a reader that takes stream 0 for the picture fails.
    const Case cases[] = {
        {"a.wmv", 320, 240, false}, {"b.wmv", 320, 180, false}, {"c.wmv", 320, 240, true}};
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(MakeWmv(path, c.width, c.height, 1.0, c.audioFirst)) << c.name;
        // Starts as a failure, so that S_OK below can come only from the constructor.
        HRESULT created = E_FAIL;
        CWMProp prop(&created);
        EXPECT_EQ(created, S_OK);
        uint32_t duration = 0;
        ASSERT_EQ(prop.GetDuration(Wide(path), &duration), S_OK) << c.name;
        // One second is 10 000 000 units; the container rounds to milliseconds and adds a block of
        // sound.
        EXPECT_NEAR(static_cast<double>(duration), 1.0e7, 1.2e6) << c.name;
        XpRect rect;
        ASSERT_EQ(prop.GetPictureRect(Wide(path), 1, &rect), S_OK) << c.name;
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, c.width) << c.name;
        EXPECT_EQ(rect.bottom, c.height) << c.name;
    }
}

TEST(CWMProp, EqualFilesCompareEqualAndSizesTellApart) {
    TempDir dir;
    ASSERT_TRUE(MakeWmv(dir / "one.wmv", 320, 240, 1.0, false));
    ASSERT_TRUE(MakeWmv(dir / "two.wmv", 320, 240, 1.0, false));
    // Same width as the other two, so the bottom edge, 180 against 240, is what tells this file
    // apart.
    ASSERT_TRUE(MakeWmv(dir / "wide.wmv", 320, 180, 1.0, false));
    CWMProp prop;
    uint32_t d1 = 0, d2 = 0;
    XpRect r1, r2, r3;
    ASSERT_EQ(prop.GetDuration(Wide(dir / "one.wmv"), &d1), S_OK);
    ASSERT_EQ(prop.GetDuration(Wide(dir / "two.wmv"), &d2), S_OK);
    // Compared exactly, with no tolerance, because both files were made with the same arguments.
    EXPECT_EQ(d1, d2);
    ASSERT_EQ(prop.GetPictureRect(Wide(dir / "one.wmv"), 1, &r1), S_OK);
    ASSERT_EQ(prop.GetPictureRect(Wide(dir / "two.wmv"), 1, &r2), S_OK);
    ASSERT_EQ(prop.GetPictureRect(Wide(dir / "wide.wmv"), 1, &r3), S_OK);
    EXPECT_EQ(r1.bottom, r2.bottom);
    EXPECT_NE(r1.bottom, r3.bottom);
}

TEST(CWMProp, FailsOnFilesItCannotRead) {
    TempDir dir;
    const std::string text = dir / "notes.wmv";
    std::FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a media file\n", f);
    std::fclose(f);
    const std::string sound = dir / "sound.wma";
    // A real sound file, so the failure expected from GetPictureRect comes from the lack of a
    // picture and not from a broken container.
    ASSERT_EQ(media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "sine=duration=1", "-c:a", "wmav2", sound}),
              0);
    CWMProp prop;
    uint32_t duration = 7;
    XpRect rect;
    // One path exists but holds plain text under a .wmv name, the other does not exist at all.
    // Both must fail in both methods.
    for (const std::string& path : {text, dir / "missing.wmv"}) {
        EXPECT_TRUE(Failed(prop.GetDuration(Wide(path), &duration))) << path;
        EXPECT_TRUE(Failed(prop.GetPictureRect(Wide(path), 1, &rect))) << path;
    }
    EXPECT_TRUE(Failed(prop.GetPictureRect(Wide(sound), 1, &rect))) << "no video stream";
    // The file is unreadable as well, yet the exact code wanted is E_POINTER: the null result
    // pointer decides the error.
    EXPECT_EQ(prop.GetDuration(Wide(text), nullptr), E_POINTER);
}
