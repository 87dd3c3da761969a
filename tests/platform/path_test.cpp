/*
 * Pins down how paths are split, joined and normalised, using tables of edge cases. These
 * functions work on the text alone: none of the paths needs to exist.
 */
#include <gtest/gtest.h>

#include "platform/xp_path.h"

TEST(XpPath, SplitPath) {
    // The extension starts at the last dot of the last component, so the dot in "/dir.x/file"
    // doesn't count and ".profile" is all extension. One trailing slash is dropped before the
    // split: "/a/b/" gives "/a/" and "b".
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* baseName;
        const wchar_t* extension;
    } cases[] = {
        {L"/dir.x/file", L"/dir.x/", L"file", L""},
        {L"photo.jpg", L"", L"photo", L".jpg"},
        {L"/a/b/photo.tar.gz", L"/a/b/", L"photo.tar", L".gz"},
        {L"/a/b/", L"/a/", L"b", L""},
        {L"/", L"/", L"", L""},
        {L"", L"", L"", L""},
        {L".profile", L"", L"", L".profile"},
        {L"/media/p/DCIM/", L"/media/p/", L"DCIM", L""},
        {L"a.b/c", L"a.b/", L"c", L""},
    };
    for (const auto& c : cases) {
        // The outputs start with junk so that a part left unwritten, rather than set to empty, is
        // noticed.
        XpString directory(L"junk"), baseName(L"junk"), extension(L"junk");
        SplitPath(c.path, &directory, &baseName, &extension);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(baseName, c.baseName) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(GetDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(GetBaseName(c.path), c.baseName) << c.path;
    }
    XpString onlyExtension;
    // A null output is skipped, so callers can ask for just the part they need.
    SplitPath(L"/x/y.png", nullptr, nullptr, &onlyExtension);
    EXPECT_EQ(onlyExtension, L".png");
}

TEST(XpPath, GetFileName) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {{L"a/b/", L"b"}, {L"a/b", L"b"}, {L"name", L"name"}, {L"/", L""}, {L"", L""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
}

TEST(XpPath, JoinAndTrailingSeparator) {
    // At most one leading slash of the name is dropped, so "//b" still leaves a double slash. An
    // empty directory adds no separator, but an empty name does.
    struct Case {
        const wchar_t* directory;
        const wchar_t* name;
        const wchar_t* joined;
    } cases[] = {
        {L"/a", L"/b.txt", L"/a/b.txt"}, {L"", L"b.txt", L"b.txt"}, {L"/a/", L"b", L"/a/b"},
        {L"/a/", L"/b", L"/a/b"},        {L"/a", L"//b", L"/a//b"}, {L"/a", L"", L"/a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory << L"+" << c.name;
    EXPECT_EQ(RemoveTrailingSeparator(L"/a/b/"), L"/a/b");
    // Only one separator is removed for each call.
    EXPECT_EQ(RemoveTrailingSeparator(L"/a/b//"), L"/a/b/");
    EXPECT_EQ(RemoveTrailingSeparator(L"/a/b"), L"/a/b");
    EXPECT_EQ(RemoveTrailingSeparator(L""), L"");
}

TEST(XpPath, NormaliseKeyPath) {
    EXPECT_EQ(NormaliseKeyPath(L"Software/Tolm Corporation/Tolmview"),
              L"Software\\Tolm Corporation\\Tolmview");
    EXPECT_EQ(NormaliseKeyPath(L"a\\b"), L"a\\b");
}
