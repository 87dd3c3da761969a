// The stored export settings and the rules on them.
// Covers job/settings_rules.cpp and job/settings_store.cpp.
#include "job/settings_rules.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/xp_registry.h"

namespace {
struct NameCase {
    const wchar_t* typed;
    const wchar_t* stored;
};
// Refused characters are dropped and dots and spaces are trimmed from both ends. In ". :.a" the
// colon goes, and the dots and spaces left before the letter go with it, leaving "a". A name made
// only of dots becomes empty.
const NameCase kNames[] = {
    {L" ..  Trip: to? Rome.. ", L"Trip to Rome"},
    {L". :.a", L"a"},
    {L"Holiday 2008", L"Holiday 2008"},
    {L"a/b\\c|d*e\"f<g>h", L"abcdefgh"},
    {L"...", L""},
    {L"2008-05-01 ", L"2008-05-01"},
    {L"tab\there", L"tabhere"},
};

const wchar_t kKey[] = L"SOFTWARE\\Tolm Corporation\\Tolmview\\ZPExporter\\1.0\\Settings";

// Gives each test two registry files of its own in a new folder, so that neither stored settings
// of the user nor those of another test can show through.
class HiveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zp-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("TOLM_USER_REGISTRY", (m_dir + "/user.ini").c_str(), 1);
        setenv("TOLM_MACHINE_REGISTRY", (m_dir + "/machine.ini").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TOLM_USER_REGISTRY");
        unsetenv("TOLM_MACHINE_REGISTRY");
        std::filesystem::remove_all(m_dir);
    }
    // Root 0 is the user's hive and 1 the machine's. Numbers are stored as text too. A failed
    // assertion only leaves this helper, and the test goes on.
    void Store(int root, const wchar_t* name, const wchar_t* value) {
        XpRegistry reg;
        ASSERT_EQ(reg.Open(kKey, root, kXpRegistryReadWrite), XpOk);
        ASSERT_EQ(reg.SetString(name, value), XpOk);
    }
    std::string m_dir;
};
} // namespace

TEST(SanitizeFolderName, DropsWhatAPlayerRefuses) {
    for (const auto& c : kNames)
        EXPECT_EQ(SanitizeFolderName(c.typed), XpString(c.stored)) << c.typed;
}

TEST(PhotoBoxForSize, MapsTheSetting) {
    EXPECT_EQ(PhotoBoxForSize(0).width, 320);
    EXPECT_EQ(PhotoBoxForSize(1).height, 480);
    EXPECT_EQ(PhotoBoxForSize(7).width, 0);
}

TEST_F(HiveFixture, DefaultsWhenNothingIsStored) {
    ExporterSettings s = LoadSettings();
    EXPECT_EQ(s.photoSize, 1);
    EXPECT_EQ(s.folderMode, kFolderByDate);
    EXPECT_TRUE(s.folderName.IsEmpty());
}

// Size and mode are stored for the machine only and are taken from there. The name is in both
// hives, so the user's wins, and it is cleaned on loading: " .My: Trip. " becomes "My Trip".
TEST_F(HiveFixture, UserHiveWinsOverMachineHiveAndNamesAreCleaned) {
    Store(1, L"Configuration_SizePhoto", L"0");
    Store(1, L"Configuration_ExpFolder", L"2");
    Store(1, L"Configuration_FolderName", L"Machine");
    Store(0, L"Configuration_FolderName", L" .My: Trip. ");
    ExporterSettings s = LoadSettings();
    EXPECT_EQ(s.photoSize, 0);
    EXPECT_EQ(s.folderMode, kFolderByName);
    EXPECT_EQ(s.folderName, XpString(L"My Trip"));
}

// "::" is empty once cleaned, and mode 2 needs a name, so loading falls back to folders by date.
TEST_F(HiveFixture, NameModeWithoutNameStartsByDate) {
    Store(0, L"Configuration_ExpFolder", L"2");
    Store(0, L"Configuration_FolderName", L"::");
    EXPECT_EQ(LoadSettings().folderMode, kFolderByDate);
}

TEST_F(HiveFixture, SaveThenLoadRoundTrips) {
    // The size, mode and name differ from the defaults, so a save that stored nothing would be
    // noticed. The drive must come back with its slashes, which the cleaning of folder names would
    // remove.
    ExporterSettings s;
    s.photoSize = 7;
    s.folderMode = kFolderBySource;
    s.folderName = L"Rome";
    s.lastPlayerDrive = L"/media/anna/ZUMAPOD/";
    ASSERT_TRUE(SaveSettings(s));
    ExporterSettings back = LoadSettings();
    EXPECT_EQ(back.photoSize, 7);
    EXPECT_EQ(back.folderMode, kFolderBySource);
    EXPECT_EQ(back.folderName, XpString(L"Rome"));
    EXPECT_EQ(back.lastPlayerDrive, XpString(L"/media/anna/ZUMAPOD/"));
}
