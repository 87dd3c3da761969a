// zpexport without --player and zpexport devices, over the simulated volumes
// and portable devices.
// Covers cli/devices_command.cpp, cli/player_lookup.cpp and export without --player.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/components/media_fixture.h"
#include "tests/imaging/image_test_support.h"

using namespace imgtest;
namespace fs = std::filesystem;

namespace {
// The player's description, stored on it as capability_00.xml. It names JPEG pictures and wmv
// video up to 320 by 240, which the test clip of 320 by 240 just fits.
const char* kCapabilities = R"(<?xml version="1.0" encoding="utf-8"?>
<Capabilities><Device><PlaybackCapabilities>
  <Image><Format><MIME-Type>image/jpeg</MIME-Type></Format></Image>
  <Video><Format><Codec>VC1MP</Codec><Extension>wmv</Extension></Format>
    <VideoCapability><MaxDimension unit="pixels"><Width>320</Width><Height>240</Height></MaxDimension></VideoCapability>
  </Video>
</PlaybackCapabilities></Device></Capabilities>)";

// An unset or empty ZP_BINARY_DIR means the current folder.
std::string BinaryDir() {
    const char* dir = std::getenv("ZP_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

// Prefers the staged program and falls back to the one in the build's cli folder. The machine
// registry is taken from the stage in both cases.
std::string Program() {
    std::string exe = BinaryDir() + "/stage/bin/zpexport";
    return fs::exists(exe) ? exe : BinaryDir() + "/cli/zpexport";
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Writes beside the target and renames over it, so a running program that watches the file sees
// the old text or the new text, not half of one.
void Replace(const std::string& path, const std::string& text) {
    WriteText(path + ".new", text);
    fs::rename(path + ".new", path);
}

// Every entry below folder, hidden ones included.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    // With an error code the iterator starts out empty for a missing folder instead of throwing,
    // so a store without files gives an empty set.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).string());
    return names;
}

// A program whose standard output is read line by line while it runs.
class Running {
public:
    // Starts args[0], which must be a path because posix_spawn does not search PATH. If the pipe
    // or the start fails, m_pid is -1 and Stop has nothing to end.
    explicit Running(const std::vector<std::string>& args) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With this end still open here, read would not report the end of output after the program
        // exits, and WaitFor would sit out its whole time.
        close(pipeFds[1]);
        m_fd = pipeFds[0];
    }
    ~Running() { Stop(); }
    // Reads until a line equal to line has come; false when the output ended first.
    bool WaitFor(const std::string& line, int seconds = 30) {
        // One deadline covers the whole call, so a program that keeps printing other lines cannot
        // stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t at;
            // Complete lines already in the buffer are looked at before more is read. A match
            // returns at once and leaves later lines for the next call, so successive calls find
            // their lines in the order of printing.
            while ((at = m_buffer.find('\n')) != std::string::npos) {
                const std::string got = m_buffer.substr(0, at);
                m_buffer.erase(0, at + 1);
                m_lines.push_back(got);
                if (got == line) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p = {m_fd, POLLIN, 0};
            // Zero is the time running out and a negative value an error; both count as the line
            // not having come.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[512];
            const ssize_t n = read(m_fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Asks the program to end and waits for it. Gives its exit code, or 128 plus the signal that
    // killed it: 143 if SIGTERM, which is 15, was not handled. Gives -1 when nothing runs, so the
    // destructor does no harm after an explicit call.
    int Stop() {
        if (m_pid <= 0) return -1;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        close(m_fd);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The lines taken so far and the unfinished rest, for failure messages.
    std::string Lines() const {
        std::string all;
        for (const auto& l : m_lines)
            all += l + "\n";
        return all + m_buffer;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

class DevicesTest : public ::testing::Test {
protected:
    // Builds a portable device with a store and an empty list of volumes, then points the
    // program's environment at them. Tests that want a drive write it into the volumes file.
    void SetUp() override {
        ASSERT_FALSE(dir.Path().empty());
        volumes = dir / "volumes.txt";
        devices = dir / "portable";
        store = devices + "/zp/store";
        photos = dir / "photos";
        temp = dir / "tmp";
        for (const auto& f : {store, photos, temp})
            fs::create_directories(f);
        WriteText(volumes, "");
        WriteText(devices + "/zp/device.conf",
                  "friendly_name=Zumapod Player\nvendor_id=ffff\nproduct_id=0a02\n");
        WriteText(store + "/capability_00.xml", kCapabilities);
        // A temporary folder of the test's own lets it check that a run leaves nothing behind.
        Keep("TMPDIR", temp);
        Keep("TOLM_SIMULATED_VOLUMES", volumes);
        Keep("TOLM_SIMULATED_PORTABLE_DEVICES", devices);
        Keep("TOLM_MACHINE_REGISTRY", BinaryDir() + "/stage/etc/tolm/registry.ini");
        // Settings the program saves go into the scratch folder, where a test can read them back.
        Keep("TOLM_USER_REGISTRY", dir / "user-registry.ini");
        Keep("XDG_STATE_HOME", dir / "state");
        Keep("XDG_DATA_HOME", dir / "data");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Sets a variable and remembers what it was. The old value is copied before setenv, which may
    // make getenv's pointer invalid. An unset variable is remembered as empty, and TearDown unsets
    // it again.
    void Keep(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? old : "");
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    int Run(std::vector<std::string> args, std::string* out, std::string* err) {
        args.insert(args.begin(), Program());
        return RunTool(args, out, err);
    }
    // Photo 2 becomes IMG_0002.jpg, taken on 2008:05:02, and so lands in DCIM/2008-05-02. The seed
    // gives each its own picture. The day is written behind a fixed 0, so count may be at most 9.
    void MakePhotos(int count) {
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(MakeJpeg(photos + "/IMG_000" + std::to_string(i) + ".jpg", "320x240",
                                 {"-DateTimeOriginal=2008:05:0" + std::to_string(i) + " 10:00:00"},
                                 {"plasma:", "-seed", std::to_string(i)}));
    }

    ScratchFolder dir;
    std::string volumes, devices, store, photos, temp;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(DevicesTest, ExportFindsThePortableDevice) {
    MakePhotos(2);
    ASSERT_TRUE(media_fixture::MakeVideo(photos + "/clip.mp4",
                                         {.width = 320, .height = 240, .seconds = 1.0}));
    std::string out, err;
    ASSERT_EQ(Run({"export", "--size", "qvga", photos}, &out, &err), 0) << out << err;
    // Two photos and a video make three items, though five files are in the store afterwards: the
    // video brings its clip.JPG, and the description was there before.
    EXPECT_EQ(out, "Done. Items written: 3\n") << err;
    EXPECT_EQ(Names(store),
              (std::set<std::string>{"capability_00.xml", "DCIM/2008-05-01/IMG_0001.jpg",
                                     "DCIM/2008-05-02/IMG_0002.jpg", "VIDEO/QZB/clip.WMV",
                                     "VIDEO/QZB/clip.JPG"}));
    EXPECT_EQ(Output({"identify", "-format", "%wx%h", store + "/DCIM/2008-05-01/IMG_0001.jpg"}),
              "320x240");
    const auto video = media_fixture::Probe(store + "/VIDEO/QZB/clip.WMV", "v:0");
    EXPECT_EQ(video.count("codec_name") ? video.at("codec_name") : "", "wmv2");
    EXPECT_TRUE(fs::is_empty(temp)) << "temporary files left behind";

    // Duplicates are recognised from fetched copies: nothing is written twice.
    ASSERT_EQ(Run({"export", "--size", "qvga", photos}, &out, &err), 0) << out << err;
    EXPECT_EQ(Names(store).size(), 5u);
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(DevicesTest, ADriveComesBeforeThePortableDevice) {
    MakePhotos(1);
    const std::string drive = dir / "ZUMAPOD";
    fs::create_directories(drive);
    // Fields are separated by tabs: the folder comes first and the vendor third. Here the vendor
    // is ffff, the one a player must have.
    WriteText(volumes, drive + "\t3\tffff\t0a01\tTolm\tZUMAPOD Z1\n");
    std::string out, err;
    ASSERT_EQ(Run({"export", photos}, &out, &err), 0) << out << err;
    EXPECT_TRUE(fs::exists(drive + "/DCIM/2008-05-01/IMG_0001.jpg"));
    EXPECT_FALSE(fs::exists(store + "/DCIM"));
    // The folder is kept as the last player's.
    std::string hive(
        (std::istreambuf_iterator<char>(std::ifstream(dir / "user-registry.ini").rdbuf())),
        std::istreambuf_iterator<char>());
    // The folder is saved with a slash at its end, which the volumes file did not have.
    EXPECT_NE(hive.find("\"LastStatus_ZPDrive\"=\"" + drive + "/\""), std::string::npos) << hive;
}

TEST_F(DevicesTest, BusyAndVanishingEndTheRun) {
    MakePhotos(3);
    struct Case {
        const char* knob;
        const char* summary;
    };
    // The second device goes away after 1000 bytes, before the first photo is whole.
    const Case cases[] = {
        {"busy=1\n", "ZUMAPOD is busy. Writing stopped."},
        {"vanish_after_bytes=1000\n", "ZUMAPOD was disconnected. Writing stopped."},
    };
    for (const Case& c : cases) {
        // Each case needs the device present again. A missing path is no error here, so the first
        // pass works too.
        fs::remove_all(devices + "/zp/vanished");
        WriteText(devices + "/zp/device.conf",
                  std::string("friendly_name=Zumapod Player\nvendor_id=ffff\n") + c.knob);
        std::string out, err;
        const int rc = Run({"export", photos}, &out, &err);
        EXPECT_EQ(rc, 2) << c.knob << out << err;
        // A code of 128 or more would mean death by a signal instead of an orderly end.
        EXPECT_LT(rc, 128) << "the program crashed: " << err;
        // Nothing partial: only whole objects (or none) under the store.
        for (const auto& name : Names(store))
            EXPECT_EQ(name.find("/."), std::string::npos) << c.knob << name;
        EXPECT_FALSE(fs::exists(store + "/DCIM/2008-05-01/IMG_0001.jpg")) << c.knob;
        if (c.summary) {
            EXPECT_NE(out.find(c.summary), std::string::npos) << out << err;
        }
        EXPECT_TRUE(fs::is_empty(temp));
    }
}

TEST_F(DevicesTest, DevicesListsAndWatches) {
    const std::string stick = dir / "STICK", player = dir / "ZUMAPOD";
    fs::create_directories(stick);
    fs::create_directories(player);
    // A removable volume of another vendor: it must be listed with the reason it was skipped,
    // while the portable device is still chosen.
    WriteText(volumes, stick + "\t3\t1234\t0001\tOther\tStick\n");
    std::string out, err;
    ASSERT_EQ(Run({"devices"}, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("skipped  " + stick + "/"), std::string::npos) << out;
    EXPECT_NE(out.find("vendor 1234 is not the maker's ffff"), std::string::npos) << out;
    EXPECT_NE(out.find("player: ZUMAPOD/"), std::string::npos) << out;

    WriteText(devices + "/zp/device.conf",
              "friendly_name=Zumapod Player\nvendor_id=ffff\nheld_by=gvfsd-mtp\n");
    // With the stick refused and the device held by another program nothing is left, so the
    // listing ends with 1. The export below ends with 2.
    ASSERT_EQ(Run({"devices"}, &out, &err), 1) << out << err;
    EXPECT_NE(out.find("held by gvfsd-mtp"), std::string::npos) << out;
    EXPECT_NE(out.find("no player"), std::string::npos) << out;
    // An export says so too.
    ASSERT_EQ(Run({"export", dir / "photos"}, &out, &err), 2) << out << err;
    EXPECT_NE(err.find("Zumapod Player is held by gvfsd-mtp"), std::string::npos) << err;

    Running watch({Program(), "devices", "--watch"});
    // The volumes may change only after this line. A drive added earlier could belong to the
    // starting state, and no arrival would be printed.
    ASSERT_TRUE(watch.WaitFor("watching")) << watch.Lines();
    Replace(volumes, stick + "\t3\t1234\t0001\tOther\tStick\n" + player +
                         "\t3\tffff\t0a01\tTolm\tZUMAPOD Z1\n");
    ASSERT_TRUE(watch.WaitFor("arrival")) << watch.Lines();
    ASSERT_TRUE(watch.WaitFor("player: " + player + "/")) << watch.Lines();
    // Only the player's line goes; the stick stays, so the removal is the player's.
    Replace(volumes, stick + "\t3\t1234\t0001\tOther\tStick\n");
    ASSERT_TRUE(watch.WaitFor("removal")) << watch.Lines();
    // The portable device is still held, so it cannot take the drive's place. Earlier lines were
    // used up by the calls before, so this one was printed after the removal.
    ASSERT_TRUE(watch.WaitFor("no player")) << watch.Lines();
    // SIGTERM has to be handled: an exit code of 0 shows that the watch ended by itself.
    EXPECT_EQ(watch.Stop(), 0) << watch.Lines();
}

TEST_F(DevicesTest, UsageErrors) {
    std::string out, err;
    EXPECT_EQ(Run({"devices", "--bogus"}, &out, &err), 64);
    EXPECT_NE(err.find("usage: zpexport devices"), std::string::npos) << err;
}
} // namespace
