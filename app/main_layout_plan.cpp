/*
 * Turns measured text and button sizes into rectangles for the main window's controls, without
 * touching a widget. The normal plan fixes every column first, then stacks the rows, because the
 * height of the status text depends on the width left for it. The compact plan starts from a
 * finished normal plan and reuses its widths, so a normal plan has to exist first. Distances are
 * in layout units, converted at the given density.
 */
#include "app/main_layout_plan.h"

#include <algorithm>

#include "app/layout_units.h"

namespace {

// Left edges and tops the window's controls start from before a pass moves them.
constexpr double kLeftMargin = 13; // the picture, the progress bar, the settings button
constexpr double kCornerTop = 4;   // the normal-size and compact buttons
constexpr double kMenuTop = 20;
constexpr int kStatusX = 12, kStatusY = 5; // pixels
constexpr double kIconX = 5;

} // namespace

MainLayoutPlan PlanNormalLayout(const MainLayoutInputs& in) {
    const auto px = [&](double units) { return UnitsToPixels(units, in.dpi); };
    MainLayoutPlan p;

    // Horizontal pass.
    const int left = px(kLeftMargin);
    // The button is at least 70 units wide and grows when its text plus 8 units of padding on each
    // side needs more.
    p.settings = QRect(left, 0, std::max(px(70), in.settingsTextWidth + 2 * px(8)), px(21));
    // QRect::right() is the last pixel inside the rectangle, so the + 1 here and below gives the
    // first free pixel.
    const int folderX = p.settings.right() + 1 + px(16);
    p.photoFolder = QRect(QPoint(folderX, 0), in.folderButton);
    p.videoFolder = QRect(QPoint(folderX, 0), in.folderButton);
    const int captionX = p.videoFolder.right() + 1 + px(6);
    p.photoCaption = QRect(captionX, 0, in.captionTextWidth, in.fontHeight);
    p.videoCaption = QRect(captionX, 0, in.captionTextWidth, in.fontHeight);
    const int sizeX = p.photoCaption.right() + 1 + px(8);
    p.photoSize = QRect(sizeX, 0, in.sizeLabelTextWidth, in.fontHeight);
    p.videoSize = QRect(sizeX, 0, in.sizeLabelTextWidth, in.fontHeight);
    const int sizeRight = sizeX + in.sizeLabelTextWidth;
    if (sizeRight > left + px(286)) {
        // Long size texts widen the window, the picture and the progress bar.
        p.pictureWidth = sizeRight - px(16) - left;
        p.cornerX = sizeRight - 2 * in.cornerButton.width();
        p.statusWidth = sizeRight - 5 * (in.cornerButton.width() + 2);
        p.window.setWidth(sizeRight);
    } else {
        // In units, the left margin of 13 plus 286 ends at 299, which leaves 13 free in a window
        // 312 wide.
        p.pictureWidth = px(286);
        p.cornerX = px(280);
        p.statusWidth = px(230);
        p.window.setWidth(px(312));
    }

    // Vertical pass.
    p.normalButton = QRect(QPoint(p.cornerX, px(kCornerTop)), in.cornerButton);
    // Both buttons share one place, so the window should show only one at a time.
    p.compactButton = p.normalButton;
    p.menuButton = QRect(QPoint(p.cornerX, px(kMenuTop)), in.cornerButton);
    const int statusHeight = in.statusHeightFor ? in.statusHeightFor(p.statusWidth) : in.fontHeight;
    p.status = QRect(kStatusX, kStatusY, p.statusWidth, statusHeight);
    p.picture = QRect(left, p.status.bottom() + 1 + px(8), p.pictureWidth, px(127));
    p.progress = QRect(left, p.picture.bottom() + 1 + px(5), p.pictureWidth, in.progressHeight);
    const int below = p.progress.bottom() + 1;
    p.photoFolder.moveTop(below + px(6));
    p.photoCaption.moveTop(below + px(6));
    p.photoSize.moveTop(below + px(6));
    p.settings.moveTop(below + px(12));
    p.videoFolder.moveTop(below + px(26));
    p.videoCaption.moveTop(below + px(26));
    p.videoSize.moveTop(below + px(26));
    // The height hangs on the settings button: 12 + 21 + 15 puts the window's edge about 48 units
    // below the progress bar.
    p.window.setHeight(p.settings.bottom() + 1 + px(15));
    p.icon = QRect(px(kIconX), kStatusY, px(27), px(27));
    return p;
}

MainLayoutPlan PlanCompactLayout(const MainLayoutInputs& in, const MainLayoutPlan& normal) {
    const auto px = [&](double units) { return UnitsToPixels(units, in.dpi); };
    // The copy keeps the normal rectangles of the controls not placed below, such as the picture
    // and the folder buttons; hiding them is left to the caller.
    MainLayoutPlan p = normal;
    p.icon = QRect(px(kIconX), kStatusY, px(27), px(27));
    const QSize text = in.statusSizeFor ? in.statusSizeFor(normal.statusWidth)
                                        : QSize(normal.statusWidth, in.fontHeight);
    p.status = QRect(QPoint(px(37), kStatusY), text);
    // The progress bar goes below the taller of text and icon, so neither overlaps it when the
    // text wraps or is short.
    const int lowest = std::max(p.status.bottom(), p.icon.bottom()) + 1;
    p.progress = QRect(normal.progress.left(), lowest + px(5), normal.pictureWidth,
                       normal.progress.height());
    p.normalButton = QRect(QPoint(normal.cornerX, normal.normalButton.top()), in.cornerButton);
    p.menuButton = QRect(QPoint(normal.cornerX, px(kMenuTop)), in.cornerButton);
    p.window = QSize(normal.window.width(), p.progress.bottom() + 1 + px(8));
    return p;
}
