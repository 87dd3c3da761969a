// The browser's window: a folder's photos and videos as a grid of thumbnails,
// a selection that is sent to the exporter or dragged onto it.
#pragma once

#include <QListWidget>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/xp_window_directory.h"

class QLabel;
class QPushButton;
class QSocketNotifier;

inline constexpr const wchar_t* kBrowserTitle = L"QZB - Qzabro";

// The grid; a drag carries the selection as the exporter's "ContentInfoXML".
class CThumbnailGrid : public QListWidget {
    Q_OBJECT

public:
    explicit CThumbnailGrid(QWidget* parent);
    std::vector<std::string> SelectedFiles() const;

protected:
    void startDrag(Qt::DropActions supported) override;
};

class CBrowserWindow : public QWidget {
    Q_OBJECT

public:
    CBrowserWindow();

    // Takes the window's name; false when another browser window has it.
    bool Register();
    void ShowFolder(const QString& folder);
    void SendToPlayer();

private:
    void OnDirectoryReady();
    void LoadNextThumbnails();
    void ReportLayout();

    CThumbnailGrid* m_grid;
    QLabel* m_folderLabel;
    QPushButton* m_open;
    QPushButton* m_send;
    QString m_folder;
    QStringList m_pending; // thumbnails still to load
    XpWindowRegistration m_registration;
    QSocketNotifier* m_notifier = nullptr;
};

// The folder shown last (user hive), or empty.
QString LastFolder();
void RememberFolder(const QString& folder);
