// Drops on the window: only the host browser's content list ("ContentInfoXML")
// is taken; anything else shows the no-drop cursor.
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "app/main_dialog.h"

namespace {
const char* const kContentInfoFormat = "ContentInfoXML";
} // namespace

void CMainDialog::dragEnterEvent(QDragEnterEvent* event) {
    m_dragAccepted = event->mimeData()->hasFormat(kContentInfoFormat);
    if (m_dragAccepted && IsReadyForInput() && m_dropEnabled) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainDialog::dragMoveEvent(QDragMoveEvent* event) {
    if (m_dragAccepted && IsReadyForInput() && m_dropEnabled) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainDialog::dragLeaveEvent(QDragLeaveEvent* event) {
    m_dragAccepted = false;
    event->accept();
}

void CMainDialog::dropEvent(QDropEvent* event) {
    const bool take = m_dragAccepted && IsReadyForInput() && m_dropEnabled;
    m_dragAccepted = false;
    if (!take) {
        event->ignore();
        return;
    }
    // The data is read before anything else happens: a foreign offer is only
    // sure to be there during the drop.
    const QByteArray data = event->mimeData()->data(kContentInfoFormat);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (data.isEmpty()) return;
    activateWindow();
    raise();
    OnContentDropped(FromNarrow(std::string_view(data.constData(), size_t(data.size()))));
}
