// The settings dialog's rules.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/settings_dialog.h"
#include "job/job_texts.h"
#include "tests/app/app_test_support.h"

namespace {
// What is left after one press of OK. The values are copied out, so a test can still read them
// once the dialog is gone.
struct Outcome {
    bool accepted;
    std::vector<std::string> messages;
    SettingsChoice choice;
    std::string field;
};

// Drives one dialog without showing it. A negative mode keeps the stored one, and a null QString
// leaves the field alone, whereas an empty non-null one would clear it. The mode is clicked first
// because click() does nothing on a disabled button, and Today is disabled in mode 0.
Outcome RunOk(const ExporterSettings& stored, int mode, const QString& typed, bool today = false) {
    CSettingsDialog dialog(stored, nullptr);
    Outcome out{};
    // Collects the text instead of displaying it, so a refused OK cannot stop the test at a
    // message box.
    dialog.showMessage = [&](const QString& text) { out.messages.push_back(text.toStdString()); };
    if (mode >= 0) dialog.ModeButton(mode)->click();
    if (!typed.isNull()) dialog.NameField()->setText(typed);
    if (today) dialog.TodayButton()->click();
    dialog.OkButton()->click();
    out.accepted = dialog.result() == QDialog::Accepted;
    out.choice = dialog.Choice();
    out.field = dialog.NameField()->text().toStdString();
    return out;
}
} // namespace

TEST(SettingsDialog, ModesEnableTheNameFieldAndTodayButton) {
    ExporterSettings stored;
    stored.folderMode = 7; // any other value shows the date mode
    stored.photoSize = 7;
    stored.folderName = L"kept";
    CSettingsDialog dialog(stored, nullptr);
    EXPECT_TRUE(dialog.ModeButton(0)->isChecked());
    EXPECT_EQ(dialog.SizeList()->currentIndex(), 2);
    EXPECT_TRUE(dialog.NameField()->isReadOnly());
    EXPECT_FALSE(dialog.TodayButton()->isEnabled());
    EXPECT_EQ(dialog.NameField()->text().toStdString(), "kept");
    dialog.ModeButton(2)->click();
    EXPECT_FALSE(dialog.NameField()->isReadOnly());
    EXPECT_TRUE(dialog.TodayButton()->isEnabled());
    dialog.ModeButton(1)->click();
    EXPECT_TRUE(dialog.NameField()->isReadOnly());
    // The field takes more than the 100 characters OK accepts, so a name that is too long can be
    // typed and is refused only at OK.
    EXPECT_EQ(dialog.NameField()->maxLength(), 260);
}

TEST(SettingsDialog, OkRules) {
    ExporterSettings stored;
    stored.folderName = L"stored";
    const std::string hundred(100, 'a');
    struct Case {
        int mode;
        QString typed;
        bool accepted;
        std::string name;
        std::string message;
        std::string field; // after OK
    };
    // Forbidden characters are dropped and outer spaces and dots trimmed; 100 characters pass and
    // 101 do not. A name that is too long stays in the field for correction, while one with
    // nothing left after cleaning gives way to the stored name.
    const Case cases[] = {
        {2, " ..My: trip?. ", true, "My trip", "", ""},
        {2, QString::fromStdString(hundred), true, hundred, "", ""},
        {2, QString::fromStdString(hundred + "b"), false, "",
         Narrow(FormatJobText(Ui("Dialog/DiaFolderNameErr"), {100})), hundred + "b"},
        {2, "?*:<>|", false, "", Narrow(Ui("Dialog/DiaFolderErr")), "stored"},
        {0, QString(), true, "stored", "", ""},
    };
    for (const Case& c : cases) {
        const Outcome out = RunOk(stored, c.mode, c.typed);
        EXPECT_EQ(out.accepted, c.accepted) << c.typed.toStdString();
        if (c.accepted) {
            EXPECT_EQ(Narrow(out.choice.folderName), c.name) << c.typed.toStdString();
            EXPECT_EQ(out.choice.folderMode, c.mode);
            EXPECT_TRUE(out.messages.empty());
        } else {
            ASSERT_EQ(out.messages.size(), 1u) << c.typed.toStdString();
            EXPECT_EQ(out.messages[0], c.message);
            EXPECT_EQ(out.field, c.field);
        }
    }
}

TEST(SettingsDialog, TodayButtonAndTheUntouchedSize) {
    ExporterSettings stored;
    stored.photoSize = 7;
    const Outcome out = RunOk(stored, 2, QString(), true);
    ASSERT_TRUE(out.accepted);
    const std::string today = CSettingsDialog::TodayText().toStdString();
    // Ten characters of date plus a space, so the user can type on; OK trims that space again.
    ASSERT_EQ(today.size(), 11u);
    EXPECT_EQ(today[4], '-');
    EXPECT_EQ(today[7], '-');
    EXPECT_EQ(today.back(), ' ');
    EXPECT_EQ(Narrow(out.choice.folderName), today.substr(0, 10));
    EXPECT_EQ(out.choice.photoSize, 7) << "the list was not touched";

    CSettingsDialog dialog(stored, nullptr);
    dialog.SizeList()->setCurrentIndex(0);
    // setCurrentIndex does not send activated, which Qt keeps for a user's pick, so the test sends
    // it itself.
    emit dialog.SizeList()->activated(0);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.Choice().photoSize, 0);
}
