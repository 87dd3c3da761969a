// Watching one file or the entries of a folder through the folder that holds
// them: editors and atomic writes replace a file, which a watch on the file
// itself would lose.
#pragma once

#include <string>

class CInotifyFolderWatch {
public:
    // folder: the folder to watch; name: the one entry that matters, or empty for every entry.
    CInotifyFolderWatch(const std::string& folder, const std::string& name);
    ~CInotifyFolderWatch();
    CInotifyFolderWatch(const CInotifyFolderWatch&) = delete;
    CInotifyFolderWatch& operator=(const CInotifyFolderWatch&) = delete;

    int Fd() const { return m_fd; }
    // Reads the pending records; true when one of them concerns what is watched.
    bool Drain();

private:
    int m_fd = -1;
    std::string m_name;
};
