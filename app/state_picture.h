// One of the window's two state pictures: eight frames, one shown, cross-faded
// from the one before over the time the window gives it.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "app/crossfade_state.h"

class CStatePicture : public QWidget {
    Q_OBJECT

public:
    explicit CStatePicture(QWidget* parent = nullptr);

    void SetFrames(std::vector<QPixmap> frames);
    void SetFrame(int index);
    int Frame() const { return m_fade.Current(); }
    void SetCrossFade(int ms, int limitMs);
    int CrossFadeMs() const { return m_fadeMs; }
    int CrossFadeLimitMs() const { return m_fadeLimitMs; }
    const CrossFadeState& Fade() const { return m_fade; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTick();

    std::vector<QPixmap> m_frames;
    CrossFadeState m_fade;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_fadeMs = 2000;
    int m_fadeLimitMs = 1000;
};

// The frame sets: eight pictures each, for players that take videos and for
// players that take photos only. A square size gets the small icon's pictures,
// any other the large picture's.
enum class FrameSet { PhotosOnly, VideosAccepted };
std::vector<QPixmap> MakeStateFrames(FrameSet set, QSize size);
