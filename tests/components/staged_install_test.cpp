// The suite's install layout: the staged install of the build, an install
// under DESTDIR, and zpexport convert run from the stage.
// Covers cmake/install_layout.cmake and cmake/hive_merge.cmake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/components/media_fixture.h"

using namespace media_fixture;
namespace fs = std::filesystem;

namespace {

std::string BinaryDir() {
    // The environment wins over the folder compiled in, so the tests can be pointed at another
    // build tree.
    const char* dir = std::getenv("ZP_BINARY_DIR");
    return dir && *dir ? dir : ZP_BUILD_DIR;
}

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the staged zpexport with the stage's machine hive.
int RunStaged(const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::string stage = BinaryDir() + "/stage";
    // env sets the variable for the child alone, leaving the test program's own environment as it
    // was.
    std::vector<std::string> argv = {"env",
                                     "TOLM_MACHINE_REGISTRY=" + stage + "/etc/tolm/registry.ini",
                                     stage + "/bin/zpexport"};
    argv.insert(argv.end(), args.begin(), args.end());
    return media_fixture::Run(argv, out);
}

class StagedInstall : public ::testing::Test {
protected:
    void SetUp() override {
        m_stage = BinaryDir() + "/stage";
        // Skipping in SetUp also keeps the test's body from running, so a tree without the staged
        // program reports skips, not failures.
        if (BinaryDir().empty() || !Exists(m_stage + "/bin/zpexport"))
            GTEST_SKIP() << "no staged install (build the whole tree first)";
    }
    std::string m_stage;
};

} // namespace

TEST_F(StagedInstall, LaysOutTheSuiteWithAHivePointingAtIt) {
    const std::string suite = m_stage + "/lib/tolmview/";
    EXPECT_TRUE(Exists(suite + "Shared4/WMVConv.so"));
    EXPECT_TRUE(Exists(suite + "zpexporter/zpexport"));
    EXPECT_TRUE(Exists(suite + "zpexporter/ServiceExporterString.xml"));
    const std::string version = ReadAll(suite + "Version.txt");
    EXPECT_EQ(version.size(), 13u) << version; // d.d.dd.ddddd and a line break
    // The link is relative, so it still works when the whole tree is moved.
    EXPECT_EQ(fs::read_symlink(m_stage + "/bin/zpexport"), "../lib/tolmview/zpexporter/zpexport");
    // The value must stand directly under its section. The path is compared in canonical form, so
    // a build folder reached through a symbolic link still matches.
    const std::string hive = ReadAll(m_stage + "/etc/tolm/registry.ini");
    EXPECT_NE(hive.find("[Software\\Tolm Corporation\\Tolmview]\n\"InstalledLocation\"=\"" +
                        fs::canonical(m_stage).string() + "/lib/tolmview/\"\n"),
              std::string::npos)
        << hive;
}

TEST_F(StagedInstall, AnInstallUnderDestdirNamesTheFinalPrefix) {
    TempDir dest;
    // The space in the prefix checks that the path survives quoting on its way into the hive.
    const std::string prefix = "/opt/tolm suite";
    ASSERT_EQ(media_fixture::Run({"env", "DESTDIR=" + dest.Path(), ZP_CMAKE_COMMAND, "--install",
                                  BinaryDir(), "--prefix", prefix}),
              0);
    // Everything lies under DESTDIR + prefix, nothing under the prefix itself.
    EXPECT_EQ(FolderEntries(dest.Path()), std::vector<std::string>{"opt"});
    // The prefix is a real absolute path on this machine, so the test also needs it not to exist
    // beforehand.
    EXPECT_FALSE(fs::exists(prefix));
    const std::string root = dest.Path() + prefix;
    EXPECT_TRUE(Exists(root + "/lib/tolmview/Shared4/WMVConv.so"));
    EXPECT_TRUE(Exists(root + "/lib/tolmview/Version.txt"));
    EXPECT_EQ(fs::read_symlink(root + "/bin/zpexport"), "../lib/tolmview/zpexporter/zpexport");
    // The hive names the prefix without DESTDIR, because that is where the files will lie once the
    // tree is put in place.
    const std::string hive = ReadAll(root + "/etc/tolm/registry.ini");
    EXPECT_NE(hive.find("\"InstalledLocation\"=\"/opt/tolm suite/lib/tolmview/\""),
              std::string::npos)
        << hive;
}

TEST_F(StagedInstall, AReinstallKeepsWhatTheAdministratorSet) {
    TempDir prefix;
    fs::create_directories(prefix / "etc/tolm");
    const std::string hive = prefix / "etc/tolm/registry.ini";
    // Section and value names differ in case from what the install writes, so the merge has to
    // compare them without regard to case. The second section holds semicolon, brackets and at
    // sign inside a quoted value, which must come through as plain text.
    std::ofstream(hive) << "; set by the administrator\n"
                           "[SOFTWARE\\Tolm Corporation\\Tolmview]\n"
                           "\"LogFlag\"=dword:00000031\n"
                           "\"installedlocation\"=\"/old/place/\"\n"
                           "\n"
                           "[Software\\Someone Else]\n"
                           "\"Note\"=\"a;b [c] @x\"\n";
    // The second round meets a hive that already holds the new value and must not add another.
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(media_fixture::Run(
                      {ZP_CMAKE_COMMAND, "--install", BinaryDir(), "--prefix", prefix.Path()}),
                  0);
    const std::string text = ReadAll(hive);
    const std::string suite = "\"InstalledLocation\"=\"" + prefix.Path() + "/lib/tolmview/\"\n";
    // The section keeps the administrator's spelling, and the new location stands first under it,
    // ahead of LogFlag, although the old one came after.
    EXPECT_NE(text.find("; set by the administrator\n"
                        "[SOFTWARE\\Tolm Corporation\\Tolmview]\n" +
                        suite + "\"LogFlag\"=dword:00000031\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("/old/place/"), std::string::npos) << text;
    // First and last occurrence at the same place means there is exactly one.
    EXPECT_EQ(text.find("InstalledLocation\"=\"" + prefix.Path() + "/lib/tolmview/\""),
              text.rfind("InstalledLocation\"=\"" + prefix.Path() + "/lib/tolmview/\""))
        << text;
    EXPECT_NE(text.find("[Software\\Someone Else]\n\"Note\"=\"a;b [c] @x\"\n"), std::string::npos)
        << text;
}

TEST_F(StagedInstall, AMalformedHiveIsKeptAsideAndWrittenAfresh) {
    TempDir prefix;
    fs::create_directories(prefix / "etc/tolm");
    const std::string hive = prefix / "etc/tolm/registry.ini";
    // The value name has no quotes, which makes the hive malformed.
    std::ofstream(hive) << "[Software\\Tolm Corporation\\Tolmview]\nLogFlag=1\n";
    ASSERT_EQ(
        media_fixture::Run({ZP_CMAKE_COMMAND, "--install", BinaryDir(), "--prefix", prefix.Path()}),
        0);
    EXPECT_EQ(ReadAll(hive + ".old"), "[Software\\Tolm Corporation\\Tolmview]\nLogFlag=1\n");
    // rfind from position 0 can match only at the very start, so a result of 0 means the new file
    // begins with this text.
    EXPECT_EQ(
        ReadAll(hive).rfind("[Software\\Tolm Corporation\\Tolmview]\n\"InstalledLocation\"=\"" +
                                prefix.Path() + "/lib/tolmview/\"\n",
                            0),
        0u)
        << ReadAll(hive);
}

TEST_F(StagedInstall, ConvertRunsTheComponentFoundThroughTheHive) {
    TempDir dir;
    const std::string input = dir / "beach day.mp4";
    ASSERT_TRUE(
        MakeVideo(input, {.width = 320, .height = 180, .seconds = 1.0, .audioRate = 44100}));
    std::string out;
    ASSERT_EQ(RunStaged({"convert", "--wide", input, dir.Path()}, &out), 0);
    // The line break belongs to the name given to operator/, so standard output must be the path
    // of the new file and nothing else.
    EXPECT_EQ(out, dir / "beach day.wmv\n");
    const auto v = Probe(dir / "beach day.wmv", "v:0");
    EXPECT_EQ(v.at("codec_name"), "wmv2");
    EXPECT_EQ(v.at("height"), "180");

    const std::string text = dir / "notes.txt";
    std::ofstream(text) << "no video\n";
    // Status 1 is for a conversion that failed, including a missing target folder. 64 is for a
    // wrong command line: a missing argument or an unknown option.
    EXPECT_EQ(RunStaged({"convert", text, dir.Path()}), 1);
    EXPECT_FALSE(Exists(dir / "notes.wmv"));
    EXPECT_EQ(RunStaged({"convert", input}), 64);
    EXPECT_EQ(RunStaged({"convert", "--fast", input, dir.Path()}), 64);
    EXPECT_EQ(RunStaged({"convert", input, dir / "missing"}), 1);
}

TEST_F(StagedInstall, AnInterruptedConvertStopsAndLeavesNothing) {
    TempDir dir;
    const std::string input = dir / "long walk.mp4";
    // Sixty seconds at 30 frames make 1800 frames, enough work for the signal to arrive before the
    // end.
    ASSERT_TRUE(MakeVideo(input, {.width = 160, .height = 120, .rate = 30, .seconds = 60.0}));
    const std::string out = dir / "out";
    fs::create_directories(out);
    // SIGINT once the conversion is under way, then the exit code and the messages.
    const std::string stage = m_stage;
    // The log lies beside the output folder, so that folder can be checked for being empty. The
    // loop also ends when the program is gone, so an early failure cannot hang the test. bash
    // starts background commands of a script with SIGINT ignored, so a program that did not take
    // up the signal itself would never notice the kill.
    const std::string script = "TOLM_MACHINE_REGISTRY='" + stage + "/etc/tolm/registry.ini' '" +
                               stage +
                               "/bin/zpexport' convert \"$1\" \"$2\" 2> \"$2/../log\" & pid=$!\n"
                               "until grep -q 'converting: 1%' \"$2/../log\" || ! kill -0 $pid "
                               "2>/dev/null; do sleep 0.05; done\n"
                               "kill -INT $pid\nwait $pid\necho \"rc=$?\"\n";
    std::string text;
    // The word after the script becomes $0, so input and out arrive as $1 and $2 and need no
    // quoting inside the script.
    ASSERT_EQ(media_fixture::Run({"bash", "-c", script, "bash", input, out}, &text), 0);
    EXPECT_EQ(text, "rc=1\n");
    EXPECT_NE(ReadAll(dir / "log").find("interrupted"), std::string::npos) << ReadAll(dir / "log");
    EXPECT_TRUE(FolderEntries(out).empty());
}

TEST_F(StagedInstall, AConvertWhoseOutputCannotBeWrittenSaysWhy) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    ASSERT_TRUE(MakeVideo(input, {.width = 320, .height = 240, .seconds = 1.0}));
    const std::string out = dir / "out";
    fs::create_directories(out);
    // A file-size limit far below the output's size: writes fail with EFBIG.
    const std::string script = "prlimit --fsize=4000 env TOLM_MACHINE_REGISTRY='" + m_stage +
                               "/etc/tolm/registry.ini' '" + m_stage +
                               "/bin/zpexport' convert \"$1\" \"$2\" 2> \"$2/../log\"\n"
                               "echo \"rc=$?\"\n";
    std::string text;
    ASSERT_EQ(media_fixture::Run({"bash", "-c", script, "bash", input, out}, &text), 0);
    EXPECT_EQ(text, "rc=1\n");
    const std::string log = ReadAll(dir / "log");
    EXPECT_NE(log.find("clip.mp4: the output file grew larger than its file system allows"),
              std::string::npos)
        << log;
    EXPECT_TRUE(FolderEntries(out).empty());
}

// The help pages of each language: the same pages, each link reaching a page.
TEST_F(StagedInstall, HelpPagesOfEveryLanguageLinkOnlyToPagesThatExist) {
    const std::string exporter = m_stage + "/lib/tolmview/zpexporter";
    ASSERT_TRUE(Exists(exporter + "/Guide/index.html"));
    // The first folder is the default guide and the second the German one; both go through the
    // same checks.
    const std::vector<std::string> guides = {exporter + "/Guide", exporter + "/lang/deu/Guide"};
    std::vector<std::string> pageSets;
    for (const auto& guide : guides) {
        std::vector<std::string> pages;
        for (const auto& e : fs::directory_iterator(guide)) {
            const std::string name = e.path().filename().string();
            // Every entry counts towards the comparison, pictures included, but only HTML pages
            // are searched for links.
            pages.push_back(name);
            if (e.path().extension() != ".html") continue;
            const std::string html = ReadAll(e.path().string());
            EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos) << e.path();
            for (const std::string attribute : {"href=\"", "src=\""})
                for (size_t at = html.find(attribute); at != std::string::npos;
                     at = html.find(attribute, at + 1)) {
                    // The target ends at the closing quote or at a '#': "index.html#top" is
                    // checked as "index.html". A bare "#top" leaves an empty target, which names
                    // the guide folder and so exists.
                    const size_t from = at + attribute.size();
                    const std::string target =
                        html.substr(from, html.find_first_of("\"#", from) - from);
                    // A colon would mean an address with a scheme, and the pages may link only
                    // within their own guide.
                    EXPECT_EQ(target.find(':'), std::string::npos) << e.path() << ": " << target;
                    EXPECT_TRUE(Exists(guide + "/" + target)) << e.path() << ": " << target;
                }
        }
        // Folder order is unspecified, so the names are sorted before the two guides are compared.
        // Joined into one string, a mismatch prints both lists in full.
        std::sort(pages.begin(), pages.end());
        std::string joined;
        for (const auto& p : pages)
            joined += p + " ";
        pageSets.push_back(joined);
    }
    EXPECT_EQ(pageSets[0], pageSets[1]);
}
