/*
 * Produces the progress line shown while items are sent or converted. ChooseRemainingTime reduces
 * an estimate in seconds to a form and a number, and BuildCountingText uses that form to look up a
 * pattern through CountingTextKey and fill it in. The form settles both the key and the number of
 * arguments, so the two must change together.
 */
#include "job/counting_text.h"

RemainingTime ChooseRemainingTime(bool newEstimate, int remainingSeconds, int written) {
    // For the old estimate, written = 3 gives 4 and shows no time, while written = 4 gives 5 and
    // passes.
    if (!newEstimate && written + 1 < 5) return {};
    if (remainingSeconds == 0) return {};
    if (remainingSeconds < 60) return {TimeForm::Seconds, remainingSeconds};
    // 90 seconds become 2 minutes by the new estimate and 1 by the old; exactly 60 become 2 and 1.
    return {TimeForm::Minutes, newEstimate ? remainingSeconds / 60 + 1 : remainingSeconds / 60};
}

const char* CountingTextKey(CountingActivity activity, TimeForm form) {
    // Rows follow the order of CountingActivity and columns that of TimeForm, so reordering either
    // enum picks wrong texts.
    static const char* const kKeys[4][3] = {
        {"Main screen/MainWritingCountInfo", "Main screen/MainWritingCountInfoSecond",
         "Main screen/MainWritingCountInfoMinute"},
        {"Main screen/MainWritingCountInfoNoProgress",
         "Main screen/MainWritingCountInfoSecondNoProgress",
         "Main screen/MainWritingCountInfoMinuteNoProgress"},
        {"Main screen/MainConvertCountInfo", "Main screen/MainConvertCountInfoSecond",
         "Main screen/MainConvertCountInfoMinute"},
        {"Main screen/MainConvertCountInfoNoProgress",
         "Main screen/MainConvertCountInfoSecondNoProgress",
         "Main screen/MainConvertCountInfoMinuteNoProgress"},
    };
    return kKeys[static_cast<int>(activity)][static_cast<int>(form)];
}

XpString BuildCountingText(const JobTextLookup& texts, CountingActivity activity, int percent,
                           int done, int total, RemainingTime time) {
    XpString pattern = texts ? texts(CountingTextKey(activity, time.form)) : XpString();
    const bool withPercent =
        activity == CountingActivity::SendingVideo || activity == CountingActivity::ConvertingVideo;
    if (withPercent) {
        if (time.form == TimeForm::Unknown) return FormatJobText(pattern, {percent, done, total});
        return FormatJobText(pattern, {percent, done, total, time.value});
    }
    if (time.form == TimeForm::Unknown) return FormatJobText(pattern, {done, total});
    return FormatJobText(pattern, {done, total, time.value});
}
