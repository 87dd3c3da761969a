#include "app/settings_layout_plan.h"

#include <algorithm>

#include "app/layout_units.h"

namespace {

// The dialog's starting arrangement, in dialog units of its template font;
// one dialog unit is 1.5 units of 1/96 inch in both directions.
constexpr double kDialogUnit = 1.5;

struct TemplateRect {
    double x, y, w, h;
};
constexpr TemplateRect kHeading{6, 7, 168, 12};
constexpr TemplateRect kSizeGroup{7, 24, 185, 41};
constexpr TemplateRect kSizeList{13, 42, 155, 0};
constexpr TemplateRect kFolderGroup{6, 72, 186, 72};
constexpr TemplateRect kRadio{13, 85, 168, 9};
constexpr TemplateRect kNameField{21, 123, 99, 14};
constexpr TemplateRect kToday{123, 123, 66, 14};
constexpr TemplateRect kCancel{138, 152, 50, 14};

} // namespace

SettingsLayoutPlan PlanSettingsLayout(const SettingsLayoutInputs& in) {
    const auto px = [&](double units) { return UnitsToPixels(units, in.dpi); };
    const auto start = [&](const TemplateRect& r) {
        return QRect(px(r.x * kDialogUnit), px(r.y * kDialogUnit), px(r.w * kDialogUnit),
                     px(r.h * kDialogUnit));
    };
    const auto below = [](const QRect& r) { return r.y() + r.height(); };
    const auto rightOf = [](const QRect& r) { return r.x() + r.width(); };
    SettingsLayoutPlan p;

    p.heading = start(kHeading);
    p.heading.setHeight(in.headingHeightFor ? in.headingHeightFor(p.heading.width())
                                            : in.textHeight);

    p.sizeGroup = start(kSizeGroup);
    p.sizeGroup.moveTop(below(p.heading) + px(10));
    p.sizeList = start(kSizeList);
    p.sizeList.moveTop(p.sizeGroup.top() + px(25));
    p.sizeList.setHeight(in.sizeListHeight);
    // A tall list still ends inside its group.
    p.sizeGroup.setHeight(std::max(p.sizeGroup.height(), px(25) + in.sizeListHeight + px(8)));

    p.folderGroup = start(kFolderGroup);
    p.folderGroup.moveTop(below(p.sizeGroup) + px(10));

    int top = p.folderGroup.top() + px(18);
    p.radioTextLeft = px(18);
    for (int i = 0; i < 3; ++i) {
        QRect r = start(kRadio);
        const int wrapWidth = std::max(1, r.width() - px(18));
        int lines = (in.radioTextWidth[i] + wrapWidth - 1) / wrapWidth;
        // Breaking at word boundaries can take a line more than the width alone says.
        if (in.radioLinesFor) lines = std::max(lines, in.radioLinesFor(i, wrapWidth));
        lines = std::max(lines, 1);
        r.moveTop(top);
        r.setHeight(lines * in.textHeight + 2);
        p.radios[i] = r;
        top = below(r) + px(6);
    }

    p.nameField = start(kNameField);
    p.nameField.moveTop(below(p.radios[2]) + px(10));
    p.nameField.setHeight(px(21));
    p.today = start(kToday);
    p.today.moveTop(p.nameField.top());
    p.today.setHeight(px(21));
    p.today.setWidth(in.todayTextWidth + 10);
    p.folderGroup.setHeight(below(p.today) + px(10) - p.folderGroup.top());

    // Both buttons share Cancel's width; a text wider than 70 units gets the
    // today button's margin so that it does not run into the frame.
    const int buttonWidth = in.cancelTextWidth < px(70) ? px(70) : in.cancelTextWidth + 10;
    p.cancel = start(kCancel);
    p.cancel.setRect(p.cancel.x(), below(p.folderGroup) + px(10), buttonWidth, px(21));
    p.ok = QRect(p.cancel.x() - px(10) - buttonWidth, p.cancel.y(), buttonWidth, px(21));
    // A Cancel text so long that OK would leave the dialog moves both right.
    if (p.ok.x() < p.heading.x()) {
        const int shift = p.heading.x() - p.ok.x();
        p.ok.translate(shift, 0);
        p.cancel.translate(shift, 0);
    }

    const int reference = std::max(rightOf(p.today), p.cancel.x() + in.cancelTextWidth);
    p.sizeList.setWidth(reference - p.sizeList.x());
    p.sizeGroup.setWidth(reference + px(8) - p.sizeGroup.x());
    p.folderGroup.setWidth(reference + px(8) - p.folderGroup.x());

    p.dialog =
        QSize(std::max(rightOf(p.cancel), rightOf(p.today)) + px(22), below(p.cancel) + px(10));
    return p;
}
