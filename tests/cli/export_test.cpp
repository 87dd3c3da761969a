// zpexport export, run as the staged program on a player folder, with the
// outside tools as judges of what landed.
// Covers cli/export_command.cpp with export_options, console_host, console_intake,
// input_walk, list_writer, progress_line and shown_name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/components/media_fixture.h"
#include "tests/imaging/image_test_support.h"

using namespace imgtest;
namespace fs = std::filesystem;

namespace {
// The same value as EX_USAGE in sysexits.h. The tests below also tell apart 0 for a run in which
// nothing failed, 1 for one that wrote only some items, and 2 for one that was refused or stopped.
constexpr int kUsage = 64;

// The description SetUp puts on the player. Tests count it among the player's files, so a player
// that received nothing still lists capability_00.xml.
const char* kCapabilities = R"(<?xml version="1.0" encoding="utf-8"?>
<Capabilities><Device><PlaybackCapabilities>
  <Image><Format><MIME-Type>image/jpeg</MIME-Type></Format></Image>
  <Video><Format><Codec>VC1MP</Codec><Extension>wmv</Extension></Format>
    <VideoCapability><MaxDimension unit="pixels"><Width>320</Width><Height>240</Height></MaxDimension></VideoCapability>
  </Video>
</PlaybackCapabilities></Device></Capabilities>)";

std::string BinaryDir() {
    const char* dir = std::getenv("ZP_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Every file below folder, relative, with its size and modification time.
std::set<std::string> Listing(const std::string& folder) {
    // Two equal listings show that a run in between rewrote nothing: a file written again with the
    // same bytes would still change its modification time, which is kept to the nanosecond.
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (!e.is_regular_file()) continue;
        // Zeroed first, so a file that cannot be examined gives zeros and not stray values.
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        files.insert(fs::relative(e.path(), folder).string() + " " + std::to_string(st.st_size) +
                     " " + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec));
    }
    return files;
}

// Paths only, for tests that care which files arrived. Hidden files are included, so a leftover
// temporary shows up as an unexpected name.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).string());
    return names;
}

// Width and height of the stored pixels. identify does not apply the Orientation tag, so a photo
// that is turned only by its tag still shows its unturned size.
std::string ImageSize(const std::string& path) {
    return Output({"identify", "-format", "%wx%h", path});
}

class ExportTest : public ::testing::Test {
protected:
    // Builds an empty player with its description, a photo folder and a private environment. No
    // photos are made here, because each test needs its own.
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        player = dir / "ZUMAPOD";
        photos = dir / "photos";
        // The folder's name matters: with --folder source it becomes the folder on the player.
        holiday = photos + "/Holiday 2008";
        temp = dir / "tmp";
        for (const auto& f : {player, holiday, temp})
            fs::create_directories(f);
        WriteText(player + "/capability_00.xml", kCapabilities);
        Keep("TMPDIR", temp);
        Keep("TOLM_MACHINE_REGISTRY", BinaryDir() + "/stage/etc/tolm/registry.ini");
        Keep("TOLM_USER_REGISTRY", dir / "user-registry.ini");
        Keep("XDG_STATE_HOME", dir / "state");
        Keep("XDG_DATA_HOME", dir / "data");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The old value is copied before setenv, which may make getenv's pointer invalid. An unset
    // variable is kept as empty text, and TearDown takes empty to mean unset.
    void Keep(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? old : "");
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Runs the export command with args after its name and returns the exit code. The output goes
    // through local strings, so a caller may leave out either one.
    int Export(std::vector<std::string> args, std::string* out = nullptr,
               std::string* err = nullptr) {
        std::string exe = BinaryDir() + "/stage/bin/zpexport";
        // The staged program is preferred; without a stage the one in the build's cli folder runs.
        if (!fs::exists(exe)) exe = BinaryDir() + "/cli/zpexport";
        args.insert(args.begin(), {exe, "export"});
        std::string o, e;
        const int rc = RunTool(args, &o, &e);
        if (out) *out = o;
        if (err) *err = e;
        return rc;
    }

    // Two photos of the holiday: a turned one and a .jpeg one.
    void MakePhotos() {
        // Orientation 6 means the picture must be turned by a quarter: 400 by 300 as stored is 300
        // by 400 when seen upright.
        ASSERT_TRUE(MakeJpeg(holiday + "/IMG_0001.jpg", "400x300",
                             {"-Make=Demo", "-Model=Demo Camera",
                              "-DateTimeOriginal=2008:05:01 10:20:30", "-Orientation#=6"},
                             {"plasma:", "-seed", "3"}));
        ASSERT_TRUE(
            MakeJpeg(holiday + "/IMG_0002.jpeg", "320x240",
                     {"-Make=Demo", "-Model=Demo Camera", "-DateTimeOriginal=2008:05:02 08:00:00"},
                     {"gradient:skyblue-navy"}));
    }

    ScratchFolder dir;
    std::string player, photos, holiday, temp;
    std::vector<std::pair<std::string, std::string>> saved;
};
} // namespace

TEST_F(ExportTest, WritesPhotosAndVideosAndNothingTwice) {
    MakePhotos();
    ASSERT_TRUE(media_fixture::MakeVideo(holiday + "/clip.mp4",
                                         {.width = 320, .height = 240, .seconds = 1.0}));
    // Kept to show at the end that the export did not change the user's own photo.
    const auto sourceBytes = ReadBytes(holiday + "/IMG_0001.jpg");

    std::string out, err;
    ASSERT_EQ(Export({"--player", player, "--size", "vga", "--folder", "date", photos}, &out, &err),
              0)
        << out << err;
    EXPECT_EQ(out, "Done. Items written: 3\n") << err;
    // Not a terminal: a line per step of the work, not one per percent.
    EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 20) << err;
    // IMG_0002.jpeg arrives with the extension .JPG, while a .jpg name stays as it was. The video
    // brings a picture of the same name.
    EXPECT_EQ(Names(player),
              (std::set<std::string>{"capability_00.xml", "DCIM/2008-05-01/IMG_0001.jpg",
                                     "DCIM/2008-05-02/IMG_0002.JPG", "VIDEO/QZB/clip.WMV",
                                     "VIDEO/QZB/clip.JPG"}));

    const std::string turned = player + "/DCIM/2008-05-01/IMG_0001.jpg";
    // The upright picture is 300 by 400. Enlarged 1.6 times it fills the vga frame stood on end:
    // 300 x 1.6 = 480 and 400 x 1.6 = 640.
    EXPECT_EQ(ImageSize(turned), "480x640");
    const TagMap tags = Tags(turned);
    // The pixels are already turned, so the tag must say upright. With the old 6 a viewer would
    // turn the picture once more.
    EXPECT_EQ(tags.at("IFD0:Orientation"), "1");
    EXPECT_EQ(tags.at("Model"), "Demo Camera");
    EXPECT_EQ(tags.at("DateTimeOriginal"), "2008:05:01 10:20:30");
    std::string thumbnail;
    // With -b exiftool gives the thumbnail's raw bytes, which then go into a file for identify to
    // measure.
    ASSERT_EQ(RunTool({"exiftool", "-b", "-ThumbnailImage", turned}, &thumbnail), 0);
    WriteBytes(dir / "thumb.jpg", std::vector<uint8_t>(thumbnail.begin(), thumbnail.end()));
    // The thumbnail keeps 160 by 120 even for a picture that stands on end.
    EXPECT_EQ(ImageSize(dir / "thumb.jpg"), "160x120");
    // This photo was 320 by 240, so it is doubled to fill vga.
    EXPECT_EQ(ImageSize(player + "/DCIM/2008-05-02/IMG_0002.JPG"), "640x480");

    const auto video = media_fixture::Probe(player + "/VIDEO/QZB/clip.WMV", "v:0");
    // at throws for a missing key. Counting first turns a video that could not be probed into a
    // plain mismatch.
    EXPECT_EQ(video.count("codec_name") ? video.at("codec_name") : "", "wmv2");
    EXPECT_EQ(video.count("width") ? video.at("width") : "", "320");
    EXPECT_EQ(video.count("height") ? video.at("height") : "", "240");
    EXPECT_FALSE(ImageSize(player + "/VIDEO/QZB/clip.JPG").empty());

    EXPECT_EQ(ReadBytes(holiday + "/IMG_0001.jpg"), sourceBytes);
    EXPECT_TRUE(fs::is_empty(temp)) << "temporary files left behind";

    // A second run finds everything there already.
    const auto before = Listing(player);
    // Must be the same command as the first: another size or folder choice would ask for other
    // files.
    ASSERT_EQ(Export({"--player", player, "--size", "vga", "--folder", "date", photos}, &out, &err),
              0)
        << out << err;
    EXPECT_EQ(Listing(player), before);
    EXPECT_TRUE(fs::is_empty(temp));
}

// A camera whose clock was never set: the photo keeps its GPS position, is
// dated and foldered by its file's time, and a second export adds nothing.
TEST_F(ExportTest, APhotoWithoutDateIsWrittenOnce) {
    const std::string photo = holiday + "/IMG_0100.jpg";
    ASSERT_TRUE(MakeJpeg(photo, "400x300",
                         {"-Make=Demo", "-GPSLatitude=48.5", "-GPSLatitudeRef=N",
                          "-DateTimeOriginal=0000:00:00 00:00:00"},
                         {"plasma:", "-seed", "5"}));
    // An odd second on purpose. The copy's time is set to 23:30:00 below, one second off the
    // source, and the second export must still see the same photo.
    ASSERT_EQ(RunTool({"touch", "-d", "2009-07-04 23:30:01", photo}), 0);
    // The two sizes differ in how the photo travels: vga makes a new picture, while original keeps
    // the one there is.
    for (const char* size : {"vga", "original"}) {
        // The copy made at the other size must not count as already there.
        fs::remove_all(player + "/DCIM");
        std::string out, err;
        ASSERT_EQ(
            Export({"--player", player, "--size", size, "--folder", "date", photo}, &out, &err), 0)
            << size << out << err;
        const std::string written = player + "/DCIM/2009-07-04/IMG_0100.jpg";
        ASSERT_TRUE(fs::exists(written)) << size << " " << *Names(player).begin();
        const TagMap tags = Tags(written);
        EXPECT_EQ(tags.at("GPSLatitude"), "48.5") << size;
        EXPECT_EQ(tags.at("Make"), "Demo") << size;
        // The date tag is checked at vga alone. It holds the file's time taken down to an even
        // second, 23:30:01 becoming 23:30:00.
        if (std::string(size) == "vga") {
            EXPECT_EQ(tags.at("DateTimeOriginal"), "2009:07:04 23:30:00");
        }
        // A FAT player keeps the copy's time in 2-second steps.
        ASSERT_EQ(RunTool({"touch", "-d", "2009-07-04 23:30:00", written}), 0);

        // Taken after the touch, so that the listing differs only if the second export writes
        // something.
        const auto before = Listing(player);
        ASSERT_EQ(
            Export({"--player", player, "--size", size, "--folder", "date", photo}, &out, &err), 0)
            << size << out << err;
        EXPECT_EQ(Listing(player), before) << size;
    }
}

TEST_F(ExportTest, FoldersBySourceAndByName) {
    MakePhotos();
    struct Case {
        std::vector<std::string> args;
        std::string folder;
    };
    // The longest folder name that is accepted; UsageErrors shows 101 characters being refused.
    const std::string hundred(100, 'x');
    // The second row also uses the form with an equals sign. Cleaning drops the colon and the
    // question mark, and the dots and spaces at both ends, so ". Trip: 2008?.." becomes "Trip
    // 2008".
    const Case cases[] = {
        {{"--size", "qvga", "--folder", "source"}, "DCIM/Holiday 2008/"},
        {{"--size=qvga", "--folder=name=. Trip: 2008?.."}, "DCIM/Trip 2008/"},
        {{"--size", "qvga", "--folder", "name=" + hundred}, "DCIM/" + hundred + "/"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--player", player};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(holiday + "/IMG_0002.jpeg");
        std::string out, err;
        ASSERT_EQ(Export(args, &out, &err), 0) << c.folder << out << err;
        EXPECT_EQ(ImageSize(player + "/" + c.folder + "IMG_0002.JPG"), "320x240") << c.folder;
    }
}

// Names that are not UTF-8, hold control characters, are as long as a name
// may be, or hold what a FAT player refuses; links that keep their own names.
TEST_F(ExportTest, EveryNameReachesItsFile) {
    // The byte E4 before an r is not valid UTF-8, so the folder's name has to be carried as bytes
    // from the source to the player.
    const std::string album = photos + "/Fotos M\xE4rz";
    const std::string store = photos + "/store";
    fs::create_directories(album);
    fs::create_directories(store);
    // With .jpg this makes 254 bytes, one below the 255 that Linux allows. A few characters added
    // for a temporary's name would no longer fit.
    const std::string longStem(250, 'a');
    struct Case {
        std::string source; // in the album
        std::string sent;   // its name on the player
        bool turned;        // Orientation 6: original size makes a temporary
    };
    // Control characters and the characters FAT refuses are dropped and the rest is kept. The long
    // name is cut to its first 16 letters and gets .JPG.
    const Case cases[] = {
        {"M\xE4rz.jpg", "M\xE4rz.jpg", false},
        {"esc\x1b]0;x\x07.jpg", "esc]0;x.jpg", true},
        {longStem + ".jpg", std::string(16, 'a') + ".JPG", true},
        {"a:b?c*d.jpg", "abcd.jpg", false},
    };
    // Gives each photo a picture and a day of its own, so none can pass for a copy of another.
    int seed = 1;
    for (const Case& c : cases) {
        std::vector<std::string> tags = {"-DateTimeOriginal=2008:05:0" + std::to_string(seed) +
                                         " 10:00:00"};
        if (c.turned) tags.push_back("-Orientation#=6");
        // Made under a plain name: exiftool's own temporary of a long name would not fit.
        ASSERT_TRUE(
            MakeJpeg(dir / "made.jpg", "64x48", tags, {"plasma:", "-seed", std::to_string(seed)}))
            << seed;
        fs::rename(dir / "made.jpg", album + "/" + c.source);
        ++seed;
    }
    // A link keeps its name and its folder; a target without a photo name is
    // judged by the link's name.
    ASSERT_TRUE(MakeJpeg(store + "/IMG_9.JPG", "64x48", {}, {"plasma:", "-seed", "8"}));
    ASSERT_TRUE(MakeJpeg(dir / "made.jpg", "64x48", {}, {"plasma:", "-seed", "9"}));
    fs::rename(dir / "made.jpg", store + "/IMG_10");
    // A relative target is resolved from the link's own folder, here the album, so it leads to the
    // store beside it.
    fs::create_symlink("../store/IMG_9.JPG", album + "/beach.jpg");
    fs::create_symlink("../store/IMG_10", album + "/sea.jpg");

    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back("DCIM/Fotos M\xE4rz/" + c.sent);
    expected.push_back("DCIM/Fotos M\xE4rz/beach.jpg");
    expected.push_back("DCIM/Fotos M\xE4rz/sea.jpg");
    // Names comes from a set and is therefore sorted; the expected list has to be in the same
    // order to compare equal.
    std::sort(expected.begin(), expected.end());

    for (const char* size : {"vga", "original"}) {
        // As files, and as the folder that holds them.
        for (bool asFiles : {true, false}) {
            // Each pass starts on an empty player. Otherwise the photos of the pass before would
            // be there already and the count would not be 6.
            fs::remove_all(player + "/DCIM");
            std::vector<std::string> args = {"--player", player,     "--size",
                                             size,       "--folder", "source"};
            // Named one by one or found in the folder, the photos must get the same names, so both
            // ways share one expected list.
            if (asFiles) {
                for (const Case& c : cases)
                    args.push_back(album + "/" + c.source);
                args.push_back(album + "/beach.jpg");
                args.push_back(album + "/sea.jpg");
            } else {
                args.push_back(album);
            }
            std::string out, err;
            EXPECT_EQ(Export(args, &out, &err), 0) << size << " " << asFiles << out << err;
            EXPECT_EQ(out, "Done. Items written: 6\n") << size << " " << asFiles << err;
            std::vector<std::string> written;
            // Leaves out the player's own description, which is not part of the expected list.
            for (const std::string& name : Names(player))
                if (name.rfind("DCIM/", 0) == 0) written.push_back(name);
            EXPECT_EQ(written, expected) << size << " " << asFiles;
            EXPECT_TRUE(fs::is_empty(temp)) << "temporary files left behind";
        }
    }
    // At original size an upright photo goes as it is, a turned one turned.
    EXPECT_EQ(ReadBytes(player + "/DCIM/Fotos M\xE4rz/M\xE4rz.jpg"),
              ReadBytes(album + "/M\xE4rz.jpg"));
    // The player now holds the last pass, at original size. The turned photo was 64 by 48, so it
    // is 48 by 64 once its pixels are turned.
    EXPECT_EQ(ImageSize(player + "/DCIM/Fotos M\xE4rz/" + std::string(16, 'a') + ".JPG"), "48x64");
    // The player gets the bytes of the link's target under the link's name.
    EXPECT_EQ(ReadBytes(player + "/DCIM/Fotos M\xE4rz/sea.jpg"), ReadBytes(store + "/IMG_10"));
}

TEST_F(ExportTest, UsageErrors) {
    MakePhotos();
    const std::string list = dir / "list.xml";
    // A well-formed list without items, so the second case is refused for mixing a list with a
    // file and not for a list that cannot be read.
    WriteText(list,
              "<?xml version=\"1.0\"?><plist><dict><key>XMLFileType</key>"
              "<string>ContentInfoXML</string><key>ContentsGroupList</key><array/></dict></plist>");
    const std::string photo = holiday + "/IMG_0002.jpeg";
    // Each row is wrong in one way. In the fourth, cleaning drops all of ":?. " and leaves no
    // name; in the fifth, the name is one character over the limit of 100.
    const std::vector<std::vector<std::string>> cases = {
        {"--player", player},                                 // nothing to export
        {"--player", player, list, photo},                    // a list and a file
        {"--player", player, "--folder", "name=", photo},     // empty name
        {"--player", player, "--folder", "name=:?. ", photo}, // nothing left after cleaning
        {"--player", player, "--folder", "name=" + std::string(101, 'n'), photo},
        {"--player", player, "--size", "huge", photo},
        {"--player", player, "--folder", "album", photo},
        {"--player", player, "--bogus", photo},
    };
    for (const auto& args : cases) {
        std::string err;
        EXPECT_EQ(Export(args, nullptr, &err), kUsage) << args.back() << " " << err;
    }
    // Without --player the player is looked for, and here none is found.
    WriteText(dir / "volumes.txt", "");
    fs::create_directories(dir / "portable");
    Keep("TOLM_SIMULATED_VOLUMES", dir / "volumes.txt");
    Keep("TOLM_SIMULATED_PORTABLE_DEVICES", dir / "portable");
    std::string err;
    // A player that is not found is no usage error: the command was right, so the code is 2 and
    // not 64.
    EXPECT_EQ(Export({photo}, nullptr, &err), 2) << err;
    EXPECT_NE(err.find("Connect your ZUMAPOD"), std::string::npos) << err;
    // Holds for all the runs above: not one may have put anything on the player.
    EXPECT_EQ(Names(player), (std::set<std::string>{"capability_00.xml"}));
}

TEST_F(ExportTest, TakesAListAsTheBrowserWritesIt) {
    MakePhotos();
    // A second file of the same name beside the photo. The list gives both in one item, the .THM
    // first.
    fs::copy_file(holiday + "/IMG_0002.jpeg", holiday + "/IMG_0002.THM");
    const std::string list = dir / "browser list.xml";
    // The item is marked as not selected and is exported all the same. Its photo is given by a
    // path that goes up and down again, and the folder on the player must still be Holiday 2008.
    WriteText(list, "<?xml version=\"1.0\" encoding=\"utf-8\"?><plist version=\"1.0\"><dict>"
                    "<key>XMLFileType</key><string>ContentInfoXML</string>"
                    "<key>ContentsGroupList</key><array><dict><key>ContentsList</key><array>"
                    "<dict><key>Selected</key><false/><key>Files</key><array>"
                    "<string>" +
                        holiday +
                        "/IMG_0002.THM</string>"
                        "<string>" +
                        holiday +
                        "/../Holiday 2008/IMG_0002.jpeg</string></array>"
                        "<key>ContentType</key><integer>268435713</integer></dict>"
                        "</array></dict></array></dict></plist>");
    std::string out, err;
    ASSERT_EQ(
        Export({"--player", player, "--size", "qvga", "--folder", "source", list}, &out, &err), 0)
        << out << err;
    EXPECT_EQ(ImageSize(player + "/DCIM/Holiday 2008/IMG_0002.JPG"), "320x240");
    EXPECT_TRUE(fs::exists(list)) << "the user's list is never deleted";
}

TEST_F(ExportTest, RefusedListsWriteNothing) {
    // Its only item has no ContentType, so there is nothing that can be copied.
    const std::string noType = dir / "no-type.xml";
    WriteText(noType,
              "<plist><dict><key>ContentsGroupList</key><array><dict><key>ContentsList</key>"
              "<array><dict><key>Files</key><array><string>/x.jpg</string></array></dict>"
              "</array></dict></array></dict></plist>");
    std::string many =
        "<plist><dict><key>ContentsGroupList</key><array><dict><key>ContentsList</key><array>";
    // One item more than the 10000 that the notice names. The file does not have to exist, because
    // the list is refused as a whole.
    for (int i = 0; i < 10001; ++i)
        many += "<dict><key>Files</key><array><string>/x.jpg</string></array>"
                "<key>ContentType</key><integer>268435713</integer></dict>";
    many += "</array></dict></array></dict></plist>";
    const std::string tooMany = dir / "many.xml";
    WriteText(tooMany, many);

    const struct {
        std::string list, notice;
    } cases[] = {{noType, "None of these items can be copied"}, {tooMany, "10000"}};
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(Export({"--player", player, c.list}, &out, &err), 2) << c.list;
        EXPECT_NE(err.find(c.notice), std::string::npos) << err;
        EXPECT_TRUE(fs::exists(c.list));
    }
    // Neither list may leave anything on the player, not even an empty photo file.
    EXPECT_EQ(Names(player), (std::set<std::string>{"capability_00.xml"}));
}

TEST_F(ExportTest, ListsThatCannotBeReadAreRefusedAsLists) {
    // Well formed, but its one string is 10 characters longer than 16 MiB, that is 16,777,226
    // characters.
    std::string huge = "<?xml version=\"1.0\"?><plist><dict><key>ContentsGroupList</key><array>"
                       "<dict><key>GroupName</key><string>";
    huge += std::string((16 << 20) + 10, 'y') + "</string></dict></array></dict></plist>";
    // Small and well formed, but nested 1000 arrays deep, which a reader that calls itself for
    // each level would pay for in stack.
    std::string deep = "<plist><dict><key>ContentsGroupList</key>";
    for (int i = 0; i < 1000; ++i)
        deep += "<array>";
    for (int i = 0; i < 1000; ++i)
        deep += "</array>";
    deep += "</dict></plist>";
    // Ends in the middle of a key, so no element is ever closed.
    const std::string broken = "<?xml version=\"1.0\"?><plist><dict><key>ContentsGroupList";
    // The first pair spells out its type because the loop's list takes its type from it; the
    // braces that follow are converted to the same pair.
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"huge.xml", huge},
                                     {"deep.xml", deep},
                                     {"broken.xml", broken}}) {
        WriteText(dir / name, text);
        std::string out, err;
        EXPECT_EQ(Export({"--player", player, dir / name}, &out, &err), 2) << name;
        // Refused before any run began: there is no summary on standard output and, as checked
        // below, no count of items added.
        EXPECT_EQ(out, "") << name;
        EXPECT_NE(err.find(name + ": the content-information list cannot be read"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("Items added"), std::string::npos) << err;
    }
    EXPECT_EQ(Names(player), (std::set<std::string>{"capability_00.xml"}));
}

// Plain output: one line per item, each failure once and with its file; names
// show their bytes escaped, never raw control characters.
TEST_F(ExportTest, EveryLineNamesItsFileEscaped) {
    MakePhotos();
    const std::string photo = holiday + "/IMG_0002.jpeg";
    // Printed raw, this name would set a terminal's title: ESC ]0; begins the sequence and the
    // byte 07 ends it. The byte FF cannot occur in UTF-8.
    const std::string text = photos + "/notes\x1b]0;evil\x07\xff.txt";
    WriteText(text, "not a photo");
    std::string out, err;
    // One item written and one refused makes the exit code 1.
    EXPECT_EQ(Export({"--player", player, "--size", "qvga", photo, text}, &out, &err), 1) << err;
    EXPECT_EQ(out, "Done. Written: 1, not written: 1\n") << err;
    EXPECT_NE(err.find(photo + ": written\n"), std::string::npos) << err;
    // Each unprintable byte stands as a backslash, an x and two hex digits. The doubled
    // backslashes here are the single ones the program prints.
    const std::string refused =
        photos +
        "/notes\\x1b]0;evil\\x07\\xff.txt: None of these items can be copied to ZUMAPOD.\n";
    EXPECT_NE(err.find(refused), std::string::npos) << err;
    // The first and the last place are the same only if the text occurs once; that it occurs at
    // all was checked above.
    EXPECT_EQ(err.find("None of these"), err.rfind("None of these")) << "said once: " << err;
    for (const std::string& s : {out, err}) {
        EXPECT_EQ(s.find('\x1b'), std::string::npos);
        EXPECT_EQ(s.find('\x07'), std::string::npos);
        EXPECT_EQ(s.find('\xff'), std::string::npos);
    }

    // A second run: the photo is there already.
    ASSERT_EQ(Export({"--player", player, "--size", "qvga", photo}, &out, &err), 0) << err;
    EXPECT_NE(err.find(photo + ": already on the player\n"), std::string::npos) << err;

    // Refusals before the run name their file the same way.
    const std::string missing = photos + "/gone\x1b[2J.jpg";
    EXPECT_EQ(Export({"--player", player, missing}, &out, &err), 2);
    // Compared as a whole, so nothing else may be printed beside the refusal.
    EXPECT_EQ(err, "zpexport: " + photos + "/gone\\x1b[2J.jpg: no such file or folder\n");
    EXPECT_EQ(Export({"--player", dir / "no\x07player", photo}, &out, &err), 2);
    EXPECT_EQ(err, "zpexport: " + (dir / "no\\x07player") + ": no player folder\n");
}

TEST_F(ExportTest, ATemporaryFolderThatCannotBeMadeIsSaid) {
    MakePhotos();
    // This folder exists, but nobody can make a folder in it, not even root, so the test does not
    // depend on who runs it.
    Keep("TMPDIR", "/proc");
    std::string out, err;
    EXPECT_EQ(Export({"--player", player, "--size", "vga", holiday}, &out, &err), 2);
    EXPECT_EQ(out, "");
    // The text ends in a colon and a space because the system's own reason follows, and that is
    // not compared.
    EXPECT_NE(err.find("zpexport: no private temporary folder can be made in /proc: "),
              std::string::npos)
        << err;
    // The failure is told once for the run and not passed off as a failed write of the photos.
    EXPECT_EQ(err.find("Could not write"), std::string::npos) << err;
    EXPECT_EQ(Names(player), (std::set<std::string>{"capability_00.xml"}));
}

TEST_F(ExportTest, APlayerWithoutCapabilitiesTakesOnlyPhotos) {
    MakePhotos();
    // Without a description the player names no video format, so the clip is refused while both
    // photos go through.
    fs::remove(player + "/capability_00.xml");
    ASSERT_TRUE(media_fixture::MakeVideo(holiday + "/clip.mp4",
                                         {.width = 160, .height = 120, .seconds = 0.5}));
    std::string out, err;
    EXPECT_EQ(Export({"--player", player, "--size", "qvga", holiday}, &out, &err), 1) << out << err;
    EXPECT_EQ(out, "Done. Written: 2, not written: 1\n") << err;
    EXPECT_EQ(Names(player).count("DCIM/2008-05-02/IMG_0002.JPG"), 1u);
    // The refused video may not even leave its folder behind.
    EXPECT_FALSE(fs::exists(player + "/VIDEO"));
}

TEST_F(ExportTest, FoldersAreWalkedInNameOrderOnceEach) {
    // Same names in two folders: the first in name order keeps the plain name.
    fs::create_directories(photos + "/a");
    fs::create_directories(photos + "/b");
    // The photo in b is made before the one in a, so the order of creation cannot give the
    // expected result by chance.
    ASSERT_TRUE(
        MakeJpeg(photos + "/b/IMG.jpg", "300x400", {"-DateTimeOriginal=2008:05:02 08:00:00"}));
    ASSERT_TRUE(
        MakeJpeg(photos + "/a/IMG.jpg", "400x300", {"-DateTimeOriginal=2008:05:01 08:00:00"}));
    WriteText(photos + "/a/notes.txt", "not a photo");
    // Two links that would lead the walk astray: one back up to the photo folder, which could go
    // round without end, and one in b that reaches a a second time.
    fs::create_directory_symlink("..", photos + "/a/loop");
    fs::create_directory_symlink(photos + "/a", photos + "/b/again");
    std::string out, err;
    ASSERT_EQ(Export({"--player", player, "--folder", "name=Walk", photos}, &out, &err), 0)
        << out << err;
    // Two, although links lead to the photos by more than one path. The text file in a is passed
    // over without making the run fail.
    EXPECT_EQ(out, "Done. Items written: 2\n") << err;
    EXPECT_EQ(Names(player), (std::set<std::string>{"capability_00.xml", "DCIM/Walk/IMG.jpg",
                                                    "DCIM/Walk/IMG(1).jpg"}));
    // The sizes tell the photos apart. The one from a was 400 by 300 and holds the plain name; the
    // one from b was 300 by 400 and got the (1). No size was asked for, and vga is what came.
    EXPECT_EQ(ImageSize(player + "/DCIM/Walk/IMG.jpg"), "640x480");
    EXPECT_EQ(ImageSize(player + "/DCIM/Walk/IMG(1).jpg"), "480x640");
}

TEST_F(ExportTest, ASignalStopsTheRun) {
    // Enough photos that the run still has work left when the signal arrives.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(MakeJpeg(holiday + "/IMG_" + std::to_string(100 + i) + ".jpg", "64x48"));
    std::string exe = BinaryDir() + "/stage/bin/zpexport";
    if (!fs::exists(exe)) exe = BinaryDir() + "/cli/zpexport";
    // Export waits for the program to end, but here it has to be signalled while it runs, so it is
    // started by hand with a pipe for each output.
    int outPipe[2], errPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    ASSERT_EQ(::pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<std::string> args = {exe, "export", "--player", player, "--size", "qvga", holiday};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The first progress line shows the run has begun: then the stop.
    std::string err;
    char c;
    // Reads one byte at a time so that nothing after the awaited word is taken. The end of output
    // also ends the loop, so a program that fails early does not hang the test.
    while (err.find("Writing") == std::string::npos && ::read(errPipe[0], &c, 1) == 1)
        err += c;
    ::kill(pid, SIGINT);
    std::string rest, out;
    // Reading until the end before waiting keeps the program from blocking on a full pipe. It ends
    // when the program has closed its output.
    while (::read(errPipe[0], &c, 1) == 1)
        rest += c;
    while (::read(outPipe[0], &c, 1) == 1)
        out += c;
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must end by itself: death by SIGINT would not count as an exit.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2) << err << rest;
    EXPECT_EQ(out, "Writing stopped.\n") << err << rest;
    // All 20 photos and the description would make 21 files, so fewer means that the stop came in
    // time.
    EXPECT_LT(Names(player).size(), 21u);
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(ExportTest, AnotherExportHoldingThePlayerMakesThisOneBusy) {
    MakePhotos();
    // The lock is taken on the player's folder itself. O_CLOEXEC keeps this descriptor out of the
    // program that is started.
    const int held = ::open(player.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // Without LOCK_NB a lock held elsewhere would leave the test waiting here instead of failing.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    std::string out, err;
    EXPECT_EQ(Export({"--player", player, "--size", "qvga", holiday}, &out, &err), 2) << err;
    EXPECT_EQ(out, "ZUMAPOD is busy. Writing stopped.\n") << err;
    EXPECT_EQ(Names(player), (std::set<std::string>{"capability_00.xml"}));
    ::close(held);
    // Closing the only descriptor gave up the lock, so the same command now goes through.
    EXPECT_EQ(Export({"--player", player, "--size", "qvga", holiday}, &out, &err), 0) << err;
}

// Killed in the middle of a large photo: the part written never carries the
// photo's name, and the next run writes the whole photo and clears the part.
TEST_F(ExportTest, AKilledRunLeavesNoPartUnderAName) {
    const std::string photo = holiday + "/IMG_0500.jpg";
    ASSERT_TRUE(
        MakeJpeg(photo, "400x300", {"-Make=Demo", "-DateTimeOriginal=2008:05:01 10:00:00"}));
    {
        // Bytes after the picture's end make it large and leave it a valid JPEG.
        std::vector<uint8_t> bytes = ReadBytes(photo);
        // 64 MiB more make the copy last long enough to be caught while it is being written.
        bytes.resize(bytes.size() + (64u << 20), 0x5A);
        WriteBytes(photo, bytes);
    }
    const std::string folder = player + "/DCIM/2008-05-01";
    // A folder must exist before it can be watched. The name is the one the photo's date leads to.
    fs::create_directories(folder);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set before the program starts, so the creation of the temporary cannot be missed.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);

    std::string exe = BinaryDir() + "/stage/bin/zpexport";
    if (!fs::exists(exe)) exe = BinaryDir() + "/cli/zpexport";
    std::vector<std::string> args = {exe,      "export",   "--player", player,
                                     "--size", "original", photo};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nobody reads the program's output here, and a pipe left unread could fill up and stop it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The moment the copy's temporary appears, the run is killed.
    std::string part;
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char events[4096];
    pollfd p{watch, POLLIN, 0};
    // Waits up to two minutes for each batch of events. If none comes the loop ends, and the check
    // for an empty name below reports it.
    while (part.empty() && ::poll(&p, 1, 120000) == 1) {
        const ssize_t n = ::read(watch, events, sizeof events);
        // One read can bring several events of different lengths. Each is a fixed head followed by
        // len bytes of name, so the next starts after both.
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            // Looking backwards from position 0 can match only at the start, so this asks whether
            // the name begins with the prefix.
            if (e->len > 0 && std::string(e->name).rfind(".zpexport-", 0) == 0) part = e->name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    // Only after the program is gone can the folder no longer change under the checks below.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(watch);
    ASSERT_FALSE(part.empty()) << "no temporary seen";
    // SIGKILL leaves the program no chance to clean up, so the part must still be there. If it is
    // not, the copy had already ended and the test proved nothing.
    ASSERT_TRUE(fs::exists(folder + "/" + part)) << "killed after the copy, not in it";
    EXPECT_FALSE(fs::exists(folder + "/IMG_0500.jpg"));

    std::string out, err;
    ASSERT_EQ(Export({"--player", player, "--size", "original", photo}, &out, &err), 0) << err;
    EXPECT_EQ(out, "Done. Items written: 1\n") << err;
    EXPECT_TRUE(ReadBytes(folder + "/IMG_0500.jpg") == ReadBytes(photo));
    // Hidden files are listed too, so the set also shows that the part of the killed run is gone.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"IMG_0500.jpg"}));
}

// FIFOs hold the program up nowhere: not as an input, not as the player's
// description. Were one opened, a writer coming after a while would let it go.
TEST_F(ExportTest, AFifoIsNoInputAndNoCapabilityFile) {
    MakePhotos();
    // One FIFO has a photo's name and the other that of a player's description, so a name alone
    // would let both through.
    const std::string input = dir / "pipe.jpg", description = player + "/capability_ff.xml";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(description.c_str(), 0600), 0);
    std::promise<void> finished;
    // Opening a FIFO to read waits for a writer. If the program does get stuck, this thread opens
    // both for writing after 20 seconds and then again every 20 seconds, so that the test goes on
    // instead of hanging.
    std::thread watchdog([&, done = finished.get_future()] {
        while (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            for (const std::string& fifo : {input, description}) {
                // Without waiting, this open fails when nobody is reading, which is the normal
                // case here.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
    });
    std::string out, err;
    // The checks from here to the join do not return early: a thread destroyed without being
    // joined would end the whole test program.
    EXPECT_EQ(Export({"--player", player, "--size", "qvga", input}, &out, &err), 2);
    EXPECT_NE(err.find(input + ": not a file or folder"), std::string::npos) << err;
    EXPECT_EQ(Export({"--player", player, "--size", "qvga", holiday}, &out, &err), 0) << err;
    EXPECT_EQ(out, "Done. Items written: 2\n") << err;
    // Wakes the watchdog at once, without its 20 seconds running out. The join then comes before
    // the paths it uses go away.
    finished.set_value();
    watchdog.join();
}

TEST_F(ExportTest, ARunOfPhotosLoadsNoVideoLibrary) {
    MakePhotos();
    std::string out, err;
    const std::string exe = BinaryDir() + "/stage/bin/zpexport";
    // LD_DEBUG=libs makes the loader report on standard error which libraries it looks for and
    // starts. Going through env sets it for this one program and not for the test.
    ASSERT_EQ(RunTool({"/usr/bin/env", "LD_DEBUG=libs", exe, "export", "--player", player, "--size",
                       "vga", holiday},
                      &out, &err),
              0)
        << out;
    // Guards the checks below: with a silent loader the library names would be missing for the
    // wrong reason.
    EXPECT_NE(err.find("calling init:"), std::string::npos) << "the loader said nothing";
    for (const char* library : {"WMVConv.so", "libavformat", "libavcodec", "libswscale"})
        EXPECT_EQ(err.find(library), std::string::npos) << library;
}
