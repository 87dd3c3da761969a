/*
 * Shows a folder as a grid of thumbnails and passes the selected files on, by drag or by starting
 * the exporter. ShowFolder fills the grid with placeholders and queues the paths;
 * LoadNextThumbnails then works through the queue in short turns of the event loop, replacing
 * icons as pictures arrive. Each item keeps its absolute path under Qt::UserRole, and that path
 * links the queue, the grid and the selection. Register comes separately from construction, as it
 * can fail when the window's name is taken.
 */
#include "browser_window.h"

#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "content_list.h"
#include "exporter_launch.h"
#include "platform/xp_registry.h"
#include "thumbnail_loader.h"

namespace {
constexpr int kThumbnailSide = 128;
// Thumbnails are loaded on the window's own thread, so this bounds how long one turn can block
// input and painting.
constexpr int kThumbnailsPerTurn = 4;
constexpr const wchar_t* kBrowserKey = L"SOFTWARE\\Tolm Corporation\\Tolmview\\Browser\\1.0";
constexpr const wchar_t* kLastFolderValue = L"LastFolder";
const char* const kContentInfoFormat = "ContentInfoXML";

QPixmap Placeholder(bool video) {
    QPixmap px(kThumbnailSide, kThumbnailSide * 3 / 4);
    px.fill(video ? QColor(60, 60, 90) : QColor(90, 90, 90));
    return px;
}
} // namespace

// The unique_ptr closes the key through DestroyRegistry on every return, and skips that when the
// key could not be opened.
QString LastFolder() {
    std::unique_ptr<XpRegistry, decltype(&XpRegistry::DestroyRegistry)> key(
        XpRegistry::CreateRegistry(kBrowserKey, 0, kXpRegistryRead), &XpRegistry::DestroyRegistry);
    if (!key || !key->HasValue(kLastFolderValue)) return QString();
    return QString::fromStdWString(key->GetString(kLastFolderValue, XpString()).ToStd());
}

void RememberFolder(const QString& folder) {
    std::unique_ptr<XpRegistry, decltype(&XpRegistry::DestroyRegistry)> key(
        XpRegistry::CreateRegistry(kBrowserKey, 0, kXpRegistryReadWrite),
        &XpRegistry::DestroyRegistry);
    // A key that cannot be opened for writing is passed over silently; the folder is then simply
    // not remembered.
    if (key) key->SetString(kLastFolderValue, XpString(folder.toStdWString()));
}

CThumbnailGrid::CThumbnailGrid(QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    setGridSize(QSize(kThumbnailSide + 24, kThumbnailSide + 36));
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

// Collects the paths in grid order, not in the order in which they were clicked.
std::vector<std::string> CThumbnailGrid::SelectedFiles() const {
    std::vector<std::string> files;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            files.push_back(item(i)->data(Qt::UserRole).toString().toStdString());
    return files;
}

// Replaces the list widget's own drag, which would carry item data instead of the content list.
// Nothing starts when no file is selected or the list cannot be built.
void CThumbnailGrid::startDrag(Qt::DropActions) {
    const std::vector<std::string> files = SelectedFiles();
    if (files.empty()) return;
    const std::string xml = ContentListFor(files);
    if (xml.empty()) return;
    auto* mime = new QMimeData;
    mime->setData(kContentInfoFormat, QByteArray::fromStdString(xml));
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data, so neither is deleted here. exec returns only
    // once the drag has ended.
    drag->setMimeData(mime);
    if (QListWidgetItem* first = currentItem()) drag->setPixmap(first->icon().pixmap(64, 64));
    drag->exec(Qt::CopyAction);
}

CBrowserWindow::CBrowserWindow() {
    setWindowTitle(QString::fromStdWString(kBrowserTitle));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_folderLabel = new QLabel(this);
    m_open = new QPushButton(tr("&Open folder…"), this);
    m_send = new QPushButton(tr("&Send to player"), this);
    bar->addWidget(m_folderLabel, 1);
    bar->addWidget(m_open);
    bar->addWidget(m_send);
    layout->addLayout(bar);
    m_grid = new CThumbnailGrid(this);
    layout->addWidget(m_grid, 1);
    resize(720, 480);
    m_grid->setFocus();

    connect(m_open, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Open folder"), m_folder);
        if (!folder.isEmpty()) ShowFolder(folder);
    });
    connect(m_send, &QPushButton::clicked, this, [this] { SendToPlayer(); });
    // Started exporters run on their own and nothing waits for them, so finished ones are
    // collected once a second.
    auto* reaper = new QTimer(this);
    connect(reaper, &QTimer::timeout, this, [] { ReapExporters(); });
    reaper->start(1000);
}

// The notifier is created only after the name is taken, since before that there is no listening
// descriptor to watch.
bool CBrowserWindow::Register() {
    if (!m_registration.Register(kBrowserTitle)) return false;
    m_notifier = new QSocketNotifier(m_registration.ListenFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnDirectoryReady(); });
    return true;
}

void CBrowserWindow::OnDirectoryReady() {
    XpWindowRequest request;
    // One activation can stand for several waiting requests, so they are accepted until none is
    // left. Each gets the reply 1, whether or not its message was acted on.
    while (m_registration.Accept(&request)) {
        if (request.Message() == kWindowMessageBringForward && isMinimized()) {
            showMaximized();
            raise();
            activateWindow();
        }
        request.Reply(1);
    }
}

// Also used to change folders: the grid and the queue are cleared together, so paths still waiting
// from the previous folder are not loaded.
void CBrowserWindow::ShowFolder(const QString& folder) {
    m_folder = QDir(folder).absolutePath();
    m_folderLabel->setText(m_folder);
    RememberFolder(m_folder);
    m_grid->clear();
    m_pending.clear();
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (!IsShownFile(info.filePath())) continue;
        auto* item = new QListWidgetItem(QIcon(Placeholder(IsVideoFile(info.filePath()))),
                                         info.fileName(), m_grid);
        item->setData(Qt::UserRole, info.absoluteFilePath());
        m_pending.push_back(info.absoluteFilePath());
    }
    // Runs from the event loop, so the placeholders can appear first. It is scheduled for an empty
    // folder too, which then goes straight to ReportLayout.
    QTimer::singleShot(0, this, [this] { LoadNextThumbnails(); });
}

void CBrowserWindow::LoadNextThumbnails() {
    // A few at a time, so that the window keeps answering.
    for (int n = 0; n < kThumbnailsPerTurn && !m_pending.isEmpty(); ++n) {
        const QString path = m_pending.takeFirst();
        const QImage picture = LoadThumbnail(path, kThumbnailSide);
        // A file that gives no picture keeps its placeholder and is not tried again.
        if (picture.isNull()) continue;
        // The queue holds paths, not rows, so the item is looked up by its stored path; if the
        // grid no longer has it, the picture is dropped.
        for (int i = 0; i < m_grid->count(); ++i)
            if (m_grid->item(i)->data(Qt::UserRole).toString() == path)
                m_grid->item(i)->setIcon(QIcon(QPixmap::fromImage(picture)));
    }
    if (!m_pending.isEmpty())
        QTimer::singleShot(0, this, [this] { LoadNextThumbnails(); });
    else
        ReportLayout();
}

void CBrowserWindow::ReportLayout() {
    // Tests find the thumbnails on screen through this report.
    if (qEnvironmentVariableIsEmpty("QZB_BROWSER_REPORT")) return;
    // Item rectangles are relative to the viewport, so the centres are mapped to screen
    // coordinates. The "loaded" line comes last and marks the report as complete; the flush is
    // needed because stdout is buffered when it goes to a pipe.
    for (int i = 0; i < m_grid->count(); ++i) {
        const QRect r = m_grid->visualItemRect(m_grid->item(i));
        const QPoint c = m_grid->viewport()->mapToGlobal(r.center());
        std::printf("item %d %d %d\n", i, c.x(), c.y());
    }
    std::printf("loaded %d\n", m_grid->count());
    std::fflush(stdout);
}

// The exporter gets the selection as a file, not on its command line. An empty selection does
// nothing; a list that cannot be written and a failed start give the same message.
void CBrowserWindow::SendToPlayer() {
    const std::vector<std::string> files = m_grid->SelectedFiles();
    if (files.empty()) return;
    const std::string list = WriteContentListFile(files);
    if (list.empty() || !StartExporter(list))
        std::fprintf(stderr, "qzb-browser: the exporter did not start\n");
}
