// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/xp_string.h"

// Owns one folder on disk. Check Ok() before using Path(): after a failed creation, Path("x")
// would give "/x", outside any scratch folder.
class ScratchDir {
public:
    explicit ScratchDir(const char* base = nullptr) {
        std::string root = base ? base : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string pattern = root + "/zp-test-XXXXXX";
        // mkdtemp replaces the X's in place; on failure m_path stays empty.
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~ScratchDir() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    // Two copies would both delete the same folder.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    std::string Path(const std::string& name = std::string()) const {
        return name.empty() ? m_path : m_path + "/" + name;
    }
    XpString XpPath(const std::string& name = std::string()) const {
        return FromNarrow(Path(name).c_str());
    }

private:
    std::string m_path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that can't be opened reads as empty.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
