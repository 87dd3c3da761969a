// Statistics of a run and the two remaining-time estimates built on them.
// Times are steady-clock milliseconds, sizes bytes. Each call locks the
// estimate on its own: the worker and the converter's thread both report to it.
#pragma once

#include <cstdint>
#include <mutex>

// What is still to do, besides the item in progress.
struct PendingLoad {
    int64_t videoBytes = 0; // sizes of the pending videos
    int videos = 0;
    int photos = 0;
    int64_t allBytes = 0; // sizes of every pending item
};

struct ItemInProgress {
    bool present = false;
    bool isVideo = false;
    int64_t fileSize = 0;
};

class CTimeEstimate {
public:
    // Run start: every statistic back to nothing.
    void Reset(int64_t nowMs, uint16_t total);

    // The old method: an average over finished items, refreshed when done is
    // 4, 9, 14 ...; unknown again once items were added.
    void UpdateOld(int64_t nowMs, int total, int pending);
    // The new method: expected conversion, copy and per-item time.
    int CalcNew(const PendingLoad& pending, const ItemInProgress& current);

    // Statistics hooks.
    void OnItemStart(); // a new item begins: nothing of it is converted or sent yet
    void OnConversionStarted(int64_t nowMs);
    // Only new percentages; returns false when p repeats the last one.
    bool OnConversionProgress(int percent, int64_t fileSize, int64_t nowMs);
    void OnConversionEnded(int64_t nowMs);
    void OnSendFinished(int64_t elapsedMs, int64_t fileSize);
    // Returns the item's extra time that was added to its kind.
    int64_t OnItemFinished(int64_t itemElapsedMs, bool isVideo);

    int remainingSeconds() const;
    void setRemainingSeconds(int seconds);
    void setTotalAtLastEstimate(uint16_t total);
    int64_t itemConversionBytes() const;

private:
    struct Stats {
        int64_t runStart = 0;
        int remaining = 0;
        uint16_t totalAtLast = 0;
        int64_t itemConversionBytes = 0;
        int64_t conversionBytes = 0;
        int64_t conversionMs = 0;
        int64_t copyBytes = 0;
        int64_t copyMs = 0;
        int64_t lastConversionClock = 0;
        int64_t conversionStart = 0;
        int64_t photoExtraMs = 0;
        uint16_t photoCount = 0;
        int64_t videoExtraMs = 0;
        uint16_t videoCount = 0;
        int64_t itemConversionMs = 0;
        int64_t itemSendMs = 0;
        int lastPercent = -1;
    };
    mutable std::mutex m_mutex;
    Stats m_s;
};
