// The suite's version, shared folder and converter component, read through a
// machine hive made for the test.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "job/cdll_version.h"
#include "job/suite_lookup.h"
#include "tests/components/media_fixture.h"

using namespace media_fixture;

namespace {

// A suite folder and a machine hive naming it (or naming nothing).
class SuiteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters: later code appends file names straight to this string, as in
        // m_suite + "Version.txt", and the hive stores the same text.
        m_suite = m_dir / "suite/";
        std::filesystem::create_directories(m_suite);
        m_hive = m_dir / "registry.ini";
        setenv("TOLM_MACHINE_REGISTRY", m_hive.c_str(), 1);
        WriteHive(true);
    }
    void TearDown() override { unsetenv("TOLM_MACHINE_REGISTRY"); }

    // Truncating lets a test call this again after SetUp and replace the hive. With false the
    // section header stays but holds no value, so the key exists without a location.
    void WriteHive(bool withLocation) {
        std::ofstream hive(m_hive, std::ios::trunc);
        hive << "[Software\\Tolm Corporation\\Tolmview]\n";
        if (withLocation) hive << "\"InstalledLocation\"=\"" << m_suite << "\"\n";
    }
    // The second line is there to show that the lookup stops at the first line end: the tests
    // expect firstLine alone.
    void WriteVersion(const std::string& firstLine) {
        std::ofstream file(m_suite + "Version.txt", std::ios::trunc);
        file << firstLine << "\nsecond line\n";
    }

    TempDir m_dir;
    std::string m_suite;
    std::string m_hive;
};

} // namespace

TEST_F(SuiteFixture, AcceptsOnlyVersionsShapedRightFromThreeOn) {
    struct Case {
        const char* line;
        bool usable;
    };
    // Shape and number are judged apart. "2.9.00.12345" is well formed but below 3, while
    // "10.0.00.1234" has the usable length of 12 characters with its dots in other places.
    const Case cases[] = {
        {"3.1.00.12345", true},    {"3.0.00.00001", true},
        {"9.9.99.99999", true},    {"2.9.00.12345", false},
        {"10.0.00.1234", false},   {"3.1.00.1234", false},
        {"3.1.00.12345  ", false}, {"3,1.00.12345", false},
        {"3.1.0a.12345", false},   {"", false},
    };
    for (const auto& c : cases) {
        WriteVersion(c.line);
        // The text comes back unchanged even when it is unusable, trailing blanks included; the
        // verdict is left to CheckSuiteVersion.
        EXPECT_EQ(GetSuiteVersionString(), FromNarrow(c.line)) << c.line;
        EXPECT_EQ(CheckSuiteVersion(), c.usable) << c.line;
    }
}

// SetUp makes the folder but no Version.txt, so this is a missing file, unlike the empty first
// line tested above.
TEST_F(SuiteFixture, WithoutAVersionFileTheVersionIsEmpty) {
    EXPECT_TRUE(GetSuiteVersionString().IsEmpty());
    EXPECT_FALSE(CheckSuiteVersion());
}

TEST_F(SuiteFixture, FindsTheConverterInTheSharedFolder) {
    // The path is expected before the folder exists, so it is built from the location without a
    // look at the disk.
    EXPECT_EQ(GetSuiteSharedFolder(), FromNarrow((m_suite + "Shared4").c_str()));
    EXPECT_FALSE(CheckConverterComponent()) << "no Shared4 folder yet";
    std::filesystem::create_directory(m_suite + "Shared4");
    EXPECT_FALSE(CheckConverterComponent()) << "no library yet";
    {
        // The inner block closes the stream, so the text has reached the file before the next
        // check tries to load it.
        std::ofstream fake(m_suite + "Shared4/WMVConv.so");
        fake << "not a library";
    }
    EXPECT_FALSE(CheckConverterComponent()) << "a file that does not load";
    // The fake file still has this name, so without overwrite_existing the copy would fail.
    std::filesystem::copy_file(ZP_WMVCONV_PATH, m_suite + "Shared4/WMVConv.so",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(CheckConverterComponent());
}

TEST_F(SuiteFixture, WithoutARegisteredSuiteLooksBesideTheProgramFolder) {
    WriteHive(false);
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // <…>/tests/job/job_tests → <…>/tests/Shared4
    const std::filesystem::path program(std::string(exe, static_cast<size_t>(n)));
    const std::string expected = program.parent_path().parent_path().string() + "/Shared4";
    EXPECT_EQ(GetSuiteSharedFolder(), FromNarrow(expected.c_str()));
    EXPECT_FALSE(CheckSuiteVersion());
}

TEST(CDLLVersion, ReadsTheComponentsVersionExport) {
    const CDLLVersion version(FromNarrow(ZP_WMVCONV_PATH).Data());
    EXPECT_TRUE(version.m_valid);
    EXPECT_GE(version.m_major, 3u);
    // A library that cannot be loaded is reported through m_valid, not by an exception from the
    // constructor.
    const CDLLVersion missing(L"/nonexistent/WMVConv.so");
    EXPECT_FALSE(missing.m_valid);
}
