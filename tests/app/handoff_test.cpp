// The instance lock, the window directory and the handoff of a second start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/handoff.h"
#include "app/single_instance_mutex.h"
#include "platform/xp_window_directory.h"
#include "tests/app/app_test_support.h"

namespace {
// A first instance's side in a thread: answers the handoff as the window does.
class FakeFirstInstance : public IHandoffReceiver {
public:
    explicit FakeFirstInstance(const XpString& title) {
        EXPECT_TRUE(m_registration.Register(title));
        // The thread starts in the constructor's body, when all members, including those declared
        // last, are already initialised.
        m_thread = std::thread([this] {
            while (!m_stop) {
                XpWindowRequest request;
                // The 200 ms limit lets the loop notice m_stop soon after it is set. The short
                // sleep below keeps it from spinning if Accept fails at once.
                if (!m_registration.Accept(&request, 200)) {
                    usleep(5000);
                    continue;
                }
                if (request.Message() == kWindowMessageHandoff) {
                    // Looked up before the handler runs, because handling the message deletes the
                    // file.
                    sawFile = Exists(Narrow(HandoffFilePath()));
                    OnHandoffMessage(*this);
                }
                // Replying comes last, so a sender that has its answer can rely on the command
                // being recorded and the file being gone.
                request.Reply(1);
            }
        });
    }
    ~FakeFirstInstance() override {
        // The flag must be set before the join, or the loop would never end. The registration is
        // destroyed only after the thread has finished with it.
        m_stop = true;
        m_thread.join();
    }
    bool IsPlayerReady() override { return playerReady; }
    bool IsSettingsDialogOpen() override { return settingsOpen; }
    void TakeBrowserInputCommand(const XpString& command) override {
        taken.push_back(Narrow(command));
    }

    std::atomic<bool> playerReady{true};
    std::atomic<bool> settingsOpen{false};
    std::atomic<bool> sawFile{false};
    // Not guarded by a lock: the thread appends before it replies, and the tests read or clear the
    // list only after their handoffs have returned.
    std::vector<std::string> taken;

private:
    XpWindowRegistration m_registration;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const XpString kTitle = L"QZB Exporter test window";
} // namespace

TEST(CommandLine, QuotesEverythingButSwitches) {
    struct Case {
        std::vector<const char*> args;
        std::string line;
    };
    // The first argument is the program's name and does not appear in the line. The third case
    // shows that a leading slash alone does not make a switch: /tmp/list is still quoted.
    const Case cases[] = {
        {{"x"}, ""},
        {{"x", "/browser", "/input", "/tmp/a b.xml"}, "/browser /input \"/tmp/a b.xml\""},
        {{"x", "/browser", "/input", "/tmp/list"}, "/browser /input \"/tmp/list\""},
        {{"x", "hello"}, "\"hello\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineFromArguments(int(c.args.size()), c.args.data()), c.line) << c.line;
}

TEST(SingleInstance, OneOwnerAtATimeAndALockOfADeadOwnerIsFree) {
    CSingleInstanceMutex first;
    ASSERT_TRUE(first.Acquire(kSingleInstanceName));
    EXPECT_FALSE(first.Acquire(kSingleInstanceName)); // already owned
    // A second object in the same process is refused too, so ownership belongs to the object and
    // not to the process.
    CSingleInstanceMutex second;
    EXPECT_FALSE(second.Acquire(kSingleInstanceName));
    EXPECT_FALSE(second.Acquire(L""));
    EXPECT_FALSE(second.Acquire(nullptr));
    // Released here so that the child can become the owner.
    first.Release();

    // A first instance that dies without releasing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        CSingleInstanceMutex held;
        const char ok = held.Acquire(kSingleInstanceName) ? '1' : '0';
        // The byte is sent only after the attempt to lock, so the parent's blocking read replaces
        // any guess at how long the child needs.
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        // Holds the lock until the parent kills the process.
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    EXPECT_FALSE(second.Acquire(kSingleInstanceName)) << "the child holds it";
    // SIGKILL cannot be handled, so no destructor in the child gets to release the lock. Waiting
    // for the child makes sure it is gone before the next attempt.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(second.Acquire(kSingleInstanceName)) << "abandoned by a crash";
    close(ready[0]);
    close(ready[1]);
}

TEST(WindowDirectory, ALiveNameIsNeverTakenOverAndALeftOneIs) {
    XpWindowRegistration a;
    ASSERT_TRUE(a.Register(L"Directory test"));
    struct stat st {};
    ASSERT_EQ(stat(XpWindowDirectory().c_str(), &st), 0);
    // Only the owner may enter the directory, which keeps other users away from the sockets.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    XpWindowRegistration b;
    EXPECT_FALSE(b.Register(L"Directory test"));
    // The refused registration must leave the live window's socket file in place.
    EXPECT_TRUE(Exists(XpWindowSocketPath(L"Directory test")));

    // Answered on another thread, as a window would.
    std::thread server([&] {
        XpWindowRequest r;
        for (int i = 0; i < 100 && !a.Accept(&r, 1000); ++i)
            usleep(10000);
        // Message 35 comes back as 42, which shows that both the number sent and the reply arrive
        // intact.
        r.Reply(r.Message() + 7);
    });
    uint32_t result = 0;
    EXPECT_TRUE(XpSendWindowMessage(L"Directory test", 35, &result, 5000));
    EXPECT_EQ(result, 42u);
    server.join();

    // A window that died leaves its socket file; the name is free again.
    const pid_t child = fork();
    if (child == 0) {
        XpWindowRegistration dying;
        // _exit runs no destructors, so the registration is never undone and its socket file stays
        // behind. The exit status tells the parent whether registering worked.
        _exit(dying.Register(L"Left behind") ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // A socket file alone is not a window; somebody has to answer on it.
    EXPECT_FALSE(XpFindWindow(L"Left behind", 200));
    XpWindowRegistration again;
    EXPECT_TRUE(again.Register(L"Left behind"));
}

TEST(WindowDirectory, AnotherUserCannotSend) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to become another user";
    XpWindowRegistration a;
    ASSERT_TRUE(a.Register(L"Private window"));
    const std::string path = XpWindowSocketPath(L"Private window");
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it. Status 2 means the switch failed, 1 that the message got through and 0 that it
        // was refused.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(XpSendWindowMessage(L"Private window", 0, nullptr, 500) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "nobody reached the window";
    XpWindowRequest r;
    // Checked on the receiving side as well: no request may be waiting there.
    EXPECT_FALSE(a.Accept(&r, 100));
}

TEST(Handoff, EmptyCommandOrNoWindowWritesNothing) {
    // A file left by an earlier test would spoil the final check that none was written.
    DeleteHandoffFile();
    EXPECT_EQ(HandOffCommandLine("", kTitle), HandoffResult::EmptyCommand);
    EXPECT_EQ(HandOffCommandLine("/browser /input \"/x\"", kTitle), HandoffResult::NoWindow);
    EXPECT_FALSE(Exists(Narrow(HandoffFilePath())));
}

TEST(Handoff, TheWindowTakesBrowserInputOnlyWhenReadyAndAlwaysDeletesTheFile) {
    struct Case {
        const char* command;
        bool playerReady;
        bool settingsOpen;
        bool taken;
    };
    const Case cases[] = {
        {"/browser /input \"/tmp/l.xml\"", true, false, true},
        {"/browser /output \"/tmp/l.xml\"", true, false, false},
        {"/Browser /input \"/tmp/l.xml\"", true, false, false},
        {"/browser /input \"/tmp/l.xml\"", false, false, false},
        {"/browser /input \"/tmp/l.xml\"", true, true, false},
    };
    FakeFirstInstance first(kTitle);
    for (const Case& c : cases) {
        first.taken.clear();
        first.playerReady = c.playerReady;
        first.settingsOpen = c.settingsOpen;
        // Delivered means that the window answered, not that it took the command, so the refused
        // cases expect it as well.
        EXPECT_EQ(HandOffCommandLine(c.command, kTitle), HandoffResult::Delivered) << c.command;
        EXPECT_TRUE(first.sawFile) << c.command;
        EXPECT_FALSE(Exists(Narrow(HandoffFilePath()))) << c.command;
        // An assertion that stops the test, because the element is read below.
        ASSERT_EQ(first.taken.size(), c.taken ? 1u : 0u) << c.command;
        if (c.taken) {
            EXPECT_EQ(first.taken[0], c.command);
        }
    }
}

TEST(Handoff, APendingFileIsWaitedForNotOverwrittenNorDeleted) {
    FakeFirstInstance first(kTitle);
    const std::string path = Narrow(HandoffFilePath());
    WriteFile(path, "/browser /input \"/earlier.xml\"");
    HandoffWaits quick;
    // Shortens the wait, since this file is not going to disappear during the first attempt.
    quick.pendingMs = 100;
    EXPECT_EQ(HandOffCommandLine("/browser /input \"/later.xml\"", kTitle, quick),
              HandoffResult::Pending);
    EXPECT_EQ(ReadFile(path), "/browser /input \"/earlier.xml\"");

    // Handled meanwhile: the second start goes on.
    std::thread handled([&] {
        // The file goes away after 200 ms, while the second start is waiting with its default,
        // longer limit.
        usleep(200000);
        unlink(path.c_str());
    });
    EXPECT_EQ(HandOffCommandLine("/browser /input \"/later.xml\"", kTitle),
              HandoffResult::Delivered);
    handled.join();
    // The earlier command was only written to the file and never announced by a message, so the
    // later one is the only one taken.
    ASSERT_EQ(first.taken.size(), 1u);
    EXPECT_EQ(first.taken[0], "/browser /input \"/later.xml\"");
}

TEST(Handoff, ManySecondStartsAtOnceAllArrive) {
    FakeFirstInstance first(kTitle);
    std::vector<std::thread> starts;
    // All starts share one handoff file, so they have to take turns. The index is captured by
    // value because the loop changes it while the threads run.
    for (int i = 0; i < 20; ++i)
        starts.emplace_back([i] {
            const std::string command = "/browser /input \"/l" + std::to_string(i) + "\"";
            EXPECT_EQ(HandOffCommandLine(command, kTitle), HandoffResult::Delivered);
        });
    for (auto& t : starts)
        t.join();
    EXPECT_EQ(first.taken.size(), 20u);
    EXPECT_FALSE(Exists(Narrow(HandoffFilePath())));
}

TEST(Handoff, AnAccountWithoutItsDataFolderYetStillHandsOff) {
    const std::string base = MakeTestFolder("fresh-account");
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string kept = saved ? saved : "";
    // Neither the data folder nor its parent exists yet, as on a fresh account.
    setenv("XDG_DATA_HOME", (base + "local/share").c_str(), 1);
    {
        // The inner scope ends the instance's thread before the variable is restored, as that
        // thread looks up the handoff path through it.
        FakeFirstInstance first(kTitle);
        EXPECT_EQ(HandOffCommandLine("/browser /input \"/tmp/l.xml\"", kTitle),
                  HandoffResult::Delivered);
        ASSERT_EQ(first.taken.size(), 1u);
    }
    struct stat st {};
    ASSERT_EQ(stat((base + "local/share").c_str(), &st), 0);
    // The folder that the handoff had to create is private to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (saved)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
