// The main window on the offscreen platform: its states, the periodic check,
// the intake's notices and drops, the handoff, and a real run of the job.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/handoff.h"
#include "app/main_dialog.h"
#include "app/state_picture.h"
#include "app/window_job_host.h"
#include "job/content_mgr.h"
#include "job/job_texts.h"
#include "tests/app/app_test_support.h"

namespace {
// What the window is told about the browser. Tests change the flags while the window lives, and
// its next check sees the new values.
struct FakeWorld {
    bool browserRunning = false;
    bool browserWindow = false;
    bool launchOk = true;
    int launches = 0;
};

// The lambdas hold references to w, so it must outlive the window that receives these services.
WindowServices FakeServices(FakeWorld& w) {
    WindowServices s;
    s.isBrowserRunning = [&w] { return w.browserRunning; };
    s.isBrowserWindowPresent = [&w] { return w.browserWindow; };
    s.launchBrowser = [&w] {
        ++w.launches;
        return w.launchOk;
    };
    s.bringBrowserForward = [] {};
    // Discovery is the real one. It finds the players that MakeSimulatedPlayer lists in the file
    // named by the environment.
    s.makeDiscovery = [] { return CPlayerDiscovery::FromEnvironment(); };
    // No pause after the browser is first seen, so a check made by a test completes at once.
    s.browserSeenPauseMs = 0;
    return s;
}

// Owns one window at a time together with its simulated surroundings. A test sets up world and
// player, calls Make, then starts the window with Initialise or drives single steps itself.
class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveSimulatedPlayers(); }
    void TearDown() override {
        if (dialog) {
            // The job host is closed before the window, and both before the player's entry
            // disappears, so nothing is still at work on what the rest of the clean-up removes.
            dialog->JobHost().Close();
            dialog->close();
        }
        dialog.reset();
        RemoveSimulatedPlayers();
        DeleteHandoffFile();
    }
    // Only constructs the window, so a test can still attach signal spies or create the job before
    // Initialise.
    CMainDialog& Make(XpString command = XpString()) {
        dialog = std::make_unique<CMainDialog>(command, FakeServices(world));
        return *dialog;
    }
    std::string Status() { return Narrow(dialog->StatusText()); }
    int Frame() { return dialog->Controls().picture->Frame(); }
    // Plays a drag the way Qt delivers it: a widget that refuses the enter event never gets the
    // drop. The events are sent synchronously, so the window's reaction is complete on return.
    bool Drop(const QString& format, const QByteArray& data) {
        QMimeData mime;
        mime.setData(format, data);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog.get(), &drop);
        return drop.isAccepted();
    }
    // A window whose browser runs with a player connected.
    CMainDialog& MakeReady() {
        player = MakeSimulatedPlayer("player");
        world.browserRunning = world.browserWindow = true;
        Make().Initialise();
        return *dialog;
    }

    // Declared before dialog so that it is destroyed after it, because the window's services refer
    // to it.
    FakeWorld world;
    std::unique_ptr<CMainDialog> dialog;
    std::string player;
};

// count JPEG photos of width x height, each of its own colour.
std::vector<std::string> MakePhotos(int count, int width, int height) {
    const std::string folder = MakeTestFolder("photos");
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        // The red part steps by 10 and wraps: photo 25 has 250, photo 26 has 260 % 256 = 4.
        image.fill(QColor(10 * i % 256, 100, 200));
        const std::string path = folder + "p" + std::to_string(i) + ".jpg";
        // An image that cannot be saved is left out, which is why callers check the number of
        // files before going on.
        if (image.save(QString::fromStdString(path), "JPEG")) files.push_back(path);
    }
    return files;
}

std::string Ui8(const char* key) {
    return Narrow(Ui(key));
}
} // namespace

TEST_F(MainDialogTest, StartingWithoutAPlayerWaitsForTheBrowserWithInputsOff) {
    auto& d = Make();
    d.Initialise();
    // Initialise finds no browser and starts it once.
    EXPECT_EQ(world.launches, 1);
    EXPECT_EQ(Status(), Ui8("Main screen/MainConectToPC"));
    EXPECT_EQ(d.State(), WindowState::StartingNoPlayer);
    EXPECT_FALSE(d.Controls().settings->isEnabled());
    EXPECT_FALSE(d.Controls().menuButton->isEnabled());
    EXPECT_EQ(Frame(), 0);
    EXPECT_FALSE(Drop("ContentInfoXML", "<plist/>"));

    // The browser's process without its window is not enough.
    world.browserRunning = true;
    // With 0 the check looks at the browser but does not search for the player again; 1 includes
    // that device check.
    d.RunPeriodicCheck(0);
    EXPECT_FALSE(d.Controls().settings->isEnabled());
    world.browserWindow = true;
    d.RunPeriodicCheck(0);
    EXPECT_EQ(d.State(), WindowState::NoPlayer);
    EXPECT_TRUE(d.Controls().settings->isEnabled());
    EXPECT_TRUE(d.Controls().menuButton->isEnabled());
    EXPECT_EQ(Status(), Ui8("Main screen/MainConectToPC"));
    EXPECT_FALSE(d.Controls().photoSize->isVisible());
}

TEST_F(MainDialogTest, StartingWithAPlayerBeforeTheBrowserRuns) {
    player = MakeSimulatedPlayer("player");
    auto& d = Make();
    d.Initialise();
    EXPECT_TRUE(d.IsPlayerReady());
    EXPECT_EQ(Narrow(d.DeviceLocationText()), player);
    EXPECT_EQ(Status(), Ui8("Main screen/MainWaitQZB"));
    EXPECT_EQ(d.State(), WindowState::StartingWithPlayer);
    // Picks the picture for the present state now, so the frame can be compared without waiting
    // for a timer.
    d.ChooseFrames();
    EXPECT_EQ(Frame(), 5);

    world.browserRunning = world.browserWindow = true;
    d.RunPeriodicCheck(0);
    EXPECT_EQ(d.State(), WindowState::Ready);
    EXPECT_EQ(Status(), Ui8("Main screen/MainDandD"));
    d.ChooseFrames();
    EXPECT_EQ(Frame(), 1);
    // No capability file: photos only.
    EXPECT_TRUE(d.Controls().photoSize->isVisibleTo(&d));
    EXPECT_FALSE(d.Controls().videoSize->isVisibleTo(&d));
    EXPECT_EQ(d.Controls().photoSize->text().toStdString(), Ui8("Main screen/SizeVGA"));
}

TEST_F(MainDialogTest, APlayerAlreadyReadyAtTheFirstCheckIsNoChange) {
    player = MakeSimulatedPlayer("player");
    world.browserRunning = world.browserWindow = true;
    auto& d = Make();
    // Used in place of Initialise, so the player is already known when the very first periodic
    // check runs.
    d.DiscoverPlayer();
    ASSERT_TRUE(d.IsPlayerReady());
    d.RunPeriodicCheck(0);
    EXPECT_EQ(Status(), Ui8("Main screen/MainDandD")) << "the browser was first seen";
    // A text the window would never choose. If it survives a check, that check did not set the
    // status.
    d.SetStatusText(L"marker");
    d.RunPeriodicCheck(0);
    EXPECT_EQ(Status(), "marker") << "nothing changed";

    // The player goes away: the next device check finds its folder gone.
    RemoveSimulatedPlayers();
    std::system(("rm -rf '" + player + "'").c_str());
    d.RunPeriodicCheck(0);
    EXPECT_EQ(Status(), "marker") << "only the device check rediscovers";
    d.RunPeriodicCheck(1);
    EXPECT_FALSE(d.IsPlayerReady());
    EXPECT_EQ(Status(), Ui8("Main screen/MainConectToPC"));
    EXPECT_EQ(d.State(), WindowState::NoPlayer);
}

TEST_F(MainDialogTest, TheBrowserGoneClosesTheWindowAndAnOpenSettingsDialog) {
    auto& d = MakeReady();
    QSignalSpy closed(&d, &CMainDialog::Closed);
    // Everything happens while the settings dialog runs its own loop.
    bool goneSeen = false;
    // OpenSettingsDialog blocks in its own event loop, so everything that should happen meanwhile
    // is scheduled beforehand. The test only changes the flag; the window's own periodic check has
    // to notice it.
    QTimer::singleShot(200, &d, [&] {
        EXPECT_TRUE(d.IsSettingsDialogOpen());
        world.browserRunning = false;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The timer fires every 10 ms, so the checks are limited to the first tick that sees the
        // state. They must run before the window closes, while the message is still shown.
        if (goneSeen || d.State() != WindowState::BrowserGone) return;
        goneSeen = true;
        EXPECT_EQ(Status(), Ui8("Main screen/MainStopPrograme"));
        EXPECT_EQ(Frame(), 5);
        EXPECT_FALSE(d.Controls().compactButton->isEnabled());
        EXPECT_FALSE(d.IsReadyForInput());
        EXPECT_EQ(closed.count(), 0);
    });
    poll.start(10);
    d.OpenSettingsDialog(); // returns when the close ends it
    // Guards against a pass in which the poll never saw the state and its checks were skipped.
    EXPECT_TRUE(goneSeen);
    QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, 5000);
    EXPECT_FALSE(d.IsSettingsDialogOpen());
    EXPECT_TRUE(d.IsClosing());
}

TEST_F(MainDialogTest, ALaunchThatFailsTellsAndCloses) {
    world.launchOk = false;
    auto& d = Make();
    QSignalSpy closed(&d, &CMainDialog::Closed);
    QString shown;
    // Scheduled before Initialise because the message box blocks inside that call. If no box
    // appears, shown stays empty and the comparison below fails.
    QTimer::singleShot(100, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    d.Initialise();
    EXPECT_EQ(shown.toStdString(), Ui8("Dialog/DiaQZBStartErr"));
    // The close may come later through the event loop, so the signal is waited for.
    QTRY_COMPARE(closed.count(), 1);
}

TEST_F(MainDialogTest, IntakeNoticesAndTheLimitOfARun) {
    auto& d = MakeReady();
    QSignalSpy started(&d, &CMainDialog::ExportStarted);

    // Nothing usable: the notice, then the status comes back by itself.
    d.OnContentDropped(FromNarrow(ContentListXml({})));
    EXPECT_EQ(Status(), Ui8("Main screen/MainTypeErr"));
    EXPECT_EQ(Frame(), 4);
    EXPECT_EQ(d.NoticeDelay(), 2000);
    // The notice lasts 2000 ms, so 4000 leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(Status(), Ui8("Main screen/MainDandD"), 4000);
    EXPECT_EQ(Frame(), 1);

    d.OnContentDropped(L"this is not a list");
    EXPECT_EQ(Status(), Ui8("Main screen/MainTypeErr"));

    // One more than a run takes: refused, the settings button on again.
    std::vector<std::string> files;
    // The paths need not exist, since ContentListXml lists missing files as JPEG. That makes 10001
    // entries cheap.
    for (int i = 0; i < 10001; ++i)
        files.push_back("/nonexistent/p" + std::to_string(i) + ".jpg");
    d.OnContentDropped(FromNarrow(ContentListXml(files)));
    // The text names the limit, 10000, and not the 10001 files that were offered.
    EXPECT_EQ(Narrow(d.StatusText()),
              Narrow(FormatJobText(Ui("Main screen/MainFileCountOver"), {10000})));
    EXPECT_TRUE(d.Controls().settings->isEnabled());
    EXPECT_EQ(started.count(), 0);

    // Exactly the limit is taken (the missing files become invalid items).
    files.pop_back();
    d.OnContentDropped(FromNarrow(ContentListXml(files)));
    // Exactly one start in total also proves that the refused list did not begin a run.
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 10000);
    EXPECT_EQ(Narrow(d.StatusText()), Narrow(FormatJobText(Ui("Main screen/MainToAdd"), {10000})));
    EXPECT_EQ(Frame(), 3);
}

TEST_F(MainDialogTest, TwoNoticesInARowOnlyTheSecondRestores) {
    auto& d = MakeReady();
    // The first notice starts at 0 s and the second at 1 s. The check after both waits is at 2.5
    // s, past the first one's end but before the second's at about 3.1 s.
    d.ShowNotice("Main screen/MainTypeErr", false);
    QTest::qWait(1000);
    d.ShowNotice("Main screen/MainFileCountOver", true);
    // The first notice's steps would have restored at 2.1 s.
    QTest::qWait(1500);
    EXPECT_EQ(Narrow(d.StatusText()),
              Narrow(FormatJobText(Ui("Main screen/MainFileCountOver"), {10000})));
    EXPECT_EQ(Frame(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(Status(), Ui8("Main screen/MainDandD"), 3000);
}

TEST_F(MainDialogTest, OnlyTheBrowsersListIsDropped) {
    auto& d = MakeReady();
    QSignalSpy started(&d, &CMainDialog::ExportStarted);
    // File managers offer this format. It is already refused on entering, so no drop follows.
    EXPECT_FALSE(Drop("text/uri-list", "file:///tmp/a.jpg\r\n"));
    EXPECT_TRUE(Drop("ContentInfoXML", QByteArray::fromStdString(ContentListXml({"/x/a.jpg"}))));
    EXPECT_EQ(started.count(), 1);

    world.browserRunning = false; // as the periodic check would find it
    // The check makes the window notice that the browser is gone; from then on even the right
    // format is refused.
    d.RunPeriodicCheck(0);
    EXPECT_FALSE(Drop("ContentInfoXML", QByteArray::fromStdString(ContentListXml({"/x/a.jpg"}))));
}

TEST_F(MainDialogTest, AHandoffIsTakenWhenReadyAndTheFileIsAlwaysDeleted) {
    auto& d = MakeReady();
    QSignalSpy started(&d, &CMainDialog::ExportStarted);
    const std::string list = MakeTestFolder("handoff") + "list.xml";
    WriteFile(list, ContentListXml({"/x/a.jpg", "/x/b.jpg"}));
    const std::string handoff = Narrow(HandoffFilePath());

    WriteFile(handoff, "/browser /input \"" + list + "\"");
    // Calls the handler directly, without a socket or a second process, so the results can be
    // checked on the next line.
    d.HandleWindowMessage(kWindowMessageHandoff);
    EXPECT_FALSE(Exists(handoff));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 2);
    EXPECT_FALSE(Exists(list)) << "the list of a hand-over is deleted";

    // Not a browser command: read and deleted, nothing else.
    WriteFile(handoff, "/something else");
    d.HandleWindowMessage(kWindowMessageHandoff);
    EXPECT_FALSE(Exists(handoff));
    EXPECT_EQ(started.count(), 1);

    // While the settings dialog is open the command is lost.
    WriteFile(list, ContentListXml({"/x/a.jpg"}));
    // Runs inside the settings dialog's event loop, which is the only time the window counts as
    // having it open.
    QTimer::singleShot(100, &d, [&] {
        EXPECT_TRUE(d.IsSettingsDialogOpen());
        WriteFile(handoff, "/browser /input \"" + list + "\"");
        d.HandleWindowMessage(kWindowMessageHandoff);
        EXPECT_FALSE(Exists(handoff));
        EXPECT_EQ(started.count(), 1);
        // The handoff file is gone but the list remains, since a command that was not taken must
        // not consume its list.
        EXPECT_TRUE(Exists(list));
        // Ends the dialog's loop; without this OpenSettingsDialog below would not return.
        QApplication::activeModalWidget()->close();
    });
    d.OpenSettingsDialog();
    EXPECT_FALSE(d.IsSettingsDialogOpen());
}

TEST_F(MainDialogTest, TheKeptCommandIsOfferedOnlyWithAPlayer) {
    const std::string list = MakeTestFolder("kept") + "list.xml";
    WriteFile(list, ContentListXml({"/x/a.jpg"}));
    world.browserRunning = world.browserWindow = true;
    {
        auto& d = Make(FromNarrow("/browser /input \"" + list + "\""));
        // Attached before Initialise, because that call itself offers the kept command.
        QSignalSpy started(&d, &CMainDialog::ExportStarted);
        d.Initialise();
        EXPECT_EQ(started.count(), 0);
        EXPECT_TRUE(Exists(list));
        dialog->JobHost().Close();
        // Destroyed explicitly, because Make builds the new window before its assignment would
        // free the old one, and two would exist for a moment.
        dialog.reset();
    }
    player = MakeSimulatedPlayer("player");
    auto& d = Make(FromNarrow("/browser /input \"" + list + "\""));
    QSignalSpy started(&d, &CMainDialog::ExportStarted);
    d.Initialise();
    // The list survived the first window, so the same command now starts a run.
    EXPECT_EQ(started.count(), 1);
}

TEST_F(MainDialogTest, ARealRunWritesReportsAndReturnsToReady) {
    player = MakeSimulatedPlayer("player");
    world.browserRunning = world.browserWindow = true;
    auto& d = Make();
    // The job must exist before the drop, or the run would be announced without anything being
    // written.
    d.CreateJob();
    d.Initialise();
    ASSERT_EQ(d.State(), WindowState::Ready);

    const std::vector<std::string> files = MakePhotos(3, 800, 600);
    ASSERT_EQ(files.size(), 3u);
    std::vector<std::string> statuses;
    // Connected before the drop so that the very first text of the run is caught.
    QObject::connect(&d, &CMainDialog::StatusChanged,
                     [&](const QString& s) { statuses.push_back(s.toStdString()); });
    std::vector<WindowState> states;
    QTimer watch;
    // Samples the state every 20 ms while the waits below run the event loop, and records it only
    // when it differs from the last one.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (states.empty() || states.back() != d.State()) states.push_back(d.State());
    });
    watch.start(20);
    // Puts Ready at the front, since the drop can change the state before the first tick.
    states.push_back(d.State());

    d.OnContentDropped(FromNarrow(ContentListXml(files)));
    QTRY_VERIFY_WITH_TIMEOUT(d.IsWriting(), 3000);
    EXPECT_FALSE(d.Controls().settings->isEnabled());
    const std::string summary = Narrow(FormatJobText(Ui("Main screen/MainWritedCount"), {3}));
    // The limit covers the whole conversion of three photos. The summary shows only for a while,
    // after which the window returns to Ready.
    QTRY_COMPARE_WITH_TIMEOUT(Status(), summary, 20000);
    EXPECT_EQ(d.State(), WindowState::JobResult);
    QTRY_VERIFY_WITH_TIMEOUT(d.State() == WindowState::Ready, 6000);
    // The watch may not have ticked since the window became ready.
    states.push_back(d.State());
    EXPECT_EQ(Status(), Ui8("Main screen/MainDandD"));
    EXPECT_TRUE(d.Controls().settings->isEnabled());
    EXPECT_FALSE(d.IsRunOpen());

    int written = 0;
    // The folder in player already ends with a slash. Files are counted below DCIM at any depth,
    // as the run chooses the subfolders.
    QDirIterator it(QString::fromStdString(player + "DCIM"), {"*.JPG", "*.jpg"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++written;
    }
    EXPECT_EQ(written, 3);
    const std::vector<WindowState> expected = {WindowState::Ready, WindowState::Writing,
                                               WindowState::JobResult, WindowState::Ready};
    // Collapses neighbours that are equal, because the Ready added after the wait may repeat what
    // the timer recorded.
    std::vector<WindowState> seen;
    for (WindowState s : states)
        if (seen.empty() || seen.back() != s) seen.push_back(s);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(statuses.front(), Narrow(FormatJobText(Ui("Main screen/MainToAdd"), {3})));
}

TEST_F(MainDialogTest, StoppingARunShowsTheStopAndItsSummary) {
    player = MakeSimulatedPlayer("player");
    world.browserRunning = world.browserWindow = true;
    auto& d = Make();
    d.CreateJob();
    d.Initialise();
    // Twenty large photos keep the run going long enough for the stop to arrive while it is still
    // writing.
    const std::vector<std::string> files = MakePhotos(20, 1600, 1200);
    ASSERT_EQ(files.size(), 20u);
    d.OnContentDropped(FromNarrow(ContentListXml(files)));
    // A stop during the run's start pause is forgotten when writing begins.
    QTRY_VERIFY_WITH_TIMEOUT(d.Controls().progress->value() >= 100, 10000);
    d.StopCommand();
    // The state changes as soon as the command is given. The summary comes later, when the worker
    // has really ended.
    EXPECT_EQ(d.State(), WindowState::Stopping);
    EXPECT_EQ(Status(), Ui8("Main screen/MainStopWritting"));
    QTRY_COMPARE_WITH_TIMEOUT(Status(), Ui8("Main screen/MainWrittingStoped"), 20000);
    EXPECT_EQ(d.State(), WindowState::JobResult);
    QTRY_VERIFY_WITH_TIMEOUT(d.State() == WindowState::Ready, 6000);
}

TEST_F(MainDialogTest, ClosingDuringARunAsksAndNeverWaitsForeverOnTheWorker) {
    player = MakeSimulatedPlayer("player");
    world.browserRunning = world.browserWindow = true;
    auto& d = Make();
    d.CreateJob();
    d.Initialise();
    const std::vector<std::string> files = MakePhotos(20, 1600, 1200);
    ASSERT_EQ(files.size(), 20u);
    QSignalSpy closed(&d, &CMainDialog::Closed);
    d.OnContentDropped(FromNarrow(ContentListXml(files)));
    QTRY_VERIFY_WITH_TIMEOUT(d.IsWriting(), 3000);

    // Cancel keeps writing.
    QTimer::singleShot(100, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Cancel)->click();
    });
    d.close();
    EXPECT_EQ(closed.count(), 0);
    // The refused close leaves the run untouched, so the second attempt below asks again.
    EXPECT_TRUE(d.IsWriting());

    QTimer::singleShot(100, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    d.close();
    // Counted without waiting: the window has closed by the time close() returns, and the worker
    // is no longer running either.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(d.IsClosing());
    EXPECT_FALSE(d.Job()->IsRunning());
}

TEST_F(MainDialogTest, CompactAndNormalModeSwapThePicturesAndComeBack) {
    auto& d = MakeReady();
    // Remembered to prove that returning from compact mode restores the exact size and not just a
    // larger one.
    const QSize full = d.size();
    d.SwitchToCompact();
    EXPECT_TRUE(d.IsCompact());
    EXPECT_LT(d.height(), full.height());
    // Each mode has its own picture and button, so each is checked both for what appears and for
    // what must disappear.
    EXPECT_TRUE(d.Controls().icon->isVisibleTo(&d));
    EXPECT_FALSE(d.Controls().picture->isVisibleTo(&d));
    EXPECT_TRUE(d.Controls().normalButton->isVisibleTo(&d));
    EXPECT_FALSE(d.Controls().compactButton->isVisibleTo(&d));
    d.SwitchToCompact(); // pressed again: back to normal
    EXPECT_FALSE(d.IsCompact());
    EXPECT_EQ(d.size(), full);
    EXPECT_TRUE(d.Controls().picture->isVisibleTo(&d));
    EXPECT_FALSE(d.Controls().icon->isVisibleTo(&d));
}
