// Writing the item in progress to the player: folder, free name, duplicate
// check, the send itself and a video's still picture.
#include "job/content_mgr.h"
#include "job/destination_folder.h"
#include "job/destination_name.h"
#include "job/duplicate_check.h"
#include "job/settings_rules.h"
#include "platform/clogger.h"
#include "platform/xp_clock.h"
#include "platform/xp_path.h"
#include "platform/xp_temp.h"

namespace {
int64_t NowMs() {
    return static_cast<int64_t>(XpTickCountMs());
}

// Names are built in buffers of 260 characters and a terminator.
constexpr int kNameBuffer = 260;

void DeleteFetchedCopy(const XpString& path) {
    XpString folder = XpGetPrivateTempFolder();
    if (!path.IsEmpty() && !folder.IsEmpty() && path.Left(folder.Length()) == folder)
        XpFileOperation::DeleteFile(path, false, nullptr);
}
} // namespace

int CContentMgr::FailureOf(HRESULT hr) {
    if (hr == E_DEVICE_BUSY) {
        m_playerBusy = true;
        return kAbort;
    }
    return kFailed;
}

XpString CContentMgr::PhotoFolderNameFor(const XpString& sourcePath, const XpString& parentName) {
    FolderRuleInput in;
    in.mode = Settings().folderMode;
    in.sourcePath = sourcePath;
    in.parentName = parentName;
    in.readExifDate = m_services.readExifDate;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        in.userName = m_folderName;
        if (in.mode == 2 && SanitizeFolderName(m_folderName).IsEmpty() && m_emptyNameDate.IsEmpty())
            m_emptyNameDate = TodayFolderName();
        in.emptyNameDate = m_emptyNameDate;
    }
    return PhotoFolderName(in);
}

int CContentMgr::CopyContent() {
    ITransport* transport = TransportForStep();
    if (!transport) return kAbort;
    ContentItem item = CurrentItem();
    const XpString sendPath = item.usePrepared ? item.preparedPath : item.sourcePath;
    const SendKind kind = SendKindOf(sendPath, m_services.isMovieName);
    if (kind == SendKind::Other) return kFailed;

    if (!transport->HasFreeSpaceFor(sendPath)) {
        m_outOfSpace = true;
        if (m_written > 0)
            m_host.SendEvent(OutOfSpace{Text("Dialog/DiaNoSpace"), Text("Main screen/MainTitle")});
        return kAbort;
    }

    const int slash = item.sourcePath.FindLast(kXpPathSeparator);
    if (slash < 0) return kFailed;
    XpString name = item.sourcePath.Mid(slash + 1).Left(kNameBuffer);
    const XpString directory = item.sourcePath.Left(slash);
    const int parentSlash = directory.FindLast(kXpPathSeparator);
    const XpString parentName =
        (parentSlash < 0 ? directory : directory.Mid(parentSlash + 1)).Left(kNameBuffer);

    XpString folderName;
    if (kind == SendKind::Video) {
        name = PlayerFileName(name, SendKind::Video);
        folderName = L"QZB";
    } else {
        name = PlayerFileName(name, SendKind::Photo);
        folderName = PhotoFolderNameFor(item.sourcePath, parentName);
    }

    int portable = 0;
    transport->IsPortableDevice(portable);
    const XpString location = portable == 1 ? XpString() : m_host.DeviceLocationText();
    const XpString destFolder = BuildDestinationFolder(location, kind, folderName);
    if (destFolder.Length() > kMaxPlayerPathLength) return kFailed;
    XpString display;
    HRESULT hr = transport->PrepareFolder(destFolder, display);
    if (Failed(hr)) return FailureOf(hr);
    XpString destPath = destFolder + name;
    ZP_LOG(L"before rename");

    if (!m_useNewEstimate) {
        std::lock_guard<std::mutex> lock(m_statsLock);
        m_estimate.UpdateOld(NowMs(), m_total, Pending());
    }
    const bool video = kind == SendKind::Video;
    UpdateCountingText(video ? CountingActivity::SendingVideo : CountingActivity::SendingPhoto, 0,
                       false);
    m_lastCopyPercent = -1.0;

    int choice = ChooseDestinationName(destPath, sendPath, portable == 1);
    if (choice == kNameFailed) return kFailed;
    if (choice == kNameDuplicate) {
        UpdateCountingText(video ? CountingActivity::SendingVideo : CountingActivity::SendingPhoto,
                           100, false);
        return kAlreadyThere;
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
    {
        std::lock_guard<std::mutex> lock(m_statsLock);
        m_estimate.OnSendFinished(NowMs() - sendStart, item.fileSize);
    }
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
    return kWritten;
}

int CContentMgr::ChooseDestinationName(XpString& destPath, const XpString& sendPath,
                                       bool portable) {
    if (destPath.IsEmpty() || destPath.Length() > kMaxPlayerPathLength || sendPath.IsEmpty())
        return kNameFailed;
    ITransport* transport = m_transport;
    XpString dir, stem, ext;
    SplitPath(destPath, &dir, &stem, &ext);
    XpString candidate = destPath;
    for (int n = 1; n <= kNameCandidates; ++n) {
        if (!transport || !transport->IsAvailable() || !transport->Exists(candidate)) {
            destPath = candidate;
            return kNameFree;
        }
        XpString existing = candidate;
        XpString fetched;
        bool readable = true;
        if (portable) {
            // The player's file can only be compared from a local copy; one
            // that cannot be fetched is not known to be the same.
            readable = false;
            if (auto* fetch = dynamic_cast<ITransportFetch*>(transport)) {
                transport->SetProgressObserver(nullptr);
                XpString candidateStem;
                SplitPath(candidate, nullptr, &candidateStem, nullptr);
                bool ok = fetch->FetchToTemporaryFile(candidateStem + ext, fetched);
                transport->SetProgressObserver(this);
                if (ok && IsFile(fetched)) {
                    existing = fetched;
                    readable = true;
                }
            }
        }
        const bool same = readable && IsSameContent(existing, sendPath);
        DeleteFetchedCopy(fetched);
        if (same) return kNameDuplicate;
        XpString text = stem;
        if (!AppendCounter(text, n)) return kNameFailed;
        candidate = dir + text + ext;
    }
    return kNameFailed;
}

bool CContentMgr::IsSameContent(const XpString& existingPath, const XpString& sendPath) {
    if (existingPath.IsEmpty() || sendPath.IsEmpty()) return false;
    bool isVideo;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        isVideo = m_current.isVideo != 0;
    }
    if (isVideo) {
        if (!m_services.readVideoFacts) return false;
        return IsSameVideo(m_services.readVideoFacts(existingPath),
                           m_services.readVideoFacts(sendPath));
    }
    if (!m_services.readPhotoFacts) return false;
    PhotoFacts existing, sent;
    if (!m_services.readPhotoFacts(existingPath, existing) ||
        !m_services.readPhotoFacts(sendPath, sent))
        return false;
    return IsSamePhoto(existing, sent);
}
