// The counting texts shown while a run works: items done of the total, a
// percentage and the remaining time.
#pragma once

#include <cstdint>

#include "job/job_texts.h"
#include "platform/xp_string.h"

enum class CountingActivity {
    SendingVideo, // with percentage
    SendingPhoto,
    ConvertingVideo, // with percentage
    ResizingPhoto,
};

enum class TimeForm { Unknown, Seconds, Minutes };

struct RemainingTime {
    TimeForm form = TimeForm::Unknown;
    int value = 0; // seconds or minutes
};

// The form of the remaining time: the new estimate shows minutes rounded up
// (remaining / 60 + 1); the old one only from the fifth item written on
// (written + 1 >= 5) and with minutes rounded down.
RemainingTime ChooseRemainingTime(bool newEstimate, int remainingSeconds, int written);

// Key of the text for an activity and form.
const char* CountingTextKey(CountingActivity activity, TimeForm form);

XpString BuildCountingText(const JobTextLookup& texts, CountingActivity activity, int percent,
                           int done, int total, RemainingTime time);
