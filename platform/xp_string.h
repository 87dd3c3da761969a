// XpString: reference-counted, copy-on-write text of the platform library.
// XpString holds wchar_t (UTF-32 here), XpStringA its narrow twin (UTF-8).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

template <typename Ch> class XpBasicString {
public:
    using Char = Ch;
    using View = std::basic_string_view<Ch>;

    XpBasicString();               // the calling thread's shared empty string
    XpBasicString(const Ch* text); // null counts as empty
    XpBasicString(const Ch* text, size_t length);
    XpBasicString(View text);
    XpBasicString(const std::basic_string<Ch>& text) : XpBasicString(View(text)) {}
    XpBasicString(const XpBasicString& other);
    XpBasicString(XpBasicString&& other) noexcept;
    ~XpBasicString();
    XpBasicString& operator=(const XpBasicString& other);
    XpBasicString& operator=(XpBasicString&& other) noexcept;
    XpBasicString& operator=(const Ch* text) { return Assign(text); }

    XpBasicString& Assign(const Ch* text);
    XpBasicString& Assign(View text);
    XpBasicString& Append(const Ch* text);
    XpBasicString& Append(View text);
    XpBasicString& Append(Ch c);
    XpBasicString& operator+=(const XpBasicString& s) { return Append(s.ToView()); }
    XpBasicString& operator+=(const Ch* text) { return Append(text); }
    XpBasicString& operator+=(Ch c) { return Append(c); }

    int Length() const;
    int Capacity() const; // characters that fit without growing
    bool IsEmpty() const { return Length() == 0; }
    const Ch* Data() const { return m_chars; }
    operator const Ch*() const { return m_chars; }
    const Ch* At(int i) const { return m_chars + i; }
    Ch operator[](int i) const { return m_chars[i]; }
    View ToView() const { return View(m_chars, static_cast<size_t>(Length())); }
    std::basic_string<Ch> ToStd() const { return std::basic_string<Ch>(ToView()); }
    void SetAt(int i, Ch c);
    void Clear() { Assign(View()); }

    int Find(Ch c, int start = 0) const;           // -1 when none
    int Find(const Ch* text, int start = 0) const; // -1 when none
    int FindLast(Ch c) const;                      // -1 when none
    int Compare(const Ch* text) const;             // ordinal; <0, 0, >0
    int CompareNoCase(const Ch* text) const;       // ignoring case

    XpBasicString Left(int n) const;
    XpBasicString Right(int n) const;
    XpBasicString Mid(int start, int count) const;
    XpBasicString Mid(int start) const { return Right(Length() - start); }
    XpBasicString ToUpper() const;
    XpBasicString ToLower() const;

    // printf-style; in the wide string %s takes a wide text and %hs a narrow one.
    // False when the format is bad or the output would be unreasonably large;
    // the string is then left empty (Format) or unchanged (AppendFormat).
    bool Format(const Ch* format, ...);
    bool AppendFormat(const Ch* format, ...);
    bool FormatV(const Ch* format, va_list args);
    bool AppendFormatV(const Ch* format, va_list args);

    // Every non-overlapping occurrence, left to right; returns the count.
    int Replace(const Ch* oldText, const Ch* newText);

    // UTF-8 conversions (see ToUtf8 below); on the narrow string they copy.
    XpBasicString<char> ToNarrow() const;
    static XpBasicString FromNarrow(const char* text);

    // Sharing state, for tests of the copy-on-write rules.
    bool SharesWith(const XpBasicString& other) const { return m_rep == other.m_rep; }

    struct Rep;

private:
    void MakeUnique(size_t minCapacity);
    void Release();
    void Adopt(Rep* rep);

    Rep* m_rep;
    const Ch* m_chars; // cached pointer to m_rep's characters
};

using XpString = XpBasicString<wchar_t>;
using XpStringA = XpBasicString<char>;

extern template class XpBasicString<wchar_t>;
extern template class XpBasicString<char>;

template <typename Ch> bool operator==(const XpBasicString<Ch>& a, const XpBasicString<Ch>& b) {
    return a.ToView() == b.ToView();
}
template <typename Ch> bool operator==(const XpBasicString<Ch>& a, const Ch* b) {
    return a.Compare(b) == 0;
}
template <typename Ch> bool operator!=(const XpBasicString<Ch>& a, const XpBasicString<Ch>& b) {
    return !(a == b);
}
template <typename Ch> bool operator!=(const XpBasicString<Ch>& a, const Ch* b) {
    return !(a == b);
}
template <typename Ch> bool operator<(const XpBasicString<Ch>& a, const XpBasicString<Ch>& b) {
    return a.ToView() < b.ToView();
}
template <typename Ch> bool operator<(const XpBasicString<Ch>& a, const Ch* b) {
    return a.Compare(b) < 0;
}
template <typename Ch>
XpBasicString<Ch> operator+(const XpBasicString<Ch>& a, const XpBasicString<Ch>& b) {
    XpBasicString<Ch> r(a);
    r.Append(b.ToView());
    return r;
}
template <typename Ch> XpBasicString<Ch> operator+(const XpBasicString<Ch>& a, const Ch* b) {
    XpBasicString<Ch> r(a);
    r.Append(b);
    return r;
}
template <typename Ch> XpBasicString<Ch> operator+(const Ch* a, const XpBasicString<Ch>& b) {
    XpBasicString<Ch> r(a);
    r.Append(b.ToView());
    return r;
}

// UTF-8 at every OS boundary. Lossless for any byte string: bytes that are not
// UTF-8 map to U+DC80..U+DCFF and back.
XpStringA ToNarrow(const XpString& s);
XpString FromNarrow(const char* text);
XpString FromNarrow(std::string_view text);
std::string ToUtf8(std::wstring_view s);
std::wstring FromUtf8(std::string_view s);
