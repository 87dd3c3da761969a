// A player kept in a temporary folder, with failures on request.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "device/itransport.h"

class CFakeTransport : public ITransport, public ITransportFetch {
public:
    // root: the player's folder with its trailing "/".
    explicit CFakeTransport(const XpString& root) : m_root(root) {}

    // Failures, counted in successful sends before they strike (-1 = never).
    std::atomic<int> fullAfterSends{-1};
    std::atomic<int> lostAfterSends{-1};
    std::atomic<bool> busyOnSend{false};
    std::atomic<bool> busyOnPrepare{false};
    std::atomic<int> failSendNumber{-1};              // this send (counting from 0) fails halfway
    std::atomic<HRESULT> failSendResult{E_FAIL};      // with this status
    std::atomic<int> existsLies{0};                   // this many looks find nothing, wrongly
    std::atomic<bool> unavailableInNameSearch{false}; // the player goes once a name was looked at
    std::atomic<bool> portable{false}; // paths relative to the root, compared through fetches
    std::atomic<bool> fetchFails{false};

    int Open() override { return 1; }
    int IsAvailable() override;
    int HasFreeSpaceFor(const XpString& localFile) override;
    HRESULT PrepareFolder(const XpString& folder, XpString& display) override;
    HRESULT SendFile(const XpString& destination, const XpString& source) override;
    int ExploreFolder(FolderKind) override { return 0; }
    int IsPortableDevice(int& flag) override;
    int SetProgressObserver(IXpFileOpProgressObserver* observer) override;
    int Release() override { return 1; } // owned by the test
    int GetCapabilityFile(XpString&) override { return 0; }
    int Exists(const XpString& path) override;
    int DeleteFromFolder(const XpString& name) override;
    bool FetchToTemporaryFile(const XpString& playerPath, XpString& localPath) override;

    std::vector<std::string> Calls() const;
    int Sends() const { return m_sends; }

protected:
    void Log(const std::string& call);

private:
    XpString Full(const XpString& path) const; // on the computer

    XpString m_root;
    XpString m_currentFolder;
    IXpFileOpProgressObserver* m_observer = nullptr;
    std::atomic<int> m_sends{0};
    std::atomic<int> m_sendAttempts{0};
    std::atomic<bool> m_looked{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A player reached as a file system: names looked up with their reason, the
// still replaced by a rename over the older one, the player held for the run.
class CFakeFileSystemTransport : public CFakeTransport, public ITransportFileSystem {
public:
    using CFakeTransport::CFakeTransport;

    std::atomic<int> lookUpFailsAt{-1}; // this look-up (counting from 0) answers lookUpFailure
    std::atomic<PlayerName> lookUpFailure{PlayerName::PlayerLost};

    PlayerName LookUpName(const XpString& path) override;
    int HasFreeSpaceForBoth(const XpString& localFile, const XpString& companion) override;
    HRESULT SendReplacing(const XpString& destination, const XpString& source) override;
    void ReleasePlayer() override;

private:
    std::atomic<int> m_lookUps{0};
};
