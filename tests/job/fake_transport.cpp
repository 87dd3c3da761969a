/*
 * Plays a player on top of a real folder: calls are logged, then answered with a failure the test
 * asked for or with a real file operation. PrepareFolder comes first, since it sets the current
 * folder that deletes, fetches and, on a portable player, sends and looks rely on. Successful
 * sends are counted, and that count decides when the player becomes full or lost. The file system
 * variant adds its own log entries and look-up failures and leans on the base class for the rest.
 */
#include "tests/job/fake_transport.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"
#include "platform/xp_temp.h"
#include "tests/job/recording_host.h"

XpString CFakeTransport::Full(const XpString& path) const {
    // A path already under the root is left alone, so applying this twice does no harm: with root
    // "/tmp/p/", "DCIM/" becomes "/tmp/p/DCIM/" and then stays so.
    if (!portable || path.Left(m_root.Length()) == m_root) return path;
    return m_root + path;
}

void CFakeTransport::Log(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> CFakeTransport::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int CFakeTransport::IsAvailable() {
    // m_looked is never reset, so the player stays away from the first look on.
    if (unavailableInNameSearch && m_looked) return 0;
    int lost = lostAfterSends;
    // With lostAfterSends at 2, two sends succeed and the player is gone from then on; 0 means
    // gone from the start.
    return lost >= 0 && m_sends >= lost ? 0 : 1;
}

int CFakeTransport::HasFreeSpaceFor(const XpString&) {
    int full = fullAfterSends;
    return full >= 0 && m_sends >= full ? 0 : 1;
}

HRESULT CFakeTransport::PrepareFolder(const XpString& folder, XpString& display) {
    Log("prepare " + Narrow(folder));
    if (busyOnPrepare) return E_DEVICE_BUSY;
    XpResult r = CreateDirectoryPath(Full(folder));
    if (r != XpOk && r != XpErr_AlreadyExists) return E_FAIL;
    m_currentFolder = folder;
    display = folder;
    return S_OK;
}

HRESULT CFakeTransport::SendFile(const XpString& destination, const XpString& source) {
    Log("send " + Narrow(destination));
    // Counted before any failure is decided, so busy and failed attempts use up numbers too,
    // unlike m_sends.
    int attempt = m_sendAttempts++;
    if (busyOnSend) return E_DEVICE_BUSY;
    const XpString target =
        portable ? Full(m_currentFolder + GetFileName(destination)) : destination;
    // The link breaks halfway; as every transport's send, this one leaves nothing behind.
    if (attempt == failSendNumber) return failSendResult;
    // Never over a name that is taken.
    if (access(Narrow(target).c_str(), F_OK) == 0) return E_FILE_EXISTS;
    if (XpFileOperation::CopyFile(source, target, false, m_observer) != XpOk) return E_FAIL;
    // Reached only after a complete copy, so a failed send does not bring the full or lost point
    // nearer.
    ++m_sends;
    return S_OK;
}

int CFakeTransport::IsPortableDevice(int& flag) {
    flag = portable ? 1 : 0;
    return 1;
}

int CFakeTransport::SetProgressObserver(IXpFileOpProgressObserver* observer) {
    m_observer = observer;
    return 1;
}

int CFakeTransport::Exists(const XpString& path) {
    m_looked = true;
    // Each wrong answer uses up one lie. With existsLies at 1, a taken name looks free once, and
    // SendFile then meets the file and answers E_FILE_EXISTS.
    if (existsLies > 0) {
        --existsLies;
        return 0;
    }
    if (portable)
        return access(Narrow(Full(m_currentFolder + GetFileName(path))).c_str(), F_OK) == 0 ? 1 : 0;
    return access(Narrow(path).c_str(), F_OK) == 0 ? 1 : 0;
}

int CFakeTransport::DeleteFromFolder(const XpString& name) {
    Log("delete " + Narrow(name));
    // Without a name or a prepared folder the path would point at a folder or outside the current
    // one.
    if (name.IsEmpty() || m_currentFolder.IsEmpty()) return 0;
    XpString path = Full(m_currentFolder + name);
    // A file that is already gone counts as deleted.
    if (access(Narrow(path).c_str(), F_OK) != 0) return 1;
    return unlink(Narrow(path).c_str()) == 0 ? 1 : 0;
}

bool CFakeTransport::FetchToTemporaryFile(const XpString& playerPath, XpString& localPath) {
    Log("fetch " + Narrow(playerPath));
    if (fetchFails) return false;
    localPath = XpMakeTempFile(L"fetch", GetExtension(playerPath));
    if (localPath.IsEmpty()) return false;
    return XpFileOperation::CopyFile(Full(m_currentFolder + GetFileName(playerPath)), localPath,
                                     false, nullptr) == XpOk;
}

PlayerName CFakeFileSystemTransport::LookUpName(const XpString& path) {
    Log("look " + Narrow(path));
    const int n = m_lookUps++;
    // Returns before Exists, so a failed look-up neither uses up a lie nor marks the player as
    // looked at.
    if (n == lookUpFailsAt) return lookUpFailure;
    return Exists(path) ? PlayerName::Taken : PlayerName::Free;
}

int CFakeFileSystemTransport::HasFreeSpaceForBoth(const XpString& localFile,
                                                  const XpString& companion) {
    Log("room " + Narrow(GetFileName(localFile)) + " " + Narrow(GetFileName(companion)));
    // The companion shows up only in the log; the answer depends on the sends so far, not on file
    // sizes.
    return HasFreeSpaceFor(localFile);
}

HRESULT CFakeFileSystemTransport::SendReplacing(const XpString& destination,
                                                const XpString& source) {
    Log("replace " + Narrow(destination));
    // Does not touch m_sends or m_sendAttempts, so replacing a still shifts none of the requested
    // failures.
    return XpFileOperation::CopyFile(source, destination, false, nullptr) == XpOk ? S_OK : E_FAIL;
}

void CFakeFileSystemTransport::ReleasePlayer() {
    Log("release");
}
