// CMainDialog: the exporter's one window. It follows the player and the host
// browser, shows what is happening, takes content by drop and by handoff, and
// hosts the export job.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

#include "app/handoff.h"
#include "app/main_window_layout.h"
#include "app/popup_menu.h"
#include "app/settings_dialog.h"
#include "device/device_watch.h"
#include "device/itransport.h"
#include "device/player_discovery.h"
#include "device/transport_factory.h"
#include "job/content_intake.h"
#include "job/settings_rules.h"
#include "platform/xp_string.h"
#include "platform/xp_window_directory.h"

class QSocketNotifier;
class QMessageBox;
class CContentMgr;
class CSettingsDialog;
class CWindowJobHost;

// What the window asks of the world outside it; tests replace the pieces.
struct WindowServices {
    std::function<bool()> isBrowserRunning;
    std::function<bool()> isBrowserWindowPresent;
    std::function<bool()> launchBrowser;
    std::function<void()> bringBrowserForward;
    // Player discovery over the environment's device sources.
    std::function<std::unique_ptr<CPlayerDiscovery>()> makeDiscovery;
    // The pause of 200 ms after the browser's window is first seen.
    int browserSeenPauseMs = 200;
};
WindowServices DefaultWindowServices();

// The states a user sees, as the window's flags make them.
enum class WindowState {
    StartingNoPlayer,
    StartingWithPlayer,
    NoPlayer,
    Ready,
    Writing,
    Stopping,
    JobResult,
    BrowserGone,
    Closing,
};
const char* WindowStateName(WindowState state);

class CMainDialog : public QWidget,
                    public IContentIntakeHost,
                    public IHandoffReceiver,
                    public IDiscoveryOwner,
                    public IDeviceEventDispatcher,
                    public IDeviceChangeSink {
    Q_OBJECT

public:
    // keptCommandLine: the process's own command line (may be empty).
    explicit CMainDialog(XpString keptCommandLine,
                         WindowServices services = DefaultWindowServices());
    ~CMainDialog() override;

    // The initialisation sequence; the window is shown at its end.
    void Initialise();

    // Flags and values others read.
    bool IsPlayerReady() override { return m_playerReady; }
    bool IsSettingsDialogOpen() override { return m_settingsDialog != nullptr; }
    bool IsBrowserRunning() const { return m_browserRunning; }
    bool IsWriting() const { return m_writing; }
    bool IsRunOpen() const { return m_runOpen; }
    bool IsStopRequested() const { return m_stopRequested; }
    bool IsRunFailed() const { return m_runFailed; }
    bool IsBrowserGone() const { return m_browserGone; }
    bool IsCompact() const { return m_compact; }
    bool IsClosing() const { return m_closing; }
    bool IsShowingResult() const { return m_showingResult; }
    int NoticeDelay() const { return m_noticeDelay; }
    const ExporterSettings& Settings() const { return m_settings; }
    bool PhotoSupported() const { return m_photoSupported; }
    bool VideoSupported() const { return m_videoSupported; }
    int VideoMaxWidth() const { return m_videoMaxWidth; }
    int VideoMaxHeight() const { return m_videoMaxHeight; }
    XpString StatusText() const;
    WindowState State() const;
    MainWindowControls& Controls() { return m_controls; }
    const CMainWindowLayout& Layout() const { return *m_layout; }
    ITransport* Transport() const { return m_transport; }
    CContentMgr* Job() const { return m_job.get(); }

    // IDiscoveryOwner
    XpString DeviceLocationText() const override;
    XpString LastPlayerDrive() const override { return m_settings.lastPlayerDrive; }
    bool IgnoreDeviceCheck() const override { return m_settings.ignoreDeviceCheck != 0; }
    void PlayerNotReady() override;
    void ReplaceTransport(ITransport* transport) override;
    void SetDeviceLocation(const XpString& location) override;
    void SetLastPlayerDrive(const XpString& folder) override;
    void PlayerReady() override;
    void MediaRuntimeTooOld() override;

    // IDeviceEventDispatcher: runs task on the window's thread.
    void Post(std::function<void()> task) override;
    // IDeviceChangeSink
    void OnDeviceChange(int event) override;

    // IContentIntakeHost
    bool IsReadyForInput() override;
    bool IsJobRunning() override { return m_writing; }
    int TotalCount() override;
    ContentListOptions ListOptions() override;
    void SetSettingsEnabled(bool enabled) override;
    void StartExport(ContentItems& items) override;
    void ShowNotice(const char* key, bool formatWithLimit) override;

    // IHandoffReceiver
    void TakeBrowserInputCommand(const XpString& command) override;

    // The periodic check: timers 0 and 1, device changes (deviceFlag 1), the
    // end of a run (0).
    void RunPeriodicCheck(int deviceFlag);
    // Status display.
    void SetStatusText(const XpString& text);
    void ChooseFrames();
    void UpdatePhotoSizeLabel();
    void ShowLabelGroups();
    void HideLabelGroups();
    // A job's state report by its code.
    void OnJobStateReport(int code, int value, const XpString& text = XpString());
    void SetAnimationsCrossFade(int ms, int limitMs);
    // Reads what the connected player takes.
    void ReadPlayerCapabilities();
    // Makes the transport of a connected player, or none.
    void DiscoverPlayer();

    // Commands.
    void StopCommand();
    void OpenSettingsDialog();
    void SwitchToCompact();
    void SwitchToNormal();
    void ExploreFolder(int kind);
    void ShowMenu();
    // A command of the popup menu by its id.
    void RunMenuCommand(int id);
    // What the popup menu's grey entries depend on.
    PopupMenuState MenuState() const;
    void AttachTooltips();

    // The window's name in the window directory; false when another window holds it.
    bool RegisterWindow();
    // One message through the window directory, handled and answered.
    uint32_t HandleWindowMessage(uint32_t message);
    // A dropped list's text.
    void OnContentDropped(const XpString& text);

    // The job, made when the window starts (tests may leave it out).
    void CreateJob();
    CWindowJobHost& JobHost() { return *m_jobHost; }
    // A modal message with an exclamation icon and an OK button.
    void ShowModalMessage(const XpString& text, const XpString& caption);

    // For tests: the command the window took last through the intake.
    int TakenCommands() const { return m_takenCommands; }

signals:
    void StatusChanged(const QString& text);
    void ExportStarted(int items);
    // The close sequence has run; the program may end.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    friend class CWindowJobHost;

    void SetInputsEnabled(bool enabled);
    void BeginBrowserGoneCountdown();
    void OnBrowserWatchTick();
    void StartRestoreSteps(int token);
    void PlaceAtWorkArea();
    bool CloseSequence();
    void ApplyCapabilitiesToLabels();
    void OnWindowDirectoryReady();
    QString Text(const char* key) const;

    // Dependencies.
    WindowServices m_services;
    XpString m_keptCommandLine;
    MainWindowControls m_controls;
    std::unique_ptr<CMainWindowLayout> m_layout;
    std::unique_ptr<CWindowJobHost> m_jobHost;
    std::unique_ptr<CContentMgr> m_job;
    ITransport* m_transport = nullptr;
    QPointer<CSettingsDialog> m_settingsDialog;
    QPointer<QMessageBox> m_closeQuestion;

    // Flags.
    bool m_playerReady = false;
    bool m_browserRunning = false;
    bool m_writing = false;
    bool m_runFailed = false;
    bool m_runOpen = false;
    bool m_stopRequested = false;
    bool m_browserGone = false;
    bool m_compact = false;
    bool m_closing = false;
    bool m_closeAccepted = false;
    bool m_dropEnabled = false;
    bool m_dragAccepted = false;
    bool m_inputsEnabled = false;

    // The periodic check's two remembered values.
    bool m_checkedOnce = false;
    bool m_wasPlayerReady = false;
    bool m_waitingForBrowser = true;
    QElapsedTimer m_browserGoneSince;

    mutable std::mutex m_locationLock; // the transports read it from the job's thread
    XpString m_deviceLocation;
    ExporterSettings m_settings;
    bool m_photoSupported = true;
    bool m_videoSupported = true;
    int m_videoMaxWidth = 0;
    int m_videoMaxHeight = 0;
    bool m_videoFrameSet = false;

    // Status.
    XpString m_statusText;
    XpString m_jobText;
    int m_noticeDelay = 0;
    int m_restoreDelay = 0;
    bool m_showingResult = false;
    int m_noticeToken = 0;
    int m_takenCommands = 0;

    // Timers: 0 and 1 the periodic check, 2 the browser watch during a run.
    QTimer m_timer0;
    QTimer m_timer1;
    QTimer m_timer2;

    // Layout numbers measured at initialisation.
    int m_fullHeight = 0;
    int m_compactHeight = 0;

    std::unique_ptr<CPlayerDiscovery> m_discovery;
    std::unique_ptr<CDeviceWatch> m_deviceWatch;
    XpWindowRegistration m_registration;
    QSocketNotifier* m_directoryNotifier = nullptr;
};
