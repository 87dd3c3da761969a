#include "cli/input_walk.h"

#include <dirent.h>
#include <sys/stat.h>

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

std::string Absolute(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

bool IsPhotoOrVideo(const XpString& path) {
    return SendKindOf(path, IsMovieName) != SendKind::Other;
}

class Walker {
public:
    explicit Walker(size_t limit) : m_limit(limit) {}

    bool Full() const { return m_result.files.size() >= m_limit; }

    void Add(const std::string& path) {
        if (Full()) {
            m_result.truncated = true;
            return;
        }
        m_result.files.push_back(FromNarrow(path.c_str()));
    }

    void Folder(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        if (!m_entered.insert({st.st_dev, st.st_ino}).second) return; // a loop, or seen before
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (Full()) {
                m_result.truncated = true;
                return;
            }
            const std::string child = path == "/" ? "/" + name : path + "/" + name;
            struct stat cs {};
            if (::stat(child.c_str(), &cs) != 0) continue; // a dangling link
            if (S_ISDIR(cs.st_mode))
                Folder(child);
            else if (S_ISREG(cs.st_mode) && IsPhotoOrVideo(FromNarrow(child.c_str())))
                Add(child);
        }
    }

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
            walker.Folder(Absolute(path));
        else
            walker.Add(Absolute(path));
    }
    return walker.Take();
}
