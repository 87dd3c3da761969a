/*
 * Counts the old frame's opacity down from 255 by a fixed step per tick. ShowFrame and
 * SetFrameCount start the count through StartFade, or ask for a redraw at once when fading is off;
 * Tick then carries it on until it falls below 1 or the limit passes.
 */
#include "app/crossfade_state.h"

void CrossFadeState::SetFade(bool on, int durationMs, int limitMs) {
    m_fadeOn = on;
    // 2000 ms make 50 ticks of 40 ms, so the step is 255 / 50 = 5.1.
    m_step = 255.0 / (durationMs * (1.0 / kTickMs));
    if (!(m_step > 0)) m_step = 1.0;
    m_limitMs = limitMs < 0 ? 0 : limitMs;
}

void CrossFadeState::StartFade(int64_t nowMs) {
    m_alpha = 255;
    m_alphaValue = 255;
    m_lastAlpha = -1;
    m_fadeStartMs = nowMs;
}

bool CrossFadeState::SetFrameCount(int count, int64_t nowMs) {
    m_count = count < 0 ? 0 : count;
    // With index 4, a new count of 3 moves it to 2.
    if (m_current >= m_count) m_current = m_count > 0 ? m_count - 1 : 0;
    if (m_fadeOn) {
        StartFade(nowMs);
        return false; // the tick draws it
    }
    m_alpha = 0;
    return true;
}

bool CrossFadeState::ShowFrame(int index, int64_t nowMs) {
    if (index == m_current) return false;
    m_previous = m_current;
    m_current = index < 0 ? 0 : (m_count > 0 && index >= m_count ? m_count - 1 : index);
    if (m_fadeOn) {
        StartFade(nowMs);
        return false;
    }
    m_alpha = 0;
    return true;
}

bool CrossFadeState::Tick(int64_t nowMs) {
    if (m_alpha < 1) {
        m_alpha = 0;
        m_lastAlpha = -1;
        return false;
    }
    // A 2000 ms fade limited to 1000 ms is cut near alpha 127, after about 25 ticks.
    if (m_limitMs > 0 && nowMs - m_fadeStartMs > m_limitMs) {
        m_alpha = 0;
        m_lastAlpha = -1;
        m_alphaValue = 0;
        return true;
    }
    if (m_alpha == m_lastAlpha) return false;
    m_lastAlpha = m_alpha;
    m_alphaValue -= m_step;
    m_alpha = static_cast<int>(m_alphaValue);
    return true;
}
