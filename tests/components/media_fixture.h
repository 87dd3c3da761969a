// Test helpers: a private temporary folder, programs run by argument vector,
// videos made with ffmpeg and looked at with ffprobe.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace media_fixture {

// Owns a folder from construction to destruction. Copying is ruled out because the first copy
// destroyed would delete the folder under the other.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the six X in place, so it needs a writable string. An unset or empty
        // TMPDIR falls back to /tmp. On failure m_path stays empty and the destructor removes
        // nothing.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zp-media-XXXXXX";
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempDir() {
        // With an error code, a failed removal is dropped instead of thrown out of a destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a program found on PATH; its standard output is captured when out is given.
inline int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    // The pointers refer to the strings in args, which outlive the call.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This process must close its copy of the writing end before reading, or the loop would never
    // see the end of the output. Reading finishes before waitpid, because a child that fills the
    // pipe blocks until someone empties it and would never exit.
    if (out) {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while (spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, static_cast<size_t>(n));
        ::close(pipeFds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A test video: lavfi testsrc2 picture, optional sine sound, H.264 in MP4.
struct VideoSpec {
    // libx264 refuses odd sizes in yuv420p, so width and height must be even.
    int width = 320;
    int height = 240;
    int rate = 25;
    double seconds = 1.0;
    const char* sar = nullptr; // e.g. "32/27"
    int audioRate = 0;         // 0: no sound
    int audioChannels = 2;
};

inline bool MakeVideo(const std::string& path, const VideoSpec& s) {
    std::ostringstream video;
    video << "testsrc2=size=" << s.width << "x" << s.height << ":rate=" << s.rate
          << ":duration=" << s.seconds;
    // -nostdin keeps ffmpeg from reading the test's own input, and -y overwrites an existing file
    // without asking.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                     "error",  "-y",       "-f",           "lavfi",
                                     "-i",     video.str()};
    if (s.audioRate > 0) {
        std::ostringstream audio;
        audio << "sine=frequency=440:sample_rate=" << s.audioRate << ":duration=" << s.seconds;
        args.insert(args.end(), {"-f", "lavfi", "-i", audio.str()});
    }
    // setsar changes only the sample ratio noted in the file; the pixels stay as they are.
    if (s.sar) args.insert(args.end(), {"-vf", std::string("setsar=") + s.sar});
    // ffmpeg applies options to the next file named, so the encoder settings come after the inputs
    // and before the output path.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (s.audioRate > 0)
        args.insert(args.end(), {"-c:a", "aac", "-ac", std::to_string(s.audioChannels)});
    args.push_back(path);
    return Run(args) == 0;
}

// key=value lines of ffprobe for one stream ("v:0", "a:0") or the format (empty).
inline std::map<std::string, std::string> Probe(const std::string& path,
                                                const std::string& stream) {
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    if (stream.empty()) {
        args.insert(args.end(), {"-show_entries", "format=duration,format_name,nb_streams"});
    } else {
        args.insert(args.end(), {"-select_streams", stream, "-show_entries",
                                 "stream=codec_name,width,height,r_frame_rate,sample_rate,channels,"
                                 "sample_aspect_ratio,nb_frames,duration"});
    }
    // Without its wrappers ffprobe prints no [STREAM] or [FORMAT] lines, which leaves plain
    // key=value text.
    args.insert(args.end(), {"-of", "default=noprint_wrappers=1", path});
    std::string text;
    std::map<std::string, std::string> values;
    // A failed probe gives an empty map, so a caller using at() gets an exception and its test
    // fails.
    if (Run(args, &text) != 0) return values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign, so a value may contain more of them. Should a key come
        // twice, the later value stays.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Total bytes of one stream's packets.
inline long long StreamBytes(const std::string& path, const std::string& stream) {
    std::string text;
    if (Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=size",
             "-of", "csv=p=0", path},
            &text) != 0)
        return -1;
    // ffprobe prints one packet size a line. A result of 0 means no packets, while -1 above means
    // ffprobe itself failed.
    long long total = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        total += std::atoll(line.c_str());
    return total;
}

// Packets of one stream: for a video, its frames.
inline long long StreamPackets(const std::string& path, const std::string& stream) {
    std::string text;
    // -count_packets makes ffprobe read through the stream and count, so the result does not
    // depend on a number stored in the file.
    if (Run({"ffprobe", "-v", "error", "-select_streams", stream, "-count_packets", "-show_entries",
             "stream=nb_read_packets", "-of", "csv=p=0", path},
            &text) != 0)
        return -1;
    return std::atoll(text.c_str());
}

// The luma plane of the first picture, as 8-bit grey.
inline std::string FirstFrameGrey(const std::string& path) {
    std::string data;
    // The final "-" sends the picture to standard output, where Run collects it. Raw video has no
    // header, so a 320x240 picture is 76800 bytes, row after row from the top.
    Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
         "-pix_fmt", "gray", "-"},
        &data);
    return data;
}

inline bool Exists(const std::string& path) {
    // access follows symbolic links, so a link whose target is gone counts as missing.
    return ::access(path.c_str(), F_OK) == 0;
}

inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be read gives an empty list, just like an empty one. The order is
    // whatever the system returns, so sort before comparing several names.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    return names;
}

} // namespace media_fixture
