/*
 * Runs the exporter's main window, from start-up through exports to the close sequence. The
 * constructor builds and connects the parts; Initialise then registers the window, shows it,
 * starts the checks and launches the browser. Content from the command line or a drop ends up in
 * StartExport, which fills the job and starts it. Flags such as m_writing and m_closing hold the
 * window's condition, and State derives a single value from them. Closing detaches the job's host
 * before it waits for the job, since the worker might otherwise be waiting for the window.
 */
#include "app/main_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>

#include "app/about_box.h"
#include "app/help_pages.h"
#include "app/host_browser.h"
#include "app/popup_menu_view.h"
#include "app/settings_dialog.h"
#include "app/state_picture.h"
#include "app/ui_font_qt.h"
#include "app/window_job_host.h"
#include "job/content_mgr.h"
#include "job/job_services.h"
#include "job/player_capabilities.h"
#include "uistrings/ui_strings.h"

namespace {
constexpr int kTimer0Ms = 500;
constexpr int kTimer1Ms = 2500;
constexpr int kTimer2Ms = 750;

QString Q(const XpString& text) {
    return QString::fromStdWString(text.ToStd());
}
} // namespace

// The window calls the browser and creates its player discovery through these functions, so a
// caller can pass the constructor a different set.
WindowServices DefaultWindowServices() {
    WindowServices s;
    s.isBrowserRunning = [] { return IsHostBrowserRunning(); };
    s.isBrowserWindowPresent = [] { return IsHostBrowserWindowPresent(); };
    s.launchBrowser = [] { return LaunchHostBrowser(); };
    s.bringBrowserForward = [] { BringHostBrowserForward(); };
    // A mount the user must authorise happens meanwhile; the mount arrives as a change.
    s.makeDiscovery = [] { return CPlayerDiscovery::FromEnvironment(MountWait::Background); };
    return s;
}

const char* WindowStateName(WindowState state) {
    switch (state) {
    case WindowState::StartingNoPlayer:
        return "starting-no-player";
    case WindowState::StartingWithPlayer:
        return "starting-with-player";
    case WindowState::NoPlayer:
        return "no-player";
    case WindowState::Ready:
        return "ready";
    case WindowState::Writing:
        return "writing";
    case WindowState::Stopping:
        return "stopping";
    case WindowState::JobResult:
        return "job-result";
    case WindowState::BrowserGone:
        return "browser-gone";
    case WindowState::Closing:
        return "closing";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

CMainDialog::CMainDialog(XpString keptCommandLine, WindowServices services)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      m_services(std::move(services)), m_keptCommandLine(std::move(keptCommandLine)) {
    // The layout is given m_controls before the connections below read the buttons from it.
    m_layout = std::make_unique<CMainWindowLayout>(this, m_controls);
    m_jobHost = std::make_unique<CWindowJobHost>(*this);
    m_discovery = m_services.makeDiscovery();
    setAcceptDrops(true);

    // Qt's default coarse timers may be off by about five percent; precise ones keep to the
    // millisecond where the system can. The timers are only set up here and are started later.
    m_timer0.setTimerType(Qt::PreciseTimer);
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_timer2.setTimerType(Qt::PreciseTimer);
    m_timer0.setInterval(kTimer0Ms);
    m_timer1.setInterval(kTimer1Ms);
    m_timer2.setInterval(kTimer2Ms);
    connect(&m_timer0, &QTimer::timeout, this, [this] { RunPeriodicCheck(0); });
    connect(&m_timer1, &QTimer::timeout, this, [this] { RunPeriodicCheck(1); });
    connect(&m_timer2, &QTimer::timeout, this, [this] { OnBrowserWatchTick(); });

    auto& c = m_controls;
    connect(c.normalButton, &QAbstractButton::clicked, this, [this] { SwitchToNormal(); });
    connect(c.compactButton, &QAbstractButton::clicked, this, [this] { SwitchToCompact(); });
    connect(c.menuButton, &QAbstractButton::clicked, this, [this] { ShowMenu(); });
    connect(c.settings, &QPushButton::clicked, this, [this] { OpenSettingsDialog(); });
    connect(c.photoFolder, &QAbstractButton::clicked, this, [this] { ExploreFolder(0); });
    connect(c.videoFolder, &QAbstractButton::clicked, this, [this] { ExploreFolder(1); });
}

CMainDialog::~CMainDialog() {
    // The order matters: first the device watch ends, then the host is closed so that the worker
    // cannot wait for this window, then the job goes. The transport is released last because the
    // job was given it in StartExport.
    m_deviceWatch.reset();
    if (m_jobHost) m_jobHost->Close();
    m_job.reset();
    if (m_transport) m_transport->Release();
}

void CMainDialog::CreateJob() {
    // A second call keeps the existing job.
    if (m_job) return;
    m_job = std::make_unique<CContentMgr>(*m_jobHost, DefaultJobServices(), m_stopRequested,
                                          m_browserRunning);
}

XpString CMainDialog::DeviceLocationText() const {
    // The text is rebuilt from its characters while the lock is held, so the caller gets the
    // location as it was at one moment.
    std::lock_guard lock(m_locationLock);
    return XpString(m_deviceLocation.ToView());
}

void CMainDialog::ShowModalMessage(const XpString& text, const XpString& caption) {
    QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok, this);
    // exec runs its own event loop: the caller waits here, but timers and window messages are
    // still handled meanwhile.
    box.exec();
}

QString CMainDialog::Text(const char* key) const {
    return Q(XpString(UiString(FromNarrow(key).Data())));
}

XpString CMainDialog::StatusText() const {
    return FromNarrow(m_controls.status->text().toStdString());
}

bool CMainDialog::RegisterWindow() {
    if (!m_registration.Register(UiString(L"Main screen/MainTitle"))) return false;
    // The old notifier is replaced only after a successful registration, because the new one needs
    // the descriptor to listen on.
    delete m_directoryNotifier;
    m_directoryNotifier =
        new QSocketNotifier(m_registration.ListenFd(), QSocketNotifier::Read, this);
    connect(m_directoryNotifier, &QSocketNotifier::activated, this,
            [this] { OnWindowDirectoryReady(); });
    return true;
}

void CMainDialog::OnWindowDirectoryReady() {
    XpWindowRequest request;
    // One activation may stand for several waiting requests, so they are taken until none is left.
    while (m_registration.Accept(&request)) {
        const uint32_t message = request.Message();
        request.Reply(HandleWindowMessage(message));
    }
}

uint32_t CMainDialog::HandleWindowMessage(uint32_t message) {
    switch (message) {
    case kWindowMessageHandoff:
        // Runs to its end before OnWindowDirectoryReady replies, so the second start gets its
        // answer only after the file has been dealt with and deleted.
        OnHandoffMessage(*this);
        return 1;
    case kWindowMessagePing:
        return 1;
    default:
        // 0 tells the sender that the message is not known here; the handled ones answer 1.
        return 0;
    }
}

// Brings the window up once, after construction. Controls and pictures are set before show(), the
// settings are loaded before a kept command can start an export, and the browser is launched last.
void CMainDialog::Initialise() {
    auto& c = m_controls;
    // Title, and the name other processes find the window by.
    setWindowTitle(Text("Main screen/MainTitle"));
    RegisterWindow();

    // The UI font, inherited by every control, then buttons, tooltips, labels.
    setFont(CreateUiFont());
    AttachTooltips();
    HideLabelGroups();
    c.photoSize->clear();
    c.videoSize->setText(Text("Main screen/MainVideoAuto"));
    c.settings->setText(Text("Main screen/MainSetting"));
    c.photoCaption->setText(Text("Main screen/MainImage"));
    c.videoCaption->setText(Text("Main screen/MainVideo"));

    // Pictures: frame 0, 2000 ms cross-fade, the photos-only sets.
    const QSize full = m_layout->NormalPass();
    c.picture->SetFrame(0);
    c.picture->SetCrossFade(2000, 1000);
    c.icon->SetFrame(0);
    c.icon->SetCrossFade(2000, 1000);
    c.picture->SetFrames(MakeStateFrames(FrameSet::PhotosOnly, c.picture->size()));
    c.icon->SetFrames(MakeStateFrames(FrameSet::PhotosOnly, c.icon->size()));

    // Size and place.
    setFixedSize(full);
    m_fullHeight = full.height();
    // A full height of 400 gives 400 / 4 + 2 = 102.
    m_compactHeight = full.height() / 4 + 2;
    show();
    PlaceAtWorkArea();
    // Placed again once the window manager has framed the window.
    QTimer::singleShot(300, this, [this] { PlaceAtWorkArea(); });
    if (screen())
        connect(screen(), &QScreen::availableGeometryChanged, this, [this] { PlaceAtWorkArea(); });

    // The inputs start disabled and come on through SetInputsEnabled.
    c.settings->setEnabled(false);
    c.normalButton->setEnabled(false);
    c.compactButton->setEnabled(false);
    c.menuButton->setEnabled(false);
    HideLabelGroups();
    c.normalButton->hide();
    c.icon->hide();
    c.compactButton->show();
    c.picture->show();

    // Settings.
    m_settings = LoadSettings();
    if (m_job) m_job->SetFolderName(m_settings.folderName.Data());

    SetStatusText(XpString());
    c.photoSize->setText(Text("Main screen/SizeQVGA"));

    // Called directly instead of waiting 2500 ms for the first tick, since the lines below already
    // depend on m_playerReady.
    RunPeriodicCheck(1);
    if (!m_playerReady) {
        SetStatusText(UiString(L"Main screen/MainConectToPC"));
        if (m_discovery) m_discovery->ScanPortablePlayers(*this);
    }
    m_timer0.start();
    m_timer1.start();
    if (!m_playerReady) SetStatusText(UiString(L"Main screen/MainConectToPC"));
    if (m_discovery) {
        // Portable players get a watch of their own beside the one for volumes, if there is a
        // manager for them.
        std::vector<std::function<std::unique_ptr<IVolumeWatch>()>> more;
        if (IPortableDeviceManager* portable = m_discovery->Portable())
            more.push_back([portable] { return portable->CreateWatch(); });
        m_deviceWatch = RegisterDeviceNotifications(m_discovery->Volumes(), *this, *this, nullptr,
                                                    std::move(more));
    }

    // A kept command line is used here only if a player is ready by now; it passes the same prefix
    // test as a command that arrives by handoff.
    if (!m_keptCommandLine.IsEmpty() && BeginsWithBrowserInput(m_keptCommandLine) && m_playerReady)
        TakeBrowserInputCommand(m_keptCommandLine);

    if (!m_services.launchBrowser()) {
        QMessageBox box(QMessageBox::NoIcon, Text("Main screen/MainTitle"),
                        Text("Dialog/DiaQZBStartErr"), QMessageBox::Ok, this);
        box.exec();
        // Queued, so the window closes from the event loop after this method has returned, not in
        // the middle of it.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void CMainDialog::PlaceAtWorkArea() {
    // The singleShot and the screen signal can still call this during closing, when the window
    // must stay where it is.
    if (!screen() || m_closing) return;
    const QRect area = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    // 10 points are 13 pixels at 96 dpi (13.3 rounded).
    const int margin = qRound(10 * logicalDpiY() / 72.0);
    // QRect::bottom() is one less than the true edge, hence the + 1. With a work area 1040 high
    // from the top, a frame of 300 and a margin of 13, the window's top is 1040 - 300 - 13 = 727.
    move(area.left(), area.bottom() + 1 - frame.height() - margin);
}

void CMainDialog::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
}

void CMainDialog::SetInputsEnabled(bool enabled) {
    m_inputsEnabled = enabled;
    // The settings stay locked during writing even when the other inputs come on.
    m_controls.settings->setEnabled(enabled && !m_writing);
    m_controls.normalButton->setEnabled(enabled);
    m_controls.compactButton->setEnabled(enabled);
    m_controls.menuButton->setEnabled(enabled);
    // Enabling without a ready player leaves the labels as they are; disabling hides them in
    // either case.
    if (enabled && m_playerReady)
        ShowLabelGroups();
    else if (!enabled)
        HideLabelGroups();
}

WindowState CMainDialog::State() const {
    // The first match wins, so the order is the priority: closing hides every other state, and a
    // lost browser hides a running export.
    if (m_closing) return WindowState::Closing;
    if (m_browserGone) return WindowState::BrowserGone;
    // A stop request counts only while writing goes on; afterwards the state moves on to the
    // result.
    if (m_writing && m_stopRequested) return WindowState::Stopping;
    if (m_writing) return WindowState::Writing;
    // From the end of writing until the run ends, the run's result is up.
    if (m_showingResult || m_runOpen) return WindowState::JobResult;
    if (m_waitingForBrowser)
        return m_playerReady ? WindowState::StartingWithPlayer : WindowState::StartingNoPlayer;
    return m_playerReady && m_browserRunning ? WindowState::Ready : WindowState::NoPlayer;
}

bool CMainDialog::IsReadyForInput() {
    // The drag handlers ask this on entering, moving and dropping, so a player that disappears
    // during a drag still leads to a refused drop.
    return m_playerReady && m_browserRunning && isEnabled() && !m_closing;
}

int CMainDialog::TotalCount() {
    return m_job ? m_job->GetTotalCount() : 0;
}

ContentListOptions CMainDialog::ListOptions() {
    ContentListOptions o;
    o.photoSize = m_settings.photoSize;
    o.photoSupported = m_photoSupported;
    o.videoSupported = m_videoSupported;
    return o;
}

void CMainDialog::SetSettingsEnabled(bool enabled) {
    m_controls.settings->setEnabled(enabled);
}

void CMainDialog::TakeBrowserInputCommand(const XpString& command) {
    // Counted before the command is examined, so commands that lead to no export are counted too.
    ++m_takenCommands;
    ::TakeBrowserInputCommand(*this, command);
}

void CMainDialog::OnContentDropped(const XpString& text) {
    ::OnContentDropped(*this, text.Data());
}

void CMainDialog::StartExport(ContentItems& items) {
    // Taken now because items is emptied below, while the status text and the signal still need
    // the number.
    const int count = static_cast<int>(items.size());
    SetAnimationsCrossFade(m_writing ? 200 : 500, 1000);
    m_showingResult = false;
    // Items added to a running export keep the progress already shown.
    if (!m_writing) m_controls.progress->setValue(0);

    // The accepted content's temporary message.
    SetStatusText(FormatJobText(UiString(L"Main screen/MainToAdd"), {count}));
    m_controls.picture->SetFrame(3);
    m_controls.icon->SetFrame(3);
    m_noticeDelay = 750;
    m_restoreDelay = 1000;
    // The token grows with each export, so the steps begun for an earlier notice carry an older
    // number.
    StartRestoreSteps(++m_noticeToken);

    if (m_job) {
        for (auto& [key, item] : items)
            m_job->AddContent(item);
    }
    // The list belongs to the caller, who gets it back empty even when there is no job.
    items.clear();
    // Each item is worth 100 steps, so a total of 3 gives a range of 0 to 300.
    m_controls.progress->setRange(0, TotalCount() * 100);

    if (m_job) {
        const PhotoBox box = PhotoBoxForSize(m_settings.photoSize);
        ExportSettings s;
        s.photoWidth = box.width;
        s.photoHeight = box.height;
        s.folderMode = m_settings.folderMode;
        s.folderName = m_settings.folderName;
        s.videoMaxWidth = m_videoMaxWidth;
        s.videoMaxHeight = m_videoMaxHeight;
        // The parameters are handed over before Start, so the run begins with the current settings
        // and transport.
        m_job->SetExportParameters(s, m_transport);
        m_job->Start();
    }
    emit ExportStarted(count);
}

void CMainDialog::StopCommand() {
    if (m_writing) {
        // Together with m_writing this flag makes State report Stopping.
        m_stopRequested = true;
        if (m_job) m_job->RequestStop(1);
        SetStatusText(UiString(L"Main screen/MainStopWritting"));
    }
    // Also done when nothing is being written.
    if (m_job) m_job->CancelCurrent();
}

void CMainDialog::OpenSettingsDialog() {
    // exec below runs an event loop in which the command could come again; the pointer stops a
    // second dialog from opening.
    if (m_settingsDialog) return;
    CSettingsDialog dialog(m_settings, this);
    m_settingsDialog = &dialog;
    // CloseSequence may end this dialog with another result while it is open; the choices are then
    // dropped. m_closing covers the case where OK came just before closing.
    if (dialog.exec() == QDialog::Accepted && !m_closing) {
        const SettingsChoice choice = dialog.Choice();
        m_settings.folderName = choice.folderName;
        // The job learns a new folder name at once; the folder mode and photo size reach it with
        // the next StartExport.
        if (m_job) m_job->SetFolderName(m_settings.folderName.Data());
        m_settings.folderMode = choice.folderMode;
        m_settings.photoSize = choice.photoSize;
        SaveSettings(m_settings);
    }
    // The dialog lives on this stack frame, so the pointer must be cleared before returning.
    m_settingsDialog = nullptr;
    update();
    UpdatePhotoSizeLabel();
}

void CMainDialog::SwitchToCompact() {
    // In compact form already, the call switches back, so either method works as a toggle. The
    // flag is then set for the other form, and the two cannot call each other endlessly.
    if (m_compact) {
        SwitchToNormal();
        return;
    }
    m_compact = true;
    const QRect before = frameGeometry();
    const QSize size = m_layout->CompactPass();
    setFixedSize(size);
    // Keeps the bottom edge in place: from top 100 and height 400 down to height 102, the new top
    // is 100 + 298 = 398.
    int top = before.top() + (m_fullHeight - size.height());
    const int screenBottom = screen() ? screen()->geometry().bottom() + 1 : top + height();
    // A window that reached below the screen is set on the screen's bottom edge instead.
    if (before.bottom() + 1 > screenBottom) top = screenBottom - (frameGeometry().height());
    move(before.left(), top);
    m_controls.normalButton->show();
    m_controls.icon->show();
    m_controls.compactButton->hide();
    m_controls.picture->hide();
    AttachTooltips();
    update();
    m_services.bringBrowserForward();
}

void CMainDialog::SwitchToNormal() {
    if (!m_compact) {
        SwitchToCompact();
        return;
    }
    m_compact = false;
    const QRect before = frameGeometry();
    const QSize size = m_layout->NormalPass();
    // The window grows upwards, but not past the top of the screen: from top 398 and height 102 to
    // height 400, it moves to 100. height() must be read before setFixedSize, while it is still
    // the compact height.
    const int top = qMax(0, before.top() - (size.height() - height()));
    setFixedSize(size);
    move(before.left(), top);
    m_controls.compactButton->show();
    m_controls.picture->show();
    m_controls.normalButton->hide();
    m_controls.icon->hide();
    AttachTooltips();
    update();
    m_services.bringBrowserForward();
}

void CMainDialog::ExploreFolder(int kind) {
    // Without a transport there is no folder to open, and the command does nothing.
    if (m_transport) m_transport->ExploreFolder(kind == 0 ? FolderKind_Photos : FolderKind_Videos);
}

void CMainDialog::AttachTooltips() {
    AttachTooltip(m_controls.normalButton, L"Main screen/MainNormalBtnTip");
    AttachTooltip(m_controls.compactButton, L"Main screen/MainCompactBtnTip");
    AttachTooltip(m_controls.menuButton, L"Main screen/MainMenuBtnTip");
}

PopupMenuState CMainDialog::MenuState() const {
    // The first value needs both a ready player and its transport, since the folder commands go
    // through the transport.
    return {m_playerReady && m_transport, m_photoSupported, m_videoSupported, m_writing,
            m_stopRequested};
}

void CMainDialog::ShowMenu() {
    QMenu menu(this);
    FillPopupMenu(menu, MenuState());
    // Just right of the button, at half its height.
    const QWidget* button = m_controls.menuButton;
    const QPoint anchor = button->mapToGlobal(QPoint(button->width() + 1, button->height() / 2));
    QAction* chosen = menu.exec(anchor);
    AttachTooltips();
    // exec returns null when the menu is dismissed without a choice; otherwise the action's data
    // holds the command number.
    if (chosen) RunMenuCommand(chosen->data().toInt());
}

void CMainDialog::RunMenuCommand(int id) {
    switch (id) {
    case kMenuPhotoFolder:
        ExploreFolder(0);
        break;
    case kMenuVideoFolder:
        ExploreFolder(1);
        break;
    case kMenuStopWriting:
        StopCommand();
        break;
    case kMenuSettings:
        OpenSettingsDialog();
        break;
    case kMenuHelp:
        OpenHelp();
        break;
    case kMenuVersion: {
        CAboutBox about(this, font());
        about.exec();
        break;
    }
    default:
        break;
    }
}

void CMainDialog::mousePressEvent(QMouseEvent* event) {
    // Reached by presses on the window itself; those that a button or other control accepts do not
    // come here.
    m_services.bringBrowserForward();
    QWidget::mousePressEvent(event);
}

void CMainDialog::paintEvent(QPaintEvent* event) {
    // Pictures and label are brought up to date on painting, so after a change of state a call to
    // update() is enough to refresh them.
    ChooseFrames();
    UpdatePhotoSizeLabel();
    QWidget::paintEvent(event);
}

void CMainDialog::closeEvent(QCloseEvent* event) {
    // A later close event passes straight through: the sequence does not run twice and Closed is
    // not emitted again.
    if (m_closeAccepted) {
        event->accept();
        return;
    }
    if (!CloseSequence()) {
        event->ignore();
        return;
    }
    m_closeAccepted = true;
    event->accept();
    emit Closed();
}

bool CMainDialog::CloseSequence() {
    // False means that the window stays open: the user cancelled, or the question is already on
    // screen.
    if (m_writing) {
        // The question's own event loop can deliver another close request, which is refused until
        // the first is answered.
        if (m_closeQuestion) return false;
        QMessageBox box(QMessageBox::Question, Text("Main screen/MainTitle"),
                        Text("Dialog/DiaIfExist"), QMessageBox::Ok | QMessageBox::Cancel, this);
        m_closeQuestion = &box;
        const int answer = box.exec();
        m_closeQuestion = nullptr;
        if (answer != QMessageBox::Ok) return false;
    }
    // Set before the open dialogs end, because their callers resume afterwards and test it;
    // OpenSettingsDialog then leaves the settings unchanged.
    m_closing = true;
    // Every dialog still open on the window ends.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == this) break;
        // 2 is neither Accepted (1) nor Rejected (0), so a caller that tests for Accepted does not
        // take the dialog's input. The loop is limited to 16 rounds in case a modal widget does
        // not go away.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(2);
        else
            modal->close();
    }
    // Sent events return at once from now on, so the worker cannot wait for us.
    m_jobHost->Close();
    if (m_job) {
        // The current item is cancelled and the waiting ones dropped first, so the worker has
        // little left to finish when it is waited for.
        m_job->CancelCurrent();
        m_job->ClearPending();
        m_job->StopAndWait(500);
    }
    SaveSettings(m_settings);
    // A command still lying there is removed, so that it does not hold up the next handoff.
    DeleteHandoffFile();
    m_timer0.stop();
    m_timer1.stop();
    m_timer2.stop();
    m_deviceWatch.reset();
    // The notifier watches the registration's descriptor, so it goes before Unregister gives that
    // up.
    delete m_directoryNotifier;
    m_directoryNotifier = nullptr;
    m_registration.Unregister();
    return true;
}
