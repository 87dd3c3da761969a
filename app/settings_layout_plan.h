// Where the settings dialog's controls stand, worked out from the screen's
// density and the sizes of its texts. Pure arithmetic: the dialog applies the
// result to its widgets.
#pragma once

#include <QRect>
#include <QSize>

#include <functional>

struct SettingsLayoutInputs {
    int dpi = 96;               // vertical logical pixel density
    int textHeight = 0;         // the UI font's character height
    int radioTextWidth[3] = {}; // one line each, in the UI font
    int todayTextWidth = 0;
    int cancelTextWidth = 0;
    int sizeListHeight = 0;                         // the drop-down list's own height
    std::function<int(int width)> headingHeightFor; // the heading wrapped at a width
    // The lines a radio's text needs wrapped at word boundaries at a width.
    std::function<int(int radio, int width)> radioLinesFor;
};

struct SettingsLayoutPlan {
    QSize dialog; // the client area
    QRect heading, sizeGroup, sizeList, folderGroup;
    QRect radios[3]; // by date, after the source folder, the user's name
    QRect nameField, today, ok, cancel;
    int radioTextLeft = 0; // where a radio's text starts inside it
};

SettingsLayoutPlan PlanSettingsLayout(const SettingsLayoutInputs& in);
