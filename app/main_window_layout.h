// The main window's controls and where they stand. Plain widgets for now; a
// skinned layout can replace this file without touching the controller.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

class CStatePicture;
class QWidget;

struct MainWindowControls {
    QLabel* status = nullptr;             // 1063
    CStatePicture* picture = nullptr;     // 1060, normal mode
    CStatePicture* icon = nullptr;        // 1061, compact mode
    QProgressBar* progress = nullptr;     // 1089
    QPushButton* settings = nullptr;      // 1070
    QToolButton* normalButton = nullptr;  // 1054, shown in compact mode
    QToolButton* compactButton = nullptr; // 1055, shown in normal mode
    QToolButton* menuButton = nullptr;    // 1056
    QLabel* photoSize = nullptr;          // 1081
    QToolButton* photoFolder = nullptr;   // 1091
    QLabel* photoCaption = nullptr;       // 1093
    QLabel* videoSize = nullptr;          // 1083
    QToolButton* videoFolder = nullptr;   // 1092
    QLabel* videoCaption = nullptr;       // 1090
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
    // The height the picture gets: the vertical density x 127 / 96, rounded.
    static int PictureHeight(int logicalDpiY);
    // The small icon's side: the vertical density x 27 / 96, rounded.
    static int IconSide(int logicalDpiY);

private:
    QWidget* m_window;
    MainWindowControls& m_c;
};
