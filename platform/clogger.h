// CLogger: optional diagnostic lines in a daily text file under
// $XDG_STATE_HOME/tolm/ (else ~/.local/state/tolm/). Off unless the registry
// value "LogFlag" switches it on; its bits choose each line's prefixes.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

// Bits of "LogFlag".
constexpr uint32_t kLogOn = 1;
constexpr uint32_t kLogDate = 2;
constexpr uint32_t kLogTime = 4;
constexpr uint32_t kLogThread = 8;
constexpr uint32_t kLogSource = 16;
constexpr uint32_t kLogLine = 32;
constexpr uint32_t kLogFunction = 64;

class CLogger {
public:
    // The process-wide logger, made on first use; null only when it could not be made.
    static CLogger* Instance();

    // source and function are the caller's __FILE__ and __func__; format is
    // a wide printf format (%s takes a wide text, %hs a narrow one). One line
    // of at most 1023 bytes, CR LF included; the rest is cut off.
    void Write(const char* source, int line, const char* function, const wchar_t* format, ...);
    void WriteV(const char* source, int line, const char* function, const wchar_t* format,
                va_list args);

    uint32_t Flags() const { return m_flags; }
    bool IsWriting() const { return m_fd.load(std::memory_order_relaxed) >= 0; }
    const std::string& FilePath() const { return m_path; }

    // "LogFlag" under "Software\Tolm Corporation\Tolmview", the user's hive
    // first, then the machine's; the low seven bits, with the forcing rules.
    static uint32_t ReadLogFlags();
    static uint32_t NormaliseFlags(uint32_t stored);
    // The caller's source file name as the source prefix shows it.
    static const char* SourceName(const char* path);
    // The folder of the log files, ending with "/".
    static std::string LogFolder();

    // Tests only: closes and frees the logger (LOG END written) so that the
    // next Instance() reads the flags and opens the file again. At exit the
    // logger is only closed: a thread still running may be writing.
    static void ResetForTesting();

    class CSyncLock {
    public:
        CSyncLock() = default;
        virtual ~CSyncLock() = default;
        void Lock() { m_mutex.lock(); }
        void Unlock() { m_mutex.unlock(); }

    private:
        std::mutex m_mutex;
    };

private:
    CLogger();
    ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    void WriteRaw(const char* text, size_t length);
    void WriteLocked(const char* text, size_t length);
    // Writes LOG END and closes the file under the lock; later lines are dropped.
    void Close();
    static void CloseAtExit();

    uint32_t m_flags = 0;
    std::atomic<int> m_fd{-1};
    CSyncLock m_lock;
    std::string m_path;
};

// Logs with the caller's file and line under the given function name, for a
// line that belongs to a step rather than to the C++ function writing it.
#define ZP_LOG_AS(function, ...)                                                                   \
    do {                                                                                           \
        if (CLogger* zpLogger = CLogger::Instance(); zpLogger && zpLogger->IsWriting())            \
            zpLogger->Write(__FILE__, __LINE__, function, __VA_ARGS__);                            \
    } while (0)

// Logs with the caller's file, line and function.
#define ZP_LOG(...) ZP_LOG_AS(__func__, __VA_ARGS__)
