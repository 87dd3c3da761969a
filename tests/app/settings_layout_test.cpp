// The settings dialog's measured layout: the plan at 96 and 120 dots per inch,
// and the dialog itself with long texts on the offscreen platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextLayout>

#include <string>

#include "app/layout_units.h"
#include "app/settings_dialog.h"
#include "app/settings_layout_plan.h"
#include "tests/app/app_test_support.h"
#include "uistrings/ui_strings.h"

namespace {

// One row of inputs in pixels and the rectangles expected from them. The trailing underscore sets
// the expected today_ and cancel_ rectangles apart from the text widths of the same name.
struct PlanCase {
    const char* name;
    int dpi, textHeight, headingHeight;
    int radioWidths[3];
    int today, cancel, listHeight;
    // Expected.
    QRect heading, sizeGroup, sizeList, folderGroup;
    QRect radios[3];
    QRect nameField, today_, ok, cancel_;
    QSize dialog;
};

// At 96 dpi a radio button is 252 wide with 18 taken before its text, which leaves 234. A text of
// 234 therefore needs one line (13 + 2 = 15) and one of 235 needs two (28), as the third row
// shows; 500 needs three (41). What stands below moves down by the extra height.
TEST(SettingsLayout, PlanAtTheScreensDensity) {
    const PlanCase cases[] = {
        {"96 dpi, short texts",
         96,
         13,
         26,
         {150, 300, 500},
         40,
         45,
         22,
         QRect(9, 11, 252, 26),
         QRect(11, 47, 249, 62),
         QRect(20, 72, 232, 22),
         QRect(9, 119, 251, 155),
         {QRect(20, 137, 252, 15), QRect(20, 158, 252, 28), QRect(20, 192, 252, 41)},
         QRect(32, 243, 149, 21),
         QRect(185, 243, 50, 21),
         QRect(127, 284, 70, 21),
         QRect(207, 284, 70, 21),
         QSize(299, 315)},
        {"120 dpi, a Cancel text wider than 70 units",
         120,
         16,
         32,
         {150, 300, 600},
         50,
         100,
         27,
         QRect(11, 13, 315, 32),
         QRect(13, 58, 356, 77),
         QRect(24, 89, 335, 27),
         QRect(11, 148, 358, 193),
         {QRect(24, 171, 315, 18), QRect(24, 197, 315, 34), QRect(24, 239, 315, 50)},
         QRect(39, 302, 186, 26),
         QRect(231, 302, 60, 26),
         QRect(136, 354, 110, 26),
         QRect(259, 354, 110, 26),
         QSize(397, 393)},
        {"96 dpi, a long today text and a tall list",
         96,
         13,
         13,
         {0, 234, 235},
         200,
         69,
         40,
         QRect(9, 11, 252, 13),
         QRect(11, 34, 392, 73),
         QRect(20, 59, 375, 40),
         QRect(9, 117, 394, 129),
         {QRect(20, 135, 252, 15), QRect(20, 156, 252, 15), QRect(20, 177, 252, 28)},
         QRect(32, 215, 149, 21),
         QRect(185, 215, 210, 21),
         QRect(127, 256, 70, 21),
         QRect(207, 256, 70, 21),
         QSize(417, 287)},
    };
    // Some sums behind the rows: Today is its text plus 10, so 40 gives 50. Cancel stays 70 units
    // wide while its text fits, so 69 still gives 70, but at 120 dpi a text of 100 exceeds 88
    // pixels and gives 110. OK takes the same width as Cancel. In the third row Today ends at 395,
    // and both groups reach 8 further, to 403.
    for (const PlanCase& c : cases) {
        SettingsLayoutInputs in;
        in.dpi = c.dpi;
        in.textHeight = c.textHeight;
        for (int i = 0; i < 3; ++i)
            in.radioTextWidth[i] = c.radioWidths[i];
        in.todayTextWidth = c.today;
        in.cancelTextWidth = c.cancel;
        in.sizeListHeight = c.listHeight;
        const int heading = c.headingHeight;
        // A fixed height whatever width is asked for keeps the expected numbers independent of
        // fonts.
        in.headingHeightFor = [heading](int) { return heading; };
        const SettingsLayoutPlan p = PlanSettingsLayout(in);
        // Adds the row's name to a failure inside this pass of the loop, as the rows share the
        // same checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.heading, c.heading);
        EXPECT_EQ(p.sizeGroup, c.sizeGroup);
        EXPECT_EQ(p.sizeList, c.sizeList);
        EXPECT_EQ(p.folderGroup, c.folderGroup);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p.radios[i], c.radios[i]) << "radio " << i;
        EXPECT_EQ(p.nameField, c.nameField);
        EXPECT_EQ(p.today, c.today_);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.cancel, c.cancel_);
        EXPECT_EQ(p.dialog, c.dialog);
    }
}

// Dividing 400 by 234 gives two lines, but words do not fill a line exactly. When radioLinesFor is
// set its answer counts instead, so the first button is 3 * 13 + 2 = 41 high. The callback must be
// given the text's width, 252 - 18 = 234, not the button's.
TEST(SettingsLayout, WrappingAtWordsTakesTheLinesItNeeds) {
    SettingsLayoutInputs in;
    in.textHeight = 13;
    in.radioTextWidth[0] = 400; // two lines by width, three at word boundaries
    in.radioLinesFor = [](int radio, int width) {
        EXPECT_EQ(width, 234);
        return radio == 0 ? 3 : 1;
    };
    const SettingsLayoutPlan p = PlanSettingsLayout(in);
    EXPECT_EQ(p.radios[0].height(), 3 * 13 + 2);
    EXPECT_EQ(p.radios[1].height(), 13 + 2);
    EXPECT_EQ(p.radioTextLeft, 18);
}

// The text of 300 makes both buttons 310 wide. With Cancel at its usual 207, OK would start at 207
// - 10 - 310 = -113, outside the dialog. OK is held at 9 instead and Cancel moves right to 329,
// which widens the dialog to 329 + 310 + 22 = 661.
TEST(SettingsLayout, AVeryLongCancelTextKeepsOkInside) {
    SettingsLayoutInputs in;
    in.textHeight = 13;
    in.cancelTextWidth = 300;
    in.todayTextWidth = 40;
    const SettingsLayoutPlan p = PlanSettingsLayout(in);
    EXPECT_EQ(p.ok, QRect(9, p.cancel.y(), 310, 21));
    EXPECT_EQ(p.cancel.x(), 9 + 310 + 10);
    EXPECT_EQ(p.dialog.width(), p.cancel.x() + 310 + 22);
    EXPECT_EQ(p.sizeGroup.x() + p.sizeGroup.width(), p.cancel.x() + 300 + 8);
}

// Every text of the dialog lies inside its control, and every control inside
// the dialog, without overlapping its neighbours.
void ExpectTextsVisible(CSettingsDialog& dialog) {
    // Shown first, so that the sizes read below are those of a dialog on screen.
    dialog.show();
    const QRect client = dialog.rect();
    const QFontMetrics fm(dialog.font());
    // geometry() is relative to the widget's parent, so comparing it with the dialog's own
    // rectangle is right only for direct children of the dialog.
    const auto inside = [&](QWidget* w) {
        EXPECT_TRUE(client.contains(w->geometry()))
            << w->metaObject()->className() << " at " << w->x() << "," << w->y() << " "
            << w->width() << "x" << w->height() << " in " << client.width() << "x"
            << client.height();
    };
    QLabel* heading = dialog.findChild<QLabel*>(QStringLiteral("heading"));
    // An ASSERT leaves only this helper, not the test that called it, and it needs a function
    // returning void.
    ASSERT_NE(heading, nullptr);
    inside(heading);
    // The height of 10000 is just room to wrap in; the result is the height the text really takes
    // at the label's width.
    EXPECT_LE(
        fm.boundingRect(QRect(0, 0, heading->width(), 10000), Qt::TextWordWrap, heading->text())
            .height(),
        heading->height());
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        inside(group);
        EXPECT_LE(fm.horizontalAdvance(group->title()), group->width())
            << group->title().toStdString();
    }
    inside(dialog.SizeList());
    for (int i = 0; i < dialog.SizeList()->count(); ++i)
        EXPECT_LE(fm.horizontalAdvance(dialog.SizeList()->itemText(i)),
                  dialog.SizeList()->width() - 30);
    // QRect::bottom() is the last row inside the rectangle, so a control whose y is greater starts
    // below the one before, even if the two touch.
    int previousBottom = 0;
    for (int i = 0; i < 3; ++i) {
        QRadioButton* radio = dialog.ModeButton(i);
        inside(radio);
        // Laid out as it is drawn: at words, a longer word where it must break.
        const int wrap = radio->width() - UnitsToPixels(18, dialog.logicalDpiY());
        QTextLayout layout(radio->text(), dialog.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        // createLine returns an invalid line once the text is used up. A line needs its width set
        // before the next is created, because that width decides where the next one starts.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(wrap);
            EXPECT_LE(line.naturalTextWidth(), wrap) << radio->text().toStdString();
            ++lines;
        }
        layout.endLayout();
        EXPECT_LE(lines * fm.height(), radio->height()) << radio->text().toStdString();
        EXPECT_GT(radio->y(), previousBottom);
        previousBottom = radio->geometry().bottom();
    }
    EXPECT_GT(dialog.NameField()->y(), previousBottom);
    for (QWidget* w :
         {static_cast<QWidget*>(dialog.NameField()), static_cast<QWidget*>(dialog.TodayButton())})
        inside(w);
    EXPECT_LE(dialog.NameField()->geometry().right(), dialog.TodayButton()->x());
    for (QPushButton* b : {dialog.TodayButton(), dialog.OkButton(), dialog.CancelButton()}) {
        inside(b);
        EXPECT_LT(fm.horizontalAdvance(b->text()), b->width()) << b->text().toStdString();
    }
    EXPECT_LT(dialog.OkButton()->geometry().right(), dialog.CancelButton()->x());
    dialog.hide();
}

// Swaps the program's texts for those of another file for as long as the object lives, then loads
// the standard file again so later tests see the usual texts. Declare it before the dialog: the
// texts must be in place when the dialog is built, and the dialog is then destroyed first.
struct StringFile {
    explicit StringFile(const std::string& path) {
        EXPECT_EQ(LoadUiStringsFrom(FromUtf8(path)), S_OK) << path;
    }
    ~StringFile() {
        const char* source = getenv("ZP_SOURCE_DIR");
        LoadUiStringsFrom(
            FromUtf8(std::string(source ? source : ".") + "/resources/ServiceExporterString.xml"));
    }
};

std::string SourceDir() {
    const char* source = getenv("ZP_SOURCE_DIR");
    return source ? source : ".";
}

// Changes the first match only. If the string file no longer holds the phrase, the test fails here
// by name instead of passing with unchanged texts.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(SettingsLayout, GermanTextsStayVisible) {
    StringFile german(SourceDir() + "/resources/lang/deu/ServiceExporterString.xml");
    CSettingsDialog dialog(ExporterSettings{}, nullptr);
    EXPECT_EQ(dialog.CancelButton()->text().toStdString(), "Abbrechen");
    ExpectTextsVisible(dialog);
}

// Starts from the German file and lengthens the start of its texts, leaving the rest of each
// string as it was. The long word joined by underscores has no space to wrap at, so it tests a
// break inside a word.
TEST(SettingsLayout, LongTextsStayVisible) {
    std::string text = ReadFile(SourceDir() + "/resources/lang/deu/ServiceExporterString.xml");
    const std::string longer = " und noch viel mehr, damit der Text weit über die Breite reicht";
    text = Replace(text, "<string>Legen Sie fest, wie Fotos auf den ZUMAPOD kopiert werden.",
                   "<string>Legen Sie fest, wie Fotos auf den ZUMAPOD kopiert werden." + longer +
                       longer + longer);
    text = Replace(text, "<string>Nach Aufnahmedatum benennen",
                   "<string>Nach Aufnahmedatum benennen" + longer + longer);
    text = Replace(text, "<string>Diesen Namen verwenden:",
                   "<string>Diesen_Namen_ohne_Leerzeichen_verwenden_und_immer_weiter_schreiben "
                   "Diesen Namen verwenden:");
    text = Replace(text, "<string>Heute", "<string>Das heutige Datum eintragen, bitte sehr");
    text = Replace(text, "<string>Abbrechen",
                   "<string>Abbrechen und nichts speichern, wirklich gar nichts");
    const std::string folder = MakeTestFolder("settings-layout");
    WriteFile(folder + "long.xml", text);
    StringFile longTexts(folder + "long.xml");
    CSettingsDialog dialog(ExporterSettings{}, nullptr);
    ExpectTextsVisible(dialog);
    // These two checks prove the long texts were really in use: Cancel has outgrown its 70 units
    // and the first radio button has more than two lines. Without them the test could pass on
    // short texts.
    EXPECT_GT(dialog.CancelButton()->width(), UnitsToPixels(70, dialog.logicalDpiY()));
    EXPECT_GT(dialog.ModeButton(0)->height(), 2 * QFontMetrics(dialog.font()).height());
}
