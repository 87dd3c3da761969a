/*
 * Builds a modal dialog from UI texts looked up by key, with the program's version inserted into
 * one of them. The constructor creates the controls, gives the text controls the caller's font and
 * lays them out on a grid. The OK button is the default button and ends the dialog with result 1,
 * which equals QDialog::Accepted.
 */
#include "app/about_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/layout_units.h"
#include "uistrings/ui_strings.h"

namespace {
QString Text(const wchar_t* key) {
    return QString::fromWCharArray(UiString(key));
}

// The version line's text takes one %s; %% stands for %.
QString WithVersion(const QString& text, const QString& version) {
    QString out;
    bool filled = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The i + 1 test keeps the look-ahead inside the text, so a lone % at the end is copied as
        // it stands. With version 1.2, "v%s 100%%" becomes "v1.2 100%".
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()) {
            if (text[i + 1] == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            // Once filled, a further %s falls through and is copied unchanged.
            if (text[i + 1] == QLatin1Char('s') && !filled) {
                out += version;
                filled = true;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
} // namespace

const char* ProgramVersion() {
    return ZP_VERSION;
}

CAboutBox::CAboutBox(QWidget* owner, const QFont& uiFont) : QDialog(owner) {
    setWindowTitle(Text(L"About screen/Title"));
    setModal(true);
    const int dpi = logicalDpiY();
    auto* icon = new QLabel(this);
    // 32 units give 32 pixels at 96 dpi and 64 at 192 dpi.
    const int side = UnitsToPixels(32, dpi);
    icon->setPixmap(QApplication::windowIcon().pixmap(side, side));
    m_version = new QLabel(
        WithVersion(Text(L"About screen/VersionInfo"), QString::fromLatin1(ProgramVersion())),
        this);
    m_copyright = new QLabel(Text(L"About screen/VersionCopyRight"), this);
    m_ok = new QPushButton(Text(L"Setting screen/SettingOKBtn"), this);
    m_ok->setDefault(true);
    for (QWidget* w : {static_cast<QWidget*>(m_version), static_cast<QWidget*>(m_copyright),
                       static_cast<QWidget*>(m_ok)})
        w->setFont(uiFont);
    auto* grid = new QGridLayout(this);
    // The icon spans rows 0 and 1, beside both text lines; the button has row 2.
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(m_version, 0, 1);
    grid->addWidget(m_copyright, 1, 1);
    grid->addWidget(m_ok, 2, 1, Qt::AlignRight);
    connect(m_ok, &QPushButton::clicked, this, [this] { done(1); });
}
