/*
 * Covers a string type, wide and narrow, whose copies share one buffer until one of them changes.
 * Many cases therefore check two things: that the changed string is right and that the others
 * sharing its text kept theirs. The rest covers limits of searching and cutting, printf-like
 * formatting, case mapping and use from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/xp_string.h"

TEST(XpString, DefaultStringsShareOnOneThreadOnly) {
    // Empty strings share one buffer for each thread, not one for the whole program.
    XpString a, b;
    EXPECT_TRUE(a.SharesWith(b));
    // Allocated on the heap so that it is still there after the thread that made it has ended.
    XpString* other = nullptr;
    std::thread t([&] {
        other = new XpString;
        XpString again;
        EXPECT_TRUE(other->SharesWith(again));
    });
    t.join();
    EXPECT_FALSE(a.SharesWith(*other));
    delete other; // the string outlives its thread
    XpStringA na, nb;
    EXPECT_TRUE(na.SharesWith(nb));
}

TEST(XpString, NullTextIsEmpty) {
    XpString s(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Data()[0], L'\0');
    // The empty text is shared, so appending must move to a new buffer; the check on fromNull
    // would otherwise see the "x".
    s.Append(L"x");
    EXPECT_EQ(s, L"x");
    XpString fromNull(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty()); // the shared empty text was not changed
}

TEST(XpString, CopyOnWrite) {
    XpString a(L"photo");
    XpString b(a);
    EXPECT_TRUE(a.SharesWith(b));
    b.Append(L".jpg");
    EXPECT_FALSE(a.SharesWith(b));
    EXPECT_EQ(a, L"photo");
    EXPECT_EQ(b, L"photo.jpg");
    XpString c = a;
    c.SetAt(0, L'P');
    EXPECT_EQ(a, L"photo");
    EXPECT_EQ(c, L"Photo");
    XpString d = a;
    d.Replace(L"o", L"0");
    EXPECT_EQ(a, L"photo");
    EXPECT_EQ(d, L"ph0t0");
}

TEST(XpString, AppendToItself) {
    XpString s(L"ab");
    // The source is the very buffer being extended, so it must stay readable until its characters
    // are copied.
    s += s;
    EXPECT_EQ(s, L"abab");
    // The same with a pointer into the middle: "abab" plus "bab" gives "ababbab", and from index 3
    // of that the rest is "bbab".
    s.Append(s.Data() + 1);
    EXPECT_EQ(s, L"ababbab");
    s.Assign(s.Data() + 3);
    EXPECT_EQ(s, L"bbab");
}

TEST(XpString, LeftRightMidLimits) {
    const XpString s(L"abcdef");
    // Out-of-range arguments are clamped, not refused. A negative start becomes 0 without
    // shortening the count, so Mid(-3, 2) gives "ab".
    struct Case {
        XpString got;
        const wchar_t* want;
    } cases[] = {
        {s.Left(-1), L""},      {s.Left(0), L""},         {s.Left(2), L"ab"},
        {s.Left(6), L"abcdef"}, {s.Left(99), L"abcdef"},  {s.Right(-5), L""},
        {s.Right(2), L"ef"},    {s.Right(99), L"abcdef"}, {s.Mid(2, 2), L"cd"},
        {s.Mid(4, 10), L"ef"},  {s.Mid(-3, 2), L"ab"},    {s.Mid(10, 2), L""},
        {s.Mid(3), L"def"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(XpString, FindAndCompare) {
    XpString s(L"a/b/c.d");
    EXPECT_EQ(s.Find(L'/'), 1);
    // The start index is inclusive and the result counts from the beginning of the string, not
    // from the start index.
    EXPECT_EQ(s.Find(L'/', 2), 3);
    EXPECT_EQ(s.Find(L'/', 4), -1);
    EXPECT_EQ(s.Find(L'/', 100), -1);
    EXPECT_EQ(s.Find(L'x'), -1);
    EXPECT_EQ(s.FindLast(L'/'), 3);
    EXPECT_EQ(s.FindLast(L'x'), -1);
    EXPECT_EQ(s.Find(L"c.d"), 4);
    EXPECT_EQ(s.Find(L"zz"), -1);

    EXPECT_LT(XpString(L"ABC").Compare(L"abc"), 0);
    EXPECT_EQ(XpString(L"ABC").CompareNoCase(L"abc"), 0);
    EXPECT_EQ(XpString(L"\u00C9T\u00C9").CompareNoCase(L"\u00E9t\u00E9"), 0);
    EXPECT_EQ(XpStringA("\xC3\x89t\xC3\xA9").CompareNoCase("\xC3\xA9T\xC3\x89"), 0);
    // At a common prefix the shorter text sorts first.
    EXPECT_LT(XpString(L"ab").CompareNoCase(L"ABC"), 0);
    EXPECT_TRUE(XpString(L"a") < XpString(L"b"));
    EXPECT_TRUE(XpString(L"a") != L"b");
    EXPECT_EQ(XpString(L"x") + L"y" + XpString(L"z"), L"xyz");
    EXPECT_EQ(L"w" + XpString(L"x"), L"wx");
}

TEST(XpString, Replace) {
    // Matches are taken from the left and don't overlap: in "aaa" the first two letters become "b"
    // and the last stays, giving "ba" and a count of 1. An empty or null search text changes
    // nothing; a null replacement deletes the matches.
    struct Case {
        const wchar_t* text;
        const wchar_t* from;
        const wchar_t* to;
        const wchar_t* want;
        int count;
    } cases[] = {
        {L"aaa", L"aa", L"b", L"ba", 1},      {L"aaaa", L"aa", L"b", L"bb", 2},
        {L"abc", L"", L"x", L"abc", 0},       {L"abc", nullptr, L"x", L"abc", 0},
        {L"a-b-c", L"-", nullptr, L"abc", 2}, {L"a/b", L"/", L"\\\\", L"a\\\\b", 1},
        {L"abc", L"x", L"y", L"abc", 0},
    };
    for (const auto& c : cases) {
        XpString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_EQ(s, c.want) << c.text;
    }
}

TEST(XpString, FormatGrowsInSteps) {
    // Buffer sizes include the terminator, so 255 characters fit in 256 but 256 don't and move on
    // to 512. Beyond that they go up in steps of 512: 1100 characters need 1101 places and get
    // 1536, hence capacity 1535.
    struct Case {
        int length;
        int capacity; // of the buffer that took the output, without the terminator
    } cases[] = {{255, 255}, {256, 511}, {300, 511}, {1000, 1023}, {1100, 1535}, {2000, 2047}};
    for (const auto& c : cases) {
        std::wstring text(static_cast<size_t>(c.length), L'x');
        XpString s;
        ASSERT_TRUE(s.Format(L"%s", text.c_str())) << c.length;
        EXPECT_EQ(s.Length(), c.length);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.length;
    }
    std::string narrow(300, 'n');
    XpStringA a;
    ASSERT_TRUE(a.Format("%s", narrow.c_str()));
    EXPECT_EQ(a.Length(), 300);
    EXPECT_EQ(a.Capacity(), 511);
}

TEST(XpString, WideFormatTakesWideTexts) {
    XpString s;
    // In a wide format %s takes wide text here, unlike in standard C, where it means narrow text;
    // %hs and %S are the narrow ones.
    ASSERT_TRUE(s.Format(L"%s|%hs|%S|%c|%hc|%-6s|%.2s|%5d|%ls", L"wide", "narrow", "big", L'\u00E9',
                         'n', L"ab", L"xyz", 42, L"l"));
    EXPECT_EQ(s, L"wide|narrow|big|\u00E9|n|ab    |xy|   42|l");
    ASSERT_TRUE(s.Format(L"%2$s %1$s %%", L"one", L"two"));
    EXPECT_EQ(s, L"two one %");
    ASSERT_TRUE(s.AppendFormat(L"-%03d", 7));
    EXPECT_EQ(s, L"two one %-007");
    // 2.25 lies exactly between 2.2 and 2.3 and is rounded to the even digit.
    ASSERT_TRUE(s.Format(L"%.1f %s", 2.25, L"\u65E5\u672C"));
    EXPECT_EQ(s, L"2.2 \u65E5\u672C");
}

TEST(XpString, NarrowTextsAreDecodedLosslessly) {
    // A byte that is not UTF-8 keeps its escape; the rest of the text is there.
    XpString s;
    // An undecodable byte becomes 0xDC00 plus its value, so 0xE4 turns into 0xDCE4 and ToUtf8 can
    // restore it. Width and precision count characters, not bytes: the two-byte letter gets five
    // spaces to fill six places.
    ASSERT_TRUE(s.Format(L"[%hs] [%S] [%6hs] [%.3hs] [%hc] %d", "M\xE4rz", "a\xFF", "\xC3\xA4",
                         "\xE4xyz", '\xE4', 7));
    EXPECT_EQ(s, L"[M\xDCE4rz] [a\xDCFF] [     \u00E4] [\xDCE4xy] [\xDCE4] 7");
    EXPECT_EQ(ToUtf8(s.ToView()), "[M\xE4rz] [a\xFF] [     \xC3\xA4] [\xE4xy] [\xE4] 7");
}

TEST(XpString, FormatsEveryKindOfField) {
    XpString s;
    // The length modifiers cut the values down: 300 - 256 = 44 for %hhd and 70000 - 65536 = 4464
    // for %hd. Each * takes its width or precision from the arguments, before the value itself.
    ASSERT_TRUE(s.Format(L"%hhd %hd %ld %lld %jd %zu %td %x %#o %5.2f %Le %g %c %lc %*d|%-*.*s|",
                         300, 70000, -5L, 1LL << 40, static_cast<intmax_t>(-1), size_t{9},
                         ptrdiff_t{-3}, 255u, 8u, 3.14159, 2.5L, 0.0001, L'\u00E9', L'x', 4, 12, 6,
                         2, L"abc"));
    EXPECT_EQ(s, L"44 4464 -5 1099511627776 -1 9 -3 ff 010  3.14 2.500000e+00 0.0001 \u00E9 x   "
                 L"12|ab    |");
    // Numbered arguments can be repeated, and the width can be one too: the 9 is padded to the 3
    // given as argument 4.
    ASSERT_TRUE(s.Format(L"%2$hs %1$d %2$hs %3$*4$d", 5, "t\x80", 9, 3));
    EXPECT_EQ(s, L"t\xDC80 5 t\xDC80   9");
    void* p = reinterpret_cast<void*>(0x1234);
    ASSERT_TRUE(s.Format(L"%p %s %hs", p, static_cast<const wchar_t*>(nullptr),
                         static_cast<const char*>(nullptr)));
    EXPECT_EQ(s, L"0x1234 (null) (null)");
    // Fields the C library refuses stay refused.
    for (const wchar_t* bad : {L"%n", L"%y", L"%1$d %d", L"%2$d", L"50%", L"%wd"})
        EXPECT_FALSE(s.Format(bad, 1, 2)) << ToUtf8(bad);
}

TEST(XpString, BadFormatFailsInsteadOfLooping) {
    XpString s(L"kept");
    // A failed AppendFormat keeps the old text, while a failed Format leaves the string empty.
    EXPECT_FALSE(s.AppendFormat(L"100%"));
    EXPECT_EQ(s, L"kept");
    EXPECT_FALSE(s.Format(L"100%"));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.Format(nullptr));
    XpStringA a;
    EXPECT_FALSE(a.Format("%ls", L"\xD800")); // no UTF-8 form
}

TEST(XpString, CaseMapping) {
    // The sharp s stays as it is, since its usual capital form would need two letters; mapping
    // goes character by character.
    EXPECT_EQ(XpString(L"Stra\u00DFe \u00C9t\u00E9").ToUpper(), L"STRA\u00DFE \u00C9T\u00C9");
    EXPECT_EQ(XpString(L"\u00C9T\u00C9 Ab").ToLower(), L"\u00E9t\u00E9 ab");
    // Narrow text is mapped as UTF-8, not byte by byte.
    EXPECT_EQ(XpStringA("ab\xC3\xA9").ToUpper(), "AB\xC3\x89");
}

TEST(XpString, MovedFromStringStaysUsable) {
    XpString a(L"text");
    XpString b(std::move(a));
    EXPECT_EQ(b, L"text");
    a = L"again"; // NOLINT: a moved-from string is empty and assignable
    EXPECT_EQ(a, L"again");
}

TEST(XpString, SharedAcrossThreads) {
    // Copies taken and dropped on many threads at once: the count stays exact.
    XpString shared(L"shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Copying raises the shared count and Append then leaves the shared buffer, 8000
                // times over four threads. A count that isn't atomic could free the text too early
                // or never.
                XpString copy(shared);
                copy.Append(L"!");
                ASSERT_EQ(copy, L"shared text!");
            }
        });
    // The threads use shared by reference, so they must all end before it goes out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, L"shared text");
}
