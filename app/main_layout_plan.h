// Where the main window's controls stand, worked out from the screen's density
// and the sizes of the texts and buttons, in normal and in compact mode. Pure
// arithmetic: the window applies the result to its widgets.
#pragma once

#include <QRect>
#include <QSize>

#include <functional>

struct MainLayoutInputs {
    int dpi = 96;               // vertical logical pixel density
    int settingsTextWidth = 0;  // "Main screen/MainSetting" in the UI font
    int captionTextWidth = 0;   // "Main screen/MainImage", measured once
    int sizeLabelTextWidth = 0; // the wider of the original and QVGA size texts
    int fontHeight = 0;         // the UI font's character height
    QSize cornerButton;         // normal-size, compact and menu buttons
    QSize folderButton;         // photo and video folder buttons
    int progressHeight = 0;
    // The status label's height for the longest status text at a width.
    std::function<int(int width)> statusHeightFor;
    // The rectangle the longest status text needs at a width (compact mode).
    std::function<QSize(int width)> statusSizeFor;
};

struct MainLayoutPlan {
    QSize window;
    int pictureWidth = 0; // shared by the picture's frames and the progress bar
    int cornerX = 0;      // the column of the three corner buttons
    int statusWidth = 0;
    QRect status, picture, icon, progress, settings;
    QRect normalButton, compactButton, menuButton;
    QRect photoFolder, photoCaption, photoSize;
    QRect videoFolder, videoCaption, videoSize;
};

// The horizontal and the vertical pass of normal mode.
MainLayoutPlan PlanNormalLayout(const MainLayoutInputs& in);
// Compact mode, from the normal plan's recorded widths.
MainLayoutPlan PlanCompactLayout(const MainLayoutInputs& in, const MainLayoutPlan& normal);
