/*
 * Builds the settings dialog, places its controls from measured text sizes and edits working
 * copies of the photo size and folder mode. The constructor creates the controls and checks the
 * current mode before it calls ApplyMode and LayOut, which both use the finished controls. Clicks
 * change the working values; OnOk cleans and checks the folder name and fills m_choice just before
 * accepting, while Cancel leaves m_choice alone. Radio texts are measured and painted with the
 * same wrapping option, so the planned heights match the drawn lines.
 */
#include "app/settings_dialog.h"

#include <QComboBox>
#include <QDate>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QStylePainter>
#include <QTextLayout>
#include <QTextOption>

#include "app/settings_layout_plan.h"
#include "app/ui_font_qt.h"
#include "job/job_texts.h"
#include "uistrings/ui_strings.h"

namespace {
// Counts QString's UTF-16 units and limits the raw field text. The cleaned name has its own limit,
// kMaxFolderNameLength, which OnOk checks.
constexpr int kFieldLimit = 260;

QString T(const wchar_t* key) {
    return QString::fromStdWString(UiString(key));
}
XpString X(const QString& text) {
    return XpString(text.toStdWString());
}
// A radio's text wraps at word boundaries, and a word wider than the line
// breaks where it must.
QTextOption RadioTextOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

int RadioTextLines(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    layout.setTextOption(RadioTextOption());
    layout.beginLayout();
    int lines = 0;
    // An invalid line means the text is used up. Each line needs its width before the next one is
    // created, since the width decides where the next begins.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// A radio button whose text wraps beside its indicator.
class CWrappingRadio : public QRadioButton {
public:
    CWrappingRadio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}
    void SetTextLeft(int left) {
        m_textLeft = left;
        update();
    }

protected:
    // Draws the indicator and the text separately, so that the text can wrap in the space to the
    // right of m_textLeft.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QStyleOptionButton indicator = option;
        indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
        painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);
        const QRectF text = rect().adjusted(m_textLeft, 0, 0, 0);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, this->text(), RadioTextOption());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The focus frame is measured with the same rectangle and option as the drawn text, so
            // it surrounds all the wrapped lines.
            focus.rect = painter.boundingRect(text, this->text(), RadioTextOption()).toRect();
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
    // The whole widget takes clicks, so each wrapped line selects the mode too.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    int m_textLeft = 18;
};

} // namespace

QString CSettingsDialog::TodayText() {
    const QDate d = QDate::currentDate();
    // Year first and zero-padded numbers make names that begin with this text sort by date.
    return QString::asprintf("%04d-%02d-%02d ", d.year(), d.month(), d.day());
}

CSettingsDialog::CSettingsDialog(const ExporterSettings& current, QWidget* owner)
    : QDialog(owner), m_storedName(current.folderName), m_workingSize(current.photoSize),
      m_workingMode(current.folderMode) {
    setWindowTitle(T(L"Main screen/MainSetting"));
    setModal(true);

    setFont(CreateUiFont());

    // Every control is a child of the dialog, placed by the measured layout;
    // the group boxes are frames behind them.
    auto* sizeBox = new QGroupBox(T(L"Setting screen/SettingImageSize"), this);
    sizeBox->setObjectName(QStringLiteral("sizeGroup"));
    auto* folderBox = new QGroupBox(T(L"Setting screen/SettingFolderInfo"), this);
    folderBox->setObjectName(QStringLiteral("folderGroup"));
    m_heading = new QLabel(T(L"Setting screen/SettingInfo"), this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setWordWrap(true);
    m_heading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_sizes = new QComboBox(this);
    m_sizes->insertItem(0, T(L"Setting screen/SettingSizeItemQVGA"));
    m_sizes->insertItem(1, T(L"Setting screen/SettingSizeItemVGA"));
    m_sizes->insertItem(2, T(L"Setting screen/SettingSizeItemOriginal"));
    // Sizes 0 and 1 select their own items; any other value shows the third.
    m_sizes->setCurrentIndex(m_workingSize == 0 || m_workingSize == 1 ? m_workingSize : 2);
    m_modes[0] = new CWrappingRadio(T(L"Setting screen/SettingFolderByRecData"), this);
    m_modes[1] = new CWrappingRadio(T(L"Setting screen/SettingFolderByName"), this);
    m_modes[2] = new CWrappingRadio(T(L"Setting screen/SettingFolderBySpec"), this);
    m_name = new QLineEdit(this);
    // Set before the text, so a longer stored name is cut to the limit as well.
    m_name->setMaxLength(kFieldLimit);
    m_name->setText(QString::fromStdWString(m_storedName.ToStd()));
    m_today = new QPushButton(T(L"Setting screen/SettingDataBtn"), this);
    m_ok = new QPushButton(T(L"Setting screen/SettingOKBtn"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(L"Setting screen/SettingCancelBtn"), this);
    m_groups[0] = sizeBox;
    m_groups[1] = folderBox;
    // Puts the frames at the bottom of the stacking order, so they do not cover the controls they
    // surround.
    sizeBox->lower();
    folderBox->lower();

    // A mode outside 0 to 2 checks the first radio, which keeps the index inside m_modes.
    const int checked = m_workingMode >= 0 && m_workingMode <= 2 ? m_workingMode : 0;
    m_modes[checked]->setChecked(true);
    ApplyMode();
    LayOut();

    // The clicked and activated signals do not fire on setChecked or setCurrentIndex, so code that
    // selects an item that way must set the working value itself.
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

void CSettingsDialog::LayOut() {
    const QFontMetrics fm(font());
    const auto wrapped = [fm](int width, const QString& text) {
        // The height of 100000 is only ample room; the result is the space the wrapped text really
        // takes.
        return fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    };
    SettingsLayoutInputs in;
    in.dpi = logicalDpiY();
    in.textHeight = fm.height();
    for (int i = 0; i < 3; ++i)
        in.radioTextWidth[i] = fm.horizontalAdvance(m_modes[i]->text());
    in.todayTextWidth = fm.horizontalAdvance(m_today->text());
    in.cancelTextWidth = fm.horizontalAdvance(m_cancel->text());
    in.sizeListHeight = m_sizes->sizeHint().height();
    const QString heading = m_heading->text();
    in.headingHeightFor = [wrapped, heading](int width) {
        return wrapped(width, heading).height();
    };
    QString radioTexts[3];
    for (int i = 0; i < 3; ++i)
        radioTexts[i] = m_modes[i]->text();
    // Holds copies of the texts and the font, so the planner can ask for line counts at a width of
    // its choosing without reaching the widgets.
    in.radioLinesFor = [radioTexts, font = font()](int radio, int width) {
        return RadioTextLines(font, radioTexts[radio], width);
    };
    const SettingsLayoutPlan p = PlanSettingsLayout(in);
    m_heading->setGeometry(p.heading);
    m_groups[0]->setGeometry(p.sizeGroup);
    m_sizes->setGeometry(p.sizeList);
    m_groups[1]->setGeometry(p.folderGroup);
    for (int i = 0; i < 3; ++i) {
        m_modes[i]->setGeometry(p.radios[i]);
        // The cast holds because the constructor puts only CWrappingRadio objects in m_modes; keep
        // it so.
        static_cast<CWrappingRadio*>(m_modes[i])->SetTextLeft(p.radioTextLeft);
    }
    m_name->setGeometry(p.nameField);
    m_today->setGeometry(p.today);
    m_ok->setGeometry(p.ok);
    m_cancel->setGeometry(p.cancel);
    // The controls have fixed positions and would not follow a resize.
    setFixedSize(p.dialog);
}

QRadioButton* CSettingsDialog::ModeButton(int mode) const {
    return mode >= 0 && mode <= 2 ? m_modes[mode] : nullptr;
}

void CSettingsDialog::ApplyMode() {
    const bool byName = m_workingMode == kFolderByName;
    // Read-only instead of disabled, so the name can still be selected and copied in the other
    // modes.
    m_name->setReadOnly(!byName);
    m_today->setEnabled(byName);
}

void CSettingsDialog::OnOk() {
    // The name is cleaned in every mode, but only kFolderByName can refuse it; the other modes
    // pass on even an empty one.
    const XpString name = SanitizeFolderName(X(m_name->text().left(kFieldLimit)));
    if (m_workingMode == kFolderByName) {
        if (name.IsEmpty()) {
            showMessage(T(L"Dialog/DiaFolderErr"));
            // An empty name brings back the stored one, whereas a name that is too long stays in
            // the field to be shortened.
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
