/*
 * Converts between calendar parts, a signed day count, calendar time and file time. Set checks the
 * parts and packs them into m_days; GetParts turns m_days back into whole seconds on a straight
 * time line and splits those, and the single getters and GetTm go through it. Text, calendar time
 * and file time also come in through Set, so one check covers them. Calendar time is exchanged as
 * local time, so those results depend on the time zone.
 */
#include "platform/xp_datetime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr double kMinDays = -657434.0;          // 1 January 100
constexpr double kMaxDays = 2958465.999988426;  // 31 December 9999, 23:59:59
constexpr int64_t kDaysFrom1970To1899 = -25569; // 30 December 1899 counted from 1 January 1970
constexpr int64_t kSecondsPerDay = 86400;
constexpr uint64_t kFileTimeTo1970 = 116444736000000000ull; // 100-ns units from 1601 to 1970

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Serial day of a proleptic Gregorian date counted from 1 January 1970.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before a month: 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse, by the 400-, 100- and 4-year cycles of the calendar.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing. On the last day of an era, 146096,
    // they give (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

bool PartsAreValid(int year, int month, int day, int hour, int minute, int second) {
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

// Seconds since 30 December 1899 on a straight time line, rounded to the
// nearest second. A negative day count holds its time of day as a fraction
// counted forward from the whole day (-1.25 is 29 December, 06:00).
int64_t LinearSeconds(double days) {
    // -1.25 splits into -1 and 0.25, which add up to -0.75 days or -64800 seconds: 18 hours before
    // 30 December, so 29 December, 06:00.
    double whole = std::trunc(days);
    double fraction = std::fabs(days - whole);
    double linear = whole + fraction;
    return static_cast<int64_t>(std::llround(linear * kSecondsPerDay));
}

// From 1 January 100, 00:00:00 to 31 December 9999, 23:59:59, to the second.
// The whole first day counts: its times lie below -657434.0 (-657434.5 is noon).
bool InRange(double days) {
    // Rejects NaN, infinities and far-off values first, since llround has no defined result for
    // what does not fit. The extra day below leaves room for times on the first day.
    if (!std::isfinite(days) || days < kMinDays - 1.0 || days > kMaxDays + 1.0) return false;
    const int64_t seconds = LinearSeconds(days);
    // Compared after rounding, so a value that rounds up to the midnight after the last day is
    // refused.
    return seconds >= static_cast<int64_t>(kMinDays) * kSecondsPerDay &&
           seconds < (static_cast<int64_t>(kMaxDays) + 1) * kSecondsPerDay;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    // Rounds down where / rounds toward zero: -64800 / 86400 gives -1, not 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Checks a scanf format: literal text and at most six integer conversions
// into int, so that no argument is read that is not there.
bool IsSafeDateFormat(const char* format, int& conversions) {
    conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        bool suppressed = *p == '*';
        if (suppressed) ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        // A length modifier, as in %ld, is refused because sscanf would then store something other
        // than an int; a lone % at the end fails here too.
        if (*p != 'd' && *p != 'i' && *p != 'u') return false;
        if (!suppressed) ++conversions;
    }
    return conversions <= 6;
}

bool ToLocalTm(int64_t t, std::tm& out) {
    time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, &out) != nullptr;
}

} // namespace

XpDateTime::XpDateTime(int year, int month, int day, int hour, int minute, int second) {
    Set(year, month, day, hour, minute, second);
}

XpDateTime XpDateTime::FromDays(double days) {
    XpDateTime value;
    value.m_days = days;
    value.m_valid = InRange(days);
    return value;
}

bool XpDateTime::Set(int year, int month, int day, int hour, int minute, int second) {
    // Refused parts leave m_days at its old value; only the flag changes.
    m_valid = PartsAreValid(year, month, day, hour, minute, second);
    if (!m_valid) return false;
    int64_t dayNumber =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        kDaysFrom1970To1899;
    double fraction = (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
    // Before 30 December 1899 the time is subtracted, the form LinearSeconds expects: 29 December,
    // 06:00 is day -1 and 0.25, stored as -1.25.
    m_days = dayNumber < 0 ? static_cast<double>(dayNumber) - fraction
                           : static_cast<double>(dayNumber) + fraction;
    return true;
}

bool XpDateTime::GetParts(int* year, int* month, int* day, int* hour, int* minute, int* second,
                          int* dayOfWeek) const {
    if (!m_valid || !InRange(m_days)) return false;
    int64_t seconds = LinearSeconds(m_days);
    // Rounding down keeps secondOfDay between 0 and 86399 for negative days too.
    int64_t dayNumber = FloorDiv(seconds, kSecondsPerDay);
    int64_t secondOfDay = seconds - dayNumber * kSecondsPerDay;
    int y, mo, d;
    CivilFromDays(dayNumber + kDaysFrom1970To1899, y, mo, d);
    if (year) *year = y;
    if (month) *month = mo;
    if (day) *day = d;
    if (hour) *hour = static_cast<int>(secondOfDay / 3600);
    if (minute) *minute = static_cast<int>(secondOfDay / 60 % 60);
    if (second) *second = static_cast<int>(secondOfDay % 60);
    // Sunday is 0. Day 0 gives 693958 % 7 = 6, a Saturday; adding 7 before the second % 7 brings
    // negative remainders into 0 to 6.
    if (dayOfWeek) *dayOfWeek = static_cast<int>(((dayNumber + 693958) % 7 + 7) % 7);
    return true;
}

int XpDateTime::GetYear() const {
    int v;
    return GetParts(&v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ? v : -1;
}
int XpDateTime::GetMonth() const {
    int v;
    return GetParts(nullptr, &v, nullptr, nullptr, nullptr, nullptr, nullptr) ? v : -1;
}
int XpDateTime::GetDay() const {
    int v;
    return GetParts(nullptr, nullptr, &v, nullptr, nullptr, nullptr, nullptr) ? v : -1;
}
int XpDateTime::GetHour() const {
    int v;
    return GetParts(nullptr, nullptr, nullptr, &v, nullptr, nullptr, nullptr) ? v : -1;
}
int XpDateTime::GetMinute() const {
    int v;
    return GetParts(nullptr, nullptr, nullptr, nullptr, &v, nullptr, nullptr) ? v : -1;
}
int XpDateTime::GetSecond() const {
    int v;
    return GetParts(nullptr, nullptr, nullptr, nullptr, nullptr, &v, nullptr) ? v : -1;
}

bool XpDateTime::Parse(const char* text, const char* format) {
    m_valid = false;
    int conversions = 0;
    if (!text || !format || !IsSafeDateFormat(format, conversions)) return false;
    int parts[6] = {0, 0, 0, 0, 0, 0};
    int n =
        std::sscanf(text, format, &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5]);
    // At least year, month and day must be read, in that order; a date alone gets midnight. Empty
    // text makes sscanf return EOF, which fails here.
    if (n < 3 || n > 6) return false;
    for (int i = n; i < 6; ++i)
        parts[i] = 0;
    return Set(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
}

bool XpDateTime::Parse(const wchar_t* text, const wchar_t* format) {
    if (!text || !format) {
        m_valid = false;
        return false;
    }
    return Parse(ToUtf8(text).c_str(), ToUtf8(format).c_str());
}

bool XpDateTime::FromTime(int64_t t) {
    std::tm tm{};
    if (!ToLocalTm(t, tm)) {
        m_valid = false;
        return false;
    }
    // A leap second, 60, would be refused by Set, so it is taken as 59.
    return Set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
               tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

XpDateTime XpDateTime::Now() {
    XpDateTime value;
    value.FromTime(static_cast<int64_t>(std::time(nullptr)));
    return value;
}

bool XpDateTime::GetTm(std::tm* out) const {
    int year, month, day, hour, minute, second, dayOfWeek;
    if (!out || !GetParts(&year, &month, &day, &hour, &minute, &second, &dayOfWeek)) return false;
    *out = std::tm{};
    out->tm_year = year - 1900;
    out->tm_mon = month - 1;
    out->tm_mday = day;
    out->tm_hour = hour;
    out->tm_min = minute;
    out->tm_sec = second;
    out->tm_wday = dayOfWeek;
    out->tm_yday = static_cast<int>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        DaysFromCivil(year, 1, 1));
    out->tm_isdst = -1; // let the time zone rules decide
    return true;
}

int64_t XpDateTime::ToTime() const {
    std::tm tm;
    if (!GetTm(&tm)) return -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

uint64_t XpDateTime::ToFileTime() const {
    // Tested here because the -1 that ToTime gives for an invalid value would pass as a real time.
    if (!m_valid) return 0;
    int64_t t = ToTime();
    // Before 1601 there is no file time.
    if (t < -static_cast<int64_t>(kFileTimeTo1970 / 10000000)) return 0;
    // t is negative between 1601 and 1970, so the sum is done signed; t = 0 gives
    // 116444736000000000.
    return static_cast<uint64_t>(t * 10000000 + static_cast<int64_t>(kFileTimeTo1970));
}

XpDateTime XpDateTime::FromFileTime(uint64_t fileTime) {
    // Rounded to the second, as the value keeps whole seconds.
    if (fileTime > UINT64_MAX - 5000000) fileTime = UINT64_MAX - 5000000;
    // Half a second is added before the division, so 1.5 seconds becomes 2; the limit above keeps
    // that sum from wrapping. Dates past 9999 come out invalid, because FromTime ends in Set.
    int64_t seconds = static_cast<int64_t>((fileTime + 5000000) / 10000000) -
                      static_cast<int64_t>(kFileTimeTo1970 / 10000000);
    XpDateTime value;
    value.FromTime(seconds);
    return value;
}
