/*
 * Checks string loading from XML files, key order, printf-style conversions, references between
 * entries and the font chosen per language. The fixture gives a test its own temporary directory,
 * where Write stores either kSmall or a copy of the shipped file altered by ShippedWith.
 * LoadUiStringsFrom then fills a table outside the fixture, which UiString and UiStringAt read, so
 * lookups see the latest load. The reference test uses a CUiStringFile directly and leaves that
 * table alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "uistrings/ui_font.h"
#include "uistrings/ui_string_file.h"
#include "uistrings/ui_string_formats.h"
#include "uistrings/ui_strings.h"

namespace {

// The environment variable wins over the path compiled in, so the same binary can test another
// source tree.
std::string SourceDir() {
    const char* dir = std::getenv("ZP_SOURCE_DIR");
    return dir ? dir : ZP_FALLBACK_SOURCE_DIR;
}

// Binary mode keeps the bytes exact for the comparison in BesideTheProgram. A file that can't be
// opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UiStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/ui_strings_test_XXXXXX";
        m_dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    XpString Write(const std::string& text, const char* name = "strings.xml") {
        const std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. A second call with the same name overwrites the first, as the
        // looping tests do.
        std::ofstream(path, std::ios::binary) << text;
        return FromUtf8(path);
    }
    // The shipped file with one entry's <string> replaced (or its key and value removed).
    std::string ShippedWith(const std::string& entry, const char* replacement) {
        std::string xml = ReadAll(SourceDir() + "/resources/ServiceExporterString.xml");
        // The entry goes into the pattern unescaped, so it must hold no regex metacharacters. It
        // is matched by bare name in whatever section it stands, and its value must be plain text
        // without nested elements.
        const std::regex pattern("\\s*<key>" + entry + "</key>\\s*<string>[^<]*</string>");
        std::string with;
        if (replacement) with = "<key>" + entry + "</key><string>" + replacement + "</string>";
        // A "$" in the replacement would be expanded by regex_replace; "%" and "::" pass through
        // unchanged.
        const std::string out = std::regex_replace(xml, pattern, with);
        // Catches an entry that matched nothing, which would leave the caller testing the
        // unaltered file. EXPECT is needed here because ASSERT can't be used in a function that
        // returns a value.
        EXPECT_NE(out, xml) << entry;
        return out;
    }

    // Holds no trailing slash; users of the path add it.
    std::string m_dir;
};

// "Menu" has an "Other" entry and "Main screen" has none, so a failed lookup can be seen both with
// and without the fallback.
const char kSmall[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Main screen</key><dict>
    <key>MainTitle</key><string>Title</string>
    <key>Named</key><dict><key>Name</key><string>from Name</string></dict>
    <key>Sibling</key><string>::MainTitle</string>
    <key>Absolute</key><string>::/Menu/MenuHelp</string>
    <key>Nowhere</key><string>::NoSuchEntry</string>
    <key>Loop1</key><string>::Loop2</string>
    <key>Loop2</key><string>::Loop1</string>
    <key>Self</key><string>::/Main screen/Self</string>
    <key>Number</key><integer>5</integer>
  </dict>
  <key>Menu</key><dict>
    <key>MenuHelp</key><string>Help</string>
    <key>Other</key><string>fallback</string>
    <key>ToOther</key><string>::Missing</string>
    <key>Chain</key><string>::/Main screen/Sibling</string>
  </dict>
  <key>Top</key><string>::x</string>
</dict></plist>)";

} // namespace

TEST_F(UiStringTest, ShippedFileLoadsEveryKey) {
    XpString why;
    ASSERT_EQ(
        LoadUiStringsFrom(FromUtf8(SourceDir() + "/resources/ServiceExporterString.xml"), &why),
        S_OK)
        << ToUtf8(why.ToView());
    for (int i = 0; i < kUiStringCount; ++i)
        EXPECT_GT(std::wcslen(UiStringAt(i)), 0u) << ToUtf8(kUiStringKeys[i]);
    EXPECT_STREQ(UiString(L"Language/LanguageCode"), L"ENG");
    EXPECT_STREQ(UiString(L"Setting screen/SettingSizeItemVGA"), UiString(L"Main screen/SizeVGA"));
    // An unknown key must give an empty string, not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(UiString(L"No/Such key"), L"");
}

TEST_F(UiStringTest, EveryLanguageFileLoads) {
    // The order matters: the checks after the loop expect Japanese, the last file loaded.
    for (const char* lang : {"deu", "jpn"}) {
        XpString why;
        const std::string path =
            SourceDir() + "/resources/lang/" + lang + "/ServiceExporterString.xml";
        EXPECT_EQ(LoadUiStringsFrom(FromUtf8(path), &why), S_OK)
            << lang << ": " << ToUtf8(why.ToView());
    }
    EXPECT_STREQ(UiString(L"Language/LanguageCode"), L"JPN");
    EXPECT_EQ(ChooseUiFont(UiString(L"Language/LanguageCode")).family, L"MS UI Gothic");
}

TEST_F(UiStringTest, KeyTableHasSeventyOneKeysInOrder) {
    // The array has one element more than kUiStringCount, a null that ends it. The checks below
    // pin positions, since texts are also fetched by index.
    EXPECT_EQ(kUiStringKeys[kUiStringCount], nullptr);
    EXPECT_STREQ(kUiStringKeys[0], L"Language/LanguageCode");
    EXPECT_STREQ(kUiStringKeys[21], L"Main screen/MainWritingCountInfoNoProgress");
    EXPECT_STREQ(kUiStringKeys[40], L"Setting screen/SettingInfo");
    EXPECT_STREQ(kUiStringKeys[70], L"About screen/VersionCopyRight");
    EXPECT_EQ(UiStringIndex(L"Dialog/DiaDeviceBusy"), 65);
}

TEST_F(UiStringTest, MissingLastKeyFailsTheLoad) {
    XpString why;
    // Removing the last key shows that the check for absent keys runs to the end of the table.
    EXPECT_EQ(LoadUiStringsFrom(Write(ShippedWith("VersionCopyRight", nullptr)), &why), E_FAIL);
    EXPECT_NE(why.Find(L"About screen/VersionCopyRight"), -1) << ToUtf8(why.ToView());
}

TEST_F(UiStringTest, WrongConversionFailsNamingTheKey) {
    struct {
        const char* entry;
        const char* text;
    } cases[] = {
        {"MainTotalErr", "Written: %d"}, {"MainWritingCountInfoSecond", "%d%% %d of %d, %s left"},
        {"MainToAdd", "Added %n"},       {"VersionInfo", "Version %d"},
        {"MainWritedCount", "Done %*d"}, {"MainWritedCount", "Done %999999d"},
    };
    // The texts disagree with the key's arguments in type or number, or use forms that must be
    // refused. In printf, %n writes through an argument, %*d takes an extra one for the width, and
    // %999999d asks for a huge field.
    for (const auto& c : cases) {
        XpString why;
        EXPECT_EQ(LoadUiStringsFrom(Write(ShippedWith(c.entry, c.text)), &why), E_FAIL) << c.text;
        EXPECT_NE(why.Find(FromUtf8(c.entry).c_str()), -1) << ToUtf8(why.ToView());
    }
}

TEST_F(UiStringTest, ATextThatTakesNoArgumentsIsShownAsWritten) {
    struct {
        const char* entry;
        const wchar_t* key;
        const char* text;
    } cases[] = {
        {"MainTypeErr", L"Main screen/MainTypeErr", "Nothing copied (0% done)"},
        {"MainDandD", L"Main screen/MainDandD", "Drop here %d"},
        {"MainCanntWrite", L"Main screen/MainCanntWrite", "100%% sure: not written"},
        {"MainTitle", L"Main screen/MainTitle", "%"},
    };
    // UiFormatMatches refuses "%d" against an empty argument list, yet these loads must succeed.
    // The text comes back unformatted, so "100%%" keeps both percent signs.
    for (const auto& c : cases) {
        XpString why;
        ASSERT_EQ(LoadUiStringsFrom(Write(ShippedWith(c.entry, c.text)), &why), S_OK)
            << c.text << ": " << ToUtf8(why.ToView());
        EXPECT_EQ(ToUtf8(UiString(c.key)), c.text);
    }
}

TEST_F(UiStringTest, MissingFileFails) {
    XpString why;
    EXPECT_EQ(LoadUiStringsFrom(FromUtf8(m_dir + "/none.xml"), &why), E_FAIL);
    EXPECT_FALSE(why.IsEmpty());
    // This file exists but does not parse, a different failure from the absent one above.
    EXPECT_EQ(LoadUiStringsFrom(Write("not xml"), &why), E_FAIL);
    // After a failed load an index still gives an empty string, not null.
    EXPECT_STREQ(UiStringAt(0), L"");
}

TEST_F(UiStringTest, ReferencesAndOther) {
    CUiStringFile file;
    ASSERT_TRUE(file.Load(Write(kSmall)));
    struct {
        const wchar_t* key;
        const wchar_t* text;
    } cases[] = {
        {L"Main screen/MainTitle", L"Title"},
        {L"Main screen/Named", L"from Name"},
        {L"Main screen/Sibling", L"Title"},
        {L"Main screen/Absolute", L"Help"},
        {L"Main screen/Nowhere", L""},  // no "Other" in this section
        {L"Menu/ToOther", L"fallback"}, // a missing name falls back to "Other"
        {L"Menu/Chain", L"Title"},      // references chain
        {L"Main screen/Number", L""},   // not a string
        {L"Top", L"::x"},               // no section: left as it stands
        {L"Main screen/Loop1", L""},    // a circle ends empty
        {L"Main screen/Self", L""},
        {L"Missing/Key", L""},
    };
    // "Menu/Chain" goes to "Main screen/Sibling", whose "::MainTitle" is looked up in "Main
    // screen" and gives "Title". The rows can share one file object because ReadText starts a new
    // chain per call.
    for (const auto& c : cases)
        EXPECT_EQ(file.ReadText(c.key), c.text) << ToUtf8(c.key);
    EXPECT_EQ(file.ResolveInDictionary(L"Menu", L"MenuHelp"), L"Help");
    EXPECT_EQ(file.ResolveInDictionary(L"Menu", L"nothing"), L"fallback");
    // "Other" is sought inside the named section, so an unknown section gives an empty text and no
    // fallback.
    EXPECT_EQ(file.ResolveInDictionary(L"Nope", L"MenuHelp"), L"");
}

TEST_F(UiStringTest, CycleFailsTheLoadWithADiagnostic) {
    XpString why;
    // ReadText alone turns a circle into an empty text; the load must report it as a failure and
    // name the key.
    EXPECT_EQ(LoadUiStringsFrom(Write(ShippedWith("MainTitle", "::/Main screen/MainTitle")), &why),
              E_FAIL);
    EXPECT_NE(why.Find(L"circle"), -1) << ToUtf8(why.ToView());
    EXPECT_NE(why.Find(L"Main screen/MainTitle"), -1) << ToUtf8(why.ToView());
}

// The argument string has one letter per expected value, in order: d for an integer, s for a
// string. Flags, widths and %i are accepted and %% takes no argument, so "%3d%% %-2i/%02d" fits
// "ddd". "100% sure" fails because "% s" reads as a string conversion with a space flag.
TEST(UiFormat, ConversionsPerKey) {
    struct {
        const wchar_t* text;
        const char* arguments;
        bool ok;
    } cases[] = {
        {L"Writing %d%% - item %d of %d", "ddd", true},
        {L"%3d%% %-2i/%02d", "ddd", true},
        {L"plain text", "", true},
        {L"100%% sure", "", true},
        {L"100% sure", "", false},
        {L"%d", "", false},
        {L"%ld", "d", false},
        {L"%1$d", "d", false},
        {L"%.2s", "s", true},
        {L"%s", "d", false},
        {L"%d %d", "d", false},
        {L"trailing %", "", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(UiFormatMatches(c.text, c.arguments, &why), c.ok) << ToUtf8(c.text) << " " << why;
    }
    EXPECT_STREQ(UiStringArguments(24), "dddd");
    EXPECT_STREQ(UiStringArguments(69), "s");
    EXPECT_STREQ(UiStringArguments(1), "");
}

// The lower-case codes show that case is ignored, and DEU shows the default for a code without a
// row.
TEST(UiFont, ByLanguageCode) {
    struct {
        const wchar_t* code;
        const wchar_t* family;
        int size;
    } cases[] = {
        {L"", L"Tahoma", 8},    {L"ENG", L"Tahoma", 8},  {L"jpn", L"MS UI Gothic", 9},
        {L"CHS", L"SimSun", 9}, {L"cht", L"MingLiu", 9}, {L"KOR", L"Gulim", 9},
        {L"DEU", L"Tahoma", 8},
    };
    for (const auto& c : cases) {
        const UiFontChoice f = ChooseUiFont(c.code);
        EXPECT_EQ(f.family, c.family) << ToUtf8(c.code);
        EXPECT_EQ(f.pointSize, c.size) << ToUtf8(c.code);
    }
}

TEST_F(UiStringTest, BesideTheProgram) {
    // The test program's folder holds no string file.
    EXPECT_TRUE(UiStringFilePath().IsEmpty());
    XpString why;
    EXPECT_EQ(LoadUiStrings(&why), E_FAIL);
    EXPECT_NE(why.Find(kUiStringFileName), -1) << ToUtf8(why.ToView());
    // The build puts the shipped file beside zpexport.
    const char* build = std::getenv("ZP_BINARY_DIR");
    // The checks above need no build directory, so they have already run when the rest is skipped.
    if (!build) GTEST_SKIP() << "ZP_BINARY_DIR not set";
    const std::string copy = std::string(build) + "/cli/ServiceExporterString.xml";
    // Without this test an absent copy would read as empty and look like a difference in content.
    if (access(copy.c_str(), R_OK) != 0)
        GTEST_SKIP() << "string file not copied yet (target zp_string_file)";
    EXPECT_EQ(ReadAll(copy), ReadAll(SourceDir() + "/resources/ServiceExporterString.xml"));
}
