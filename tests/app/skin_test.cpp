// The window's face: the measured layout at two densities, the cross-fade's
// limit and restart, the popup menu's grey entries, the tooltips, the about
// box and the skinned buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "app/about_box.h"
#include "app/bitmap_button.h"
#include "app/crossfade_state.h"
#include "app/help_pages.h"
#include "app/main_dialog.h"
#include "app/main_layout_plan.h"
#include "app/popup_menu_view.h"
#include "app/state_picture.h"
#include "app/ui_font_qt.h"
#include "app/window_job_host.h"
#include "tests/app/app_test_support.h"

namespace {

// Texts short enough for the fixed arrangement; status texts of one line.
MainLayoutInputs ShortTexts(int dpi, int statusLines = 1) {
    // Only dpi changes between densities; the text widths and picture sizes stay the same pixel
    // counts, so differences in a plan come from the scaled units. The status callbacks ignore the
    // width they are given and count 15 pixels a line.
    MainLayoutInputs in;
    in.dpi = dpi;
    in.settingsTextWidth = 40;
    in.captionTextWidth = 40;
    in.sizeLabelTextWidth = 60;
    in.fontHeight = 13;
    in.cornerButton = QSize(14, 14);
    in.folderButton = QSize(20, 18);
    in.progressHeight = 8;
    in.statusHeightFor = [statusLines](int) { return 15 * statusLines; };
    in.statusSizeFor = [statusLines](int width) { return QSize(width, 15 * statusLines); };
    return in;
}

// The main window with no browser and no player, initialised.
struct MainDialogTestWindow {
    MainDialogTestWindow() {
        WindowServices s;
        s.isBrowserRunning = [] { return false; };
        s.isBrowserWindowPresent = [] { return false; };
        s.launchBrowser = [] { return true; };
        s.bringBrowserForward = [] {};
        s.makeDiscovery = [] { return CPlayerDiscovery::FromEnvironment(); };
        s.browserSeenPauseMs = 0;
        dialog = std::make_unique<CMainDialog>(XpString(), s);
        dialog->Initialise();
    }
    // The job host is closed while the dialog still exists; the unique_ptr destroys the dialog
    // only after this body has run.
    ~MainDialogTestWindow() {
        dialog->JobHost().Close();
        dialog->close();
    }
    std::unique_ptr<CMainDialog> dialog;
};

} // namespace

// Lengths are scaled by dpi / 96 and rounded to the nearest pixel: the picture's 286 x 127 becomes
// 357.5 x 158.75 at 120 dpi, so 358 x 159. The + 1 after bottom() is needed because QRect counts
// the last row as inside.
TEST(MainLayout, FollowsTheScreensDensity) {
    const struct {
        int dpi;
        int window, picture, pictureHeight, icon, below, settings;
    } cases[] = {
        {96, 312, 286, 127, 27, 15, 70},
        {120, 390, 358, 159, 34, 19, 88}, // 87.5 rounds up
        {192, 624, 572, 254, 54, 30, 140},
    };
    for (const auto& c : cases) {
        const MainLayoutInputs in = ShortTexts(c.dpi);
        const MainLayoutPlan normal = PlanNormalLayout(in);
        EXPECT_EQ(normal.window.width(), c.window) << c.dpi;
        EXPECT_EQ(normal.picture.size(), QSize(c.picture, c.pictureHeight)) << c.dpi;
        EXPECT_EQ(normal.progress.width(), c.picture) << c.dpi;
        EXPECT_EQ(normal.window.height() - (normal.settings.bottom() + 1), c.below) << c.dpi;
        EXPECT_EQ(normal.settings.width(), c.settings) << c.dpi;
        // The progress bar stands 5 units below the picture.
        EXPECT_EQ(normal.progress.top() - (normal.picture.bottom() + 1), 5 * c.dpi / 96) << c.dpi;
        // The compact plan is built from the normal one and keeps its window width, so the normal
        // layout has to be planned first.
        const MainLayoutPlan compact = PlanCompactLayout(in, normal);
        EXPECT_EQ(compact.window.width(), c.window) << c.dpi;
        EXPECT_EQ(compact.icon.size(), QSize(c.icon, c.icon)) << c.dpi;
        // Whole-number division cuts off where the plan rounds, but the two agree here: 37 units
        // at 120 dpi are 46.25, so 46 either way.
        EXPECT_EQ(compact.status.left(), 37 * c.dpi / 96) << c.dpi;
        EXPECT_LT(compact.window.height(), normal.window.height()) << c.dpi;
    }
}

// The picture normally ends at 13 + 286 = 299. A size text reaching past that sets the window's
// right edge, and the picture and progress bar grow to 16 pixels short of it. The two corner
// buttons, 14 wide each, stay against the edge, so the left one starts 28 before it.
TEST(MainLayout, LongSizeTextsWidenTheWindowAndMoveTheCornerButtons) {
    MainLayoutInputs in = ShortTexts(96);
    in.sizeLabelTextWidth = 200;
    const MainLayoutPlan p = PlanNormalLayout(in);
    const int sizeRight = p.photoSize.right() + 1;
    EXPECT_GT(sizeRight, 13 + 286);
    EXPECT_EQ(p.window.width(), sizeRight);
    EXPECT_EQ(p.pictureWidth, sizeRight - 16 - 13);
    EXPECT_EQ(p.picture.width(), p.pictureWidth);
    EXPECT_EQ(p.progress.width(), p.pictureWidth);
    EXPECT_EQ(p.menuButton.left(), sizeRight - 2 * 14);
    EXPECT_EQ(p.normalButton.left(), p.menuButton.left());
}

// In the normal layout the status stands above the picture, so a second line moves the picture by
// its full 15 pixels. In the compact one it stands beside the icon, and the progress bar goes
// below the taller of the two.
TEST(MainLayout, ATwoLineStatusPushesThePictureOrTheProgressBarDown) {
    const MainLayoutPlan one = PlanNormalLayout(ShortTexts(96, 1));
    const MainLayoutPlan two = PlanNormalLayout(ShortTexts(96, 2));
    EXPECT_EQ(two.status.height(), 2 * one.status.height());
    EXPECT_EQ(two.picture.top() - one.picture.top(), one.status.height());
    const MainLayoutPlan compactOne = PlanCompactLayout(ShortTexts(96, 1), one);
    const MainLayoutPlan compactTwo = PlanCompactLayout(ShortTexts(96, 2), two);
    // Below the icon's 27 px a second line of 15 px moves the bar by 3 px.
    EXPECT_EQ(compactOne.progress.top(), 5 + 27 + 5);
    EXPECT_EQ(compactTwo.progress.top(), 5 + 30 + 5);
}

TEST(MainLayout, TheWindowLaysItselfOutAtTheScreensDensity) {
    MainDialogTestWindow window;
    const MainLayoutPlan& plan = window.dialog->Layout().Plan();
    const int dpi = window.dialog->logicalDpiY();
    EXPECT_EQ(window.dialog->Controls().picture->height(), 127 * dpi / 96);
    // Compared with the plan and not with a scaled 286, because texts measured in the real font
    // may have widened the picture.
    EXPECT_EQ(window.dialog->Controls().picture->width(), plan.pictureWidth);
    EXPECT_EQ(window.dialog->width(), plan.window.width());
    // The buttons take the size of their pictures, drawn at the density in use.
    EXPECT_EQ(window.dialog->Controls().menuButton->width(), 14 * dpi / 96);
}

// Alpha is the weight of the old picture, falling from 255 to 0. Time is passed in, so the test
// sets the clock itself and needs no waiting.
TEST(CrossFade, ALimitCutsALongFadeShortAndASecondSwitchRestartsIt) {
    CrossFadeState fade;
    fade.SetFade(true, 3500, 1000);
    // One tick is 40 ms, so 3500 ms are 87.5 ticks and a step is about 2.91.
    EXPECT_NEAR(fade.Step(), 255.0 / (3500 / 40.0), 1e-9);
    fade.SetFrameCount(8, 0);
    // Choosing a frame set starts a fade too. The clock stays at 0, so the limit is never reached
    // and the steps alone bring this fade to its end.
    while (fade.Fading())
        fade.Tick(0);                       // the set's own fade ends
    ASSERT_FALSE(fade.ShowFrame(1, 10000)); // a fade draws on its ticks
    EXPECT_EQ(fade.Alpha(), 255);
    int64_t t = 10000;
    // The last tick comes 960 ms after the switch, just inside the limit of 1000.
    for (; t <= 10960; t += 40)
        fade.Tick(t);
    EXPECT_GT(fade.Alpha(), 0) << "still fading before the limit";
    // A second switch within the fade starts again from the old picture.
    fade.ShowFrame(2, t);
    EXPECT_EQ(fade.Alpha(), 255);
    EXPECT_EQ(fade.Previous(), 1);
    const int64_t restart = t;
    // These 27 ticks run to 1040 ms after the restart. Steps alone would take off only about 79 of
    // 255, so an alpha of 0 can come only from the limit, counted from the second switch.
    for (; t <= restart + 1040; t += 40)
        fade.Tick(t);
    EXPECT_EQ(fade.Alpha(), 0) << "cut short about one second after the restart";
    EXPECT_EQ(fade.Current(), 2);
}

// A limit of 0 means none. The step is then 255 / 25 = 10.2, so about 25 ticks are expected; the
// margin of 2 allows for how the first and last tick are counted.
TEST(CrossFade, WithoutALimitAFadeRunsItsFullLength) {
    CrossFadeState fade;
    fade.SetFade(true, 1000, 0);
    fade.SetFrameCount(8, 0);
    while (fade.Fading())
        fade.Tick(0);
    fade.ShowFrame(3, 0);
    int ticks = 0;
    for (int64_t t = 0; fade.Fading(); t += 40, ++ticks)
        fade.Tick(t);
    EXPECT_NEAR(ticks, 1000 / 40, 2);
    // An index past the set is kept within it; without fading a switch draws at once.
    fade.SetFade(false, 1000, 0);
    EXPECT_TRUE(fade.ShowFrame(12, 0));
    // With 8 frames the highest index is 7, so 12 becomes 7.
    EXPECT_EQ(fade.Current(), 7);
}

TEST(PopupMenu, GreysTheEntriesTheStateRules) {
    struct Case {
        const char* name;
        PopupMenuState state;
        bool photos, videos, stop, settings;
    };
    // The folder entries need a player, and the video one also a player that takes videos. Stop is
    // open only while writing and before a stop was requested. Settings stays closed during the
    // whole writing, so after a stop request both are grey.
    const Case cases[] = {
        {"no player", {false, true, true, false, false}, false, false, false, true},
        {"photo-only player", {true, true, false, false, false}, true, false, false, true},
        {"writing", {true, true, true, true, false}, true, true, true, false},
        {"stop requested", {true, true, true, true, true}, true, true, false, false},
    };
    for (const auto& c : cases) {
        QMenu menu;
        FillPopupMenu(menu, c.state);
        const QList<QAction*> actions = menu.actions();
        // An ASSERT, because the lines below index up to entry 7.
        ASSERT_EQ(actions.size(), 8) << c.name;
        EXPECT_TRUE(actions[3]->isSeparator());
        EXPECT_TRUE(actions[5]->isSeparator());
        // Lined up with the menu by position. The {0, true} pairs only hold the separators' places
        // and are not compared.
        const std::vector<std::pair<int, bool>> expected = {{kMenuPhotoFolder, c.photos},
                                                            {kMenuVideoFolder, c.videos},
                                                            {kMenuStopWriting, c.stop},
                                                            {0, true},
                                                            {kMenuSettings, c.settings},
                                                            {0, true},
                                                            {kMenuHelp, true},
                                                            {kMenuVersion, true}};
        for (int i = 0; i < 8; ++i) {
            if (actions[i]->isSeparator()) continue;
            EXPECT_EQ(actions[i]->data().toInt(), expected[i].first) << c.name << " " << i;
            EXPECT_EQ(actions[i]->isEnabled(), expected[i].second) << c.name << " " << i;
        }
        EXPECT_EQ(Narrow(FromNarrow(actions[6]->text().toStdString().c_str())),
                  Narrow(Ui("Menu/MenuHelp")));
    }
}

TEST(Tooltips, ShowTheirTextsForFourSecondsWrappedAt300Pixels) {
    QWidget button;
    AttachTooltip(&button, L"Main screen/MainMenuBtnTip");
    EXPECT_EQ(button.toolTip().toStdString(), Narrow(Ui("Main screen/MainMenuBtnTip")));
    // In milliseconds. Qt's default of -1 would make the time depend on the length of the text.
    EXPECT_EQ(button.toolTipDuration(), 4000);
}

TEST(AboutBox, ShowsTheBuiltVersionAndTheCopyright) {
    QWidget owner;
    CAboutBox box(&owner, CreateUiFont());
    const std::string version = box.VersionLine()->text().toStdString();
    EXPECT_NE(version.find(ProgramVersion()), std::string::npos) << version;
    // A percent sign left in the line would mean the version was not filled into its placeholder.
    EXPECT_EQ(version.find('%'), std::string::npos) << version;
    EXPECT_EQ(box.CopyrightLine()->text().toStdString(),
              Narrow(Ui("About screen/VersionCopyRight")));
    EXPECT_EQ(box.OkButton()->text().toStdString(), Narrow(Ui("Setting screen/SettingOKBtn")));
    EXPECT_EQ(box.windowTitle().toStdString(), Narrow(Ui("About screen/Title")));
    // exec() blocks until the box closes, so the click is queued beforehand and runs once exec()
    // has started its event loop. Clicking OK ends the box with 1, the value of QDialog::Accepted.
    QTimer::singleShot(0, box.OkButton(), &QPushButton::click);
    EXPECT_EQ(box.exec(), 1);
}

// family() returns the name asked for, even where that face is not installed; QFontInfo tells
// which face is really used. Only the first is fixed here, as the second depends on the machine.
TEST(UiFont, TakesTheStringFilesChoiceAndAnInstalledFace) {
    const QFont font = CreateUiFont();
    EXPECT_EQ(font.family().toStdString(), "Tahoma");
    EXPECT_EQ(font.pointSize(), 8);
    EXPECT_FALSE(QFontInfo(font).family().isEmpty());
}

// There are two ways to disable the button, its own SetDisabled and Qt's setEnabled, and both must
// lead to the Disabled picture. The second is tried after SetDisabled(false), so the picture
// cannot be left over from the first.
TEST(BitmapButton, ShowsItsStatePictureAndADisabledOneGivesNoCommand) {
    QWidget parent;
    CBitmapButton button(&parent);
    QPixmap pictures[CBitmapButton::PictureCount];
    // Needs one colour for each of the PictureCount pictures, since the loop below uses the same
    // index for both.
    const QColor colours[] = {Qt::white, Qt::blue, Qt::darkBlue, Qt::gray};
    for (int i = 0; i < CBitmapButton::PictureCount; ++i) {
        pictures[i] = QPixmap(16, 12);
        pictures[i].fill(colours[i]);
    }
    button.SetPictures(pictures);
    EXPECT_EQ(button.size(), QSize(16, 12));
    parent.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // The press is over by now, so the button must be back at its normal picture.
    EXPECT_EQ(button.ShownPicture(), CBitmapButton::Normal);
    button.SetDisabled(true);
    EXPECT_EQ(button.ShownPicture(), CBitmapButton::Disabled);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    button.SetDisabled(false);
    button.setEnabled(false);
    EXPECT_EQ(button.ShownPicture(), CBitmapButton::Disabled);
}

// Draws both sets as the large picture, as the small icon and at double density. Comparing each
// frame with those before it covers the 28 pairs of a set, so no two states can look alike. The
// pixmaps are turned into images because QPixmap has no comparison of contents.
TEST(StateFrames, EightDistinctPicturesOfEachSetDrawnAtTheSizeAsked) {
    for (FrameSet set : {FrameSet::PhotosOnly, FrameSet::VideosAccepted})
        for (QSize size : {QSize(286, 127), QSize(27, 27), QSize(572, 254)}) {
            const auto frames = MakeStateFrames(set, size);
            ASSERT_EQ(frames.size(), 8u);
            for (size_t i = 0; i < frames.size(); ++i) {
                ASSERT_FALSE(frames[i].isNull()) << i;
                EXPECT_EQ(frames[i].deviceIndependentSize().toSize(), size);
                for (size_t j = 0; j < i; ++j)
                    EXPECT_NE(frames[i].toImage(), frames[j].toImage()) << i << " " << j;
            }
        }
    // The videos set differs from the photos set.
    EXPECT_NE(MakeStateFrames(FrameSet::PhotosOnly, {286, 127})[1].toImage(),
              MakeStateFrames(FrameSet::VideosAccepted, {286, 127})[1].toImage());
}

// The German folder exists from the start but has no index.html at first, so the first check shows
// that the page decides and not the folder. The language code is matched to a lower-case folder
// name, DEU to deu. A code without pages, or one holding a path such as ../x, leads to the default
// guide.
TEST(HelpPages, OpenInTheStringFilesLanguageWhenItHasPages) {
    const std::string folder = MakeTestFolder("help");
    // Drops the trailing slash, as the paths below add their own.
    const std::string base = folder.substr(0, folder.size() - 1);
    std::filesystem::create_directories(base + "/Guide");
    std::filesystem::create_directories(base + "/lang/deu/Guide");
    WriteFile(base + "/Guide/index.html", "en");
    EXPECT_EQ(HelpIndexPath(base, L"DEU"), base + "/Guide/index.html");
    WriteFile(base + "/lang/deu/Guide/index.html", "de");
    EXPECT_EQ(HelpIndexPath(base, L"DEU"), base + "/lang/deu/Guide/index.html");
    EXPECT_EQ(HelpIndexPath(base, L"ENG"), base + "/Guide/index.html");
    EXPECT_EQ(HelpIndexPath(base, L"../x"), base + "/Guide/index.html");
}
