// The file a conversion writes: created under a hidden temporary name in the
// output folder and renamed to its final name only when complete, so that a
// partial file never carries the final name.
#pragma once

#include <string>

struct AVIOContext;

class WmvOutputFile {
public:
    // What the I/O callbacks write to.
    struct Target {
        int fd = -1;
        int error = 0;
    };

    WmvOutputFile() = default;
    ~WmvOutputFile(); // removes the temporary file unless committed
    WmvOutputFile(const WmvOutputFile&) = delete;
    WmvOutputFile& operator=(const WmvOutputFile&) = delete;

    // Creates the temporary file beside finalPath (O_EXCL, never following a link).
    bool Create(const std::string& finalPath);
    // Seekable I/O on the file for the muxer; owned by this object.
    AVIOContext* Io() const { return m_io; }
    // Flushes and renames onto the final name; with overwrite false an existing
    // file of that name is kept and the commit fails.
    bool Commit(bool overwrite);
    // The errno of the first failed write, flush or rename; 0 when none failed.
    int WriteError() const { return m_target.error; }

private:
    void Discard();

    std::string m_finalPath;
    std::string m_tempPath;
    Target m_target;
    AVIOContext* m_io = nullptr;
};
