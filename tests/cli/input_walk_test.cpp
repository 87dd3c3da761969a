/*
 * Checks how WalkInputs turns command line arguments into a list of files, in particular how it
 * treats links and arguments that are neither file nor folder. Each test builds a small tree with
 * Make under a temporary folder of its own, then calls Walk, which converts the arguments, runs
 * the walk and returns the paths relative to that folder. Both helpers rely on base, which SetUp
 * fills before the test body and TearDown removes afterwards.
 */
#include "cli/input_walk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
class InputWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array is needed, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/zp-walk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Walk cuts off base by its length, so base must be spelled without links, as in the
        // resolved paths it is compared with.
        base = fs::canonical(pattern).string();
    }
    // remove_all deletes a link itself and does not follow it, which matters for the test that
    // links to "/".
    void TearDown() override { fs::remove_all(base); }
    std::string Make(const std::string& relative) {
        const std::string path = base + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    std::vector<std::string> Walk(const std::vector<std::string>& args,
                                  InputWalkResult* result = nullptr) {
        std::vector<XpString> wide;
        for (const auto& a : args)
            wide.push_back(FromNarrow(a.c_str()));
        InputWalkResult r = WalkInputs(wide, 100);
        std::vector<std::string> files;
        // With base "/tmp/zp-walk-abc123" of 19 characters, 20 are dropped, the slash included. A
        // file outside base would give a wrong name or make substr throw.
        for (const auto& f : r.files)
            files.push_back(ToUtf8(f.ToView()).substr(base.size() + 1));
        // Comes last because the move empties r, whose files are read above.
        if (result) *result = std::move(r);
        return files;
    }
    std::string base;
};
} // namespace

TEST_F(InputWalkTest, LinksToFoldersAreNotEnteredLinksToPhotosAreTaken) {
    Make("album/a.jpg");
    Make("elsewhere/far.jpg");
    Make("elsewhere/deeper/farther.jpg");
    fs::create_directory_symlink(base + "/elsewhere", base + "/album/link");
    // Entering this link would take the walk out of the tree and through the whole file system.
    fs::create_directory_symlink("/", base + "/album/root");
    fs::create_symlink(base + "/elsewhere/far.jpg", base + "/album/b.jpg");
    // b.jpg is listed under the link's own name, not as far.jpg. The comparison is exact, so the
    // order counts too.
    EXPECT_EQ(Walk({base + "/album"}), (std::vector<std::string>{"album/a.jpg", "album/b.jpg"}));
    // A folder named by its link is walked: the user chose it.
    EXPECT_EQ(Walk({base + "/album/link"}),
              (std::vector<std::string>{"elsewhere/deeper/farther.jpg", "elsewhere/far.jpg"}));
}

TEST_F(InputWalkTest, AnArgumentThatIsNeitherFileNorFolderIsNamed) {
    const std::string photo = Make("a.jpg");
    const std::string fifo = base + "/pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    InputWalkResult result;
    // notAFile holds the pipe and not /dev/null, so the first such argument is the one named. The
    // .jpg ending doesn't let the pipe through.
    EXPECT_EQ(Walk({photo, fifo, "/dev/null"}, &result), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(ToUtf8(result.notAFile.ToView()), fifo);
    EXPECT_TRUE(result.missing.IsEmpty());
}
