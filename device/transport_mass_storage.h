// A player that mounts as a drive: plain file-system work under its mount folder.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

#include "device/itransport.h"
#include "device/transport_factory.h"

class CTransportMassStorage : public ITransport, public ITransportFileSystem {
public:
    explicit CTransportMassStorage(ITransportOwner* owner);
    ~CTransportMassStorage() override;

    int Open() override { return 1; }
    int IsAvailable() override;
    int HasFreeSpaceFor(const XpString& localFile) override;
    HRESULT PrepareFolder(const XpString& folder, XpString& display) override;
    HRESULT SendFile(const XpString& destination, const XpString& source) override;
    int ExploreFolder(FolderKind kind) override;
    int IsPortableDevice(int& flag) override;
    int SetProgressObserver(IXpFileOpProgressObserver* observer) override;
    int Release() override;
    int GetCapabilityFile(XpString& path) override;
    int Exists(const XpString& path) override;
    int DeleteFromFolder(const XpString& name) override;

    PlayerName LookUpName(const XpString& path) override;
    int HasFreeSpaceForBoth(const XpString& localFile, const XpString& companion) override;
    HRESULT SendReplacing(const XpString& destination, const XpString& source) override;
    void ReleasePlayer() override;

private:
    // True while the mount folder still holds the file system it held when
    // the transport was made (or, for a folder not there yet, when it was
    // first seen): an unmounted player leaves an empty folder on the
    // computer's own disk behind.
    bool SameFileSystem() const;
    bool IsPlayerDevice(const XpString& location, dev_t device) const;
    // The mount folder's descriptor while it holds the player; else -1.
    int OpenMount() const;
    // The part of a player path below the mount folder; false for a path elsewhere.
    bool RelativePath(const XpString& path, std::string* relative) const;
    // Takes the player for this export (flock on the mount folder), or answers busy.
    HRESULT Claim(int mountFd);
    HRESULT Send(const XpString& destination, const XpString& source, bool replace);
    int HasRoomForBytes(unsigned long long bytes);
    // The device location text: the mount folder with its trailing "/".
    XpString Location() const { return m_owner ? m_owner->DeviceLocationText() : XpString(); }

    ITransportOwner* m_owner;
    IXpFileOpProgressObserver* m_observer = nullptr;
    XpString m_currentFolder;
    mutable std::mutex m_mountLock; // asked from the worker and the host alike
    mutable XpString m_mountFolder;
    mutable dev_t m_mountDevice = 0;
    mutable bool m_mountKnown = false;
    std::mutex m_claimLock;
    int m_claimFd = -1; // the locked mount folder while this export holds the player
};

// Room for a file plus a tenth of its size as a margin.
inline bool HasRoomFor(unsigned long long freeBytes, unsigned long long size) {
    return freeBytes >= size + size / 10;
}

// Opens a file manager on a folder (xdg-open, no shell); true when it started.
bool OpenInFileManager(const XpString& folder);
// The folder that holds the user's removable mounts.
XpString RemovableMediaFolder();
