#include "job/time_estimate.h"

#include <algorithm>
#include <cmath>

#include "platform/clogger.h"

namespace {
// The measured rates before anything was measured, as single-precision constants.
constexpr float kConversionMsPerByte = 0.00047f;
constexpr float kCopyMsPerByte = 0.000000041f;
constexpr float kMinusOneThousandth = -0.001f;
constexpr double kDefaultExtraMs = 2.0;
} // namespace

void CTimeEstimate::Reset(int64_t nowMs, uint16_t total) {
    *this = CTimeEstimate();
    m_runStart = nowMs;
    m_totalAtLast = total;
}

void CTimeEstimate::UpdateOld(int64_t nowMs, int total, int pending) {
    const int done = total - pending;
    if (done != 0 && done % 5 == 4) {
        double average = static_cast<double>(nowMs - m_runStart) / done;
        m_remaining = 1 - static_cast<int>(std::trunc(average * pending * kMinusOneThousandth));
    }
    if (static_cast<uint16_t>(total) != m_totalAtLast) m_remaining = 0;
    m_totalAtLast = static_cast<uint16_t>(total);
}

int CTimeEstimate::CalcNew(const PendingLoad& pending, const ItemInProgress& current) {
    int64_t videoBytes = pending.videoBytes;
    int videos = pending.videos;
    int photos = pending.photos;
    if (current.present) {
        if (current.isVideo) {
            videoBytes += std::max<int64_t>(0, current.fileSize - m_itemConversionBytes);
            ++videos;
        } else {
            ++photos;
        }
    }
    double conversionMs = std::trunc(static_cast<double>(videoBytes) * kConversionMsPerByte);
    if (m_conversionBytes != 0)
        conversionMs =
            std::trunc(static_cast<double>(m_conversionMs) * static_cast<double>(videoBytes) /
                       static_cast<double>(m_conversionBytes));
    double copyMs = std::trunc(static_cast<double>(pending.allBytes) * kCopyMsPerByte);
    if (m_copyBytes != 0)
        copyMs = std::trunc(static_cast<double>(m_copyMs) * static_cast<double>(pending.allBytes) /
                            static_cast<double>(m_copyBytes));
    double videoExtra =
        m_videoCount ? static_cast<double>(m_videoExtraMs) / m_videoCount : kDefaultExtraMs;
    double photoExtra =
        m_photoCount ? static_cast<double>(m_photoExtraMs) / m_photoCount : kDefaultExtraMs;
    double totalMs =
        std::trunc((conversionMs + copyMs + 1) + static_cast<uint16_t>(videos) * videoExtra +
                   static_cast<uint16_t>(photos) * photoExtra);
    int64_t seconds = static_cast<int64_t>(totalMs / 1000.0);
    m_remaining = seconds < 0 ? 0 : static_cast<int>(std::min<int64_t>(seconds, INT32_MAX));
    ZP_LOG_AS("CalcRemainingTimeNew", L"m_iTimeRemain = %d", m_remaining);
    return m_remaining;
}

void CTimeEstimate::OnItemStart() {
    // Each item is charged only its own conversion.
    m_itemConversionMs = 0;
    m_itemSendMs = 0;
    m_itemConversionBytes = 0;
    m_lastPercent = -1;
}

void CTimeEstimate::OnConversionStarted(int64_t nowMs) {
    m_itemConversionBytes = 0;
    m_lastConversionClock = nowMs;
    m_conversionStart = nowMs;
}

bool CTimeEstimate::OnConversionProgress(int percent, int64_t fileSize, int64_t nowMs) {
    if (percent == m_lastPercent) return false;
    m_lastPercent = percent;
    int64_t converted = fileSize * percent / 100;
    if (converted > m_itemConversionBytes) {
        m_conversionBytes += converted - m_itemConversionBytes;
        m_itemConversionBytes = std::min(converted, fileSize);
    }
    int64_t interval = nowMs - m_lastConversionClock;
    if (interval >= 1) {
        m_conversionMs += interval;
        m_lastConversionClock = nowMs;
    }
    return true;
}

void CTimeEstimate::OnConversionEnded(int64_t nowMs) {
    m_itemConversionMs = std::max<int64_t>(0, nowMs - m_conversionStart);
}

void CTimeEstimate::OnSendFinished(int64_t elapsedMs, int64_t fileSize) {
    if (elapsedMs > 0) {
        m_copyMs += elapsedMs;
        m_itemSendMs = elapsedMs;
    }
    m_copyBytes += fileSize;
}

int64_t CTimeEstimate::OnItemFinished(int64_t itemElapsedMs, bool isVideo) {
    int64_t extra = std::max<int64_t>(0, itemElapsedMs) - m_itemConversionMs - m_itemSendMs;
    if (extra < 0) extra = 0;
    if (isVideo) {
        m_videoExtraMs += extra;
        ++m_videoCount;
    } else {
        m_photoExtraMs += extra;
        ++m_photoCount;
    }
    return extra;
}
