// zpexport's subcommand table and dispatch, called in this process through the
// command-line library. Covers cli/zpexport.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

int RunInProcess(std::vector<std::string> args, std::string* out, std::string* err) {
    // The name goes in before pointers are taken, because an insert could move the strings. args
    // is a copy, so argv may point to writable text that lives until the call returns.
    args.insert(args.begin(), "zpexport");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null follows the argv convention and is not counted: {"help"} gives a count of 2
    // and three pointers.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = RunZpexport(static_cast<int>(args.size()), argv.data());
    *out = testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return rc;
}

TEST(ZpexportCommands, HelpListsEveryCommandAndMistakesAreUsageErrors) {
    std::string out, err;
    ASSERT_EQ(RunInProcess({"help"}, &out, &err), 0);
    // The two spaces before and the one after match a row of the command table, not the word in
    // running text.
    for (const char* command : {"convert", "devices", "export", "inspect", "prepare"})
        EXPECT_NE(out.find("  " + std::string(command) + " "), std::string::npos) << command;
    EXPECT_EQ(err, "");

    // No arguments at all still means a count of 1, the program name.
    EXPECT_EQ(RunInProcess({}, &out, &err), kExitUsage);
    EXPECT_NE(err.find("usage: zpexport COMMAND"), std::string::npos) << err;
    EXPECT_EQ(RunInProcess({"bogus"}, &out, &err), kExitUsage);
    EXPECT_NE(err.find("unknown command 'bogus'"), std::string::npos) << err;
}

TEST(ZpexportCommands, ACommandGetsItsOwnArguments) {
    std::string out, err;
    EXPECT_EQ(RunInProcess({"inspect"}, &out, &err), kExitUsage);
    EXPECT_EQ(RunInProcess({"inspect", "--bogus", "x.jpg"}, &out, &err), kExitUsage);
}

} // namespace
