/*
 * Formats wide printf-style text in three passes. ParseFields splits the format into fields, each
 * a stretch of literal text and one directive with its position removed. FetchArgs then reads all
 * arguments into a table in index order, because a va_list can be read only front to back and with
 * the right types. Finally each field goes through swprintf on its own with its value from the
 * table, and the pieces are joined. A failure in any pass makes the whole call return false.
 */
#include "platform/xp_string_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "platform/xp_string.h"

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// A leading 0 is a flag and not part of the width: "%05d" has flag 0 and width 5.
bool IsFlag(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0' || c == L'\'' || c == L'I';
}

bool IsLengthChar(wchar_t c) {
    return c == L'h' || c == L'l' || c == L'L' || c == L'q' || c == L'j' || c == L'z' ||
           c == L'Z' || c == L't' || c == L'w';
}

// The type an argument is read with by va_arg. It must match what the caller passed, or the
// arguments after it would be read wrongly too. Int also covers narrow characters and star widths.
enum class ArgKind {
    Int,
    Long,
    LongLong,
    IntMax,
    Size,
    PtrDiff,
    Double,
    LongDouble,
    Pointer,
    WideText,
    NarrowText,
    WideChar,
};

// One fetched argument. The kind tells which member was filled; i serves Int, Long and LongLong.
struct ArgValue {
    ArgKind kind = ArgKind::Int;
    bool seen = false;
    long long i = 0;
    intmax_t j = 0;
    size_t z = 0;
    ptrdiff_t t = 0;
    double d = 0;
    long double ld = 0;
    const void* p = nullptr;
    wint_t c = 0;
};

// One conversion: the directive handed to swprintf (flags, "*" or digits, length,
// conversion letter; no position), and where its arguments are.
struct Field {
    std::wstring literal; // the text before it, "%%" already one "%"
    std::wstring spec;    // empty after the last field
    // This index and the two below point into the argument table from 0; -1 means there is none.
    int arg = -1;
    int widthArg = -1;
    int precisionArg = -1;
    ArgKind kind = ArgKind::Int;
};

// wcschr also finds the terminating zero, so the test for 0 is needed to refuse a format that ends
// in "%".
bool IsConversion(wchar_t c) {
    return std::wcschr(L"diouxXeEfFgGaAcspCS", c) != nullptr && c != 0;
}

// The argument an integer field with this length takes; false for a length
// that no integer field has.
bool IntegerKind(const std::wstring& length, ArgKind* kind) {
    // Values shorter than int arrive promoted to int. The length stays in the directive, so the
    // library narrows them: 300 under %hhd prints 44.
    if (length.empty() || length == L"h" || length == L"hh")
        *kind = ArgKind::Int;
    else if (length == L"l")
        *kind = ArgKind::Long;
    else if (length == L"ll" || length == L"q" || length == L"L")
        *kind = ArgKind::LongLong;
    else if (length == L"j")
        *kind = ArgKind::IntMax;
    else if (length == L"z" || length == L"Z")
        *kind = ArgKind::Size;
    else if (length == L"t")
        *kind = ArgKind::PtrDiff;
    else
        return false;
    return true;
}

// Splits the format into fields; false for a format the C library would refuse.
bool ParseFields(const wchar_t* format, std::vector<Field>* fields, int* argCount) {
    // Record which style of argument was used, by position or in order; a format with both is
    // refused at the end.
    bool positional = false, plain = false;
    int next = 0, highest = 0;
    auto take = [&](int position) {
        // position: 1-based from "n$", 0 for the next argument in order.
        int index;
        if (position > 0) {
            positional = true;
            index = position - 1;
        } else {
            plain = true;
            index = next++;
        }
        // The highest index seen sets the size of the table: "%2$d" gives index 1 and a count of
        // 2.
        highest = std::max(highest, index + 1);
        return index;
    };
    // Moves p only when the digits end in "$". In "%12d" it returns 0 and leaves the digits to be
    // read again as the width.
    auto readPosition = [](const wchar_t*& p) {
        const wchar_t* q = p;
        int n = 0;
        // The bound keeps n at 999999 or less, so a long run of digits cannot overflow int.
        while (IsDigit(*q) && n < 100000)
            n = n * 10 + (*q++ - L'0');
        if (q != p && *q == L'$' && n > 0) {
            p = q + 1;
            return n;
        }
        return 0;
    };
    Field field;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            field.literal += *p++;
            continue;
        }
        ++p;
        if (*p == L'%') {
            field.literal += *p++;
            continue;
        }
        const int position = readPosition(p);
        std::wstring spec(L"%");
        while (IsFlag(*p))
            spec += *p++;
        int widthArg = -1, precisionArg = -1;
        if (*p == L'*') {
            ++p;
            spec += L'*';
            widthArg = readPosition(p);
            widthArg = widthArg > 0 ? take(widthArg) : -2; // -2: in order, after the position
        } else {
            while (IsDigit(*p))
                spec += *p++;
        }
        if (*p == L'.') {
            spec += *p++;
            if (*p == L'*') {
                ++p;
                spec += L'*';
                precisionArg = readPosition(p);
                precisionArg = precisionArg > 0 ? take(precisionArg) : -2;
            } else {
                while (IsDigit(*p))
                    spec += *p++;
            }
        }
        std::wstring length;
        while (IsLengthChar(*p))
            length += *p++;
        const wchar_t conversion = *p;
        if (!IsConversion(conversion)) return false; // dangling "%", %n or unknown
        ++p;
        // Star arguments without a position come before the value, in order.
        if (widthArg == -2) widthArg = take(0);
        if (precisionArg == -2) precisionArg = take(0);
        field.widthArg = widthArg;
        field.precisionArg = precisionArg;
        // The value is taken last: in "%*.*f" the width gets index 0, the precision 1 and the
        // value 2.
        field.arg = take(position);
        if (conversion == L's' || conversion == L'S') {
            // In this wide format %s and %ls take wide text, %S and %hs narrow text. Both kinds
            // end up as %ls, because narrow text is widened before it is printed.
            const bool narrow = conversion == L'S' || length == L"h";
            field.kind = narrow ? ArgKind::NarrowText : ArgKind::WideText;
            field.spec = spec + L"ls";
        } else if (conversion == L'c' || conversion == L'C') {
            const bool narrow = conversion == L'C' || length == L"h";
            field.kind = narrow ? ArgKind::Int : ArgKind::WideChar;
            // The final c is what FormatField looks at to tell a narrow character from an integer,
            // as both have kind Int.
            field.spec = spec + L"lc";
        } else if (conversion == L'p') {
            if (!length.empty()) return false;
            field.kind = ArgKind::Pointer;
            field.spec = spec + L"p";
        } else if (std::wcschr(L"eEfFgGaA", conversion)) {
            // An l means nothing for floating-point values and is left out of the directive; L
            // selects long double.
            if (!length.empty() && length != L"l" && length != L"L") return false;
            field.kind = length == L"L" ? ArgKind::LongDouble : ArgKind::Double;
            field.spec = spec + (length == L"L" ? L"L" : L"") + conversion;
        } else {
            if (!IntegerKind(length, &field.kind)) return false;
            field.spec = spec + length + conversion;
        }
        fields->push_back(std::move(field));
        // A moved-from field has no defined content, so the next one starts from a new object.
        field = Field();
    }
    if (positional && plain) return false;
    fields->push_back(std::move(field)); // the text after the last field
    *argCount = highest;
    return true;
}

// Works in two rounds: first each index gets its kind from the fields, then the list is read from
// front to back. args is used up by this.
bool FetchArgs(const std::vector<Field>& fields, int count, va_list args,
               std::vector<ArgValue>* values) {
    values->assign(static_cast<size_t>(count), ArgValue());
    auto mark = [&](int index, ArgKind kind) {
        if (index < 0) return true;
        ArgValue& v = (*values)[static_cast<size_t>(index)];
        // An argument may be used more than once if the types agree: "%1$d %1$x" is accepted,
        // "%1$d %1$s" is not.
        if (v.seen && v.kind != kind) return false;
        v.seen = true;
        v.kind = kind;
        return true;
    };
    for (const Field& f : fields) {
        if (f.spec.empty()) continue;
        if (!mark(f.widthArg, ArgKind::Int) || !mark(f.precisionArg, ArgKind::Int) ||
            !mark(f.arg, f.kind))
            return false;
    }
    for (ArgValue& v : *values) {
        // An argument no field names has no known type and cannot be stepped over, so "%2$d" alone
        // fails at index 0.
        if (!v.seen) return false; // a gap in the positions
        switch (v.kind) {
        case ArgKind::Int:
            v.i = va_arg(args, int);
            break;
        case ArgKind::Long:
            v.i = va_arg(args, long);
            break;
        case ArgKind::LongLong:
            v.i = va_arg(args, long long);
            break;
        case ArgKind::IntMax:
            v.j = va_arg(args, intmax_t);
            break;
        case ArgKind::Size:
            v.z = va_arg(args, size_t);
            break;
        case ArgKind::PtrDiff:
            v.t = va_arg(args, ptrdiff_t);
            break;
        case ArgKind::Double:
            v.d = va_arg(args, double);
            break;
        case ArgKind::LongDouble:
            v.ld = va_arg(args, long double);
            break;
        case ArgKind::Pointer:
        case ArgKind::WideText:
        case ArgKind::NarrowText:
            // The three pointer kinds are read alike; FormatField casts each back to its own type.
            v.p = va_arg(args, const void*);
            break;
        case ArgKind::WideChar:
            v.c = va_arg(args, wint_t);
            break;
        }
    }
    return true;
}

// Formats one field into out; false when it cannot be (an output too large).
template <typename... Stars>
bool FormatField(const std::wstring& spec, const ArgValue& v, size_t maxChars, std::wstring* out,
                 Stars... stars) {
    std::wstring narrowText;
    // Starts at 64 characters and grows fourfold, to 256, 1024 and so on, until the field fits.
    std::vector<wchar_t> buffer(64);
    for (;;) {
        int n = -1;
        // Passes the star values before the value, as the directive expects them. The value's
        // static type has to match the directive, which is why each case below calls it with its
        // own type. Clearing errno makes the test after the switch see this call alone.
        auto put = [&](auto value) {
            errno = 0;
            n = std::swprintf(buffer.data(), buffer.size(), spec.c_str(), stars..., value);
        };
        switch (v.kind) {
        case ArgKind::Int:
            if (spec.back() == L'c') {
                // A narrow character: a byte that is no UTF-8 on its own keeps its escape.
                const auto byte = static_cast<unsigned char>(v.i);
                // ASCII passes unchanged, and byte 0xE9 becomes 0xDCE9, in the range the UTF-8
                // conversions use for stray bytes.
                put(static_cast<wint_t>(byte < 0x80 ? byte : 0xDC00 + byte));
            } else {
                put(static_cast<int>(v.i));
            }
            break;
        case ArgKind::Long:
            put(static_cast<long>(v.i));
            break;
        case ArgKind::LongLong:
            put(static_cast<long long>(v.i));
            break;
        case ArgKind::IntMax:
            put(v.j);
            break;
        case ArgKind::Size:
            put(v.z);
            break;
        case ArgKind::PtrDiff:
            put(v.t);
            break;
        case ArgKind::Double:
            put(v.d);
            break;
        case ArgKind::LongDouble:
            put(v.ld);
            break;
        case ArgKind::Pointer:
            put(v.p);
            break;
        case ArgKind::WideChar:
            put(v.c);
            break;
        case ArgKind::WideText:
            // Null text is printed as "(null)" instead of being read.
            put(v.p ? static_cast<const wchar_t*>(v.p) : L"(null)");
            break;
        case ArgKind::NarrowText:
            // Kept in a variable outside the switch so that the characters exist while swprintf
            // reads them.
            narrowText = v.p ? FromUtf8(static_cast<const char*>(v.p)) : std::wstring(L"(null)");
            put(narrowText.c_str());
            break;
        }
        if (n >= 0) {
            out->append(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        // Too small a buffer leaves errno alone; a field the library refuses sets it.
        if (errno == EINVAL || errno == EILSEQ || errno == EOVERFLOW) return false;
        // A buffer above the limit would have held any permitted output, so a larger one is not
        // tried.
        if (buffer.size() > maxChars) return false;
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

// maxChars counts characters without a terminator. A bad format leaves out untouched, while a
// failure during output leaves the fields finished so far in it.
bool XpFormatWide(const wchar_t* format, va_list args, size_t maxChars, std::wstring* out) {
    if (!format || !out) return false;
    std::vector<Field> fields;
    int count = 0;
    if (!ParseFields(format, &fields, &count)) return false;
    std::vector<ArgValue> values;
    va_list copy;
    // Reading from a copy leaves the caller's list where it was.
    va_copy(copy, args);
    const bool fetched = FetchArgs(fields, count, copy, &values);
    va_end(copy);
    if (!fetched) return false;
    out->clear();
    for (const Field& f : fields) {
        out->append(f.literal);
        // Only the last field has no directive; it carries the text behind the final conversion.
        if (f.spec.empty()) continue;
        const ArgValue& v = values[static_cast<size_t>(f.arg)];
        // Star widths and precisions come before the value, in that order.
        int stars[2] = {0, 0};
        int starCount = 0;
        // Collects just the stars that are present: "%.*f" puts the precision in stars[0] and the
        // count at 1.
        for (const int index : {f.widthArg, f.precisionArg})
            if (index >= 0)
                stars[starCount++] = static_cast<int>(values[static_cast<size_t>(index)].i);
        // The number of extra arguments must equal the number of stars in the directive, so each
        // count has its own call.
        const bool ok = starCount == 2   ? FormatField(f.spec, v, maxChars, out, stars[0], stars[1])
                        : starCount == 1 ? FormatField(f.spec, v, maxChars, out, stars[0])
                                         : FormatField(f.spec, v, maxChars, out);
        // The limit applies to the whole output so far, literal text included, and not to each
        // field alone.
        if (!ok || out->size() > maxChars) return false;
    }
    return true;
}
