/*
 * Reads the monotonic clock and cuts the time to whole milliseconds.
 */
#include "platform/xp_clock.h"

#include <time.h>

uint64_t XpTickCountMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
