// The one way the rest of the system reaches the connected player.
#pragma once

#include "platform/xp_file_operation.h"
#include "platform/xp_result.h"
#include "platform/xp_string.h"

enum TransportKind : int {
    TransportKind_MassStorage = 0,
    TransportKind_PortableDevice = 1,
};

// Argument of ExploreFolder.
enum FolderKind : int {
    FolderKind_Photos = 0, // DCIM
    FolderKind_Videos = 1, // VIDEO/QZB
};

// Operations keep this order in every implementation. Status results are
// HRESULTs (E_DEVICE_BUSY tells a busy device apart); the others are truth values.
class ITransport {
public:
    virtual ~ITransport() = default;

    // Connects; a mass-storage player needs nothing and answers 1.
    virtual int Open() = 0;
    // 1 while the player can still be reached.
    virtual int IsAvailable() = 0;
    // 0 only when the player is known to lack room for the file plus a tenth.
    virtual int HasFreeSpaceFor(const XpString& localFile) = 0;
    // Makes every level of folder exist and makes it the current folder;
    // display receives the text shown to the user for it.
    virtual HRESULT PrepareFolder(const XpString& folder, XpString& display) = 0;
    // Copies the local source to destination; progress goes to the observer.
    virtual HRESULT SendFile(const XpString& destination, const XpString& source) = 0;
    // Opens a file manager on the photo or video folder.
    virtual int ExploreFolder(FolderKind kind) = 0;
    // Always 1; flag becomes 0 (mass storage) or 1 (portable device).
    virtual int IsPortableDevice(int& flag) = 0;
    // Not owned; null switches progress reporting off. Always 1.
    virtual int SetProgressObserver(IXpFileOpProgressObserver* observer) = 0;
    // Destroys the transport; callers drop their pointer afterwards. Always 1.
    virtual int Release() = 0;
    // A local path from which the capability description can be read; 1 when found.
    virtual int GetCapabilityFile(XpString& path) = 0;
    // 1 when the file is on the player (a portable device looks up only the
    // last component in the current folder).
    virtual int Exists(const XpString& path) = 0;
    // Removes a file of the current folder; 1 when removed or (mass storage) absent.
    virtual int DeleteFromFolder(const XpString& name) = 0;
};

// Offered by transports whose files cannot be read in place (the portable
// device): the job fetches a clashing file to compare it before sending.
class ITransportFetch {
public:
    virtual ~ITransportFetch() = default;
    // Copies a file of the current folder into a private temporary file.
    virtual bool FetchToTemporaryFile(const XpString& playerPath, XpString& localPath) = 0;
};

// What a name on the player turned out to be when it was looked at.
enum class PlayerName : int {
    Free,       // nothing of that name (and only that makes a name free)
    Taken,      // something of that name, whatever it is
    PlayerLost, // the player went away or failed (EIO, ENODEV, ENXIO)
    Unreadable, // any other failure: the name cannot be used
};

// Offered by transports that reach the player's files as a file system (the
// mass-storage player): they tell why a name cannot be had, replace a video's
// still without deleting it first, and keep one export per player at a time.
// SendFile then never writes over a name that is taken (E_FILE_EXISTS), and
// tells a full player (E_DISK_FULL) and a lost one (E_DEVICE_NOT_CONNECTED)
// apart from other failures.
class ITransportFileSystem {
public:
    virtual ~ITransportFileSystem() = default;
    virtual PlayerName LookUpName(const XpString& path) = 0;
    // Room for the file and its companion together, plus a tenth; as HasFreeSpaceFor.
    virtual int HasFreeSpaceForBoth(const XpString& localFile, const XpString& companion) = 0;
    // Sends source to destination, taking the name even from a file there.
    virtual HRESULT SendReplacing(const XpString& destination, const XpString& source) = 0;
    // Ends this export's hold on the player, taken by its first PrepareFolder.
    virtual void ReleasePlayer() = 0;
};
