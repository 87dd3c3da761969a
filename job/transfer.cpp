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
} // namespace

CContentMgr::TransferResult CContentMgr::FailureOf(HRESULT hr) {
    if (hr == E_DEVICE_BUSY) {
        m_playerBusy = true;
        return TransferResult::Abort;
    }
    return TransferResult::Failed;
}

CContentMgr::TransferResult CContentMgr::CopyContent() {
    ITransport* transport = TransportForStep();
    if (!transport) return TransferResult::Abort;
    ContentItem item = CurrentItem();
    const XpString sendPath = item.usePrepared ? item.preparedPath : item.sourcePath;
    const SendKind kind = SendKindOf(sendPath, m_services.isMovieName);
    if (kind == SendKind::Other) return TransferResult::Failed;

    if (!transport->HasFreeSpaceFor(sendPath)) {
        m_outOfSpace = true;
        if (m_written > 0)
            m_host.SendEvent(OutOfSpace{Text("Dialog/DiaNoSpace"), Text("Main screen/MainTitle")});
        return TransferResult::Abort;
    }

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

    switch (ChooseDestinationName(*transport, destPath, portable == 1, this,
                                  SameContentAs(sendPath, item.isVideo != 0, m_services))) {
    case NameChoice::Failed:
        return TransferResult::Failed;
    case NameChoice::AlreadyThere:
        UpdateCountingText(sending, 100, TextFrom::Worker);
        return TransferResult::AlreadyThere;
    case NameChoice::Free:
        break;
    }

    const int64_t sendStart = NowMs();
    ZP_LOG(L"after rename");
    ZP_LOG(L"before copy this content");
    hr = transport->SendFile(destPath, sendPath);
    if (Failed(hr)) {
        // The name was free before the send: what lies there now is our part-written file.
        if (transport->Exists(destPath)) transport->DeleteFromFolder(GetFileName(destPath));
        return FailureOf(hr);
    }
    m_estimate.OnSendFinished(NowMs() - sendStart, item.fileSize);
    ZP_LOG(L"after copy this content");

    if (item.isVideo && !item.companionPath.IsEmpty()) {
        XpString dir, stem;
        SplitPath(destPath, &dir, &stem, nullptr);
        const XpString stillName = stem + L".JPG";
        transport->DeleteFromFolder(stillName);
        transport->SetProgressObserver(nullptr);
        transport->SendFile(dir + stillName, item.companionPath); // the item is written either way
        transport->SetProgressObserver(this);
    }
    return TransferResult::Written;
}
