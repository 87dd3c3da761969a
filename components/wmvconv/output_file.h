// The file a conversion writes: created under a hidden temporary name in the
// output folder and renamed to its final name only when complete, so that a
// partial file never carries the final name.
#pragma once

#include <string>

struct AVIOContext;

class WmvOutputFile {
public:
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

private:
    void Discard();

    std::string m_finalPath;
    std::string m_tempPath;
    int m_fd = -1;
    AVIOContext* m_io = nullptr;
};
