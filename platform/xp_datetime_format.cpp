// Date and time texts in the user's locale: the LC_TIME of the environment,
// read into a locale object of our own so that the process locale is never
// changed.
#include <clocale>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <string>

#include "platform/xp_datetime.h"

namespace {

locale_t UserTimeLocale() {
    // Built once, on first use, and kept for the life of the process; later changes to the
    // environment have no effect. LC_CTYPE is taken along with LC_TIME so that the codeset
    // DecodeInLocale asks for is that of the names.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

std::string LangInfo(nl_item item) {
    locale_t loc = UserTimeLocale();
    const char* s = loc ? nl_langinfo_l(item, loc) : nullptr;
    // Copied at once, since a later nl_langinfo_l call may overwrite the text.
    return s ? std::string(s) : std::string();
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contains the searched text
    // is not expanded again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Spells out the composite conversions so that single fields can be removed.
std::string ExpandTimeFormat(std::string f) {
    // %r goes first, as the locale's text for it may itself hold %T or %R.
    ReplaceAll(f, "%r", LangInfo(T_FMT_AMPM));
    ReplaceAll(f, "%T", "%H:%M:%S");
    ReplaceAll(f, "%R", "%H:%M");
    return f;
}

// Removes the field %<letter> with its separator: a ':' or '.' before it,
// else the literal text after it (as in "%H時%M分%S秒").
void RemoveField(std::string& f, char letter) {
    size_t at = std::string::npos;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        if (f[i] != '%') continue;
        size_t j = i + 1;
        // Flags and the O and E modifiers are passed over, so %OS and %-S count as the field S
        // too.
        while (j < f.size() &&
               (f[j] == '-' || f[j] == '_' || f[j] == '0' || f[j] == 'O' || f[j] == 'E'))
            ++j;
        if (j < f.size() && f[j] == letter) {
            at = i;
            f.erase(i, j + 1 - i);
            break;
        }
        // Skips the letter as well, so that the second % of %% does not start a field.
        i = j;
    }
    if (at == std::string::npos) return;
    // %H:%M:%S loses %S and then the colon left at the end, which gives %H:%M.
    if (at > 0 && (f[at - 1] == ':' || f[at - 1] == '.') && (at < 2 || f[at - 2] != '%')) {
        f.erase(at - 1, 1);
        return;
    }
    size_t end = at;
    while (end < f.size() && f[end] != '%' && f[end] != ' ')
        ++end;
    f.erase(at, end - at);
}

bool UsesTwelveHours(const std::string& f) {
    return f.find("%I") != std::string::npos || f.find("%l") != std::string::npos ||
           f.find("%p") != std::string::npos || f.find("%P") != std::string::npos;
}

void Trim(std::string& s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
}

// The long and year-month forms follow the order of the short date.
std::string DateFormat(int style) {
    std::string shortFormat = LangInfo(D_FMT);
    if (shortFormat.empty()) shortFormat = "%m/%d/%y";
    if (style == 0) return shortFormat;
    // Only the order of the letters matters, and npos is larger than a real position, so a missing
    // field counts as last. %m/%d/%y has month 1, day 4, year 7: month first.
    size_t year = shortFormat.find_first_of("yYGC", 1);
    size_t month = shortFormat.find_first_of("mbB", 1);
    size_t day = shortFormat.find_first_of("de", 1);
    bool yearFirst = year != std::string::npos && year < month && year < day;
    bool monthFirst = !yearFirst && month != std::string::npos && month < day;
    if (style == 1) {
        if (yearFirst) return "%Y %B %-d %A";
        if (monthFirst) return "%A, %B %-d, %Y";
        return "%A %-d %B %Y";
    }
    return yearFirst ? "%Y %B" : "%B %Y";
}

std::string TimeFormat(int style, bool twentyFourHour) {
    std::string f = ExpandTimeFormat(LangInfo(T_FMT));
    if (f.empty()) f = "%H:%M:%S";
    // Asking for 24 hours replaces a twelve-hour format; not asking leaves the locale's format,
    // which may itself use 24 hours.
    if (twentyFourHour && UsesTwelveHours(f)) f = "%H:%M:%S";
    if (style <= 1) RemoveField(f, 'S');
    if (style == 0) RemoveField(f, 'M');
    Trim(f);
    return f;
}

// Text in the codeset of the locale (month and day names of a Latin-1 locale,
// say); a byte that does not decode keeps its lossless escape.
std::wstring DecodeInLocale(std::string_view bytes, locale_t loc) {
    const char* codeset = loc ? nl_langinfo_l(CODESET, loc) : nullptr;
    if (!loc || !codeset || std::strcmp(codeset, "UTF-8") == 0) return FromUtf8(bytes);
    // mbrtowc takes no locale argument, so the locale is switched for this thread only and put
    // back before returning.
    const locale_t old = uselocale(loc);
    std::wstring out;
    std::mbstate_t state{};
    for (size_t at = 0; at < bytes.size();) {
        wchar_t c = 0;
        const size_t n = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
        // Invalid, incomplete and NUL input all step one byte: 0xE9 becomes U+DCE9. The state is
        // cleared, as it is unspecified after an error.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            out += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(bytes[at]));
            state = std::mbstate_t{};
            ++at;
            continue;
        }
        out += c;
        at += n;
    }
    uselocale(old);
    return out;
}

XpString Strftime(const XpDateTime& value, const std::string& format) {
    std::tm tm;
    if (!value.GetTm(&tm)) return XpString();
    locale_t loc = UserTimeLocale();
    char buffer[512];
    // strftime returns 0 when the text does not fit; the length n then gives an empty text and the
    // buffer, whose contents are undefined, is not read.
    size_t n = loc ? strftime_l(buffer, sizeof buffer, format.c_str(), &tm, loc)
                   : std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
    return XpString(DecodeInLocale(std::string_view(buffer, n), loc));
}

} // namespace

XpString XpDateTime::FormatDate(int style) const {
    if (!m_valid) return XpString();
    return Strftime(*this, DateFormat(style));
}

XpString XpDateTime::FormatTime(int style, bool twentyFourHour) const {
    if (!m_valid) return XpString();
    return Strftime(*this, TimeFormat(style, twentyFourHour));
}

XpString XpDateTime::FormatDateTime(int dateStyle, int timeStyle, bool twentyFourHour) const {
    if (!m_valid) return XpString();
    // The date comes first whatever the locale, with one space between.
    XpString text = FormatDate(dateStyle);
    text += L" ";
    text += FormatTime(timeStyle, twentyFourHour);
    return text;
}
