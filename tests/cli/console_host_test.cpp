// The console host's lines, fed the job's events directly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/console_host.h"
#include "job/content_mgr.h"
#include "job/job_services.h"
#include "uistrings/ui_strings.h"

namespace {

// Cuts the path the compiler recorded for this source at its last "/tests/cli/":
// /work/tests/cli/console_host_test.cpp gives /work.
std::string SourceDir() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/tests/cli/"));
}

std::string ReadAll(std::FILE* f) {
    // The stream was written before it is read: buffered text goes out first, and the rewind is
    // the repositioning C asks for between writing and reading.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, f))
        text.append(buffer, n);
    return text;
}

class ConsoleHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadUiStringsFrom(
                      FromNarrow(SourceDir() + "/resources/ServiceExporterString.xml"), nullptr),
                  S_OK);
        ASSERT_NE(lines, nullptr);
        ASSERT_NE(summary, nullptr);
    }
    void TearDown() override {
        std::fclose(lines);
        std::fclose(summary);
    }
    // Both files are made before SetUp runs, which checks them for null. The system deletes a
    // tmpfile once it is closed.
    std::FILE* lines = std::tmpfile();
    std::FILE* summary = std::tmpfile();
};

TEST_F(ConsoleHostTest, EachItemGetsOneLineNamingItsFile) {
    CProgressLine progress(lines);
    CConsoleHost host(L"/media/player/", progress, summary);
    // The events below carry an item's number, counted from 1, and a bare name. The full paths in
    // the expected lines come from this list, so it is set first.
    host.SetItemNames({L"/photos/a.jpg", L"/photos/b\x1b[31m.jpg", L"/photos/c.jpg"});
    const XpString cannot = UiString(L"Main screen/MainCanntWrite");
    host.SendEvent(ItemStarted{1, 3, ItemKind::Photo, L"a.jpg"});
    host.SendEvent(ItemFinished{1, ItemOutcome::Written, 1, 100});
    host.SendEvent(ItemStarted{2, 3, ItemKind::Photo, L"b.jpg"});
    // This text arrives while item 2 is open and becomes the reason on its line when WriteFailed
    // follows.
    host.SendEvent(StatusText{cannot});
    host.SendEvent(ItemFinished{2, ItemOutcome::WriteFailed, 1, 200});
    host.SendEvent(ItemStarted{3, 3, ItemKind::Photo, L"c.jpg"});
    host.SendEvent(ItemFinished{3, ItemOutcome::AlreadyThere, 2, 300});
    const std::string c = ToUtf8(cannot.ToView());
    EXPECT_EQ(ReadAll(lines), "/photos/a.jpg: written\n/photos/b\\x1b[31m.jpg: " + c +
                                  "\n/photos/c.jpg: already on the player\n");
}

TEST_F(ConsoleHostTest, AStopThatLeftNothingWrittenIsSaidAsAStop) {
    CProgressLine progress(lines);
    CConsoleHost host(L"/media/player/", progress, summary);
    CContentMgr job(host, DefaultJobServices());
    host.SetJob(&job);
    // A stop signal, as its descriptor delivers it.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); // non-blocking, as a signalfd is
    // As long as one signalfd_siginfo, the record a signalfd hands out for a signal.
    const char info[128] = {};
    ASSERT_EQ(write(fds[1], info, sizeof info), static_cast<ssize_t>(sizeof info));
    // Runs on this thread, so it has to return by itself once it has read the stop.
    host.Run(fds[0]);
    close(fds[0]);
    close(fds[1]);
    // The summary brings the text of a failed write. The stop read above must win over it, so the
    // expected line is the one for a stopped run.
    host.SendEvent(
        Summary{RunOutcome::NothingWritten, 0, 3, UiString(L"Main screen/MainCanntWrite")});
    EXPECT_EQ(ReadAll(summary), ToUtf8(UiString(L"Main screen/MainWrittingStoped")) + "\n");
    EXPECT_TRUE(host.GetOutcome().stopped);
    EXPECT_TRUE(host.GetOutcome().nothingWritten);
    host.Close();
}

} // namespace
