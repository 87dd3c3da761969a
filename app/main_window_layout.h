// The main window's controls and where they stand: skinned buttons drawn from
// the artwork, and the measured layout of normal and compact mode.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/bitmap_button.h"
#include "app/main_layout_plan.h"

class CStatePicture;
class QWidget;

struct MainWindowControls {
    QLabel* status = nullptr;               // 1063
    CStatePicture* picture = nullptr;       // 1060, normal mode
    CStatePicture* icon = nullptr;          // 1061, compact mode
    QProgressBar* progress = nullptr;       // 1089
    QPushButton* settings = nullptr;        // 1070
    CBitmapButton* normalButton = nullptr;  // 1054, shown in compact mode
    CBitmapButton* compactButton = nullptr; // 1055, shown in normal mode
    CBitmapButton* menuButton = nullptr;    // 1056
    QLabel* photoSize = nullptr;            // 1081
    CBitmapButton* photoFolder = nullptr;   // 1091
    QLabel* photoCaption = nullptr;         // 1093
    QLabel* videoSize = nullptr;            // 1083
    CBitmapButton* videoFolder = nullptr;   // 1092
    QLabel* videoCaption = nullptr;         // 1090
};

class CMainWindowLayout {
public:
    // Makes the controls as children of window.
    explicit CMainWindowLayout(QWidget* window, MainWindowControls& controls);

    // Places the controls for normal mode and returns the window's size.
    QSize NormalPass();
    // Places them for compact mode (status beside the small icon) and returns
    // the window's size.
    QSize CompactPass();
    // What the last pass worked out.
    const MainLayoutPlan& Plan() const { return m_plan; }
    // The height the picture gets: the vertical density x 127 / 96, rounded.
    static int PictureHeight(int logicalDpiY);
    // The small icon's side: the vertical density x 27 / 96, rounded.
    static int IconSide(int logicalDpiY);
    // The status text of the most characters (the first of equal lengths).
    static QString LongestStatusText();

private:
    MainLayoutInputs Measure() const;
    void Apply(const MainLayoutPlan& plan);
    void LoadButtonPictures();

    QWidget* m_window;
    MainWindowControls& m_c;
    MainLayoutPlan m_plan;
    MainLayoutPlan m_normal;
    int m_picturesDpi = 0;
    qreal m_picturesRatio = 0;
};
