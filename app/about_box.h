// The about box: the program's version and copyright, and an OK button.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit CAboutBox(QWidget* owner, const QFont& uiFont);

    QLabel* VersionLine() const { return m_version; }
    QLabel* CopyrightLine() const { return m_copyright; }
    QPushButton* OkButton() const { return m_ok; }

private:
    QLabel* m_version;
    QLabel* m_copyright;
    QPushButton* m_ok;
};

// The version the program was built as.
const char* ProgramVersion();
