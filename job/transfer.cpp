// Writing the item in progress to the player: free space, folder, name,
// duplicate check, the send itself and a video's still picture.
#include "job/content_mgr.h"
#include "job/duplicate_resolver.h"
#include "platform/clogger.h"
#include "platform/xp_clock.h"
#include "platform/xp_path.h"

namespace {
int64_t NowMs() {
    return static_cast<int64_t>(XpTickCountMs());
}

ITransportFileSystem* FileSystemOf(ITransport* transport) {
    return dynamic_cast<ITransportFileSystem*>(transport);
}
} // namespace

CContentMgr::TransferResult CContentMgr::FailureOf(HRESULT hr) {
    switch (hr) {
    case E_DEVICE_BUSY:
        m_playerBusy = true;
        return TransferResult::Abort;
    case E_DEVICE_NOT_CONNECTED:
        m_playerLost = true;
        return TransferResult::Abort;
    case E_DISK_FULL:
        m_outOfSpace = true;
        if (m_written > 0)
            m_host.SendEvent(OutOfSpace{Text("Dialog/DiaNoSpace"), Text("Main screen/MainTitle")});
        return TransferResult::Abort;
    default:
        return TransferResult::Failed;
    }
}

void CContentMgr::ReleasePlayer() {
    if (ITransportFileSystem* files = FileSystemOf(m_transport)) files->ReleasePlayer();
}

CContentMgr::TransferResult CContentMgr::CopyContent(Known known) {
    ITransport* transport = TransportForStep();
    if (!transport) return TransferResult::Abort;
    ContentItem item = CurrentItem();
    const bool duplicate = known == Known::Duplicate;
    // A photo known to be there already has nothing prepared to send.
    const XpString sendPath = item.usePrepared ? item.preparedPath : item.sourcePath;
    const SendKind kind =
        duplicate ? SendKind::Photo : SendKindOf(sendPath, m_services.isMovieName);
    if (kind == SendKind::Other) return TransferResult::Failed;

    // A video's still goes with it and needs its room too.
    ITransportFileSystem* files = FileSystemOf(transport);
    const int room =
        duplicate ? 1
        : files
            ? files->HasFreeSpaceForBoth(sendPath, item.isVideo ? item.companionPath : XpString())
            : transport->HasFreeSpaceFor(sendPath);
    if (!room) return FailureOf(E_DISK_FULL);

    int portable = 0;
    transport->IsPortableDevice(portable);
    const XpString location = portable == 1 ? XpString() : m_host.DeviceLocationText();
    PlayerDestination destination;
    if (!m_planner.Plan(item.sourcePath, kind, location, destination))
        return TransferResult::Failed;
    XpString display;
    HRESULT hr = transport->PrepareFolder(destination.folder, display);
    if (Failed(hr)) return FailureOf(hr);
    XpString destPath = destination.path;
    ZP_LOG(L"before rename");

    if (!m_useNewEstimate) m_estimate.UpdateOld(NowMs(), m_total, Pending());
    const CountingActivity sending =
        kind == SendKind::Video ? CountingActivity::SendingVideo : CountingActivity::SendingPhoto;
    UpdateCountingText(sending, 0, TextFrom::Worker);
    m_lastCopyPercent = -1.0;

    const SameContentTest isSame = SameContentOfCurrent(sendPath);
    int64_t sendStart = 0;
    for (int counter = 0;; ++counter) {
        destPath = destination.path;
        switch (
            ChooseDestinationName(*transport, destPath, portable == 1, this, isSame, &counter)) {
        case NameChoice::Failed:
            return TransferResult::Failed;
        case NameChoice::PlayerLost:
            return FailureOf(E_DEVICE_NOT_CONNECTED);
        case NameChoice::AlreadyThere:
            UpdateCountingText(sending, 100, TextFrom::Worker);
            return TransferResult::AlreadyThere;
        case NameChoice::Free:
            if (duplicate) return TransferResult::NotThere; // gone from the player meanwhile
            break;
        }
        sendStart = NowMs();
        ZP_LOG(L"after rename");
        ZP_LOG(L"before copy this content");
        hr = transport->SendFile(destPath, sendPath);
        // Taken since it was looked at: the next name of the row. A failed
        // send leaves nothing behind, so nothing is deleted here.
        if (hr != E_FILE_EXISTS) break;
    }
    if (Failed(hr)) return FailureOf(hr);
    m_estimate.OnSendFinished(NowMs() - sendStart, item.fileSize);
    ZP_LOG(L"after copy this content");

    if (item.isVideo && !item.companionPath.IsEmpty()) {
        XpString dir, stem;
        SplitPath(destPath, &dir, &stem, nullptr);
        const XpString stillName = stem + L".JPG";
        // The item is written either way. An older still gives way to the new
        // one by a rename over it where the player allows, else is deleted first.
        if (files) {
            transport->SetProgressObserver(nullptr);
            files->SendReplacing(dir + stillName, item.companionPath);
        } else {
            transport->DeleteFromFolder(stillName);
            transport->SetProgressObserver(nullptr);
            transport->SendFile(dir + stillName, item.companionPath);
        }
        transport->SetProgressObserver(this);
    }
    return TransferResult::Written;
}
