// The time estimate and the counting texts.
// Covers job/time_estimate.cpp, counting_text.cpp and job_texts.cpp.
#include <gtest/gtest.h>

#include "job/counting_text.h"
#include "job/job_texts.h"
#include "job/time_estimate.h"
#include "tests/job/job_test_support.h"

namespace {

TEST(Estimate, NewMethodBeforeAnyMeasurement) {
    CTimeEstimate e;
    e.Reset(0, 1);
    // 10 000 000 bytes x 0.00047f is 4699 ms, + 1 + one video's 2 ms.
    int remaining = e.CalcNew(PendingLoad{}, ItemInProgress{true, true, 10000000});
    // The sum of 4702 ms is cut down to whole seconds, not rounded to 5.
    EXPECT_EQ(remaining, 4);
    RemainingTime t = ChooseRemainingTime(true, remaining, 0);
    EXPECT_EQ(t.form, TimeForm::Seconds);
    EXPECT_EQ(t.value, 4);
    EXPECT_EQ(Narrow(BuildCountingText(TestText, CountingActivity::ConvertingVideo, 0, 1, 1, t)),
              "C 0% 1/1 4s");
}

// One choice of time display: the method, the seconds left, the items written so far, and the form
// and number expected.
struct FormCase {
    bool newMethod;
    int remaining;
    int written;
    TimeForm form;
    int value;
};
// Under a minute the seconds are shown as they are; from there on, minutes. For 150 seconds the
// new method shows 3 minutes and the old one 2. The old method needs four written items before it
// shows a time; the new one needs none, but shows nothing for 0 seconds.
const FormCase kForms[] = {
    {true, 150, 0, TimeForm::Minutes, 3},  {false, 150, 4, TimeForm::Minutes, 2},
    {false, 150, 3, TimeForm::Unknown, 0}, {false, 30, 4, TimeForm::Seconds, 30},
    {true, 0, 9, TimeForm::Unknown, 0},    {true, 59, 0, TimeForm::Seconds, 59},
};

TEST(Estimate, TimeFormsOfBothMethods) {
    for (const auto& c : kForms) {
        RemainingTime t = ChooseRemainingTime(c.newMethod, c.remaining, c.written);
        EXPECT_EQ(t.form, c.form) << c.newMethod << " " << c.remaining << " " << c.written;
        EXPECT_EQ(t.value, c.value) << c.newMethod << " " << c.remaining << " " << c.written;
    }
    // While photos are sent the text has no percentage, unlike the converting text above.
    EXPECT_EQ(Narrow(BuildCountingText(TestText, CountingActivity::SendingPhoto, 0, 5, 9,
                                       ChooseRemainingTime(false, 150, 4))),
              "W 5/9 2m");
}

TEST(Estimate, OldMethodRefreshesAtFourNineFourteen) {
    CTimeEstimate e;
    e.Reset(0, 10);
    // The arguments are elapsed milliseconds, all items and items left, so the items done are the
    // difference: 10 - 7 = 3.
    e.UpdateOld(40000, 10, 7); // done 3: nothing yet
    EXPECT_EQ(e.remainingSeconds(), 0);
    e.UpdateOld(40000, 10, 6); // done 4: 10 s per item, 6 left
    // 40000 ms for 4 items is 10 s each; 6 left make 60, and one second is added.
    EXPECT_EQ(e.remainingSeconds(), 61);
    e.UpdateOld(90000, 10, 5); // done 5: kept
    EXPECT_EQ(e.remainingSeconds(), 61);
    e.UpdateOld(90000, 11, 5); // an item was added: unknown again
    EXPECT_EQ(e.remainingSeconds(), 0);
}

TEST(Estimate, ConversionStatisticsCountEachPercentageOnce) {
    CTimeEstimate e;
    e.Reset(0, 1);
    e.OnItemStart();
    e.OnConversionStarted(1000);
    // Half of 1000 bytes is 500, converted between 1000 and 1500 ms.
    EXPECT_TRUE(e.OnConversionProgress(50, 1000, 1500));
    // The same percentage again is ignored, along with its later time. Otherwise the measured time
    // would grow to 700 ms with no bytes added.
    EXPECT_FALSE(e.OnConversionProgress(50, 1000, 1700));
    EXPECT_EQ(e.itemConversionBytes(), 500);
    // Measured: 500 bytes in 500 ms, so the other half takes 500 ms more.
    EXPECT_EQ(e.CalcNew(PendingLoad{}, ItemInProgress{true, true, 1000}), 0);
    PendingLoad more;
    more.videoBytes = 10000000;
    more.allBytes = 10000000;
    more.videos = 1;
    // At the measured 1 ms per byte, 10 000 000 waiting bytes take 10000 s. The half second left
    // of the current item disappears in the cut to whole seconds.
    EXPECT_EQ(e.CalcNew(more, ItemInProgress{true, true, 1000}), 10000);
}

TEST(Estimate, EachItemIsChargedOnlyItsOwnConversion) {
    CTimeEstimate e;
    e.Reset(0, 2);
    e.OnItemStart();
    e.OnConversionStarted(0);
    e.OnConversionEnded(5000);
    // Of the 6000 ms, 5000 were conversion, which leaves 1000 for the rest of the item.
    EXPECT_EQ(e.OnItemFinished(6000, true), 1000);
    e.OnItemStart(); // a photo after the video
    // The 5000 ms of the video before must not be taken off again, so the photo is charged its
    // full 300.
    EXPECT_EQ(e.OnItemFinished(300, false), 300);
}

// Number fields take the arguments in order, with width, alignment and size prefixes understood.
// Fields of other kinds and a lone percent sign stay as text and use up no argument. A number
// field beyond the last argument gets 0.
TEST(JobTexts, NumberFieldsAreFilledAndEverythingElseKept) {
    struct Case {
        const wchar_t* pattern;
        const char* text;
    } cases[] = {
        {L"Written %d of %d", "Written 3 of 7"},
        {L"%d%% done", "3% done"},
        {L"%5d|%-3d|", "    3|7  |"},
        {L"%ld %I64d %u", "3 7 9"},
        {L"%s %n %x %", "%s %n %x %"},
        {L"%d %d %d %d", "3 7 9 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(FormatJobText(c.pattern, {3, 7, 9})), c.text) << Narrow(c.pattern);
}

// With no arguments the pattern is not read at all: even a doubled percent sign stays doubled.
TEST(JobTexts, ATextGivenNoArgumentsIsShownAsWritten) {
    for (const wchar_t* text : {L"Nothing copied (0% done)", L"100%% sure", L"%d %", L"%"})
        EXPECT_EQ(FormatJobText(text, {}), text) << Narrow(text);
}

} // namespace
