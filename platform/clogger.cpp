/*
 * Writes log lines to a text file named after the day, if the registry's flags ask for it.
 * Instance creates the one logger on first use; its constructor reads the flags, opens the file
 * and writes the opening banner. Write builds a line in WriteV and passes it to WriteRaw, which
 * holds m_lock around WriteLocked. g_creation guards creating, closing at exit and resetting,
 * while m_lock guards the descriptor. At exit the file is closed but the object stays, so a late
 * call finds no descriptor and returns.
 */
#include "platform/clogger.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/xp_make_folders.h"
#include "platform/xp_registry.h"
#include "platform/xp_string.h"

namespace {

// Leaves 1021 bytes for the prefix and the message together.
constexpr size_t kLineBytes = 1023; // CR LF included
constexpr size_t kPartBytes = 259;
constexpr int kMessageChars = 1022;

std::atomic<CLogger*> g_logger{nullptr};
std::mutex g_creation;
// Outlives ResetForTesting, so a logger created afterwards does not register the exit handler
// again.
bool g_exitRegistered = false;

struct LocalNow {
    struct tm tm {};
    int milliseconds = 0;
};

LocalNow Now() {
    LocalNow now;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &now.tm);
    now.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    return now;
}

void AppendPart(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendPart(std::string& out, const char* format, ...) {
    char part[kPartBytes + 1];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(part, sizeof(part), format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would need, not what it stored: for 300 only the
    // 259 bytes in the buffer are taken. A negative result adds nothing.
    if (n > 0)
        out.append(part, static_cast<size_t>(n) < kPartBytes ? static_cast<size_t>(n) : kPartBytes);
}

std::string Banner(const char* word) {
    const LocalNow now = Now();
    char text[160];
    snprintf(text, sizeof(text),
             "######################### LOG %s [%04d-%02d-%02d %02d:%02d:%02d.%03d] "
             "#########################\r\n",
             word, now.tm.tm_year + 1900, now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_hour,
             now.tm.tm_min, now.tm.tm_sec, now.milliseconds);
    return text;
}

// Cuts at most to max bytes without splitting a UTF-8 sequence.
size_t Utf8Fit(const std::string& text, size_t max) {
    if (text.size() <= max) return text.size();
    size_t n = max;
    // Steps back while the first byte cut off is a continuation byte (10xxxxxx). For "abc€" and a
    // limit of 4 it goes from 4 to 3, so the whole sign is left out.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

// After the last backslash when there is one, else after the last "/".
const char* CLogger::SourceName(const char* path) {
    if (!path) return "";
    const std::string_view p(path);
    size_t last = p.rfind('\\');
    if (last == std::string_view::npos) last = p.rfind('/');
    return last == std::string_view::npos ? path : path + last + 1;
}

uint32_t CLogger::NormaliseFlags(uint32_t stored) {
    // Only the low seven bits count: a stored 0x80 alone gives 0, which means no logging.
    uint32_t flags = stored & 0x7F;
    if (flags != 0) flags |= kLogOn;
    // A line number is printed together with its source name, so asking for one brings the other.
    if (flags & kLogLine) flags |= kLogSource;
    return flags;
}

uint32_t CLogger::ReadLogFlags() {
    const XpString key(L"Software\\Tolm Corporation\\Tolmview");
    const XpString name(L"LogFlag");
    // The user hive comes first, and a 0 stored there ends the search, so a user can switch off
    // logging that the machine hive turns on.
    for (int root : {0, kXpRegistryMachine}) {
        XpRegistry registry;
        if (registry.Open(key, root, kXpRegistryRead) != XpOk) continue;
        // Two different defaults tell a stored number from no number.
        const uint32_t a = registry.GetDWord(name, 0);
        const uint32_t b = registry.GetDWord(name, 1);
        if (a == b) return NormaliseFlags(a);
    }
    return 0;
}

std::string CLogger::LogFolder() {
    // Only an absolute path is accepted; an empty or relative one falls through to the home
    // folder.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + (state[std::strlen(state) - 1] == '/' ? "" : "/") + "tolm/";
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && home[0] == '/') {
        base = home;
    } else if (const struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        base = pw->pw_dir;
    }
    // Without a home folder the result is empty, and the constructor then opens no log.
    if (base.empty()) return std::string();
    if (base.back() != '/') base += '/';
    return base + ".local/state/tolm/";
}

CLogger::CLogger() {
    m_flags = ReadLogFlags();
    // With logging off, neither folder nor file is created.
    if (m_flags == 0) return;
    const std::string folder = LogFolder();
    // The path goes in without its final slash; 0700 keeps a new folder to its owner.
    if (folder.empty() || !XpMakeFolders(folder.substr(0, folder.size() - 1), 0700)) return;
    const LocalNow now = Now();
    char name[64];
    snprintf(name, sizeof(name), "Log(%04d-%02d-%02d).txt", now.tm.tm_year + 1900,
             now.tm.tm_mon + 1, now.tm.tm_mday);
    m_path = folder + name;
    // A read-only log of the same day is made writable again.
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is not taken for a regular file and chmod
    // is not applied to its target.
    if (lstat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        chmod(m_path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    // O_APPEND puts each write at the current end, also when another process logs to the same
    // file. O_NOFOLLOW refuses a symbolic link as the log, and O_CLOEXEC keeps the descriptor from
    // programs started later.
    m_fd = open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) return;
    const std::string banner = Banner("BEGIN");
    WriteRaw(banner.data(), banner.size());
}

CLogger::~CLogger() {
    Close();
}

void CLogger::Close() {
    m_lock.Lock();
    const int fd = m_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const std::string banner = Banner("END");
        // The lock is already held here, hence WriteLocked and not WriteRaw.
        WriteLocked(banner.data(), banner.size());
        // Cleared under the lock, so later writes stop and a second Close adds no banner.
        m_fd.store(-1, std::memory_order_relaxed);
        close(fd);
    }
    m_lock.Unlock();
}

void CLogger::CloseAtExit() {
    std::lock_guard<std::mutex> hold(g_creation);
    if (CLogger* logger = g_logger.load(std::memory_order_acquire)) logger->Close();
}

CLogger* CLogger::Instance() {
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // finished object, without taking the mutex.
    CLogger* logger = g_logger.load(std::memory_order_acquire);
    if (logger) return logger;
    std::lock_guard<std::mutex> hold(g_creation);
    // Another thread may have created the logger while this one waited. The mutex already gives
    // the ordering, so relaxed is enough.
    logger = g_logger.load(std::memory_order_relaxed);
    if (!logger) {
        // When memory runs out the result is null, and the next call tries again.
        logger = new (std::nothrow) CLogger();
        g_logger.store(logger, std::memory_order_release);
        if (logger && !g_exitRegistered) g_exitRegistered = std::atexit(CloseAtExit) == 0;
    }
    return logger;
}

void CLogger::ResetForTesting() {
    std::lock_guard<std::mutex> hold(g_creation);
    // The destructor writes the closing banner; pointers obtained from Instance before this are no
    // longer valid.
    delete g_logger.exchange(nullptr, std::memory_order_acq_rel);
}

void CLogger::Write(const char* source, int line, const char* function, const wchar_t* format,
                    ...) {
    va_list args;
    va_start(args, format);
    WriteV(source, line, function, format, args);
    va_end(args);
}

void CLogger::WriteV(const char* source, int line, const char* function, const wchar_t* format,
                     va_list args) {
    // A quick way out before any formatting; WriteLocked checks again under the lock, as Close may
    // come in between.
    if (m_fd < 0) return;
    std::string text;
    text.reserve(kLineBytes + 1);
    const LocalNow now = Now();
    const int year = now.tm.tm_year + 1900, month = now.tm.tm_mon + 1, day = now.tm.tm_mday;
    if ((m_flags & kLogDate) && (m_flags & kLogTime))
        AppendPart(text, "[%04d/%02d/%02d %02d:%02d:%02d.%03d]", year, month, day, now.tm.tm_hour,
                   now.tm.tm_min, now.tm.tm_sec, now.milliseconds);
    else if (m_flags & kLogDate)
        AppendPart(text, "[%04d/%02d/%02d]", year, month, day);
    else if (m_flags & kLogTime)
        AppendPart(text, "[%02d:%02d:%02d.%03d]", now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec,
                   now.milliseconds);
    if (m_flags & kLogLine)
        AppendPart(text, "[%s(%d)]", SourceName(source), line);
    else if (m_flags & kLogSource)
        AppendPart(text, "[%s]", SourceName(source));
    if (m_flags & kLogFunction) AppendPart(text, "[%s]", function ? function : "");
    if (m_flags & kLogThread) AppendPart(text, "[TID=%d]", static_cast<int>(syscall(SYS_gettid)));
    // With nothing but kLogOn set there is no prefix, and so no separator either.
    if (m_flags != kLogOn) text += " : ";

    XpString message;
    if (format) message.FormatV(format, args);
    const std::string utf8 = ToUtf8(message.Left(kMessageChars).ToView());
    // Room is always kept for the line end.
    const size_t room = text.size() < kLineBytes - 2 ? kLineBytes - 2 - text.size() : 0;
    // A prefix of 60 bytes leaves 961 for the message, and CR LF brings a full line to 1023.
    text.resize(text.size() < kLineBytes - 2 ? text.size() : kLineBytes - 2);
    text.append(utf8, 0, Utf8Fit(utf8, room));
    text += "\r\n";
    WriteRaw(text.data(), text.size());
}

void CLogger::WriteRaw(const char* text, size_t length) {
    // Held until the whole line is out, so a line written in several pieces is not mixed with
    // another thread's.
    m_lock.Lock();
    WriteLocked(text, length);
    m_lock.Unlock();
}

// The caller must hold m_lock.
void CLogger::WriteLocked(const char* text, size_t length) {
    const int fd = m_fd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        // An interrupted write is repeated; after any other error, or when nothing was written,
        // the rest of the line is dropped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A write may take only part of the text, so the loop goes on with what is left.
        text += n;
        length -= static_cast<size_t>(n);
    }
}
