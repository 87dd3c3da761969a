#include "app/settings_dialog.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "job/job_texts.h"
#include "uistrings/ui_strings.h"

namespace {
constexpr int kFieldLimit = 260;

QString T(const wchar_t* key) {
    return QString::fromStdWString(UiString(key));
}
XpString X(const QString& text) {
    return XpString(text.toStdWString());
}
} // namespace

QString CSettingsDialog::TodayText() {
    const QDate d = QDate::currentDate();
    return QString::asprintf("%04d-%02d-%02d ", d.year(), d.month(), d.day());
}

CSettingsDialog::CSettingsDialog(const ExporterSettings& current, QWidget* owner)
    : QDialog(owner), m_storedName(current.folderName), m_workingSize(current.photoSize),
      m_workingMode(current.folderMode) {
    setWindowTitle(T(L"Main screen/MainSetting"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(T(L"Setting screen/SettingInfo"), this));

    auto* sizeBox = new QGroupBox(T(L"Setting screen/SettingImageSize"), this);
    auto* sizeLayout = new QVBoxLayout(sizeBox);
    m_sizes = new QComboBox(sizeBox);
    m_sizes->insertItem(0, T(L"Setting screen/SettingSizeItemQVGA"));
    m_sizes->insertItem(1, T(L"Setting screen/SettingSizeItemVGA"));
    m_sizes->insertItem(2, T(L"Setting screen/SettingSizeItemOriginal"));
    m_sizes->setCurrentIndex(m_workingSize == 0 || m_workingSize == 1 ? m_workingSize : 2);
    sizeLayout->addWidget(m_sizes);
    layout->addWidget(sizeBox);

    auto* folderBox = new QGroupBox(T(L"Setting screen/SettingFolderInfo"), this);
    auto* folderLayout = new QGridLayout(folderBox);
    m_modes[0] = new QRadioButton(T(L"Setting screen/SettingFolderByRecData"), folderBox);
    m_modes[1] = new QRadioButton(T(L"Setting screen/SettingFolderByName"), folderBox);
    m_modes[2] = new QRadioButton(T(L"Setting screen/SettingFolderBySpec"), folderBox);
    for (int i = 0; i < 3; ++i)
        folderLayout->addWidget(m_modes[i], i, 0, 1, 2);
    m_name = new QLineEdit(folderBox);
    m_name->setMaxLength(kFieldLimit);
    m_name->setText(QString::fromStdWString(m_storedName.ToStd()));
    m_today = new QPushButton(T(L"Setting screen/SettingDataBtn"), folderBox);
    folderLayout->addWidget(m_name, 3, 0);
    folderLayout->addWidget(m_today, 3, 1);
    layout->addWidget(folderBox);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(T(L"Setting screen/SettingOKBtn"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(L"Setting screen/SettingCancelBtn"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    const int checked = m_workingMode >= 0 && m_workingMode <= 2 ? m_workingMode : 0;
    m_modes[checked]->setChecked(true);
    ApplyMode();

    for (int i = 0; i < 3; ++i)
        connect(m_modes[i], &QRadioButton::clicked, this, [this, i] {
            m_workingMode = i;
            ApplyMode();
        });
    connect(m_sizes, &QComboBox::activated, this, [this](int index) { m_workingSize = index; });
    connect(m_today, &QPushButton::clicked, this, [this] { m_name->setText(TodayText()); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

    showMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::Warning, T(L"Main screen/MainTitle"), text, QMessageBox::Ok,
                        this);
        box.exec();
    };
}

QRadioButton* CSettingsDialog::ModeButton(int mode) const {
    return mode >= 0 && mode <= 2 ? m_modes[mode] : nullptr;
}

void CSettingsDialog::ApplyMode() {
    const bool byName = m_workingMode == kFolderByName;
    m_name->setReadOnly(!byName);
    m_today->setEnabled(byName);
}

void CSettingsDialog::OnOk() {
    const XpString name = SanitizeFolderName(X(m_name->text().left(kFieldLimit)));
    if (m_workingMode == kFolderByName) {
        if (name.IsEmpty()) {
            showMessage(T(L"Dialog/DiaFolderErr"));
            m_name->setText(QString::fromStdWString(m_storedName.ToStd()));
            return;
        }
        if (name.Length() > kMaxFolderNameLength) {
            showMessage(QString::fromStdWString(
                FormatJobText(UiString(L"Dialog/DiaFolderNameErr"), {kMaxFolderNameLength})
                    .ToStd()));
            return;
        }
    }
    m_choice.folderName = name;
    m_choice.folderMode = m_workingMode;
    m_choice.photoSize = m_workingSize;
    accept();
}
