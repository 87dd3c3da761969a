/*
 * Fills the number fields of a UI text in one scan, copying plain characters and parsing each
 * percent field by hand. Only the flags, a capped width and the signedness of a field are kept; a
 * fresh conversion is built from them, so the text itself never reaches the formatter. Arguments
 * are used up from left to right.
 */
#include "job/job_texts.h"

#include <cwchar>
#include <vector>

namespace {
bool IsFlag(wchar_t c) {
    return c == L'-' || c == L'0' || c == L'+' || c == L' ';
}
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool IsLengthLetter(wchar_t c) {
    return c == L'l' || c == L'h' || c == L'q';
}

// Width is limited so that a hostile text cannot ask for a huge field.
constexpr int kMaxWidth = 64;
} // namespace

XpString FormatJobText(const XpString& pattern, std::initializer_list<int64_t> args) {
    if (args.size() == 0) return pattern;
    std::vector<int64_t> values(args);
    size_t next = 0;
    XpString out;
    const int n = pattern.Length();
    for (int i = 0; i < n; ++i) {
        wchar_t c = pattern[i];
        if (c != L'%') {
            out.Append(c);
            continue;
        }
        if (i + 1 < n && pattern[i + 1] == L'%') {
            out.Append(L'%');
            ++i;
            continue;
        }
        // j looks ahead while i stays on the percent sign, so a field that proves to be no number
        // loses nothing: "%.2d" stops at the dot, the sign is copied and the rest follows as plain
        // text.
        int j = i + 1;
        XpString flags;
        while (j < n && IsFlag(pattern[j]))
            flags.Append(pattern[j++]);
        int width = 0;
        while (j < n && IsDigit(pattern[j])) {
            width = width * 10 + (pattern[j] - L'0');
            // Capped at each digit, so the next step computes at most 64 * 10 + 9 = 649 and a long
            // run of digits cannot overflow.
            if (width > kMaxWidth) width = kMaxWidth;
            ++j;
        }
        // "I64" is a length like "ll" in texts written for the old runtime.
        if (j + 2 < n && pattern[j] == L'I' && pattern[j + 1] == L'6' && pattern[j + 2] == L'4')
            j += 3;
        while (j < n && IsLengthLetter(pattern[j]))
            ++j;
        if (j < n && (pattern[j] == L'd' || pattern[j] == L'i' || pattern[j] == L'u')) {
            int64_t v = next < values.size() ? values[next] : 0;
            ++next;
            // The value is 64 bits wide whatever length the text names, so the length becomes ll:
            // "%05I64d" with 42 turns into "%05lld" and gives 00042.
            XpString conversion(L"%");
            conversion += flags;
            XpString field;
            if (width > 0) conversion.AppendFormat(L"%d", width);
            conversion += pattern[j] == L'u' ? L"llu" : L"lld";
            if (pattern[j] == L'u')
                field.Format(conversion, static_cast<unsigned long long>(v));
            else
                field.Format(conversion, static_cast<long long>(v));
            out += field;
            i = j;
            continue;
        }
        out.Append(c); // not a number field: the text stays as written
    }
    return out;
}
