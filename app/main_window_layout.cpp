#include "app/main_window_layout.h"

#include <QWidget>
#include <cmath>

#include "app/state_picture.h"

namespace {
// Dialog units of the window's template to pixels at 96 dots per inch.
constexpr double kUnitX = 312.0 / 175.0;
constexpr double kUnitY = 225.0 / 147.0;

struct UnitRect {
    int x, y, w, h;
};

int RoundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}
} // namespace

int CMainWindowLayout::PictureHeight(int logicalDpiY) {
    return RoundHalfUp(logicalDpiY * 127 / 96.0);
}

int CMainWindowLayout::IconSide(int logicalDpiY) {
    return RoundHalfUp(logicalDpiY * 27 / 96.0);
}

CMainWindowLayout::CMainWindowLayout(QWidget* window, MainWindowControls& controls)
    : m_window(window), m_c(controls) {
    m_c.picture = new CStatePicture(window);
    m_c.normalButton = new QToolButton(window);
    m_c.normalButton->setArrowType(Qt::UpArrow);
    m_c.compactButton = new QToolButton(window);
    m_c.compactButton->setArrowType(Qt::DownArrow);
    m_c.settings = new QPushButton(window);
    m_c.photoSize = new QLabel(window);
    m_c.status = new QLabel(window);
    m_c.status->setWordWrap(true);
    m_c.status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_c.progress = new QProgressBar(window);
    m_c.progress->setTextVisible(false);
    m_c.menuButton = new QToolButton(window);
    m_c.menuButton->setArrowType(Qt::RightArrow);
    m_c.photoFolder = new QToolButton(window);
    m_c.photoFolder->setText(QStringLiteral("…"));
    m_c.icon = new CStatePicture(window);
    m_c.videoFolder = new QToolButton(window);
    m_c.videoFolder->setText(QStringLiteral("…"));
    m_c.videoSize = new QLabel(window);
    m_c.photoCaption = new QLabel(window);
    m_c.videoCaption = new QLabel(window);
}

QSize CMainWindowLayout::NormalPass() {
    const double s = m_window->logicalDpiY() / 96.0;
    const auto place = [&](QWidget* w, UnitRect r) {
        w->setGeometry(RoundHalfUp(r.x * kUnitX * s), RoundHalfUp(r.y * kUnitY * s),
                       RoundHalfUp(r.w * kUnitX * s), RoundHalfUp(r.h * kUnitY * s));
    };
    place(m_c.picture, {5, 25, 163, 83});
    m_c.picture->resize(m_c.picture->width(), PictureHeight(m_window->logicalDpiY()));
    place(m_c.normalButton, {160, 2, 8, 9});
    place(m_c.compactButton, {160, 2, 8, 9});
    place(m_c.menuButton, {160, 13, 8, 9});
    place(m_c.settings, {5, 127, 51, 14});
    place(m_c.photoSize, {111, 126, 55, 8});
    place(m_c.status, {7, 4, 135, 16});
    m_c.status->move(RoundHalfUp(12 * s), RoundHalfUp(5 * s));
    place(m_c.progress, {5, 113, 163, 7});
    place(m_c.photoFolder, {56, 124, 9, 10});
    place(m_c.icon, {5, 3, 15, 18});
    const int side = IconSide(m_window->logicalDpiY());
    m_c.icon->resize(side, side);
    place(m_c.videoFolder, {56, 136, 9, 10});
    place(m_c.videoSize, {111, 138, 55, 8});
    place(m_c.photoCaption, {68, 126, 37, 8});
    place(m_c.videoCaption, {68, 138, 37, 8});
    return QSize(RoundHalfUp(175 * kUnitX * s), RoundHalfUp(147 * kUnitY * s));
}

QSize CMainWindowLayout::CompactPass() {
    const QSize full = NormalPass();
    const int height = full.height() / 4 + 2;
    const int side = m_c.icon->width();
    const int x = m_c.icon->x() + side + m_c.icon->x();
    m_c.icon->move(m_c.icon->x(), (height - side) / 2);
    m_c.status->setGeometry(x, m_c.icon->y(), m_c.compactButton->x() - x - 2,
                            qMax(side, height - 2 * m_c.icon->y()));
    return QSize(full.width(), height);
}
