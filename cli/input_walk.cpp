/*
 * Collects the files that command-line arguments name, in argument order. Each argument is checked
 * with stat: a folder is resolved and walked, a regular file is added directly, and the first
 * argument of each unusable sort is noted while the rest go on. One walker serves the whole call,
 * so the file limit and the set of entered folders hold across arguments. A folder named after its
 * parent has been walked therefore adds nothing more.
 */
#include "cli/input_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "job/destination_name.h"
#include "job/movie_kinds.h"

namespace {
using FolderId = std::pair<dev_t, ino_t>;

// realpath allocates its result with malloc, hence the free deleter. A path that cannot be
// resolved comes back as it was given.
std::string Absolute(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// A file keeps the name it was given (a link its own): only its folder is resolved.
std::string AbsoluteFile(const std::string& path) {
    // For example, album/a.jpg with album linked to /data/x becomes /data/x/a.jpg, even when a.jpg
    // is itself a link.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // These endings carry no file name to keep, so the whole path is resolved.
    if (name.empty() || name == "." || name == "..") return Absolute(path);
    const std::string folder = Absolute(
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash)));
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsPhotoOrVideo(const XpString& path) {
    return SendKindOf(path, IsMovieName) != SendKind::Other;
}

class Walker {
public:
    explicit Walker(size_t limit) : m_limit(limit) {}

    bool Full() const { return m_result.files.size() >= m_limit; }

    void Add(const std::string& path) {
        // The flag is set only when one more file arrives, so exactly m_limit files with nothing
        // after them do not count as truncated.
        if (Full()) {
            m_result.truncated = true;
            return;
        }
        m_result.files.push_back(FromUtf8(path));
    }

    // A folder named as an argument may be reached through a link; one met
    // in the walk is entered only as the folder it is.
    void Folder(const std::string& path, bool named = false) {
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (named ? 0 : O_NOFOLLOW));
        if (fd < 0) return;
        struct stat st {};
        DIR* dir = nullptr;
        // The device and inode pair identifies the folder whatever path led to it, which ends
        // loops. Once fdopendir succeeds the stream owns fd, so only the failure path closes it
        // directly.
        if (::fstat(fd, &st) != 0 || !m_entered.insert({st.st_dev, st.st_ino}).second ||
            !(dir = ::fdopendir(fd))) {
            ::close(fd); // unreadable, or a loop, or seen before
            return;
        }
        // All names are read and the stream is closed before the recursion, so deep trees do not
        // hold one open descriptor per level.
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        // readdir gives no fixed order; sorting makes the result repeatable.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (Full()) {
                m_result.truncated = true;
                return;
            }
            const std::string child = path == "/" ? "/" + name : path + "/" + name;
            struct stat cs {};
            // lstat describes the link itself, so a link to a folder does not pass the directory
            // test below.
            if (::lstat(child.c_str(), &cs) != 0) continue;
            if (S_ISDIR(cs.st_mode)) {
                Folder(child);
                continue;
            }
            // A link counts for the file it leads to, never for a folder.
            if (S_ISLNK(cs.st_mode) && ::stat(child.c_str(), &cs) != 0) continue;
            // For a link, cs now describes the target, but the link's own name decides whether it
            // is a photo or video.
            if (S_ISREG(cs.st_mode) && IsPhotoOrVideo(FromNarrow(child.c_str()))) Add(child);
        }
    }

    // Moves the result out, so it must be the last call on the walker.
    InputWalkResult Take() { return std::move(m_result); }
    InputWalkResult& Result() { return m_result; }

private:
    size_t m_limit;
    std::set<FolderId> m_entered;
    InputWalkResult m_result;
};
} // namespace

InputWalkResult WalkInputs(const std::vector<XpString>& arguments, size_t limit) {
    Walker walker(limit);
    for (const XpString& argument : arguments) {
        const std::string path = ToUtf8(argument.ToView());
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) {
            if (walker.Result().missing.IsEmpty()) walker.Result().missing = argument;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            walker.Folder(Absolute(path), true);
        else if (S_ISREG(st.st_mode))
            walker.Add(AbsoluteFile(path));
        else if (walker.Result().notAFile.IsEmpty())
            walker.Result().notAFile = argument;
    }
    return walker.Take();
}
