/*
 * Checks folder creation against the real file system, and the reported program folder against the
 * build folder named by the test environment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/xp_make_folders.h"
#include "platform/xp_program_folder.h"
#include "tests/platform/scratch_dir.h"

TEST(MakeFolders, MakesTheMissingFoldersWithTheMode) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string deep = dir.Path("a/b/c");
    // The umask is cleared so that the mode seen is the one requested: under 077 a folder asked
    // for as 0750 would come out as 0700. It is process-wide, so it is put back at once.
    const mode_t before = umask(0);
    EXPECT_TRUE(XpMakeFolders(deep, 0750));
    umask(before);
    for (const char* part : {"a", "a/b", "a/b/c"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.Path(part).c_str(), &st), 0) << part;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << part;
        EXPECT_EQ(st.st_mode & 07777, 0750u) << part;
    }
    // A folder that is there already is fine; a file in the way is not.
    EXPECT_TRUE(XpMakeFolders(deep, 0700));
    std::ofstream(dir.Path("file")) << "x";
    EXPECT_FALSE(XpMakeFolders(dir.Path("file"), 0700));
    EXPECT_FALSE(XpMakeFolders(dir.Path("file/below"), 0700));
}

TEST(ProgramFolder, IsTheFolderOfTheRunningTest) {
    const char* binary = std::getenv("ZP_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const std::string folder = XpProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    // Both sides are resolved first, so symbolic links in the build path don't matter.
    EXPECT_EQ(std::filesystem::canonical(folder),
              std::filesystem::canonical(std::string(binary) + "/tests/platform"));
}
