/*
 * Checks that number formatting and parsing give the same result whatever the locale, and that a
 * parse takes the whole text or fails.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale.h>

#include "platform/xp_number.h"

TEST(XpNumber, FormatsInTheCLocale) {
    EXPECT_EQ(XpFormatInt(-42), "-42");
    // The lowest value has no positive counterpart, so formatting can't simply negate it.
    EXPECT_EQ(XpFormatInt(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(XpFormatUInt(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(XpFormatDouble(2.5), "2.5");
    EXPECT_EQ(XpFormatDouble(3.14159, 2), "3.14");
    // The output is in fixed notation with 301 digits before the point; only the first few are
    // compared.
    EXPECT_EQ(XpFormatDouble(1e300, 2).substr(0, 4), "1000");
    EXPECT_EQ(XpFormatDoubleW(0.5, 1), L"0.5");
    EXPECT_EQ(XpFormatIntW(7), L"7");
}

TEST(XpNumber, ParsesWholeTextsOnly) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {{"42", true, 42},
                 {"-12", true, -12},
                 {"+5", true, 5},
                 {"", false, 0},
                 {" 5", false, 0},
                 {"5x", false, 0},
                 {"+-5", false, 0},
                 {"9223372036854775807", true, INT64_MAX},
                 {"9223372036854775808", false, 0}};
    for (const auto& c : cases) {
        // The -1 shows that a failed parse leaves the output untouched.
        int64_t v = -1;
        EXPECT_EQ(XpParseInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -1) << c.text;
    }
    double d = 0;
    EXPECT_TRUE(XpParseDouble("2.5", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(XpParseDouble("1e3", d));
    EXPECT_EQ(d, 1000.0);
    EXPECT_FALSE(XpParseDouble("2,5", d));
    EXPECT_TRUE(XpParseDouble(std::wstring_view(L"-0.25"), d));
    EXPECT_EQ(d, -0.25);
    EXPECT_FALSE(XpParseDouble(std::wstring_view(L"\u0661"), d)); // not ASCII
    uint64_t u = 0;
    EXPECT_TRUE(XpParseUInt("ff", u, 16));
    EXPECT_EQ(u, 255u);
    EXPECT_FALSE(XpParseUInt("-1", u));
}

TEST(XpNumber, IgnoresTheProcessLocale) {
    // This locale writes a decimal comma, so any locale-dependent call would produce or expect
    // "2,5".
    locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    ASSERT_TRUE(comma) << "setup generates de_DE.UTF-8";
    locale_t old = uselocale(comma);
    EXPECT_EQ(XpFormatDouble(2.5, 1), "2.5");
    double d = 0;
    EXPECT_TRUE(XpParseDouble("2.5", d));
    EXPECT_EQ(d, 2.5);
    // uselocale affects this thread only. The old locale must be back before the new one is freed,
    // since freeing one in use is undefined.
    uselocale(old);
    freelocale(comma);
}
