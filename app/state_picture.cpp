/*
 * Paints one frame of a set and cross-fades to the next. m_fade decides which frames are current
 * and previous and how far the fade has got; m_clock gives it the time and m_timer ticks it.
 * Setting frames or ticking asks for a repaint only when m_fade reports a change, and paintEvent
 * reads the outcome from it.
 */
#include "app/state_picture.h"

#include <QGuiApplication>
#include <QPainter>

#include "app/artwork.h"

CStatePicture::CStatePicture(QWidget* parent) : QWidget(parent) {
    m_clock.start();
    m_fade.SetFade(true, m_fadeMs, m_fadeLimitMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });
    m_timer.start(CrossFadeState::kTickMs);
}

void CStatePicture::SetFrames(std::vector<QPixmap> frames) {
    m_frames = std::move(frames);
    if (m_fade.SetFrameCount(static_cast<int>(m_frames.size()), m_clock.elapsed())) update();
}

void CStatePicture::SetFrame(int index) {
    if (m_fade.ShowFrame(index, m_clock.elapsed())) update();
}

void CStatePicture::SetCrossFade(int ms, int limitMs) {
    m_fadeMs = ms;
    m_fadeLimitMs = limitMs;
    m_fade.SetFade(true, ms, limitMs);
}

void CStatePicture::OnTick() {
    if (m_fade.Tick(m_clock.elapsed())) update();
}

void CStatePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto frame = [&](int i) -> const QPixmap* {
        // An index outside the set gives null, so an empty set paints nothing.
        return i >= 0 && i < static_cast<int>(m_frames.size()) ? &m_frames[static_cast<size_t>(i)]
                                                               : nullptr;
    };
    const QPixmap* current = frame(m_fade.Current());
    const QPixmap* previous = frame(m_fade.Previous());
    if (m_fade.Fading() && previous) {
        // The new picture fades in over the old one.
        p.drawPixmap(rect(), *previous);
        // Alpha is the transparency of the new picture: 255 gives opacity 0, 51 gives 204 / 255 =
        // 0.8.
        p.setOpacity((255 - m_fade.Alpha()) / 255.0);
    }
    if (current) p.drawPixmap(rect(), *current);
}

std::vector<QPixmap> MakeStateFrames(FrameSet set, QSize size) {
    const QString folder =
        set == FrameSet::VideosAccepted ? QStringLiteral("videos/") : QStringLiteral("photos/");
    // 48 x 48 picks "small_", 48 x 40 picks "large_".
    const QString kind =
        size.width() == size.height() ? QStringLiteral("small_") : QStringLiteral("large_");
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    std::vector<QPixmap> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(RenderArtwork(folder + kind + QString::number(i), size, ratio));
    return frames;
}
