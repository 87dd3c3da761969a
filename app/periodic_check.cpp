// The window's watch of the outside: the host browser and the player.
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include "app/main_dialog.h"
#include "app/state_picture.h"
#include "device/transport_factory.h"
#include "job/content_mgr.h"
#include "job/player_capabilities.h"
#include "uistrings/ui_strings.h"

namespace {
// The time in milliseconds that must be exceeded between noticing the missing browser and closing
// the window. It is tested only when RunPeriodicCheck runs, so the close can come later than this.
constexpr int kBrowserGoneCloseMs = 1500;
} // namespace

// Compares the browser and player state with the previous pass and updates the window on a change.
// The browser part comes first and can end the pass, so no player is searched for once the
// countdown has begun. A search also needs deviceFlag 1 and no writing in progress.
void CMainDialog::RunPeriodicCheck(int deviceFlag) {
    if (m_runOpen || m_closing) return;
    if (!m_checkedOnce) {
        // A player found before the first pass becomes the baseline and is not announced as an
        // arrival; one found later in this same pass still is.
        m_wasPlayerReady = m_playerReady;
        m_checkedOnce = true;
    }

    const bool wasRunning = m_browserRunning;
    m_browserRunning = m_services.isBrowserRunning();
    if (m_waitingForBrowser) {
        // Both the process and its window must be there before the inputs open. Until then a
        // missing browser does not start the countdown, because that test stands in the other
        // branch.
        if (m_browserRunning && m_services.isBrowserWindowPresent()) {
            if (m_services.browserSeenPauseMs > 0) QThread::msleep(m_services.browserSeenPauseMs);
            if (m_playerReady) SetStatusText(UiString(L"Main screen/MainDandD"));
            SetInputsEnabled(true);
            m_waitingForBrowser = false;
        }
    } else {
        // Testing m_browserGone keeps later passes from restarting the timer, which would put off
        // the close again and again.
        if (!m_browserRunning && !m_browserGone) {
            BeginBrowserGoneCountdown();
            return;
        }
        if (!wasRunning && m_browserRunning) update();
    }

    if (m_browserGone) {
        if (m_browserGoneSince.elapsed() > kBrowserGoneCloseMs) close();
        return;
    }

    if (deviceFlag == 1 && !m_writing) {
        if (!m_playerReady) {
            DiscoverPlayer();
            UpdatePhotoSizeLabel();
        }
        // A transport that reports 0 leads to a new search here, so that m_playerReady can change
        // before the comparisons below.
        if (m_transport && m_transport->IsAvailable() == 0) {
            DiscoverPlayer();
            UpdatePhotoSizeLabel();
        }
    }

    if (!m_wasPlayerReady && m_playerReady) {
        SetAnimationsCrossFade(2000, 1000);
        m_dropEnabled = true;
        SetStatusText(
            UiString(m_browserRunning ? L"Main screen/MainDandD" : L"Main screen/MainWaitQZB"));
        UpdatePhotoSizeLabel();
    } else if (m_wasPlayerReady && !m_playerReady) {
        SetAnimationsCrossFade(2000, 1000);
        m_dropEnabled = false;
        SetStatusText(UiString(L"Main screen/MainConectToPC"));
        HideLabelGroups();
    }
    if (m_wasPlayerReady != m_playerReady) {
        SetAnimationsCrossFade(2000, 1000);
        if (m_playerReady && m_browserRunning)
            ShowLabelGroups();
        else
            HideLabelGroups();
    }
    // Stored after both comparisons; any earlier and they would see no change.
    m_wasPlayerReady = m_playerReady;
}

void CMainDialog::BeginBrowserGoneCountdown() {
    m_browserGone = true;
    m_browserGoneSince.start();
    SetStatusText(UiString(L"Main screen/MainStopPrograme"));
    SetAnimationsCrossFade(1500, 1000);
    m_controls.picture->SetFrame(5);
    m_controls.icon->SetFrame(5);
    SetInputsEnabled(false);
}

void CMainDialog::OnBrowserWatchTick() {
    bool before, after;
    if (m_job) {
        before = m_job->IsHostRunning();
        m_job->CheckHostRunning();
        after = m_job->IsHostRunning();
    } else {
        before = m_browserRunning;
        after = m_browserRunning = m_services.isBrowserRunning();
    }
    // Reacts only to the step from running to not running. The close is queued, so it runs from
    // the event loop after this tick has returned.
    if (before && !after)
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainDialog::DiscoverPlayer() {
    if (m_discovery) {
        m_discovery->DiscoverPlayer(*this);
    } else {
        PlayerNotReady();
        ReplaceTransport(nullptr);
    }
}

void CMainDialog::PlayerNotReady() {
    m_playerReady = false;
    if (m_job) m_job->SetPlayerFound(false);
}

void CMainDialog::ReplaceTransport(ITransport* transport) {
    // The same pointer may be handed in again; releasing it then would give up the object that
    // stays in use.
    if (m_transport && m_transport != transport) m_transport->Release();
    m_transport = transport;
}

void CMainDialog::SetDeviceLocation(const XpString& location) {
    std::lock_guard lock(m_locationLock);
    m_deviceLocation = XpString(location.ToView());
}

void CMainDialog::SetLastPlayerDrive(const XpString& folder) {
    m_settings.lastPlayerDrive = folder;
}

void CMainDialog::PlayerReady() {
    m_playerReady = true;
    if (m_job) m_job->SetPlayerFound(true);
    // Must come before the estimate is chosen below, because it sets m_videoSupported.
    ReadPlayerCapabilities();
    if (m_job) m_job->SetUseNewEstimate(m_videoSupported ? 1 : 0);
}

void CMainDialog::MediaRuntimeTooOld() {
    m_runOpen = true; // the periodic check stays suspended
    if (!m_closing) {
        QMessageBox box(
            QMessageBox::Critical, QString::fromStdWString(UiString(L"Main screen/MainTitle")),
            QString::fromStdWString(UiString(L"Dialog/DiaNoWMVRuntime11")), QMessageBox::Ok, this);
        // The box runs its own event loop, so events keep arriving while it is open; m_runOpen is
        // therefore set first.
        box.exec();
    }
    close();
}

// Runs the task later in the dialog's thread, even when the caller is already in that thread. Qt
// drops tasks still waiting when the dialog is destroyed.
void CMainDialog::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void CMainDialog::OnDeviceChange(int event) {
    if (m_closing || !DeviceChangeNeedsCheck(event, m_playerReady)) return;
    RunPeriodicCheck(1);
    if (!m_playerReady && m_discovery) m_discovery->ScanPortablePlayers(*this);
}

void CMainDialog::ReadPlayerCapabilities() {
    if (!m_transport) return;
    m_transport->SetProgressObserver(nullptr);
    const PlayerCapabilities caps = ::ReadPlayerCapabilities(*m_transport);
    m_photoSupported = caps.photoSupported;
    m_videoSupported = caps.videoSupported;
    m_videoMaxWidth = caps.videoMaxWidth;
    m_videoMaxHeight = caps.videoMaxHeight;

    const FrameSet set = m_videoSupported ? FrameSet::VideosAccepted : FrameSet::PhotosOnly;
    m_videoFrameSet = m_videoSupported;
    m_controls.picture->SetFrames(MakeStateFrames(set, m_controls.picture->size()));
    m_controls.icon->SetFrames(MakeStateFrames(set, m_controls.icon->size()));

    auto& c = m_controls;
    c.videoSize->setVisible(m_videoSupported);
    c.videoFolder->setVisible(m_videoSupported);
    c.videoCaption->setVisible(m_videoSupported);
    c.photoSize->setVisible(m_photoSupported);
    c.photoFolder->setVisible(m_photoSupported);
    c.photoCaption->setVisible(m_photoSupported);
    update();
    // The frames and labels above follow what the player accepts; from here on the flag also
    // requires a ready converter. With a video player and no ready converter, m_videoFrameSet
    // stays true while m_videoSupported becomes false, so this line must stay last.
    if (m_videoSupported && (!m_job || !m_job->IsConverterReady())) m_videoSupported = false;
}
