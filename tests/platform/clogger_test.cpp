/*
 * Checks the logger through the files it leaves behind. The fixture points both registry hives and
 * the state folder into a temporary directory, and each test stores its flags before first asking
 * for the instance. Resetting the logger closes its file and lets the next request take up new
 * flags. Lines ties this together: it resets, reads and deletes the file, and hands back what
 * stood between the outermost banners.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/clogger.h"
#include "platform/xp_registry.h"
#include "platform/xp_string.h"

namespace {

const wchar_t kKey[] = L"Software\\Tolm Corporation\\Tolmview";

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/clogger_test_XXXXXX";
        m_dir = mkdtemp(tmpl);
        setenv("TOLM_USER_REGISTRY", (m_dir + "/user.ini").c_str(), 1);
        setenv("TOLM_MACHINE_REGISTRY", (m_dir + "/machine.ini").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
        // Comes after the variables are set, so a logger left by an earlier test cannot go on with
        // its old paths.
        CLogger::ResetForTesting();
    }
    void TearDown() override {
        // Closes the log before its folder is removed. The chmod then gives write permission back,
        // which rm needs in order to empty folders.
        CLogger::ResetForTesting();
        std::system(("chmod -R u+w '" + m_dir + "'; rm -rf '" + m_dir + "'").c_str());
    }

    // Root 0 is the user's hive. A failed ASSERT leaves only this helper, so the calling test goes
    // on.
    static void SetFlag(int root, uint32_t value) {
        XpRegistry r;
        ASSERT_EQ(r.Open(kKey, root, kXpRegistryReadWrite), XpOk);
        ASSERT_EQ(r.SetDWord(L"LogFlag", value), XpOk);
    }
    // The lines written between the banners, CR LF kept.
    std::vector<std::string> Lines() {
        CLogger* logger = CLogger::Instance();
        // The path is copied before the reset, after which the logger pointer is not used again.
        const std::string path = logger->FilePath();
        CLogger::ResetForTesting(); // writes LOG END
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string all = s.str();
        unlink(path.c_str()); // the next case starts a new file
        std::vector<std::string> lines;
        for (size_t at = 0; at < all.size();) {
            // Each piece keeps its own CR LF, and a last piece without one is kept as it is:
            // "a\r\nb" gives "a\r\n" and "b".
            size_t end = all.find("\r\n", at);
            if (end == std::string::npos)
                end = all.size();
            else
                end += 2;
            lines.push_back(all.substr(at, end - at));
            at = end;
        }
        EXPECT_GE(lines.size(), 2u);
        // EXPECT does not stop the function, so this guard keeps front and back from being used on
        // an empty vector. Only the first and last lines go; banners between two sessions stay in
        // the result.
        if (lines.size() >= 2) {
            EXPECT_NE(lines.front().find("######################### LOG BEGIN ["),
                      std::string::npos);
            EXPECT_NE(lines.back().find("######################### LOG END ["), std::string::npos);
            lines.erase(lines.begin());
            lines.pop_back();
        }
        return lines;
    }
    std::string StateFolder() const { return m_dir + "/state/tolm/"; }

    std::string m_dir;
};

} // namespace

TEST_F(LoggerTest, OffWritesNothing) {
    // The last two values have no bit within the low seven, so they count as off just as 0 does.
    for (uint32_t stored : {0u, 128u, 0x80000000u}) {
        SetFlag(0, stored);
        CLogger* logger = CLogger::Instance();
        ASSERT_NE(logger, nullptr);
        EXPECT_EQ(logger->Flags(), 0u) << stored;
        EXPECT_FALSE(logger->IsWriting());
        ZP_LOG(L"nothing %d", 1);
        CLogger::ResetForTesting();
        struct stat st {};
        // A failing stat means the folder is absent: a logger that is off must not even create it.
        EXPECT_NE(stat(StateFolder().c_str(), &st), 0) << "folder made for " << stored;
    }
}

TEST_F(LoggerTest, AbsentValueIsOff) {
    EXPECT_EQ(CLogger::ReadLogFlags(), 0u);
    EXPECT_FALSE(CLogger::Instance()->IsWriting());
}

TEST_F(LoggerTest, FlagRules) {
    // Only the low seven bits count, anything left turns on bit 1, and 32 brings 16 with it. So 32
    // becomes 32 + 16 + 1 = 49, 129 drops to 1, and 128 drops to 0 and stays off.
    struct {
        uint32_t stored, flags;
    } cases[] = {{0, 0}, {1, 1}, {32, 49}, {6, 7}, {128, 0}, {129, 1}, {0xFF, 0x7F}, {16, 17}};
    for (const auto& c : cases)
        EXPECT_EQ(CLogger::NormaliseFlags(c.stored), c.flags) << c.stored;
}

TEST_F(LoggerTest, UserHiveFirstThenMachine) {
    SetFlag(kXpRegistryMachine, 8);
    EXPECT_EQ(CLogger::ReadLogFlags(), 9u);
    // The user's value replaces the machine's and is not merged with it: the result is 64 + 1 =
    // 65, where merging would give 73.
    SetFlag(0, 64);
    EXPECT_EQ(CLogger::ReadLogFlags(), 65u);
}

TEST_F(LoggerTest, BareMessageWithFlagOne) {
    SetFlag(0, 1);
    CLogger* logger = CLogger::Instance();
    ASSERT_TRUE(logger->IsWriting());
    EXPECT_NE(logger->FilePath().find(StateFolder() + "Log("), std::string::npos);
    EXPECT_TRUE(
        std::regex_search(logger->FilePath(), std::regex("Log\\(\\d{4}-\\d\\d-\\d\\d\\)\\.txt$")));
    // File, line and function are passed but must not appear, since flag 1 alone asks for no
    // prefix.
    logger->Write("dir/file.cpp", 10, "Fn", L"eventCode = %d, %s", 7, L"caf\u00e9");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "eventCode = 7, caf\xC3\xA9\r\n");
}

TEST_F(LoggerTest, NarrowTextsThatAreNotUtf8KeepTheLine) {
    SetFlag(0, 1);
    // The byte E4 followed by "r" is not valid UTF-8. The line must keep that byte unchanged and
    // still format the argument after it.
    CLogger::Instance()->Write("f.cpp", 0, "Fn", L"path = %hs, %d", "/photos/M\xE4rz.jpg", 3);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "path = /photos/M\xE4rz.jpg, 3\r\n");
}

TEST_F(LoggerTest, PrefixesByFlag) {
    // Date and time share one pair of brackets when both are on. The 127 row fixes the order: date
    // and time, source with line, caller, thread. The row for 32 shows the file name too, because
    // that flag brings 16 along.
    struct {
        uint32_t stored;
        const char* pattern;
    } cases[] = {
        {32, "\\[clogger_test\\.cpp\\(77\\)\\] : msg\r\n"},
        {6, "\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] : msg\r\n"},
        {2, "\\[\\d{4}/\\d\\d/\\d\\d\\] : msg\r\n"},
        {4, "\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] : msg\r\n"},
        {16, "\\[clogger_test\\.cpp\\] : msg\r\n"},
        {8, "\\[TID=\\d+\\] : msg\r\n"},
        {64, "\\[Caller\\] : msg\r\n"},
        {127,
         "\\[\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]\\[clogger_test\\.cpp\\(77\\)\\]"
         "\\[Caller\\]\\[TID=\\d+\\] : msg\r\n"},
    };
    for (const auto& c : cases) {
        SetFlag(0, c.stored);
        CLogger::Instance()->Write("C:\\src\\tests\\clogger_test.cpp", 77, "Caller", L"msg");
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 1u) << c.stored;
        // regex_match must cover the whole line, so extra text before the prefix or after the CR
        // LF fails.
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.pattern)))
            << c.stored << ": " << lines[0];
    }
}

// A backslash anywhere takes precedence over slashes, which is why "a\\b/c.cpp" keeps "b/c.cpp".
TEST(LoggerSource, NameAfterTheLastBackslashElseSlash) {
    struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\src\\job.cpp", "job.cpp"},
        {"/work/job/job.cpp", "job.cpp"},
        {"a\\b/c.cpp", "b/c.cpp"},
        {"job.cpp", "job.cpp"},
        {"dir/", ""},
        {nullptr, ""},
    };
    // The failure text puts "null" in place of a null path, because a null char pointer must not
    // be streamed.
    for (const auto& c : cases)
        EXPECT_STREQ(CLogger::SourceName(c.path), c.name) << (c.path ? c.path : "null");
}

TEST_F(LoggerTest, ReadOnlyLogIsMadeWritableAndAppended) {
    SetFlag(0, 1);
    CLogger::Instance()->Write(nullptr, 0, nullptr, L"first");
    const std::string path = CLogger::Instance()->FilePath();
    CLogger::ResetForTesting();
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // (the file is read back below, with both days' lines)
    CLogger::Instance()->Write(nullptr, 0, nullptr, L"second");
    ASSERT_TRUE(CLogger::Instance()->IsWriting());
    // The file holds BEGIN, first, END, BEGIN, second, END. Lines removes the outer two, which
    // leaves four.
    const auto lines = Lines();
    // first day's lines, END, BEGIN, then the new one
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "first\r\n");
    EXPECT_EQ(lines[3], "second\r\n");
}

TEST_F(LoggerTest, LongMessageIsCutAndEndsTheLine) {
    SetFlag(0, 127);
    const std::wstring longText(5000, L'\u00e9'); // two bytes each
    // Source and function names of 400 characters each leave only part of the line for the
    // message, so the limit must cover prefix and text together.
    CLogger::Instance()->Write(std::string(400, 's').c_str(), 1, std::string(400, 'f').c_str(),
                               L"%s", longText.c_str());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The limit of 1023 bytes includes the CR LF. The lower bound leaves a few bytes of room
    // because a two-byte character that does not fit is dropped whole.
    EXPECT_LE(lines[0].size(), 1023u);
    EXPECT_GE(lines[0].size(), 1020u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "\r\n");
    // The cut does not split a character.
    const std::string body = lines[0].substr(0, lines[0].size() - 2);
    // Searches for U+DCC3 as the mark of a lone C3, the first of the two UTF-8 bytes of U+00E9.
    EXPECT_EQ(FromUtf8(body).find(L'\xDCC3'), std::wstring::npos);
}

TEST_F(LoggerTest, ConcurrentWritersNeverInterleave) {
    SetFlag(0, 8 | 1);
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Length and letter both depend on the thread: thread 3 writes 130 times "d". A piece
            // of another thread's line would break the pattern or the comparison below.
            const std::wstring pad(100 + t * 10, static_cast<wchar_t>(L'a' + t));
            for (int i = 0; i < kLines; ++i)
                ZP_LOG(L"thread %d line %d %s", t, i, pad.c_str());
        });
    // All writers must be finished before Lines resets the logger they use.
    for (auto& th : threads)
        th.join();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex form("\\[TID=\\d+\\] : thread (\\d) line (\\d+) ([a-h]+)\r\n");
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(m[3].str(), std::string(100 + t * 10, static_cast<char>('a' + t)));
        // The set holds each thread and line pair once, so 2400 entries from 2400 lines prove that
        // none was lost or doubled.
        seen.insert({t, std::stoi(m[2])});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LoggerTest, CreatedOnce) {
    SetFlag(0, 1);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
    // needed.
    std::vector<CLogger*> got(8, nullptr);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&got, t] { got[t] = CLogger::Instance(); });
    for (auto& th : threads)
        th.join();
    for (CLogger* l : got)
        EXPECT_EQ(l, got[0]);
    EXPECT_TRUE(Lines().empty()); // one BEGIN banner only
}

TEST_F(LoggerTest, AThreadStillRunningAtExitTouchesNothingFreed) {
    // A worker that is given up on may still run while the process exits: the
    // logger and the strings' empty table must stay usable until the very end.
    SetFlag(0, 1);
    for (int round = 0; round < 5; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The parent has not asked for a logger in this test yet, so each child creates its own
        // and adds its own pair of banners to the file.
        if (pid == 0) {
            std::atomic<bool> started{false};
            // The thread may refer to the local flag after being detached, because std::exit does
            // not unwind the stack and the variable stays in place.
            std::thread([&started] {
                for (int i = 0;; ++i) {
                    XpString empty;
                    XpString copy = empty;
                    copy += L"x";
                    ZP_LOG(L"still here %d", i);
                    started = true;
                }
            }).detach();
            // Waits for the first logged line, so that the thread is known to be using the logger
            // when the exit begins.
            while (!started)
                std::this_thread::yield();
            std::exit(0); // what returning from main does
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A crash in the leftover thread would end the child by a signal, and WIFEXITED would then
        // be false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    // Each child closed its file with the closing banner even so.
    const std::string path = CLogger::Instance()->FilePath();
    CLogger::ResetForTesting();
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string all = s.str();
    auto count = [&all](const std::string& what) {
        size_t n = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
            ++n;
        return n;
    };
    // Five children and the parent, which opened the same file just to learn its path, make six
    // pairs.
    EXPECT_EQ(count("LOG BEGIN"), 6u);
    EXPECT_EQ(count("LOG END"), 6u);
}
