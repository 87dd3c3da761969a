/*
 * Tests a registry that keeps its keys and values in ini-like text files, one hive for the user
 * and one for the machine. The fixture points both hives at a scratch folder through environment
 * variables, which forked children inherit, so parent and child processes work on the same files.
 * The tests cover round trips, access rules, damaged and hand-written files, concurrent writers
 * and file permissions. The last ones check how the hive paths are found, partly by running copies
 * of this program from made-up install folders.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/xp_registry.h"

namespace {

// Run as the helper of InstalledMachineHive, the program only tells where its
// machine hive is.
const bool kPrintsMachineHive = [] {
    // This runs while globals are initialised, before main, so in a helper copy no test ever
    // starts. The explicit flush is needed because _exit doesn't write out buffered output.
    if (!std::getenv("ZP_REGISTRY_PRINT_MACHINE_HIVE")) return false;
    std::printf("%s\n", XpMachineHivePath().c_str());
    std::fflush(stdout);
    _exit(0);
}();

constexpr const wchar_t* kKey = L"Software\\Tolm Corporation\\Tolmview\\ZPExporter\\1.0\\Settings";

// Returns an empty string when the file can't be opened, so a missing file and an empty one look
// the same.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller goes on.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Names starting with a dot are skipped, which also removes "." and "..". A folder that can't be
// opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Runs body in a child process; true when it exited with 0.
template <typename F> bool InChild(F body) {
    pid_t pid = fork();
    // _exit keeps the child from running the parent's exit handlers or writing out its copy of
    // buffered output. A failed EXPECT in the child would not reach the parent, so body reports by
    // its return value.
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class XpRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char pattern[] = "/tmp/zp-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The folders user/tolm are deliberately not created here: the first write has to make
        // them. The machine folder does exist from the start.
        m_user = m_dir + "/user/tolm/registry.ini";
        m_machine = m_dir + "/machine/registry.ini";
        mkdir((m_dir + "/machine").c_str(), 0755);
        setenv("TOLM_USER_REGISTRY", m_user.c_str(), 1);
        setenv("TOLM_MACHINE_REGISTRY", m_machine.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TOLM_USER_REGISTRY");
        unsetenv("TOLM_MACHINE_REGISTRY");
        // A test may have taken write permission from this folder, and without it rm could not
        // delete the files inside.
        chmod((m_dir + "/machine").c_str(), 0755);
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string m_dir, m_user, m_machine;
};

} // namespace

TEST_F(XpRegistryTest, TextAndNumberValuesRoundTrip) {
    XpRegistry writer;
    ASSERT_EQ(writer.Open(kKey, 0, kXpRegistryReadWrite), XpOk);
    EXPECT_EQ(writer.SetString(L"FolderName", L"Holiday"), XpOk);
    EXPECT_EQ(writer.SetDWord(L"LogFlag", 0x31), XpOk);

    // The writer is still open, so the values must have reached the file when they were set, not
    // at Close.
    XpRegistry* reader = XpRegistry::CreateRegistry(kKey, 0, kXpRegistryRead);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetString(L"FolderName", L"none"), L"Holiday");
    EXPECT_EQ(reader->GetDWord(L"LogFlag", 7), 0x31u);
    EXPECT_TRUE(reader->HasValue(L"LogFlag"));
    EXPECT_FALSE(reader->HasValue(L"Missing"));
    // Types are kept apart.
    EXPECT_EQ(reader->GetString(L"LogFlag", L"default"), L"default");
    EXPECT_EQ(reader->GetDWord(L"FolderName", 7), 7u);
    // Names ignore case as the registry does; '/' reads as '\'.
    EXPECT_EQ(reader->GetString(L"foldername", L""), L"Holiday");
    XpRegistry slashes;
    // The key differs from kKey in both case and separators and must still lead to the same
    // section.
    ASSERT_EQ(slashes.Open(L"SOFTWARE/tolm corporation/Tolmview/ZPExporter/1.0/Settings", 0, 1),
              XpOk);
    EXPECT_EQ(slashes.GetDWord(L"LOGFLAG", 0), 0x31u);
    XpRegistry::DestroyRegistry(reader);
    XpRegistry::DestroyRegistry(nullptr);

    std::string text = ReadFile(m_user);
    EXPECT_NE(text.find("[Software\\Tolm Corporation\\Tolmview\\ZPExporter\\1.0\\Settings]"),
              std::string::npos)
        << text;
    // Numbers are stored as eight hexadecimal digits, so 0x31 becomes 00000031.
    EXPECT_NE(text.find("\"LogFlag\"=dword:00000031"), std::string::npos) << text;
    EXPECT_NE(text.find("\"FolderName\"=\"Holiday\""), std::string::npos) << text;
}

TEST_F(XpRegistryTest, AnyTextSurvivesTheFile) {
    // Each text could be mistaken for syntax or lost when written plainly: quotes, line breaks,
    // section headers, comments, outer spaces. The last one holds a lone surrogate, which has no
    // regular UTF-8 form.
    const std::wstring texts[] = {
        L"",
        L"quote \" backslash \\ end\\",
        L"line\nbreak\r\ttab\x01\x7F",
        L"[not a key]",
        L"\"name\"=\"value\"",
        L"; comment",
        L"  padded  ",
        L"caf\u00E9 \u65E5\u672C \U0001F4F7",
        std::wstring(L"raw byte ") + static_cast<wchar_t>(0xDCFF),
    };
    XpRegistry key;
    // The key name itself contains brackets and a line break, so section headers need escaping as
    // much as values do.
    ASSERT_EQ(key.Open(L"Software\\Odd % [key] \n name", 0, kXpRegistryReadWrite), XpOk);
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::wstring name = L"v" + std::to_wstring(i) + L" = \"x\"";
        ASSERT_EQ(key.SetString(name.c_str(), XpString(texts[i])), XpOk) << i;
    }
    ASSERT_EQ(key.SetString(L"", L"default value"), XpOk);
    XpRegistry reader;
    ASSERT_EQ(reader.Open(L"Software\\Odd % [key] \n name", 0, kXpRegistryRead), XpOk);
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::wstring name = L"v" + std::to_wstring(i) + L" = \"x\"";
        EXPECT_EQ(reader.GetString(name.c_str(), L"absent").ToStd(), texts[i]) << i;
    }
    EXPECT_EQ(reader.GetString(L"", L"absent"), L"default value");
    std::vector<XpString> names;
    ASSERT_EQ(reader.GetValueNames(names), XpOk);
    // The nine texts and the unnamed default value make ten names.
    EXPECT_EQ(names.size(), std::size(texts) + 1);
}

TEST_F(XpRegistryTest, OpenRules) {
    XpRegistry key;
    EXPECT_EQ(key.Open(kKey, 0, kXpRegistryRead), XpErr_Failed); // missing key
    EXPECT_EQ(XpRegistry::CreateRegistry(kKey, 0, kXpRegistryRead), nullptr);
    // Neither 0 nor 4 is an accepted access value. After these failures the object is still
    // closed, which the calls below rely on.
    EXPECT_EQ(key.Open(kKey, 0, 0), XpErr_Failed);
    EXPECT_EQ(key.Open(kKey, 0, 4), XpErr_Failed);
    EXPECT_EQ(key.Close(), XpErr_Failed);
    // Reading from a closed key is not an error for the caller; it just yields the default.
    EXPECT_EQ(key.GetString(L"x", L"closed"), L"closed");
    EXPECT_EQ(key.SetString(L"x", L"y"), XpErr_Failed);

    // Opening for writing creates a missing key, while the read-only attempt above failed on it.
    ASSERT_EQ(key.Open(kKey, 0, kXpRegistryWrite), XpOk); // creates it
    EXPECT_EQ(key.GetKeyPath(), kKey);
    EXPECT_EQ(key.GetAccess(), kXpRegistryWrite);
    EXPECT_EQ(key.SetDWord(L"n", 1), XpOk);
    EXPECT_EQ(key.GetDWord(L"n", 9), 9u); // opened for writing only
    EXPECT_EQ(key.Close(), XpOk);
    EXPECT_EQ(key.Close(), XpErr_Failed);

    // A parent of an existing key exists too.
    XpRegistry parent;
    // Only the full path was ever created, yet each prefix of it can be opened as a key.
    EXPECT_EQ(parent.Open(L"Software\\Tolm Corporation", 0, kXpRegistryRead), XpOk);
    std::vector<XpString> children;
    ASSERT_EQ(parent.GetSubKeyNames(children), XpOk);
    // Only direct children are listed, by their own name and not by their path.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], L"Tolmview");
    // The machine hive is another file.
    EXPECT_EQ(key.Open(kKey, 1, kXpRegistryRead), XpErr_Failed);
}

TEST_F(XpRegistryTest, DeleteValue) {
    XpRegistry key;
    ASSERT_EQ(key.Open(kKey, 0, kXpRegistryReadWrite), XpOk);
    ASSERT_EQ(key.SetString(L"a", L"1"), XpOk);
    ASSERT_EQ(key.SetDWord(L"b", 2), XpOk);
    // The value was stored as "a"; deletion ignores case like lookup does. The second attempt
    // fails because nothing is left to delete.
    EXPECT_EQ(key.DeleteValue(L"A"), XpOk);
    EXPECT_EQ(key.DeleteValue(L"a"), XpErr_Failed);
    EXPECT_FALSE(key.HasValue(L"a"));
    EXPECT_EQ(key.GetDWord(L"b", 0), 2u);
    // A value may change its type.
    ASSERT_EQ(key.SetString(L"b", L"text"), XpOk);
    EXPECT_EQ(key.GetDWord(L"b", 5), 5u);
    EXPECT_EQ(key.GetString(L"b", L""), L"text");
}

TEST_F(XpRegistryTest, ValuesCrossProcesses) {
    // InChild waits for the child to exit, so the value is in place before the parent opens the
    // key.
    ASSERT_TRUE(InChild([] {
        XpRegistry key;
        return key.Open(kKey, 0, kXpRegistryReadWrite) == XpOk &&
               key.SetString(L"FromChild", L"hello") == XpOk;
    }));
    XpRegistry key;
    ASSERT_EQ(key.Open(kKey, 0, kXpRegistryReadWrite), XpOk);
    EXPECT_EQ(key.GetString(L"FromChild", L""), L"hello");
    ASSERT_EQ(key.SetDWord(L"FromParent", 5), XpOk);
    // The parent's key stays open meanwhile, which must not keep another process from reading.
    EXPECT_TRUE(InChild([] {
        XpRegistry reader;
        return reader.Open(kKey, 0, kXpRegistryRead) == XpOk &&
               reader.GetDWord(L"FromParent", 0) == 5;
    }));
}

// All writers change the same file, so each SetDWord has to read, change and replace it without
// another writer coming in between. Otherwise a writer would put back an older state and drop
// values the others had just added.
TEST_F(XpRegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 3;
    constexpr int kValues = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            XpRegistry key;
            bool ok = key.Open(kKey, 0, kXpRegistryReadWrite) == XpOk;
            for (int i = 0; ok && i < kValues; ++i)
                ok = key.SetDWord(XpString(L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i)),
                                  static_cast<uint32_t>(w * 1000 + i)) == XpOk;
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // All children must have finished before the count below means anything.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    XpRegistry key;
    ASSERT_EQ(key.Open(kKey, 0, kXpRegistryRead), XpOk);
    std::vector<XpString> names;
    ASSERT_EQ(key.GetValueNames(names), XpOk);
    // 3 writers with 20 values each make 60 names, none of them shared.
    EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(key.GetDWord(XpString(L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i)),
                                   0xFFFFFFFF),
                      static_cast<uint32_t>(w * 1000 + i));
    // No temporary file is left behind.
    for (const auto& name : FilesIn(m_dir + "/user/tolm"))
        EXPECT_TRUE(name == "registry.ini" || name == "registry.ini.lock") << name;
}

TEST_F(XpRegistryTest, DamagedHiveReadsAbsentAndIsKept) {
    // One bad line spoils the whole file: in the first entry the LogFlag line is well formed but
    // must not be read, because the line after it lacks its closing quote. The others are a value
    // before any section, nine hex digits for a 32-bit number, an unknown escape, a zero byte and
    // an unclosed header. The length of 20 keeps the zero byte, where a plain literal would end.
    const std::string damaged[] = {
        "[Software\\Tolm Corporation\\Tolmview\\ZPExporter\\1.0\\Settings]\n\"LogFlag\"=dword:1\n"
        "\"Name\"=\"unterminated\n",
        "\"orphan\"=\"no key\"\n",
        "[Software]\n\"n\"=dword:123456789\n",
        "[Software]\n\"n\"=\"x\\q\"\n",
        std::string("[Software]\n\"n\"=\"a\0b\"\n", 20),
        "[Software\n",
    };
    for (size_t i = 0; i < std::size(damaged); ++i) {
        // Each round starts with an empty folder, so the copies counted below come from this round
        // alone.
        std::string command = "rm -rf '" + m_dir + "/user'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        mkdir((m_dir + "/user").c_str(), 0700);
        mkdir((m_dir + "/user/tolm").c_str(), 0700);
        WriteFile(m_user, damaged[i]);

        XpRegistry reader;
        EXPECT_EQ(reader.Open(L"Software", 0, kXpRegistryRead), XpErr_Failed) << i;
        EXPECT_EQ(reader.GetDWord(L"LogFlag", 0), 0u) << i;

        XpRegistry writer;
        // Damage doesn't block writing: the key opens as if the hive were empty, and new values
        // can be stored.
        ASSERT_EQ(writer.Open(kKey, 0, kXpRegistryReadWrite), XpOk) << i;
        EXPECT_FALSE(writer.HasValue(L"LogFlag")) << i;
        ASSERT_EQ(writer.SetDWord(L"LogFlag", 1), XpOk) << i;
        EXPECT_EQ(writer.GetDWord(L"LogFlag", 0), 1u) << i;

        int copies = 0;
        for (const auto& name : FilesIn(m_dir + "/user/tolm")) {
            // rfind with position 0 matches only at the start of the name.
            if (name.rfind("registry.ini.damaged-", 0) != 0) continue;
            ++copies;
            // The damaged content is kept byte for byte under another name, so whatever the user
            // had in it can still be recovered.
            EXPECT_EQ(ReadFile(m_dir + "/user/tolm/" + name), damaged[i]) << i;
        }
        EXPECT_EQ(copies, 1) << i;
    }
}

TEST_F(XpRegistryTest, HandEditedHiveIsRead) {
    mkdir((m_dir + "/user").c_str(), 0700);
    mkdir((m_dir + "/user/tolm").c_str(), 0700);
    // Accepts what people type: CRLF, comments, spaces around headers and "=", and short numbers,
    // which are still hexadecimal. A section that appears twice, even in different case, is one
    // key, and its later value wins, so Path ends as "/usr/lib/tolmview". The Path under
    // Software\Other stays separate.
    WriteFile(m_user, "; written by hand\r\n"
                      "# another comment\n\n"
                      "  [Software\\Tolm Corporation\\Tolmview]  \r\n"
                      "\"LogFlag\" = dword:31\r\n"
                      "\"Path\"=\"/opt/tolm\"\n"
                      "[Software\\Other]\n"
                      "\"Path\"=\"later\"\n"
                      "[software\\tolm corporation\\tolmview]\n"
                      "\"Path\"=\"/usr/lib/tolmview\"\n");
    XpRegistry key;
    ASSERT_EQ(key.Open(L"Software\\Tolm Corporation\\Tolmview", 0, kXpRegistryRead), XpOk);
    EXPECT_EQ(key.GetDWord(L"LogFlag", 0), 0x31u);
    EXPECT_EQ(key.GetString(L"Path", L""), L"/usr/lib/tolmview");
}

TEST_F(XpRegistryTest, MachineHiveOfAnotherOwnerIsReadOnly) {
    {
        XpRegistry setup;
        ASSERT_EQ(setup.Open(L"Software\\Tolm Corporation\\Tolmview", 1, kXpRegistryReadWrite),
                  XpOk);
        ASSERT_EQ(setup.SetString(L"InstallPath", L"/opt/tolmview"), XpOk);
    }
    ASSERT_TRUE(ReadFile(m_machine).find("InstallPath") != std::string::npos);
    // mkdtemp creates the folder with mode 0700, so another user could not even reach the hive
    // without this.
    chmod(m_dir.c_str(), 0755);
    chmod(m_machine.c_str(), 0644);
    chmod((m_machine + ".lock").c_str(), 0644);
    bool root = geteuid() == 0;
    // Without root the child is still the owner of the files. Taking write permission from the
    // folder keeps it from creating or renaming anything there.
    if (!root) chmod((m_dir + "/machine").c_str(), 0555);
    std::string before = ReadFile(m_machine);
    // The group has to be changed first: once the user is no longer root, setgid would be refused.
    EXPECT_TRUE(InChild([root] {
        // root may write anywhere: drop to an unprivileged user first.
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
        XpRegistry reader;
        if (reader.Open(L"Software\\Tolm Corporation\\Tolmview", 1, kXpRegistryRead) != XpOk)
            return false;
        if (reader.GetString(L"InstallPath", L"") != L"/opt/tolmview") return false;
        if (reader.SetString(L"InstallPath", L"/elsewhere") != XpErr_Failed) return false;
        XpRegistry writer;
        return writer.Open(L"Software\\Tolm Corporation\\Tolmview", 1, kXpRegistryReadWrite) ==
                   XpErr_Failed &&
               writer.Open(L"Software\\New", 1, kXpRegistryWrite) == XpErr_Failed;
    }));
    // The refused writes must leave the file exactly as it was.
    EXPECT_EQ(ReadFile(m_machine), before);
}

TEST_F(XpRegistryTest, HiveLocations) {
    // Only 1 selects the machine hive; 0 and 2 both give the user's.
    EXPECT_EQ(XpHivePath(0), m_user);
    EXPECT_EQ(XpHivePath(2), m_user);
    EXPECT_EQ(XpHivePath(1), m_machine);
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The values are copied because setenv may invalidate the pointers from getenv. The two flags
    // tell an unset variable from an empty one, so that the old state can be restored exactly.
    std::string oldHome = home ? home : "", oldConfig = config ? config : "";
    bool hadHome = home != nullptr, hadConfig = config != nullptr;
    // The overrides from SetUp take precedence, so they must go before the default locations show.
    unsetenv("TOLM_USER_REGISTRY");
    unsetenv("TOLM_MACHINE_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(XpUserHivePath(), "/xdg/config/tolm/registry.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/anna", 1);
    EXPECT_EQ(XpUserHivePath(), "/home/anna/.config/tolm/registry.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XpUserHivePath(), "/home/anna/.config/tolm/registry.ini");
    // The test program is not in an install: the system's machine hive.
    EXPECT_EQ(XpMachineHivePath(), "/etc/tolm/registry.ini");
    if (hadHome)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (hadConfig)
        setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(XpRegistryTest, InstalledMachineHive) {
    // Copies of this program placed in install layouts report their hive.
    auto hiveOf = [&](const std::string& dir) {
        // The process number is written out because /proc/self would mean cp itself, not this test
        // program.
        std::string command = "mkdir -p '" + dir + "' && cp /proc/" + std::to_string(getpid()) +
                              "/exe '" + dir + "/helper'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        // The helper inherits the fixture's environment, so the machine override is removed for
        // it; the other variable makes it print its path and exit.
        command =
            "env -u TOLM_MACHINE_REGISTRY ZP_REGISTRY_PRINT_MACHINE_HIVE=1 '" + dir + "/helper'";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    std::string prefix = m_dir + "/prefix";
    // An empty file is enough: the hive only has to exist for the install to be recognised.
    std::string command =
        "mkdir -p '" + prefix + "/etc/tolm' && touch '" + prefix + "/etc/tolm/registry.ini'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The same prefix must be found from two depths, lib/tolmview/zpexporter and bin.
    EXPECT_EQ(hiveOf(prefix + "/lib/tolmview/zpexporter"), prefix + "/etc/tolm/registry.ini");
    EXPECT_EQ(hiveOf(prefix + "/bin"), prefix + "/etc/tolm/registry.ini");
    // An install without its own hive falls back to the system's.
    EXPECT_EQ(hiveOf(m_dir + "/bare/bin"), "/etc/tolm/registry.ini");
    EXPECT_EQ(hiveOf(m_dir + "/elsewhere"), "/etc/tolm/registry.ini");
}
