// The video conversion: started on the host's thread while the worker waits,
// followed through the converter's events on the converter's thread.
#include "job/content_mgr.h"

#include "imaging/format_checker.h"
#include "platform/xp_clock.h"
#include "platform/xp_temp.h"

namespace {
// Runs a video conversion across three threads. The worker resets m_conversionDone, sends a
// ConversionRequest and waits; StartConversionOnUiThread sets up and starts the converter on the
// host's thread; the converter's own thread then reports through OnConverterEvent and
// OnConverterProgress. Reports count only while m_conversionActive is set, and
// m_conversionSucceeded is written before the event is set, because the worker reads it on waking.
int64_t NowMs() {
    return static_cast<int64_t>(XpTickCountMs());
}

constexpr int32_t kConvertedBitrate = 500000;
constexpr int32_t kConvertedWidth = 320;
constexpr int32_t kConvertedHeight = 240;
constexpr int32_t kConvertedWideHeight = 180;
constexpr int32_t kConvertedFramerate = 30000;
} // namespace

void CContentMgr::StartConversionOnUiThread() {
    ContentItem item = CurrentItem();
    bool started = false;
    XpString output;
    const XpString folder = XpGetPrivateTempFolder();
    if (m_converter && !folder.IsEmpty()) {
        OutputProperty property;
        property.format = XpFormat_Wmv;
        property.bitrate = kConvertedBitrate;
        property.width = kConvertedWidth;
        property.height = item.wide ? kConvertedWideHeight : kConvertedHeight;
        property.framerate = kConvertedFramerate;
        // All three are made, whatever each answers.
        HRESULT input = m_converter->SetInputFileInfo(item.sourcePath);
        HRESULT props = m_converter->SetOutputFileProperty(property);
        HRESULT out = m_converter->SetOutputFolder(folder + item.stem + L".wmv");
        if (Succeeded(input) && Succeeded(props) && Succeeded(out)) {
            // Both flags are set before Start, since a converter event may arrive on the other
            // thread before Start returns and would be ignored while m_conversionActive is false.
            m_conversionSucceeded = false;
            m_conversionActive = true;
            HRESULT start = m_converter->Start();
            HRESULT path = m_converter->GetOutputFilePath(output);
            // Without its output path a running conversion is of no use to the copy, so it is
            // stopped and counts as not started.
            if (Succeeded(start) && Failed(path)) m_converter->Stop();
            started = Succeeded(start) && Succeeded(path);
        }
    }
    if (started) {
        std::lock_guard<std::mutex> lock(m_itemLock);
        m_current.preparedPath = output;
        return;
    }
    // The worker's convert path reports the failure once it wakes.
    m_conversionActive = false;
    m_conversionSucceeded = false;
    m_conversionDone->Set();
}

void CContentMgr::OnConverterEvent(HRESULT code) {
    if (!m_conversionActive) return; // late news of a conversion that was given up
    const int64_t now = NowMs();
    if (code == 0) {
        m_estimate.OnConversionStarted(now);
        UpdateCountingText(CountingActivity::ConvertingVideo, 0, TextFrom::Converter);
        return;
    }
    m_estimate.OnConversionEnded(now);
    if (code == 1) {
        UpdateCountingText(CountingActivity::ConvertingVideo, 100, TextFrom::Converter);
        m_host.PostEvent(Progress{ItemProgressPosition()});
    }
    // The exchange lets a single closing event through; a second one can neither change the result
    // nor set the event again. Code 1 is success, and any other code reaching this point is
    // failure.
    if (!m_conversionActive.exchange(false)) return;
    m_conversionSucceeded = code == 1;
    m_conversionDone->Set();
}

void CContentMgr::OnConverterProgress(int percent) {
    if (!m_conversionActive) return;
    int64_t fileSize;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        fileSize = m_current.fileSize;
    }
    if (!m_estimate.OnConversionProgress(percent, fileSize, NowMs())) return;
    UpdateCountingText(CountingActivity::ConvertingVideo, percent, TextFrom::Converter);
    // The item in progress has left the queue but is not finished, hence the - 1: with 5 in total,
    // 2 pending and 40 percent, (5 - 2 - 1) * 100 + 40 gives 240.
    m_host.PostEvent(Progress{(m_total - Pending() - 1) * 100 + percent});
}
