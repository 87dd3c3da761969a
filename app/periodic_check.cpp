// The window's watch of the outside: the host browser and the player.
#include <QCoreApplication>
#include <QThread>

#include "app/main_dialog.h"
#include "app/state_picture.h"
#include "device/transport_factory.h"
#include "job/content_mgr.h"
#include "job/player_capabilities.h"
#include "uistrings/ui_strings.h"

namespace {
constexpr int kBrowserGoneCloseMs = 1500;
} // namespace

void CMainDialog::RunPeriodicCheck(int deviceFlag) {
    if (m_runOpen || m_closing) return;
    if (!m_checkedOnce) {
        m_wasPlayerReady = m_playerReady;
        m_checkedOnce = true;
    }

    const bool wasRunning = m_browserRunning;
    m_browserRunning = m_services.isBrowserRunning();
    if (m_waitingForBrowser) {
        if (m_browserRunning && m_services.isBrowserWindowPresent()) {
            if (m_services.browserSeenPauseMs > 0) QThread::msleep(m_services.browserSeenPauseMs);
            if (m_playerReady) SetStatusText(UiString(L"Main screen/MainDandD"));
            SetInputsEnabled(true);
            m_waitingForBrowser = false;
        }
    } else {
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
    if (before && !after)
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainDialog::DiscoverPlayer() {
    m_playerReady = false;
    if (m_job) m_job->SetPlayerFound(false);
    const XpString folder =
        m_services.findPlayerFolder(m_settings.lastPlayerDrive, m_settings.ignoreDeviceCheck);
    if (m_transport) {
        m_transport->Release();
        m_transport = nullptr;
    }
    if (!folder.IsEmpty()) {
        // The transport reads the location as it is made.
        {
            std::lock_guard lock(m_locationLock);
            m_deviceLocation = folder;
        }
        ITransport* transport = nullptr;
        if (CreateTransport(transport, 0, this) && transport) {
            m_transport = transport;
            m_settings.lastPlayerDrive = folder;
            m_playerReady = true;
            if (m_job) m_job->SetPlayerFound(true);
        }
    }
    if (m_playerReady) {
        ReadPlayerCapabilities();
        if (m_job) m_job->SetUseNewEstimate(m_videoSupported ? 1 : 0);
    }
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
    if (m_videoSupported && (!m_job || !m_job->IsConverterReady())) m_videoSupported = false;
}
