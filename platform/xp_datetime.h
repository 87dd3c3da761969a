// XpDateTime: days since midnight at the start of 30 December 1899, with a
// validity flag. The fraction is the time of day.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/xp_string.h"

class XpDateTime {
public:
    XpDateTime() = default; // 0.0, invalid
    XpDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static XpDateTime FromDays(double days); // valid when inside the range

    bool Set(int year, int month, int day, int hour, int minute, int second);
    bool FromTime(int64_t t); // calendar time, taken to local time
    static XpDateTime Now();  // local time, whole seconds

    bool IsValid() const { return m_valid; }
    double GetDays() const { return m_days; }

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    bool GetParts(int* year, int* month, int* day, int* hour, int* minute, int* second,
                  int* dayOfWeek) const;

    // The parts as a broken-down time (tm_isdst -1); false for an invalid value.
    bool GetTm(std::tm* out) const;

    bool Parse(const wchar_t* text, const wchar_t* format);
    bool Parse(const char* text, const char* format);

    XpString FormatDate(int style) const;                      // 0 short, 1 long, 2 year and month
    XpString FormatTime(int style, bool twentyFourHour) const; // 0 hours, 1 h:m, else h:m:s
    XpString FormatDateTime(int dateStyle, int timeStyle, bool twentyFourHour) const;

    // Local time to UTC file time (100-ns units since 1601-01-01) and calendar time.
    uint64_t ToFileTime() const;
    static XpDateTime FromFileTime(uint64_t fileTime);
    int64_t ToTime() const;

    bool operator==(const XpDateTime& o) const {
        return m_valid == o.m_valid && m_days == o.m_days;
    }

private:
    double m_days = 0.0;
    bool m_valid = false;
};

inline constexpr const wchar_t* kExifDateFormat = L"%04d:%02d:%02d %02d:%02d:%02d";
