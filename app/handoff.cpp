/*
 * Passes a second start's command line to the running instance through a file and a window
 * message. HandOffCommandLine takes the turn lock, waits until no handoff file exists, creates one
 * and sends the message; OnHandoffMessage, on the receiving side, reads the file and deletes it.
 * The file's absence is the sign that the next command may be written, so both sides remove it
 * when they are done with it.
 */
#include "app/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/xp_make_folders.h"
#include "platform/xp_window_directory.h"

namespace {
constexpr int kPollMs = 10;
constexpr const char* kTurnLockName = "TolmQZBZPExporterTemp.lock";

void SleepMs(int ms) {
    // nanosleep stores the time left in ts when a signal interrupts it, so the loop sleeps only
    // the remainder.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// "/browser" is a switch; "/" alone and "/home/x" are not, the latter because of its second slash.
bool IsSwitch(const char* arg) {
    if (arg[0] != '/' || !arg[1]) return false;
    for (const char* c = arg + 1; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z'))) return false;
    return true;
}

std::string Narrow(const XpString& text) {
    return ToUtf8(text.ToView());
}

bool FileExists(const std::string& path) {
    // lstat also finds a symbolic link whose target is missing. O_EXCL in WriteNewFile refuses
    // such a link too, so both agree on what counts as existing.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Polls until ready() holds or waitMs have passed.
template <typename Ready> bool WaitFor(Ready ready, int waitMs) {
    // ready() is tried at least once, even with a wait of 0. The count covers only the sleeps, not
    // the time ready() itself takes.
    for (int waited = 0;; waited += kPollMs) {
        if (ready()) return true;
        if (waited >= waitMs) return false;
        SleepMs(kPollMs);
    }
}

// The turn of one second start: the others wait until it has its answer.
class HandoffTurn {
public:
    explicit HandoffTurn(int waitMs) {
        // Without XDG_RUNTIME_DIR the user id is added to the name, which keeps the locks of
        // different users apart.
        const std::string path =
            XpRuntimeFolder() + "/" + kTurnLockName +
            (std::getenv("XDG_RUNTIME_DIR") ? "" : "-" + std::to_string(getuid()));
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) return;
        // The lock is polled without blocking so that the wait can end after waitMs.
        m_held = WaitFor([&] { return flock(m_fd, LOCK_EX | LOCK_NB) == 0; }, waitMs);
    }
    ~HandoffTurn() {
        // Closing the descriptor gives up the lock; the lock file itself stays for the next start.
        if (m_fd >= 0) close(m_fd);
    }
    bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

bool WriteNewFile(const std::string& path, const std::string& content) {
    // O_EXCL makes the call fail when anything already lies at the path, so an unhandled command
    // is not overwritten.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* at = content.data();
    size_t left = content.size();
    bool ok = true;
    while (left > 0 && ok) {
        const ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            at += n;
            left -= static_cast<size_t>(n);
        }
    }
    // close stands first so that it runs even after a failed write; its own failure counts as a
    // failed write as well.
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(path.c_str());
    return ok;
}

// The file's first line without its line break; false when it cannot be read.
bool ReadFirstLine(const std::string& path, std::string* line) {
    // O_NONBLOCK keeps open from hanging on a named pipe, which the regular-file test below then
    // turns away.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // The extra 1024 bytes take in some growth of the file after fstat; text beyond the buffer is
    // not read.
    std::string text(static_cast<size_t>(st.st_size) + 1024, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    *line = text;
    return true;
}
} // namespace

XpString ApplicationDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as is a relative HOME below.
    if (data && data[0] == '/') return FromNarrow(data);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return FromNarrow(std::string(home) + "/.local/share");
    return XpString();
}

XpString HandoffFilePath() {
    const XpString folder = ApplicationDataFolder();
    if (folder.IsEmpty()) return XpString();
    XpString path = folder;
    path += L"/";
    path += kHandoffFileName;
    return path;
}

std::string CommandLineFromArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        // The arguments /browser, /input and a b give: /browser /input "a b".
        if (IsSwitch(argv[i])) {
            line += argv[i];
        } else {
            line += '"';
            line += argv[i];
            line += '"';
        }
    }
    return line;
}

bool BeginsWithBrowserInput(const XpString& command) {
    const size_t n = std::wcslen(kBrowserInputPrefix);
    // substr stops at the end of a shorter command, which then compares unequal.
    return command.ToView().substr(0, n) == kBrowserInputPrefix;
}

HandoffResult HandOffCommandLine(const std::string& commandLine, const XpString& windowTitle,
                                 const HandoffWaits& waits) {
    if (commandLine.empty()) return HandoffResult::EmptyCommand;
    // Checked before the file is written, so that none is left behind when no window would read
    // it.
    if (!XpFindWindow(windowTitle)) return HandoffResult::NoWindow;
    const XpString pathText = HandoffFilePath();
    if (pathText.IsEmpty()) return HandoffResult::WriteFailed;
    const std::string path = Narrow(pathText);
    // A fresh account may have neither ~/.local nor ~/.local/share yet.
    XpMakeFolders(Narrow(ApplicationDataFolder()), 0700);

    // Held until this function returns, so it also covers the wait for the answer and the clean-up
    // after it.
    HandoffTurn turn(waits.turnMs);
    if (!turn.Held()) return HandoffResult::Pending;
    // Holding the turn does not rule out a file left by a start that ended before its message was
    // handled.
    if (!WaitFor([&] { return !FileExists(path); }, waits.pendingMs)) return HandoffResult::Pending;
    if (!WriteNewFile(path, commandLine)) return HandoffResult::WriteFailed;
    if (!XpSendWindowMessage(windowTitle, kWindowMessageHandoff, nullptr, waits.answerMs)) {
        // Taking the file back frees the path for the next start.
        unlink(path.c_str());
        return HandoffResult::NoAnswer;
    }
    return HandoffResult::Delivered;
}

void OnHandoffMessage(IHandoffReceiver& receiver) {
    const std::string path = Narrow(HandoffFilePath());
    if (path.empty()) return;
    std::string line;
    if (receiver.IsPlayerReady() && !receiver.IsSettingsDialogOpen() &&
        ReadFirstLine(path, &line)) {
        // Only the first line counts as the command.
        const XpString command = FromNarrow(line);
        if (BeginsWithBrowserInput(command)) receiver.TakeBrowserInputCommand(command);
    }
    // Reached for refused commands too; a file left here would make the next start wait for up to
    // pendingMs.
    unlink(path.c_str());
}

void DeleteHandoffFile() {
    const std::string path = Narrow(HandoffFilePath());
    if (!path.empty()) unlink(path.c_str());
}
