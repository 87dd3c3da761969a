/*
 * Makes short test clips with ffmpeg, has MakeThumbnailPicture turn them into JPEG stills, and
 * reads the stills back with identify and exiftool. The fixture gives each test its own temporary
 * folder and points the movie reader at the extractor before the test body runs. One test checks
 * picture size and Software tag, the other that a failed call leaves no output file. The command
 * line tools have to be installed for the first test to pass.
 */
#include "imaging/video_still.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "imaging/xp_image_io_movie.h"

namespace fs = std::filesystem;

namespace {
// Collects the command's standard output and strips the newlines at its end. The exit status is
// dropped and a pipe that cannot be opened gives an empty string, so a failing tool shows up as a
// text mismatch in the caller.
std::string Capture(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class VideoStillTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array.
        char pattern[] = "/tmp/zp-still-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        XpImageIoMovie::SetExtractorPath(FromNarrow(ZP_MOVIE_EXTRACTOR));
    }
    void TearDown() override {
        // The path was set through a static call and outlives the fixture, so it is emptied again
        // for later tests.
        XpImageIoMovie::SetExtractorPath(XpString());
        fs::remove_all(m_dir);
    }
    // ffmpeg picks the container from the extension in name, which is how the same command yields
    // both an MP4 and an MPEG clip. A failed run is reported, but the path is still returned.
    std::string MakeClip(const std::string& name, const std::string& size) {
        std::string path = m_dir + "/" + name;
        std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                          ":rate=25:duration=1.5 -pix_fmt yuv420p '" + path + "'";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        return path;
    }
    std::string m_dir;
};
} // namespace

TEST_F(VideoStillTest, FillsThePlayersFrameWithAFreshExifSegment) {
    // The expected size follows the wide flag: 160x90 for the 16:9 clip, 160x120 for the 4:3 one.
    // Both are half the clip's own size, so neither picture needs bars or distortion.
    struct {
        const char* name;
        const char* size;
        bool wide;
        const char* expected;
    } cases[] = {{"wide.mp4", "320x180", true, "160x90"},
                 {"square.mpg", "320x240", false, "160x120"}};
    for (const auto& c : cases) {
        std::string clip = MakeClip(c.name, c.size);
        std::string still = m_dir + "/" + c.name + ".JPG";
        ASSERT_EQ(MakeThumbnailPicture(FromNarrow(clip), c.wide, FromNarrow(still)), XpOk)
            << c.name;
        EXPECT_EQ(Capture("identify -format '%wx%h' '" + still + "'"), c.expected) << c.name;
        EXPECT_EQ(Capture("exiftool -s3 -Software '" + still + "'"), "QZB Exporter for ZUMAPOD")
            << c.name; // exiftool trims the trailing space
    }
}

// Covers an input that exists but holds plain text and one that does not exist. Both share one
// output path, which must stay absent after each call.
TEST_F(VideoStillTest, LeavesNothingBehindOnFailure) {
    std::string notVideo = m_dir + "/notes.mp4";
    FILE* f = fopen(notVideo.c_str(), "w");
    fputs("not a movie", f);
    fclose(f);
    std::string still = m_dir + "/notes.JPG";
    EXPECT_NE(MakeThumbnailPicture(FromNarrow(notVideo), false, FromNarrow(still)), XpOk);
    EXPECT_FALSE(fs::exists(still));
    EXPECT_NE(MakeThumbnailPicture(FromNarrow(m_dir + "/missing.mp4"), false, FromNarrow(still)),
              XpOk);
    EXPECT_FALSE(fs::exists(still));
}
