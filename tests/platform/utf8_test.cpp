/*
 * Checks the conversions between UTF-8 bytes and wide strings, above all that no byte is lost.
 * Valid sequences become one wide character each, and a byte that belongs to no valid sequence
 * becomes an escape of its own that converts back to the same byte. The same rules are then
 * checked through the narrow helpers, the character reader of the memory file and the
 * single-sequence decoder, so that these agree with each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/xp_file.h"
#include "platform/xp_string.h"
#include "platform/xp_utf8.h"

TEST(Utf8, ValidTextRoundTrips) {
    const char* texts[] = {"",
                           "plain",
                           "caf\xC3\xA9",
                           "\xE6\x97\xA5\xE6\x9C\xAC",
                           "\xF0\x9F\x93\xB7 photo",
                           "\xEF\xBF\xBD"};
    for (const char* t : texts) {
        std::wstring w = FromUtf8(t);
        EXPECT_EQ(ToUtf8(w), t) << t;
    }
    EXPECT_EQ(FromUtf8("caf\xC3\xA9"), L"caf\u00E9");
    // One wide character holds the whole code point; no surrogate pair is made.
    EXPECT_EQ(FromUtf8("\xF0\x9F\x93\xB7"), std::wstring(1, static_cast<wchar_t>(0x1F4F7)));
}

TEST(Utf8, InvalidBytesMapToEscapesAndBack) {
    // An invalid byte b turns into 0xDC00 + b, so 0xFF gives 0xDCFF. In a bad sequence each byte
    // is escaped by itself: the three bytes of an encoded surrogate give three escapes.
    struct Case {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"a\xFF"
         "b",
         L"a\xDCFF"
         L"b"},
        {"\xC3", L"\xDCC3"},                               // cut short
        {"\xC0\xAF", L"\xDCC0\xDCAF"},                     // overlong '/'
        {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"}, // past U+10FFFF
        {"\x80\xC3\xA9", L"\xDC80\u00E9"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(ToUtf8(c.wide), c.bytes) << c.bytes;
    }
}

TEST(Utf8, EveryByteStringRoundTrips) {
    // Pairs every first byte with 37 second bytes (0, 7, up to 252), which gives 18944 bytes of
    // mixed valid and broken sequences.
    std::string all;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; j += 7) {
            all += static_cast<char>(i);
            all += static_cast<char>(j);
        }
    EXPECT_EQ(ToUtf8(FromUtf8(all)), all);
}

TEST(Utf8, UnencodableWideCharactersBecomeReplacement) {
    // 0xD800 lies outside the escapes 0xDC80 to 0xDCFF, so there is no byte to give back and
    // U+FFFD is written.
    std::wstring lone(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(ToUtf8(lone), "\xEF\xBF\xBD");
    std::wstring huge(1, static_cast<wchar_t>(0x110000));
    EXPECT_EQ(ToUtf8(huge), "\xEF\xBF\xBD");
}

TEST(Utf8, NarrowConversions) {
    XpString w = FromNarrow("d\xC3\xA9j\xC3\xA0 \xFF");
    EXPECT_EQ(w, L"d\u00E9j\u00E0 \xDCFF");
    EXPECT_EQ(ToNarrow(w), "d\xC3\xA9j\xC3\xA0 \xFF");
    EXPECT_EQ(w.ToNarrow(), "d\xC3\xA9j\xC3\xA0 \xFF");
    EXPECT_TRUE(XpString::FromNarrow(nullptr).IsEmpty());
    // The view covers one character of a longer literal, so the length must be obeyed and not the
    // terminator.
    EXPECT_EQ(FromNarrow(std::string_view("ab", 1)), L"a");
}

// A file read character by character decodes as FromUtf8 does the whole
// string: valid sequences, cut-short and overlong ones, stray bytes.
TEST(Utf8, AFileReadCharByCharDecodesAsTheWholeString) {
    const std::string texts[] = {
        "caf\xC3\xA9 \xF0\x9F\x93\xB7",
        "a\xFF"
        "b\xC3",
        "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",
        "\xE2\x82(x",
        "\x80\xC3\xA9\xF0\x9F\x98",
    };
    for (const std::string& t : texts) {
        // The memory file is given a pointer to writable bytes, so it gets a copy that lives as
        // long as the file does.
        std::string copy = t;
        XpMemoryFile file(copy.data(), copy.size(), false);
        ASSERT_EQ(file.Open(XpOpen_Read), XpOk);
        std::wstring chars;
        wchar_t c = 0;
        while (file.ReadChar(&c) == XpOk)
            chars += c;
        EXPECT_EQ(chars, FromUtf8(t)) << t;
    }
}

TEST(Utf8, OneSequenceAtATime) {
    struct Case {
        std::string bytes;
        size_t length;  // of the valid sequence at the start, 0 for none
        char32_t value; // when there is one
    } cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA9x", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x93\xB7", 4, 0x1F4F7},
        {"\xF0\x9F\x93", 0, 0}, // cut short
        {"\xC0\xAF", 0, 0},     // overlong
        {"\xED\xA0\x80", 0, 0}, // a surrogate
        {"\xC3(", 0, 0},        // not a continuation byte
        {"\x80", 0, 0},         // no lead byte
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        // A marker that no case decodes to: when the length is 0 the output must be left as it
        // was.
        char32_t value = 0xBAD;
        EXPECT_EQ(XpDecodeUtf8(c.bytes, &value), c.length) << c.bytes;
        EXPECT_EQ(value, c.length ? c.value : 0xBAD) << c.bytes;
    }
    std::string out;
    for (char32_t cp : {U'A', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F4F7}})
        XpAppendUtf8(cp, &out);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7");
}
