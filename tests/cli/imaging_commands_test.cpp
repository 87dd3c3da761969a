// zpexport inspect and prepare, run as the built program.
// Covers cli/inspect_command.cpp and cli/prepare_command.cpp.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/imaging/image_test_support.h"

using namespace imgtest;

namespace {

// A non-empty ZP_BINARY_DIR in the environment wins over the path compiled in as ZP_ZPEXPORT_PATH.
// An empty value counts as unset, because *dir is then the terminating zero.
std::string Zpexport() {
    if (const char* dir = std::getenv("ZP_BINARY_DIR"); dir && *dir)
        return std::string(dir) + "/cli/zpexport";
    return ZP_ZPEXPORT_PATH;
}

TEST(InspectCommand, ReportsEachFileAsJson) {
    ScratchFolder dir;
    const std::string photo = dir / "photo.jpg";
    // Orientation 6 is a quarter turn, so the stored 64x48 is reported below as width 48 and
    // height 64, with the stored pair kept beside it. ColorSpace 65535 means uncalibrated in Exif.
    // InteropIndex R03 is what marks the photo as Adobe RGB, hence adobeRgb true.
    ASSERT_TRUE(MakeJpeg(photo, "64x48",
                         {"-Orientation#=6", "-DateTimeOriginal=2008:05:01 12:34:56",
                          "-ColorSpace#=65535", "-InteropIndex=R03"}));
    const std::string odd = dir / "we\"ird\\na\xffme.jpg";
    ASSERT_TRUE(MakeJpeg(odd, "20x10"));
    WriteBytes(dir / "notes.txt", {'h', 'i'});
    std::string out, err;
    // The missing file stands second on purpose: the files after it must still be reported
    // although the run ends with 1.
    const int rc = RunTool(
        {Zpexport(), "inspect", "--json", photo, dir / "missing.jpg", odd, dir / "notes.txt"}, &out,
        &err);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("missing.jpg: no such file"), std::string::npos) << err;
    std::vector<std::string> lines;
    // Splits the output at line breaks. A last line without a break is taken up to the end, and a
    // final break adds no empty entry: "a\nb\n" gives two lines, as does "a\nb".
    for (size_t p = 0, e; p < out.size(); p = e + 1) {
        e = out.find('\n', p);
        if (e == std::string::npos) e = out.size();
        lines.push_back(out.substr(p, e - p));
    }
    // Four arguments give three lines, since the missing file is named on stderr alone. This has
    // to be an ASSERT, because the checks below index lines[0] to lines[2].
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], "{\"path\":\"" + photo +
                            "\",\"format\":\"0x10000101\",\"width\":48,\"height\":64,"
                            "\"storedWidth\":64,\"storedHeight\":48,\"orientation\":6,"
                            "\"captureDate\":\"2008-05-01T12:34:56\",\"adobeRgb\":true,"
                            "\"thumbnail\":false}");
    EXPECT_NE(lines[1].find("we\\\"ird\\\\na\\udcffme.jpg\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"orientation\":null"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"captureDate\":null"), std::string::npos) << lines[1];
    // A file that is no picture still gets its line, with null for the width.
    EXPECT_NE(lines[2].find("\"format\":\"0x01000000\",\"width\":null"), std::string::npos)
        << lines[2];
}

// FFmpeg's libraries are loaded where a video needs them, not with the program.
TEST(InspectCommand, APhotoLoadsNoVideoLibrary) {
    ScratchFolder dir;
    const std::string photo = dir / "p.jpg";
    ASSERT_TRUE(MakeJpeg(photo, "30x20"));
    std::string out, err;
    // LD_DEBUG=libs makes the glibc loader write each library it searches for and initialises to
    // stderr. Going through env sets the variable for this one run and leaves the test process
    // alone.
    ASSERT_EQ(RunTool({"/usr/bin/env", "LD_DEBUG=libs", Zpexport(), "inspect", photo}, &out, &err),
              0);
    // Proves that the trace was really written. Without it, an empty stderr would let the checks
    // below pass for nothing.
    EXPECT_NE(err.find("calling init:"), std::string::npos) << "the loader said nothing";
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswscale"})
        EXPECT_EQ(err.find(library), std::string::npos) << library;
}

TEST(InspectCommand, ShowsTextAndRejectsBadUsage) {
    ScratchFolder dir;
    const std::string photo = dir / "p.jpg";
    ASSERT_TRUE(MakeJpeg(photo, "30x20"));
    std::string out;
    EXPECT_EQ(RunTool({Zpexport(), "inspect", photo}, &out), 0) << Zpexport();
    EXPECT_NE(out.find("30 x 20"), std::string::npos) << out;
    // 64 is EX_USAGE of sysexits.h. It keeps a wrong command line apart from an input that failed,
    // which gives 1.
    EXPECT_EQ(RunTool({Zpexport(), "inspect"}), 64);
    EXPECT_EQ(RunTool({Zpexport(), "inspect", "--bogus", photo}), 64);
}

TEST(PrepareCommand, MakesPlayerSizedPhotos) {
    ScratchFolder dir;
    const std::string photo = dir / "p.jpg";
    // The fixed seed keeps the plasma picture the same from run to run. At 800x600 the source is
    // 4:3 like both player sizes, so it scales by 0.8 to 640x480 and by 0.4 to 320x240 with its
    // shape unchanged.
    ASSERT_TRUE(MakeJpeg(photo, "800x600", {"-DateTimeOriginal=2008:05:01 12:34:56"},
                         {"plasma:", "-seed", "2"}));
    const struct {
        const char* size;
        const char* result;
    } cases[] = {{"vga", "640x480"}, {"qvga", "320x240"}, {"original", "800x600"}};
    for (const auto& c : cases) {
        // Each output is named after its size, and the checks after the loop read vga.jpg and
        // original.jpg by these names.
        const std::string out = dir / (std::string(c.size) + ".jpg");
        ASSERT_EQ(RunTool({Zpexport(), "prepare", "--size", c.size, photo, out}), 0) << c.size;
        EXPECT_EQ(Output({"identify", "-format", "%wx%h", out}), c.result) << c.size;
    }
    // An upright original goes byte for byte.
    EXPECT_EQ(ReadBytes(dir / "original.jpg"), ReadBytes(photo));
    EXPECT_EQ(Tags(dir / "vga.jpg").at("Software"),
              "QZB ZUMAPOD Exporter"); // the string file's title
}

// A file's name in an error line shows its bytes escaped, never raw.
TEST(ImagingCommands, FileNamesInErrorsAreEscaped) {
    ScratchFolder dir;
    // ESC ]0;t BEL is the sequence that sets a terminal's title, so printing the name raw would
    // act on the user's terminal. The byte 0xE4 before a dot is not valid UTF-8.
    const std::string bad = dir / "bad\x1b]0;t\x07\xe4.jpg";
    WriteBytes(bad, {'b', 'a', 'd'});
    const std::string shown = dir / "bad\\x1b]0;t\\x07\\xe4.jpg";
    // The plain name is a file that exists but can't be decoded, while the one with "x" added
    // doesn't exist, so both kinds of error are covered. The expected text ends in .jpg and is
    // still found within the longer name.
    const std::vector<std::vector<std::string>> cases = {
        {"prepare", "--size", "vga", bad, dir / "o.jpg"},
        {"prepare", "--size", "vga", bad + "x", dir / "o.jpg"},
        {"inspect", bad},
        {"convert", bad + "x", dir.Path()},
    };
    // The copy is deliberate, as the program path is inserted at the front. After that args[1] is
    // the subcommand, which labels a failure.
    for (auto args : cases) {
        args.insert(args.begin(), Zpexport());
        std::string err;
        EXPECT_NE(RunTool(args, nullptr, &err), 0) << args[1];
        EXPECT_NE(err.find(shown), std::string::npos) << args[1] << ": " << err;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << args[1];
        EXPECT_EQ(err.find('\x07'), std::string::npos) << args[1];
    }
}

TEST(PrepareCommand, UsageAndInputErrors) {
    ScratchFolder dir;
    const std::string photo = dir / "p.jpg";
    ASSERT_TRUE(MakeJpeg(photo, "40x30"));
    const std::vector<std::vector<std::string>> usage = {
        {"prepare"},
        {"prepare", photo, dir / "o.jpg"},
        {"prepare", "--size", "huge", photo, dir / "o.jpg"},
        {"prepare", "--size", "vga", photo},
        {"prepare", "--size", "vga", photo, dir / "o.jpg", "extra"},
        {"prepare", "--size"},
    };
    // The size printed on failure counts the inserted program path, so the bare {"prepare"} shows
    // as 2.
    for (auto args : usage) {
        args.insert(args.begin(), Zpexport());
        std::string err;
        EXPECT_EQ(RunTool(args, nullptr, &err), 64) << args.size();
        EXPECT_NE(err.find("usage"), std::string::npos) << err;
    }
    std::string err;
    EXPECT_EQ(RunTool({Zpexport(), "prepare", "--size", "vga", dir / "none.jpg", dir / "o.jpg"},
                      nullptr, &err),
              1);
    EXPECT_NE(err.find("no such file"), std::string::npos) << err;
    WriteBytes(dir / "bad.jpg", {'b', 'a', 'd'});
    EXPECT_EQ(RunTool({Zpexport(), "prepare", "--size", "vga", dir / "bad.jpg", dir / "o.jpg"}), 1);
    // The calls above that name an output file all name o.jpg, so this one check shows that none
    // of them left bytes there.
    EXPECT_TRUE(ReadBytes(dir / "o.jpg").empty());

    // The photo is never written over itself, whatever the size.
    const auto before = ReadBytes(photo);
    // Both sizes are tried because "original" passes the bytes through while "vga" makes a new
    // picture. The bytes are compared as well as the message, since merely opening the output for
    // writing could already have emptied the photo.
    for (const char* size : {"vga", "original"}) {
        err.clear();
        EXPECT_EQ(RunTool({Zpexport(), "prepare", "--size", size, photo, photo}, nullptr, &err), 1);
        EXPECT_NE(err.find("replace the photo itself"), std::string::npos) << err;
        EXPECT_EQ(ReadBytes(photo), before) << size;
    }
}

} // namespace
