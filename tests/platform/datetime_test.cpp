/*
 * Checks a date value built from calendar parts, day counts, text, calendar time and file time,
 * mostly by reading its parts back and comparing them. Day 0 is 30 December 1899; the whole part
 * of a count selects the day and the size of the fraction gives the time of day, on both sides of
 * zero. Tests that depend on the time zone change it through a guard that restores it. The codeset
 * test starts this same program again as a child, because the locale is read once per process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <unistd.h>

#include "platform/xp_datetime.h"

namespace {

struct Parts {
    int year, month, day, hour, minute, second;
};

// An invalid date gives -1 from its getters, so a failed comparison prints -1 for its parts.
Parts PartsOf(const XpDateTime& d) {
    return {d.GetYear(), d.GetMonth(), d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond()};
}

::testing::AssertionResult HasParts(const XpDateTime& d, Parts want) {
    Parts got = PartsOf(d);
    if (got.year == want.year && got.month == want.month && got.day == want.day &&
        got.hour == want.hour && got.minute == want.minute && got.second == want.second)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.year << "-" << got.month << "-" << got.day << " "
                                         << got.hour << ":" << got.minute << ":" << got.second;
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        // An unset TZ and an empty one mean different things, so the two are told apart. The old
        // text is copied because setenv may invalidate the pointer getenv returned.
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library has to read the variable again, or the test's zone could stay in force for
        // later tests.
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace

// The day count of an invalid date is 0.0, which is also the count of the valid 30 December 1899.
// Validity must therefore be asked for and cannot be read from the number.
TEST(XpDateTime, DefaultIsZeroAndInvalid) {
    XpDateTime d;
    EXPECT_FALSE(d.IsValid());
    EXPECT_EQ(d.GetDays(), 0.0);
    EXPECT_EQ(d.GetYear(), -1);
    EXPECT_EQ(d.GetSecond(), -1);
    int y = 0;
    // Parts that are not wanted may be passed as null.
    EXPECT_FALSE(d.GetParts(&y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(d.FormatDate(0).IsEmpty());
    EXPECT_TRUE(d.FormatDateTime(0, 2, true).IsEmpty());
}

// Years run from 100 to 9999. 2100 and 1900 have no 29 February because they divide by 100 but not
// by 400, while 2000 has one.
TEST(XpDateTime, ValidityRules) {
    struct Case {
        Parts parts;
        bool valid;
    } cases[] = {
        {{2008, 2, 29, 0, 0, 0}, true},  {{2100, 2, 29, 0, 0, 0}, false},
        {{2000, 2, 29, 0, 0, 0}, true},  {{1900, 2, 29, 0, 0, 0}, false},
        {{2007, 2, 29, 0, 0, 0}, false}, {{2008, 4, 31, 0, 0, 0}, false},
        {{2008, 13, 1, 0, 0, 0}, false}, {{2008, 0, 1, 0, 0, 0}, false},
        {{2008, 1, 0, 0, 0, 0}, false},  {{99, 12, 31, 0, 0, 0}, false},
        {{100, 1, 1, 0, 0, 0}, true},    {{9999, 12, 31, 23, 59, 59}, true},
        {{10000, 1, 1, 0, 0, 0}, false}, {{2008, 1, 1, 24, 0, 0}, false},
        {{2008, 1, 1, 0, 60, 0}, false}, {{2008, 1, 1, 0, 0, 60}, false},
        {{2008, 1, 1, -1, 0, 0}, false},
    };
    for (const auto& c : cases) {
        const Parts& p = c.parts;
        XpDateTime d;
        // The return value of Set and the later IsValid must agree, in refused cases too.
        EXPECT_EQ(d.Set(p.year, p.month, p.day, p.hour, p.minute, p.second), c.valid)
            << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute << ":"
            << p.second;
        EXPECT_EQ(d.IsValid(), c.valid);
        if (c.valid) {
            EXPECT_TRUE(HasParts(d, p));
        }
    }
}

// Below zero the fraction still counts forward from midnight: -1.25 is day -1, 29 December, plus a
// quarter day, so 06:00. Times are rounded to whole seconds, and 0.99999999 lies less than a
// millisecond before midnight, so it carries into the next day.
TEST(XpDateTime, DayCountsBothSidesOfTheEpoch) {
    struct Case {
        double days;
        Parts parts;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0}},
        {2.0, {1900, 1, 1, 0, 0, 0}},
        {2.5, {1900, 1, 1, 12, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0}},
        {-1.0, {1899, 12, 29, 0, 0, 0}},
        {0.99999999, {1899, 12, 31, 0, 0, 0}},  // rounds to the next day
        {-0.99999999, {1899, 12, 31, 0, 0, 0}}, // day 0, 23:59:59.999
        {-1.99999999, {1899, 12, 30, 0, 0, 0}}, // day -1, 23:59:59.999
        {39569.75, {2008, 5, 1, 18, 0, 0}},
        {-657434.0, {100, 1, 1, 0, 0, 0}},
        {2958465.999988426, {9999, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        XpDateTime d = XpDateTime::FromDays(c.days);
        EXPECT_TRUE(d.IsValid()) << c.days;
        EXPECT_TRUE(HasParts(d, c.parts)) << c.days;
    }
    // These halves and quarters are exact in binary and can be compared for equality. The last
    // second of 9999 is not, hence the tolerance below.
    EXPECT_EQ(XpDateTime(1900, 1, 1, 12, 0, 0).GetDays(), 2.5);
    EXPECT_EQ(XpDateTime(1899, 12, 29, 6, 0, 0).GetDays(), -1.25);
    EXPECT_EQ(XpDateTime(100, 1, 1).GetDays(), -657434.0);
    EXPECT_NEAR(XpDateTime(9999, 12, 31, 23, 59, 59).GetDays(), 2958465.999988426, 1e-9);
}

TEST(XpDateTime, ValuesOutsideTheRangeAreInvalid) {
    // 31 December 99, and 1 January 10000.
    for (double days :
         {-657435.0, -657435.5, 2958466.0, 2958465.99999999, 1e300, -1e300, std::nan("")}) {
        // 2958465.99999999 still lies in the last day, but rounding to seconds would carry it to 1
        // January 10000, so it is refused. Huge values and NaN must end up invalid as well.
        XpDateTime d = XpDateTime::FromDays(days);
        EXPECT_FALSE(d.IsValid()) << days;
        EXPECT_EQ(d.GetYear(), -1) << days;
    }
}

TEST(XpDateTime, SetAndGetPartsAgreeAtBothEnds) {
    const Parts cases[] = {{100, 1, 1, 0, 0, 0},       {100, 1, 1, 12, 0, 0},
                           {100, 1, 1, 23, 59, 59},    {100, 1, 2, 6, 0, 0},
                           {9999, 12, 31, 0, 0, 0},    {9999, 12, 31, 23, 59, 59},
                           {1899, 12, 29, 23, 59, 59}, {1899, 12, 30, 0, 0, 1}};
    for (const Parts& p : cases) {
        XpDateTime d;
        ASSERT_TRUE(d.Set(p.year, p.month, p.day, p.hour, p.minute, p.second)) << p.year;
        EXPECT_TRUE(HasParts(d, p));
        int y = 0, mo = 0, da = 0, h = 0, mi = 0, se = 0, dow = 0;
        EXPECT_TRUE(d.GetParts(&y, &mo, &da, &h, &mi, &se, &dow));
        // The count must lead back to the same parts, which checks both directions of the
        // conversion against each other.
        EXPECT_TRUE(HasParts(XpDateTime::FromDays(d.GetDays()), p)) << d.GetDays();
    }
    // Noon on the first day has a lower count than its midnight, so -657434.0 is not the smallest
    // valid number.
    EXPECT_EQ(XpDateTime(100, 1, 1, 12, 0, 0).GetDays(), -657434.5);
    // 0.0001 of a day is 8.64 seconds, which rounds to 9.
    EXPECT_TRUE(HasParts(XpDateTime::FromDays(-657434.0001), {100, 1, 1, 0, 0, 9}));
}

TEST(XpDateTime, DayOfWeek) {
    // Day 0 is a Saturday, 6. Noon on 24 December 1899 is -6.5, so the weekday must also come out
    // right for negative counts, here 0. One second before midnight on 1 May 2008 must still give
    // that day's Thursday.
    struct Case {
        Parts parts;
        int dayOfWeek; // 0 = Sunday
    } cases[] = {{{1899, 12, 30, 0, 0, 0}, 6},
                 {{2008, 5, 1, 23, 59, 59}, 4},
                 {{1899, 12, 24, 12, 0, 0}, 0},
                 {{100, 1, 1, 0, 0, 0}, 5}};
    for (const auto& c : cases) {
        const Parts& p = c.parts;
        XpDateTime d(p.year, p.month, p.day, p.hour, p.minute, p.second);
        // Starts at -1, which is no weekday, so a value left unwritten would show.
        int dow = -1;
        ASSERT_TRUE(d.GetParts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dow));
        EXPECT_EQ(dow, c.dayOfWeek) << p.year << "-" << p.month << "-" << p.day;
    }
}

TEST(XpDateTime, ParseWithTheExifFormat) {
    // The three date fields are required, while missing time fields become 0: "2008:05:01 13"
    // gives 13:00:00. All-zero or impossible dates do match the format but are then refused by the
    // range rules.
    struct Case {
        const wchar_t* text;
        bool valid;
        Parts parts;
    } cases[] = {
        {L"2008:05:01", true, {2008, 5, 1, 0, 0, 0}},
        {L"2008:05:01 13:45:30", true, {2008, 5, 1, 13, 45, 30}},
        {L"2008:05:01 13", true, {2008, 5, 1, 13, 0, 0}},
        {L"2008:05", false, {}},
        {L"", false, {}},
        {L"    :  :     :  :  ", false, {}},
        {L"0000:00:00 00:00:00", false, {}},
        {L"2008:02:30 00:00:00", false, {}},
        {L"2008:05:01 25:00:00", false, {}},
    };
    for (const auto& c : cases) {
        XpDateTime d;
        EXPECT_EQ(d.Parse(c.text, kExifDateFormat), c.valid) << c.text;
        if (c.valid) {
            EXPECT_TRUE(HasParts(d, c.parts)) << c.text;
        }
    }
    XpDateTime narrow;
    EXPECT_TRUE(narrow.Parse("2008:05:01 01:02:03", "%04d:%02d:%02d %02d:%02d:%02d"));
    EXPECT_TRUE(HasParts(narrow, {2008, 5, 1, 1, 2, 3}));
    // Fields are taken in the order year, month, day whatever the text means, so this reads year
    // 1, month 5, day 2008.
    EXPECT_TRUE(narrow.Parse("1.5.2008", "%d.%d.%d") == false); // day first reads as year 1
    EXPECT_TRUE(narrow.Parse("2008-05-01T10:20", "%d-%d-%dT%d:%d"));
    EXPECT_TRUE(HasParts(narrow, {2008, 5, 1, 10, 20, 0}));
}

// The accepted formats read at most six plain integers. A string, a long, a %n or a seventh number
// would need a different or additional argument, so such formats are refused before they can write
// anywhere.
TEST(XpDateTime, ParseRefusesFormatsThatReadOtherArguments) {
    XpDateTime d;
    EXPECT_FALSE(d.Parse(L"2008 05 01 x", L"%d %d %d %s"));
    EXPECT_FALSE(d.Parse(L"1 2 3 4 5 6 7", L"%d %d %d %d %d %d %d"));
    EXPECT_FALSE(d.Parse(L"2008 05 01", L"%ld %d %d"));
    EXPECT_FALSE(d.Parse(L"2008 05 01", L"%n%d %d %d"));
    EXPECT_FALSE(d.Parse(static_cast<const wchar_t*>(nullptr), kExifDateFormat));
    // A skipped string is refused although it stores nothing, while a skipped integer is accepted:
    // below, the 7 is passed over and the date follows.
    EXPECT_TRUE(d.Parse(L"x 2008 05 01", L"%*s %d %d %d") == false);
    EXPECT_TRUE(d.Parse(L"7 2008 05 01", L"%*d %d %d %d"));
}

TEST(XpDateTime, CalendarAndFileTimes) {
    // With a zone equal to UTC, the local parts and the absolute times can be compared without an
    // offset.
    ScopedTimeZone tz("UTC0");
    XpDateTime epoch(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(epoch.ToTime(), 0);
    // File times count units of 100 nanoseconds from 1601: 11644473600 seconds up to 1970, times
    // ten million.
    EXPECT_EQ(epoch.ToFileTime(), 116444736000000000ull);
    XpDateTime d(2008, 5, 1, 12, 0, 0);
    EXPECT_EQ(d.ToTime(), 1209643200);
    XpDateTime back;
    ASSERT_TRUE(back.FromTime(1209643200));
    EXPECT_TRUE(HasParts(back, {2008, 5, 1, 12, 0, 0}));
    EXPECT_TRUE(HasParts(XpDateTime::FromFileTime(d.ToFileTime()), {2008, 5, 1, 12, 0, 0}));
    EXPECT_EQ(XpDateTime(1601, 1, 1).ToFileTime(), 0u);
    // An invalid date also gives 0, the same as 1 January 1601 above, so the number alone does not
    // tell them apart.
    EXPECT_EQ(XpDateTime().ToFileTime(), 0u);
}

TEST(XpDateTime, LocalTimeIsTheZoneOfTheUser) {
    // In this notation the sign is reversed: CET-1 lies one hour east of UTC. Noon local time is
    // thus 11:00 UTC, 3600 seconds less, and noon UTC reads back as 13:00.
    ScopedTimeZone tz("CET-1");
    XpDateTime d(2008, 1, 15, 12, 0, 0);
    EXPECT_EQ(d.ToTime(), 1200398400 - 3600);
    XpDateTime back;
    ASSERT_TRUE(back.FromTime(1200398400));
    EXPECT_TRUE(HasParts(back, {2008, 1, 15, 13, 0, 0}));
}

TEST(XpDateTime, NowIsValidWholeSeconds) {
    XpDateTime now = XpDateTime::Now();
    ASSERT_TRUE(now.IsValid());
    EXPECT_GE(now.GetYear(), 2020);
    // A day count cannot hold most seconds exactly, so the product is only required to be within a
    // millisecond of a whole number.
    double seconds = now.GetDays() * 86400.0;
    EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
}

TEST(XpDateTime, FormatsInTheUserLocale) {
    XpDateTime d(2008, 5, 1, 13, 45, 30);
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    // The exact texts further down hold only for the C locale's date format. Under another locale
    // the test checks just that a date appears and that the minutes are in the time.
    bool cLocale = user && std::string(nl_langinfo_l(D_FMT, user)) == "%m/%d/%y";
    if (user) freelocale(user);
    if (!cLocale) {
        // Another locale: the texts are its own, but hold the values.
        EXPECT_FALSE(d.FormatDate(0).IsEmpty());
        EXPECT_NE(d.FormatTime(2, true).Find(L"45"), -1);
        return;
    }
    EXPECT_EQ(d.FormatDate(0), L"05/01/08");
    EXPECT_EQ(d.FormatDate(1), L"Thursday, May 1, 2008");
    EXPECT_EQ(d.FormatDate(2), L"May 2008");
    // The first argument sets how far the time goes: 0 for the hour, 1 for minutes too, 2 for
    // seconds too.
    EXPECT_EQ(d.FormatTime(0, false), L"13");
    EXPECT_EQ(d.FormatTime(1, false), L"13:45");
    EXPECT_EQ(d.FormatTime(2, true), L"13:45:30");
    EXPECT_EQ(d.FormatDateTime(0, 1, true), L"05/01/08 13:45");
}

// Run as a child by the test below, in the locale it names.
TEST(XpDateTime, LocaleChildPart) {
    const char* expected = std::getenv("ZP_DATE_CHILD_EXPECTED");
    // In an ordinary run the variable is absent and the test is skipped, since its German texts
    // fit only the locale the parent chose.
    if (!expected) GTEST_SKIP() << "only run as the child of DecodedFromTheLocalesCodeset";
    const XpDateTime d(2008, 3, 5, 13, 45, 30);
    EXPECT_EQ(ToUtf8(d.FormatDate(2).ToView()), expected);
    EXPECT_EQ(ToUtf8(d.FormatDate(0).ToView()), "05.03.2008");
}

TEST(XpDateTime, DecodedFromTheLocalesCodeset) {
    // The user's locale is read once per process: each runs in a child. Setup
    // generates both locales.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    // The same month name is stored as bytes C3 A4 in one locale and as the single byte E4 in the
    // other; both must come out as the same UTF-8 text.
    for (const char* locale : {"de_DE.UTF-8", "de_DE.ISO-8859-1"}) {
        // Trying the locale here gives a clear message if it is missing; the child's own output is
        // discarded.
        locale_t probe = newlocale(LC_ALL_MASK, locale, static_cast<locale_t>(0));
        ASSERT_TRUE(probe) << locale << " is not installed";
        freelocale(probe);
        // The command runs in a shell, where /proc/self would name another process, so the path
        // carries this process's id. LC_ALL overrides the other locale variables.
        const std::string cmd = std::string("LC_ALL=") + locale +
                                " ZP_DATE_CHILD_EXPECTED='M\xC3\xA4rz 2008' '" + self +
                                "' --gtest_filter=XpDateTime.LocaleChildPart >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << locale;
    }
}
