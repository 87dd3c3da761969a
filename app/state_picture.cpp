#include "app/state_picture.h"

#include <QPainter>

CStatePicture::CStatePicture(QWidget* parent) : QWidget(parent) {}

void CStatePicture::SetFrames(std::vector<QPixmap> frames) {
    m_frames = std::move(frames);
    update();
}

void CStatePicture::SetFrame(int index) {
    if (index == m_frame) return;
    m_frame = index;
    update();
}

void CStatePicture::SetCrossFade(int ms, int limitMs) {
    m_fadeMs = ms;
    m_fadeLimitMs = limitMs;
}

void CStatePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_frame >= 0 && m_frame < static_cast<int>(m_frames.size()))
        p.drawPixmap(rect(), m_frames[static_cast<size_t>(m_frame)]);
}

namespace {
// A player outline with a mark of the state, on a colour of the state.
QPixmap Frame(QSize size, QColor background, int mark, bool video) {
    QPixmap px(size.isEmpty() ? QSize(8, 8) : size);
    px.fill(background);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = px.width(), h = px.height();
    const QRect body(w / 2 - h / 4, h / 8, h / 2, h * 3 / 4);
    p.setPen(QPen(Qt::black, qMax(1, h / 40)));
    p.setBrush(QColor(235, 235, 235));
    p.drawRoundedRect(body, h / 16.0, h / 16.0);
    const QRect screen = body.adjusted(h / 20, h / 20, -h / 20, -body.height() / 2);
    p.setBrush(video ? QColor(40, 60, 120) : QColor(60, 120, 40));
    p.drawRect(screen);
    p.setBrush(Qt::black);
    // The mark: as many dots as the frame's number, so that every frame differs.
    for (int i = 0; i <= mark; ++i) {
        const int d = qMax(2, h / 14);
        p.drawEllipse(QRect(w / 12 + (i % 4) * (d + 2), h / 8 + (i / 4) * (d + 2), d, d));
    }
    return px;
}
} // namespace

std::vector<QPixmap> MakeStateFrames(FrameSet set, QSize size) {
    static const QColor kPhotos[8] = {{200, 200, 200}, {170, 220, 170}, {120, 190, 240},
                                      {250, 220, 120}, {240, 140, 120}, {190, 160, 220},
                                      {160, 160, 160}, {140, 140, 140}};
    static const QColor kVideos[8] = {{210, 210, 200}, {150, 230, 200}, {100, 170, 250},
                                      {255, 200, 90},  {250, 120, 100}, {210, 150, 240},
                                      {150, 150, 170}, {130, 130, 150}};
    const bool video = set == FrameSet::VideosAccepted;
    std::vector<QPixmap> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(Frame(size, video ? kVideos[i] : kPhotos[i], i, video));
    return frames;
}
