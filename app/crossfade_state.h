// The cross-fade of a state picture between its frames: which frames show and
// how opaque the old one still is, ticked every 40 ms. Times are steady-clock
// milliseconds passed in, so the arithmetic runs without a window.
#pragma once

#include <cstdint>

class CrossFadeState {
public:
    static constexpr int kTickMs = 40;

    // The full fade's length sets the step; a limit cuts a fade short (0: none).
    void SetFade(bool on, int durationMs, int limitMs);
    // A new set of frames; the current index stays within it and, when fading,
    // a full fade starts. True when the picture must be drawn again.
    bool SetFrameCount(int count, int64_t nowMs);
    // True when the picture must be drawn again.
    bool ShowFrame(int index, int64_t nowMs);
    // One 40 ms tick: true when the picture must be drawn again.
    bool Tick(int64_t nowMs);

    int Current() const { return m_current; }
    int Previous() const { return m_previous; }
    // The old frame's remaining opacity, 0 … 255; 0 shows only the current frame.
    int Alpha() const { return m_alpha < 0 ? 0 : (m_alpha > 255 ? 255 : m_alpha); }
    bool Fading() const { return m_fadeOn && m_alpha > 0; }
    double Step() const { return m_step; }
    int LimitMs() const { return m_limitMs; }

private:
    void StartFade(int64_t nowMs);

    int m_count = 0;
    int m_current = 0;
    int m_previous = 0;
    bool m_fadeOn = true;
    int m_limitMs = 0;
    int m_alpha = 0;
    int m_lastAlpha = -1;
    double m_alphaValue = 0;
    double m_step = 1.0;
    int64_t m_fadeStartMs = 0;
};
