// The settings dialog: the photo size, the folder mode and the user's folder
// name. The window's settings change only on OK.
#pragma once

#include <QDialog>

#include <functional>

#include "job/settings_rules.h"
#include "platform/xp_string.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

struct SettingsChoice {
    int photoSize = 1;
    int folderMode = 0;
    XpString folderName;
};

class CSettingsDialog : public QDialog {
    Q_OBJECT

public:
    CSettingsDialog(const ExporterSettings& current, QWidget* owner);

    // Valid once the dialog was accepted.
    SettingsChoice Choice() const { return m_choice; }
    int WorkingSize() const { return m_workingSize; }
    int WorkingMode() const { return m_workingMode; }

    QComboBox* SizeList() const { return m_sizes; }
    QRadioButton* ModeButton(int mode) const;
    QLineEdit* NameField() const { return m_name; }
    QPushButton* TodayButton() const { return m_today; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // How a refusal is shown (a message box owned by the dialog; tests replace it).
    std::function<void(const QString& text)> showMessage;

    // Today's date as the today button writes it: "%04d-%02d-%02d" and a space.
    static QString TodayText();

private:
    void ApplyMode();
    // Places the controls for their texts at the screen's density.
    void LayOut();
    void OnOk();

    XpString m_storedName;
    int m_workingSize;
    int m_workingMode;
    SettingsChoice m_choice;
    QLabel* m_heading;
    QGroupBox* m_groups[2];
    QComboBox* m_sizes;
    QRadioButton* m_modes[3];
    QLineEdit* m_name;
    QPushButton* m_today;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
