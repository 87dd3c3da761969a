/*
 * Gathers how long conversion, sending and the rest of each item took, and turns that into the
 * seconds left. For one item the calls run from OnItemStart through the conversion hooks and
 * OnSendFinished to OnItemFinished, which needs the times the earlier ones stored. UpdateOld uses
 * only the run's start and the item counts, while CalcNew scales the measured totals to the
 * pending load; both leave their result in the same remaining field.
 */
#include "job/time_estimate.h"

#include <algorithm>
#include <cmath>

#include "platform/clogger.h"

namespace {
// The measured rates before anything was measured, as single-precision constants.
constexpr float kConversionMsPerByte = 0.00047f;
constexpr float kCopyMsPerByte = 0.000000041f;
// Turns milliseconds into negative seconds; UpdateOld subtracts the result from 1, which makes it
// positive again.
constexpr float kMinusOneThousandth = -0.001f;
constexpr double kDefaultExtraMs = 2.0;
} // namespace

void CTimeEstimate::Reset(int64_t nowMs, uint16_t total) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_s = Stats();
    m_s.runStart = nowMs;
    m_s.totalAtLast = total;
}

void CTimeEstimate::UpdateOld(int64_t nowMs, int total, int pending) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int done = total - pending;
    if (done != 0 && done % 5 == 4) {
        double average = static_cast<double>(nowMs - m_s.runStart) / done;
        // With 4 of 10 items done after 10000 ms the average is 2500, the 6 pending need 15000 ms,
        // and the result is 1 + 15 = 16 seconds.
        m_s.remaining = 1 - static_cast<int>(std::trunc(average * pending * kMinusOneThousandth));
    }
    // Runs after the calculation on purpose of order: a changed total wipes even an estimate made
    // just above. The cast matches the 16 bits in which the last total is kept.
    if (static_cast<uint16_t>(total) != m_s.totalAtLast) m_s.remaining = 0;
    m_s.totalAtLast = static_cast<uint16_t>(total);
}

int CTimeEstimate::CalcNew(const PendingLoad& pending, const ItemInProgress& current) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t videoBytes = pending.videoBytes;
    int videos = pending.videos;
    int photos = pending.photos;
    if (current.present) {
        if (current.isVideo) {
            // Only the part not yet converted still costs time; the floor of 0 covers a count that
            // has passed the file size.
            videoBytes += std::max<int64_t>(0, current.fileSize - m_s.itemConversionBytes);
            ++videos;
        } else {
            ++photos;
        }
    }
    double conversionMs = std::trunc(static_cast<double>(videoBytes) * kConversionMsPerByte);
    // Once bytes were measured, the run's own rate replaces the constant: 2000 ms for 1000000
    // bytes makes 6000 ms for 3000000. The test also prevents a division by zero.
    if (m_s.conversionBytes != 0)
        conversionMs =
            std::trunc(static_cast<double>(m_s.conversionMs) * static_cast<double>(videoBytes) /
                       static_cast<double>(m_s.conversionBytes));
    // Only pending items count here, so the item in progress adds conversion and extra time but no
    // copy time.
    double copyMs = std::trunc(static_cast<double>(pending.allBytes) * kCopyMsPerByte);
    if (m_s.copyBytes != 0)
        copyMs =
            std::trunc(static_cast<double>(m_s.copyMs) * static_cast<double>(pending.allBytes) /
                       static_cast<double>(m_s.copyBytes));
    double videoExtra =
        m_s.videoCount ? static_cast<double>(m_s.videoExtraMs) / m_s.videoCount : kDefaultExtraMs;
    double photoExtra =
        m_s.photoCount ? static_cast<double>(m_s.photoExtraMs) / m_s.photoCount : kDefaultExtraMs;
    double totalMs =
        std::trunc((conversionMs + copyMs + 1) + static_cast<uint16_t>(videos) * videoExtra +
                   static_cast<uint16_t>(photos) * photoExtra);
    // Part seconds are dropped: 2999 ms gives 2.
    int64_t seconds = static_cast<int64_t>(totalMs / 1000.0);
    m_s.remaining = seconds < 0 ? 0 : static_cast<int>(std::min<int64_t>(seconds, INT32_MAX));
    ZP_LOG_AS("CalcRemainingTimeNew", L"m_iTimeRemain = %d", m_s.remaining);
    return m_s.remaining;
}

void CTimeEstimate::OnItemStart() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each item is charged only its own conversion.
    m_s.itemConversionMs = 0;
    m_s.itemSendMs = 0;
    m_s.itemConversionBytes = 0;
    // No real percentage is -1, so a first report of 0 percent still counts as new.
    m_s.lastPercent = -1;
}

void CTimeEstimate::OnConversionStarted(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the item's count restarts; the run's totals keep what was measured before.
    m_s.itemConversionBytes = 0;
    m_s.lastConversionClock = nowMs;
    m_s.conversionStart = nowMs;
}

bool CTimeEstimate::OnConversionProgress(int percent, int64_t fileSize, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeat leaves the clock alone too, so its time falls into the interval of the next new
    // percentage.
    if (percent == m_s.lastPercent) return false;
    m_s.lastPercent = percent;
    int64_t converted = fileSize * percent / 100;
    if (converted > m_s.itemConversionBytes) {
        // Only the growth is added to the run: 25 percent of 2000000 bytes is 500000, and with
        // 300000 already counted, 200000 are new.
        m_s.conversionBytes += converted - m_s.itemConversionBytes;
        m_s.itemConversionBytes = std::min(converted, fileSize);
    }
    int64_t interval = nowMs - m_s.lastConversionClock;
    if (interval >= 1) {
        m_s.conversionMs += interval;
        m_s.lastConversionClock = nowMs;
    }
    return true;
}

void CTimeEstimate::OnConversionEnded(int64_t nowMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The full span from start to end, kept apart from the run's conversionMs, which grows only
    // with progress reports.
    m_s.itemConversionMs = std::max<int64_t>(0, nowMs - m_s.conversionStart);
}

void CTimeEstimate::OnSendFinished(int64_t elapsedMs, int64_t fileSize) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (elapsedMs > 0) {
        m_s.copyMs += elapsedMs;
        m_s.itemSendMs = elapsedMs;
    }
    // Bytes count even when the send took no measurable time, which lowers the measured rate.
    m_s.copyBytes += fileSize;
}

int64_t CTimeEstimate::OnItemFinished(int64_t itemElapsedMs, bool isVideo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // What neither conversion nor sending explains: an item of 5000 ms with 3000 converting and
    // 1500 sending leaves 500 for its kind.
    int64_t extra = std::max<int64_t>(0, itemElapsedMs) - m_s.itemConversionMs - m_s.itemSendMs;
    if (extra < 0) extra = 0;
    if (isVideo) {
        m_s.videoExtraMs += extra;
        ++m_s.videoCount;
    } else {
        m_s.photoExtraMs += extra;
        ++m_s.photoCount;
    }
    return extra;
}

int CTimeEstimate::remainingSeconds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_s.remaining;
}

void CTimeEstimate::setRemainingSeconds(int seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_s.remaining = seconds;
}

void CTimeEstimate::setTotalAtLastEstimate(uint16_t total) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_s.totalAtLast = total;
}

int64_t CTimeEstimate::itemConversionBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_s.itemConversionBytes;
}
