// qzb-movie-extractor: serves movie properties and frames on its standard
// input and output. Arguments: /extract [/lowpri] ["folder"].
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "components/movie_extractor/ffmpeg_backend.h"

namespace {

class FdSource : public qzb_extractor::ByteSource {
public:
    explicit FdSource(int fd) : m_fd(fd) {}
    bool Read(void* buffer, size_t size) override {
        auto* p = static_cast<unsigned char*>(buffer);
        while (size > 0) {
            const ssize_t got = read(m_fd, p, size);
            if (got > 0) {
                p += got;
                size -= static_cast<size_t>(got);
            } else if (got == 0 || errno != EINTR) {
                return false;
            }
        }
        return true;
    }

private:
    int m_fd;
};

class FdSink : public qzb_extractor::ByteSink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    bool Write(const void* buffer, size_t size) override {
        const auto* p = static_cast<const unsigned char*>(buffer);
        while (size > 0) {
            const ssize_t put = write(m_fd, p, size);
            if (put > 0) {
                p += put;
                size -= static_cast<size_t>(put);
            } else if (put == 0 || errno != EINTR) {
                return false;
            }
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

int main(int argc, char** argv) {
    bool extract = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/extract") == 0)
            extract = true;
        else if (std::strcmp(argv[i], "/lowpri") == 0)
            setpriority(PRIO_PROCESS, 0, 10);
        // Any other argument is the caller's working folder; nothing is kept there.
    }
    if (!extract) {
        static const char usage[] = "usage: qzb-movie-extractor /extract [/lowpri] [folder]\n";
        (void)!write(2, usage, sizeof usage - 1);
        return 64;
    }
    // A reader that went away is a failed write, not a killed extractor.
    std::signal(SIGPIPE, SIG_IGN);
    FdSource in(0);
    FdSink out(1);
    qzb_extractor::FfmpegBackend backend;
    return qzb_extractor::RunSession(in, out, backend);
}
