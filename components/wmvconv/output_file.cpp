/*
 * Gives the muxer buffered, seekable I/O on a temporary file and renames that file when the
 * conversion is complete. Create opens it, the callbacks write through m_target, and Commit or
 * Discard ends it. The first write error outlasts Discard, so the caller can still ask for the
 * cause afterwards.
 */
#include "components/wmvconv/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kIoBufferSize = 64 * 1024;

int WriteAll(void* opaque, uint8_t* data, int size) {
    auto* target = static_cast<WmvOutputFile::Target*>(opaque);
    int done = 0;
    // write may take only part of the data, so the loop goes on from where it stopped.
    while (done < size) {
        ssize_t n = ::write(target->fd, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!target->error) target->error = errno;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<WmvOutputFile::Target*>(opaque)->fd;
    // A size query must leave the file position where it is.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and unknown to lseek.
    off_t r = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

} // namespace

WmvOutputFile::~WmvOutputFile() {
    Discard();
}

bool WmvOutputFile::Create(const std::string& finalPath) {
    Discard();
    const size_t slash = finalPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // The same folder means the same file system, which a rename requires.
    std::string pattern = folder + "." + name + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    m_target = Target{fd, 0};
    // mkostemp has replaced the X's in pattern with the real name.
    m_tempPath = pattern;
    m_finalPath = finalPath;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer)
        m_io = avio_alloc_context(buffer, kIoBufferSize, 1, &m_target, nullptr, WriteAll, Seek);
    if (!m_io) {
        av_free(buffer);
        Discard();
        return false;
    }
    m_io->seekable = AVIO_SEEKABLE_NORMAL;
    return true;
}

bool WmvOutputFile::Commit(bool overwrite) {
    if (m_target.fd < 0 || !m_io) return false;
    // Bytes still in the buffer reach the file here, so a write error may first show at this
    // point.
    avio_flush(m_io);
    if (m_io->error < 0) {
        Discard();
        return false;
    }
    // A file system that delays allocation reports a full disk only here.
    bool ok = ::close(m_target.fd) == 0;
    if (!ok && !m_target.error) m_target.error = errno;
    m_target.fd = -1;
    if (ok) {
        const unsigned flags = overwrite ? 0u : RENAME_NOREPLACE;
        ok = ::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_finalPath.c_str(), flags) == 0;
    }
    // The file now bears its final name; clearing the path keeps Discard from unlinking it.
    if (ok) m_tempPath.clear();
    Discard();
    return ok;
}

void WmvOutputFile::Discard() {
    if (m_io) {
        // Freed through the context, since libavformat may have replaced the buffer, and
        // avio_context_free does not free it.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_target.fd >= 0) {
        ::close(m_target.fd);
        m_target.fd = -1;
    }
    if (!m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}
