// Whole-file operations with progress: copy, move, delete, unique names,
// writability test, directory paths and the file-system queries they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/xp_result.h"
#include "platform/xp_string.h"

// Receives the progress of the operations below; the export job derives from it.
class IXpFileOpProgressObserver {
public:
    IXpFileOpProgressObserver() = default;
    virtual ~IXpFileOpProgressObserver() = default;
    IXpFileOpProgressObserver(const IXpFileOpProgressObserver&) = delete;
    IXpFileOpProgressObserver& operator=(const IXpFileOpProgressObserver&) = delete;

    // Called with the percent of the current file; nonzero asks the operation to stop.
    virtual int OnProgress(double percent) = 0;

    XpString m_currentSource;
    XpString m_currentDestination;
    double m_percent = 0.0; // of the current file, written before each notification
    uint64_t m_filesFinished = 0;
    uint64_t m_filesTotal = 0;
    std::atomic<int32_t> m_cancel{0}; // may be set from another thread
};

namespace XpFileOperation {

// Copies one file into a hidden temporary beside the destination, which then
// takes the destination's name (an existing file of that name is replaced).
// A destination that is a link is refused. A copy that fails or is cancelled
// (0x8115) removes only its temporary. viaShell is accepted for the callers'
// sake and changes nothing. The observer may be null.
XpResult CopyFile(const XpString& source, const XpString& destination, bool viaShell,
                  IXpFileOpProgressObserver* observer);
// Renames within a file system (replacing the destination), else copies and
// deletes the source.
XpResult MoveFile(const XpString& source, const XpString& destination, bool viaShell,
                  IXpFileOpProgressObserver* observer);
// Deletes a file, or moves it to the user's trash when toRecycleBin is set.
XpResult DeleteFile(const XpString& path, bool toRecycleBin, IXpFileOpProgressObserver* observer);

// Copies the regular file source into the open descriptor out, with the
// progress and cancellation of CopyFile and the source's times; out stays open.
// systemError, when given, receives the errno behind a failure (0 otherwise).
XpResult CopyInto(const XpString& source, int out, IXpFileOpProgressObserver* observer,
                  int* systemError = nullptr);
// A new name for a file still being written: hidden, with this program's
// prefix, a random part and a fixed length well within any name limit.
std::string HiddenTemporaryName();
// Whether a name is one HiddenTemporaryName gives.
bool IsHiddenTemporaryName(const char* name);

} // namespace XpFileOperation

// Creates a new empty file named prefix + counter + middle + suffix in directory
// (the counter zero-padded to `digits` when that is not 0) with the first free
// counter, and returns its path; empty when none could be made. Null parts are empty.
XpString MakeUniqueFileName(const XpString& directory, const wchar_t* prefix, unsigned digits,
                            const wchar_t* middle, const wchar_t* suffix);
// True when a file can be created in the existing directory.
bool IsDirectoryWritable(const XpString& directory);
// Creates every missing directory of an absolute path. The result of the last
// step stands: a path that exists already gives 0x810A, which means success.
XpResult CreateDirectoryPath(const XpString& path);

bool IsFile(const XpString& path);      // exists and is not a directory
bool IsDirectory(const XpString& path); // an existing directory
bool IsReadOnly(const XpString& path);  // the owner may not write it
bool IsHidden(const XpString& path);    // its name begins with '.'
