// zpexport inspect on videos: size, duration, display size and aspect ratio
// come from the movie extractor, the recording date from the container.
// Covers cli/inspect_command.cpp on videos.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/xp_datetime.h"
#include "tests/components/media_fixture.h"
#include "tests/imaging/image_test_support.h"

namespace {

// Looks in the environment first and falls back to the path compiled in, also when the variable is
// set but empty.
std::string ZpexportProgram() {
    if (const char* dir = std::getenv("ZP_BINARY_DIR"); dir && *dir)
        return std::string(dir) + "/cli/zpexport";
    return ZP_ZPEXPORT_PATH;
}

TEST(InspectCommand, ReportsVideos) {
    imgtest::ScratchFolder dir;
    const std::string clip = dir / "wide.mp4";
    media_fixture::VideoSpec s;
    s.width = 240;
    s.height = 180;
    // Pixels are 4/3 as wide as they are high, so the stored 240x180 is shown 240 * 4 / 3 = 320
    // wide and 180 high, which is 16:9. Square pixels would make both sizes equal and prove
    // nothing.
    s.sar = "4/3";
    s.seconds = 1.0;
    ASSERT_TRUE(media_fixture::MakeVideo(clip, s));
    // Copies the streams without encoding them again, so the date is added while the size and
    // pixel shape stay as made. -nostdin keeps ffmpeg from reading the terminal.
    ASSERT_EQ(
        imgtest::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-c", "copy",
                          "-metadata", "creation_time=2021-02-03T04:05:06Z", dir / "dated.mp4"}),
        0);
    std::string out;
    ASSERT_EQ(imgtest::RunTool({ZpexportProgram(), "inspect", "--json", dir / "dated.mp4"}, &out),
              0)
        << out;
    EXPECT_NE(out.find("\"format\":\"0x20031101\",\"width\":240,\"height\":180"), std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "\"duration\":1.000,\"displayWidth\":320,\"displayHeight\":180,\"aspect\":\"16:9\""),
        std::string::npos)
        << out;
    // The date is kept as UTC in the file and shown in local time.
    XpDateTime local;
    // 1612325106 is 2021-02-03 04:05:06 UTC, the creation_time written above. Deriving the
    // expected text from it lets the test pass in any time zone.
    local.FromTime(1612325106);
    char expected[64];
    std::snprintf(expected, sizeof expected, "\"captureDate\":\"%04d-%02d-%02dT%02d:%02d:%02d\"",
                  local.GetYear(), local.GetMonth(), local.GetDay(), local.GetHour(),
                  local.GetMinute(), local.GetSecond());
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    std::string text;
    ASSERT_EQ(imgtest::RunTool({ZpexportProgram(), "inspect", clip}, &text), 0);
    EXPECT_NE(text.find("display size 320 x 180"), std::string::npos) << text;
}

// A video the extractor cannot read fails inspect as an unreadable photo does.
TEST(InspectCommand, FailsForUnreadableVideosAsForPhotos) {
    imgtest::ScratchFolder dir;
    const std::string clip = dir / "clip.mp4";
    media_fixture::VideoSpec s;
    s.width = 128;
    s.height = 96;
    s.seconds = 0.5;
    ASSERT_TRUE(media_fixture::MakeVideo(clip, s));
    std::vector<uint8_t> bytes = imgtest::ReadBytes(clip);
    // Keeps the first third, so the file still begins like a video but lacks most of its data.
    bytes.resize(bytes.size() / 3);
    imgtest::WriteBytes(dir / "cut.mp4", bytes);
    ASSERT_TRUE(imgtest::MakeJpeg(dir / "photo.jpg", "64x48"));
    bytes = imgtest::ReadBytes(dir / "photo.jpg");
    // Forty bytes are fewer than the 64 entries of one JPEG quantization table, so no picture can
    // be decoded from them.
    bytes.resize(40);
    imgtest::WriteBytes(dir / "cut.jpg", bytes);
    // One run for each file, so that neither exit code can hide the other.
    for (const char* name : {"cut.mp4", "cut.jpg"}) {
        std::string out, err;
        EXPECT_EQ(imgtest::RunTool({ZpexportProgram(), "inspect", dir / name}, &out, &err), 1)
            << name << ": " << out;
        EXPECT_NE(err.find(name), std::string::npos) << err;
    }
    // The whole clip must still pass. Otherwise the failures above could come from the fixture or
    // the program and not from the cut.
    EXPECT_EQ(imgtest::RunTool({ZpexportProgram(), "inspect", clip}), 0);
}

} // namespace
