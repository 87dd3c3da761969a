// One of the window's two state pictures: eight frames, one shown, with the
// cross-fade settings the window gives it.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <vector>

class CStatePicture : public QWidget {
    Q_OBJECT

public:
    explicit CStatePicture(QWidget* parent = nullptr);

    void SetFrames(std::vector<QPixmap> frames);
    void SetFrame(int index);
    int Frame() const { return m_frame; }
    void SetCrossFade(int ms, int limitMs);
    int CrossFadeMs() const { return m_fadeMs; }
    int CrossFadeLimitMs() const { return m_fadeLimitMs; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPixmap> m_frames;
    int m_frame = 0;
    int m_fadeMs = 2000;
    int m_fadeLimitMs = 1000;
};

// The frame sets: eight distinct pictures each, for players that take videos
// and for players that take photos only.
enum class FrameSet { PhotosOnly, VideosAccepted };
std::vector<QPixmap> MakeStateFrames(FrameSet set, QSize size);
