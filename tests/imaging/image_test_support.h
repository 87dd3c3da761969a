// Fixtures of the imaging tests: a scratch folder, running the outside tools
// (convert, exiftool, identify) with argument vectors, and small file helpers.
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "imaging/pixmap.h"
#include "platform/xp_string.h"

extern char** environ;

namespace imgtest {

class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zp-imaging-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) m_path = buffer.data();
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs a program found on PATH; its exit status, its standard output in *out.
inline int RunTool(const std::vector<std::string>& args, std::string* out = nullptr,
                   std::string* err = nullptr) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    // Both pipes are drained together so that neither child stream can block.
    std::string o, e;
    char buffer[4096];
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&o, &e};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, size_t(n));
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (spawned != 0) return -1000 - spawned;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = o;
    if (err) *err = e;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool's output, trailing newline removed.
inline std::string Output(const std::vector<std::string>& args) {
    std::string out;
    RunTool(args, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A JPEG made by ImageMagick, then tagged by exiftool (tags like
// "-Orientation#=6"); false when a tool failed.
inline bool MakeJpeg(const std::string& path, const std::string& size,
                     const std::vector<std::string>& exifArgs = {},
                     const std::vector<std::string>& convertArgs = {"xc:gray"}) {
    std::vector<std::string> c = {"convert", "-size", size};
    c.insert(c.end(), convertArgs.begin(), convertArgs.end());
    c.push_back("-quality");
    c.push_back("92");
    c.push_back(path);
    if (RunTool(c) != 0) return false;
    if (exifArgs.empty()) return true;
    std::vector<std::string> e = {"exiftool", "-q", "-q", "-overwrite_original"};
    e.insert(e.end(), exifArgs.begin(), exifArgs.end());
    e.push_back(path);
    return RunTool(e) == 0;
}

inline std::string Tag(const std::string& path, const std::string& tag) {
    return Output({"exiftool", "-s3", "-n", "-" + tag, path});
}

// Every tag exiftool reads, numerically, keyed both "Group:Name" and "Name"
// (the first group wins); absent tags read as "".
class TagMap {
public:
    explicit TagMap(const std::string& args) {
        size_t p = 0;
        while (p < args.size()) {
            size_t e = args.find('\n', p);
            if (e == std::string::npos) e = args.size();
            const std::string line = args.substr(p, e - p);
            p = e + 1;
            const size_t eq = line.find('=');
            if (line.size() < 2 || line[0] != '-' || eq == std::string::npos) continue;
            const std::string key = line.substr(1, eq - 1), value = line.substr(eq + 1);
            m_values.emplace(key, value);
            const size_t colon = key.find(':');
            if (colon != std::string::npos) m_values.emplace(key.substr(colon + 1), value);
        }
    }
    std::string at(const std::string& key) const {
        auto i = m_values.find(key);
        return i == m_values.end() ? std::string() : i->second;
    }

private:
    std::map<std::string, std::string> m_values;
};

inline TagMap Tags(const std::string& path) {
    std::string out;
    RunTool({"exiftool", "-args", "-n", "-G1", path}, &out);
    return TagMap(out);
}

// PSNR in dB between two pictures of one size, by ImageMagick's compare
// (identical pictures give a large value); -1 when compare gives none.
inline double Psnr(const std::string& a, const std::string& b) {
    std::string err;
    RunTool({"compare", "-metric", "PSNR", a, b, "null:"}, nullptr, &err);
    if (err.rfind("inf", 0) == 0) return 1000;
    char* end = nullptr;
    const double v = std::strtod(err.c_str(), &end);
    return end == err.c_str() ? -1 : v;
}

// PSNR in dB of a BGR pixmap against a picture file of its size (read as
// RGB by ImageMagick); -1 when the sizes differ.
inline double Psnr(const XpPixmapBase& p, const std::string& path) {
    std::string rgb;
    RunTool({"convert", path, "-depth", "8", "rgb:-"}, &rgb);
    const size_t n = size_t(p.GetWidth()) * size_t(p.GetHeight()) * 3;
    if (rgb.size() != n || n == 0) return -1;
    double sum = 0;
    for (int y = 0; y < p.GetHeight(); ++y)
        for (int x = 0; x < p.GetWidth(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(p.Row(y)[3 * x + c]) -
                                 double(uint8_t(rgb[(size_t(y) * p.GetWidth() + x) * 3 + 2 - c]));
                sum += d * d;
            }
    if (sum == 0) return 1000;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// The picture as a viewer shows it (ImageMagick's -auto-orient), optionally
// resized to exactly `size` ("WxH"), written to `out`.
inline bool UprightReference(const std::string& path, const std::string& out,
                             const std::string& size = "") {
    std::vector<std::string> args = {"convert", path, "-auto-orient"};
    if (!size.empty()) args.insert(args.end(), {"-resize", size + "!"});
    args.push_back(out);
    return RunTool(args) == 0;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline XpString X(const std::string& path) {
    return FromNarrow(path.c_str());
}

// One pixel of a BGR pixmap as (blue, green, red).
struct Bgr {
    int b, g, r;
};
inline Bgr PixelAt(const XpPixmapBase& p, int x, int y) {
    const uint8_t* q = p.Row(y) + 3 * x;
    return {q[0], q[1], q[2]};
}

// Rewrites the frame size in a JPEG's start-of-frame segment (baseline or
// progressive); false when there is none.
inline bool SetFrameSize(std::vector<uint8_t>& j, uint16_t width, uint16_t height) {
    for (size_t p = 2; p + 9 <= j.size();) {
        if (j[p] != 0xFF) return false;
        const uint8_t m = j[p + 1];
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            j[p + 5] = uint8_t(height >> 8), j[p + 6] = uint8_t(height);
            j[p + 7] = uint8_t(width >> 8), j[p + 8] = uint8_t(width);
            return true;
        }
        p += 2 + (size_t(j[p + 2]) << 8 | j[p + 3]);
    }
    return false;
}

// The segments of a JPEG before its scan: (marker, data without the length).
struct Segment {
    uint8_t marker;
    std::vector<uint8_t> data;
};
inline std::vector<Segment> Segments(const std::vector<uint8_t>& j) {
    std::vector<Segment> out;
    size_t p = 2;
    while (p + 4 <= j.size() && j[p] == 0xFF && j[p + 1] != 0xDA) {
        const size_t length = size_t(j[p + 2]) << 8 | j[p + 3];
        if (length < 2 || p + 2 + length > j.size()) break;
        out.push_back({j[p + 1], std::vector<uint8_t>(j.begin() + long(p + 4),
                                                      j.begin() + long(p + 2 + length))});
        p += 2 + length;
    }
    return out;
}

} // namespace imgtest
