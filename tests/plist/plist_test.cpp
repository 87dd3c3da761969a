// Property-list documents: elements, reading, writing and files.
// Covers plist/xp_ini_array.cpp, xp_ini_dict.cpp, xp_ini_element.cpp, xp_ini_document.cpp,
// xp_plist_reader.cpp, xp_plist_values.cpp, xp_plist_writer.cpp and xp_xml_encoding.cpp.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "plist/xp_ini_array.h"
#include "plist/xp_ini_dict.h"
#include "plist/xp_plist_reader.h"

namespace {

const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
const char kTail[] = "</plist>";

// The body goes in as raw markup, without escaping, so tests can pass broken or unusual content on
// purpose.
std::string Doc(const std::string& dictBody) {
    return std::string(kHead) + "<dict>" + dictBody + "</dict>" + kTail;
}

XpResult LoadUtf8(XpIniDict& d, const std::string& xml) {
    return d.LoadFromBuffer(xml.data(), xml.size());
}

// A null element or one that is not a string gives a marker text, so a failed lookup shows as a
// readable mismatch and not as a crash.
XpString Str(XpIniElement* e) {
    XpString s;
    if (!e || e->GetString(&s) != XpOk) return XpString(L"<none>");
    return s;
}

// Owns a fresh folder under /tmp and removes it with all its content when the test ends, also when
// an ASSERT leaves the test early.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/plist_test_XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace

TEST(PlistDocument, EveryKindRoundTrips) {
    XpIniDict doc;
    // Any nonzero number makes a true value: 5 goes in here and 1 comes out after loading.
    ASSERT_EQ(doc.AddNew(L"yes", XpIniType_Bool, 5), XpOk);
    ASSERT_EQ(doc.AddNew(L"no", XpIniType_Bool, 0), XpOk);
    ASSERT_EQ(doc.AddNew(L"big", XpIniType_Int, INT64_MIN), XpOk);
    // AddNew takes a whole number, so a value with a fraction is set afterwards. -1234.5 has an
    // exact binary form, which lets the check below compare for equality.
    ASSERT_EQ(doc.AddNew(L"real", XpIniType_Real, 99), XpOk);
    doc.Find(L"real")->SetReal(-1234.5);
    ASSERT_EQ(doc.AddNew(L"text", XpIniType_String, 0, L"a<b>&c \u00e9\u4e2d\U0001F600"), XpOk);
    ASSERT_EQ(doc.AddNew(L"bytes", XpIniType_MemChunk, 0), XpOk);
    const uint8_t raw[] = {0x0A, 0xFF, 0x00};
    doc.Find(L"bytes")->SetData(raw, sizeof(raw));
    ASSERT_EQ(doc.AddNew(L"when", XpIniType_Date, 0), XpOk);
    doc.Find(L"when")->SetDate(XpDateTime(2007, 5, 17, 9, 30, 0));
    // Left without a value: it must be saved and come back as a date element that is not valid.
    ASSERT_EQ(doc.AddNew(L"unset", XpIniType_Date, 0), XpOk);
    ASSERT_EQ(doc.AddNew(L"list", XpIniType_Array, 0), XpOk);
    // When the parent is an array the last part of the path does not serve as a key, and the new
    // element is appended. The two calls with the same path therefore make entries 0 and 1, and
    // the dictionary is reached as list/1 below.
    ASSERT_EQ(doc.AddNew(L"list/x", XpIniType_Int, 7), XpOk);
    ASSERT_EQ(doc.AddNew(L"list/x", XpIniType_Dict, 0), XpOk);
    ASSERT_EQ(doc.AddNew(L"list/1/inner", XpIniType_String, 0, L"deep"), XpOk);
    ASSERT_EQ(doc.AddNew(L"empty", XpIniType_String, 0, L""), XpOk);

    std::string xml;
    ASSERT_EQ(doc.SaveToUtf8(&xml), XpOk);
    XpIniDict back;
    ASSERT_EQ(LoadUtf8(back, xml), XpOk) << xml;
    std::string again;
    ASSERT_EQ(back.SaveToUtf8(&again), XpOk);
    // Loading and saving again must give the same text, which also covers details that the single
    // checks below do not look at.
    EXPECT_EQ(xml, again);

    // Starts at a value that neither boolean gives, so a getter that stored nothing would be
    // noticed.
    uint8_t b = 9;
    back.Find(L"yes")->GetBool(&b);
    EXPECT_EQ(b, 1);
    back.Find(L"no")->GetBool(&b);
    EXPECT_EQ(b, 0);
    int64_t i = 0;
    back.Find(L"big")->GetInt64(&i);
    EXPECT_EQ(i, INT64_MIN);
    double r = 0;
    back.Find(L"real")->GetReal(&r);
    EXPECT_EQ(r, -1234.5);
    EXPECT_EQ(Str(back.Find(L"text")), L"a<b>&c \u00e9\u4e2d\U0001F600");
    std::vector<uint8_t> bytes;
    back.Find(L"bytes")->GetData(&bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>(raw, raw + 3));
    XpDateTime when;
    back.Find(L"when")->GetDate(&when);
    EXPECT_TRUE(when == XpDateTime(2007, 5, 17, 9, 30, 0));
    back.Find(L"unset")->GetDate(&when);
    EXPECT_FALSE(when.IsValid());
    EXPECT_EQ(back.Find(L"list/0")->GetType(), XpIniType_Int);
    EXPECT_EQ(Str(back.Find(L"list/1/inner")), L"deep");
    EXPECT_EQ(Str(back.Find(L"empty")), L"");
}

TEST(PlistDocument, WritesTheDocumentedTexts) {
    XpIniDict doc;
    doc.AddNew(L"d", XpIniType_Date, 0);
    doc.Find(L"d")->SetDate(XpDateTime(2007, 5, 17, 9, 30, 0));
    doc.AddNew(L"r", XpIniType_Real, 0);
    doc.Find(L"r")->SetReal(1.5);
    doc.AddNew(L"m", XpIniType_MemChunk, 0);
    const uint8_t raw[] = {0x0A, 0xFF};
    doc.Find(L"m")->SetData(raw, 2);
    doc.AddNew(L"i", XpIniType_Int, 123456789012);
    doc.AddNew(L"t", XpIniType_Bool, 1);
    std::string xml;
    ASSERT_EQ(doc.SaveToUtf8(&xml), XpOk);
    // The date is written with colons between year, month and day. The reader accepts this form as
    // well as the one with hyphens.
    EXPECT_NE(xml.find("<key>d</key><date>2007:05:17T09:30:00Z</date>"), std::string::npos) << xml;
    // Reals are written with 15 decimals, whatever the value needs.
    EXPECT_NE(xml.find("<real>1.500000000000000</real>"), std::string::npos) << xml;
    // Bytes are written as lower-case hex digits, two for each byte, and not as base64.
    EXPECT_NE(xml.find("<data>0aff</data>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>123456789012</integer>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<true/>"), std::string::npos) << xml;
}

TEST(PlistDocument, NumbersIgnoreTheProcessLocale) {
    // A locale with a decimal comma (setup generates it).
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer leads to.
    const std::string saved = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "setup generates de_DE.UTF-8";
    // With a decimal point in force the rest of the test would pass without showing anything.
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    XpIniDict doc;
    doc.AddNew(L"r", XpIniType_Real, 0);
    doc.Find(L"r")->SetReal(2.25);
    std::string xml;
    doc.SaveToUtf8(&xml);
    XpIniDict back;
    LoadUtf8(back, Doc("<key>a</key><real>1.5</real><key>b</key><real>1,5</real>"));
    // The locale belongs to the whole process, so it is put back before the checks; tests that run
    // later would otherwise inherit the comma.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(xml.find("<real>2.250000000000000</real>"), std::string::npos) << xml;
    double a = 0, b = 0;
    back.Find(L"a")->GetReal(&a);
    back.Find(L"b")->GetReal(&b);
    EXPECT_EQ(a, 1.5);
    // A comma is read as the decimal sign in any case, so 1,5 and 1.5 give the same number.
    EXPECT_EQ(b, 1.5);
}

TEST(PlistDocument, EmptyDocumentIsTheTemplate) {
    XpIniDict doc;
    std::string xml;
    ASSERT_EQ(doc.SaveToUtf8(&xml), XpOk);
    // An empty dictionary is written as one self-closed element, and nothing is put between the
    // tags.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><plist version=\"1.0\"><dict/></plist>");
}

TEST(PlistDocument, PathsThroughDictionariesAndArrays) {
    XpIniDict doc;
    ASSERT_EQ(
        LoadUtf8(doc, Doc("<key>a</key><dict><key>b</key><dict><key>c</key><string>abc</string>"
                          "</dict></dict><key>list</key><array><dict/><string>one</string>"
                          "<dict><key>name</key><string>third</string></dict></array>")),
        XpOk);
    EXPECT_EQ(Str(doc.Find(L"a/b/c")), L"abc");
    EXPECT_EQ(Str(doc.Find(L"list/2/name")), L"third");
    EXPECT_EQ(Str(doc.Find(L"list/1")), L"one");
    EXPECT_EQ(doc.Find(L"missing/b/c"), nullptr);
    EXPECT_EQ(doc.Find(L"list/3"), nullptr);
    EXPECT_EQ(doc.Find(L"list/-1"), nullptr);
    // The path goes on below a string, which has no children, so the result is null and not an
    // error.
    EXPECT_EQ(doc.Find(L"a/b/c/d"), nullptr);
    // Missing parents are not created on the way; the caller has to add each level first.
    EXPECT_EQ(doc.AddNew(L"missing/x", XpIniType_Int, 1), XpErr_PlistNotFound);
    EXPECT_EQ(doc.AddNew(L"a", XpIniType_Int, 1), XpErr_PlistKeyExists);
    // 8 is not one of the element types, and the type is checked before anything is stored.
    EXPECT_EQ(doc.AddNew(L"n", 8, 1), XpErr_PlistBadType);
    EXPECT_EQ(doc.Remove(L"list/0"), XpOk);
    // Removing entry 0 moves the others down, so what was list/2 is now list/1. Indexes kept from
    // before a removal are no longer good.
    EXPECT_EQ(Str(doc.Find(L"list/1/name")), L"third");
    EXPECT_EQ(doc.Remove(L"a/b/c"), XpOk);
    // Removing the last entry leaves the emptied dictionary in place.
    EXPECT_EQ(doc.Find(L"a/b")->Count(), 0);
    EXPECT_EQ(doc.Remove(L"a/zz"), XpErr_PlistNotFound);
    EXPECT_EQ(doc.Remove(L"a"), XpOk);
    EXPECT_EQ(doc.Find(L"a"), nullptr);
}

TEST(PlistArray, InsertAndRemoveByIndex) {
    XpIniArray a;
    EXPECT_EQ(a.InsertNew(0, XpIniType_Int, 1), XpOk);
    // -1 appends. The next call then inserts at 1, which pushes the 3 to index 2, so the values
    // end up as 1, 2, 3.
    EXPECT_EQ(a.InsertNew(-1, XpIniType_Int, 3), XpOk);
    EXPECT_EQ(a.InsertNew(1, XpIniType_Int, 2), XpOk);
    // With three entries, index 4 would leave a gap, and -2 has no meaning of its own as -1 has.
    // Both are refused and the count stays at 3.
    EXPECT_EQ(a.InsertNew(4, XpIniType_Int, 9), XpErr_PlistNotFound);
    EXPECT_EQ(a.InsertNew(-2, XpIniType_Int, 9), XpErr_PlistNotFound);
    ASSERT_EQ(a.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        int64_t v = 0;
        a.At(i)->GetInt64(&v);
        EXPECT_EQ(v, i + 1);
    }
    EXPECT_EQ(a.RemoveAt(3), XpErr_PlistNotFound);
    EXPECT_EQ(a.RemoveAt(0), XpOk);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.At(2), nullptr);
}

TEST(PlistElement, UnsupportedOperations) {
    // A string element offers the whole element interface, but numbers and children do not apply
    // to it. Calls with a status say so, while lookups give null and Count gives 0.
    XpIniString s(L"x");
    int64_t i = 0;
    EXPECT_EQ(s.GetInt64(&i), XpErr_PlistNotSupported);
    EXPECT_EQ(s.SetReal(1.0), XpErr_PlistNotSupported);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Find(L"a"), nullptr);
    EXPECT_EQ(s.At(0), nullptr);
    EXPECT_EQ(s.AddNew(L"a", XpIniType_Int, 0), XpErr_PlistNotSupported);
    XpIniDict d;
    // A dictionary is addressed by key, so the calls that work by index are turned down.
    EXPECT_EQ(d.InsertNew(0, XpIniType_Int, 0), XpErr_PlistNotSupported);
    EXPECT_EQ(d.RemoveAt(0), XpErr_PlistNotSupported);
    EXPECT_EQ(d.SaveToClipboard(L"ContentInfoXML"), 0x8000u);
    EXPECT_EQ(d.LoadFromClipboard(L"ContentInfoXML"), 0x8000u);
}

TEST(PlistElement, Int32OfAWideValue) {
    XpIniInt big(123456789012);
    int32_t low = 0;
    EXPECT_EQ(big.GetInt32(&low), XpErr_PlistNotInt32);
    // The output is written even though the status is an error: it gets the low 32 bits, here
    // 3197704724, which reads as -1097262572 when signed. Callers have to check the status before
    // they use the number.
    EXPECT_EQ(low, static_cast<int32_t>(123456789012 & 0xFFFFFFFF));
    int64_t full = 0;
    EXPECT_EQ(big.GetInt64(&full), XpOk);
    EXPECT_EQ(full, 123456789012);
    // The smallest 32-bit value is still inside the range and must not be reported as too wide.
    XpIniInt edge(INT32_MIN);
    EXPECT_EQ(edge.GetInt32(&low), XpOk);
    EXPECT_EQ(low, INT32_MIN);
}

TEST(PlistDict, KeysInCodeUnitOrder) {
    XpIniDict d;
    // Added out of order. Keys are sorted by the number of their characters, and since Z is 0x5A
    // and a is 0x61, Zeta comes before alpha.
    d.AddNew(L"alpha", XpIniType_Int, 2);
    d.AddNew(L"Zeta", XpIniType_Int, 1);
    d.AddNew(L"beta", XpIniType_Int, 3);
    int64_t v = 0;
    ASSERT_NE(d.ValueAt(0), nullptr);
    d.ValueAt(0)->GetInt64(&v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(d.KeyAt(0), L"Zeta");
    EXPECT_EQ(d.KeyAt(2), L"beta");
    EXPECT_EQ(d.KeyAt(1), L"alpha");
    EXPECT_EQ(d.ValueAt(3), nullptr);
    EXPECT_EQ(d.ValueAt(-1), nullptr);
    d.Remove(L"Zeta");
    // The positions follow the sorted keys, so after a removal the next key takes index 0.
    EXPECT_EQ(d.KeyAt(0), L"alpha");
}

TEST(PlistDict, CreateAndDestroy) {
    XpIniDict* doc = XpIniDict::Create();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->MadeByCreate());
    XpIniDict::Destroy(doc); // freed (ASan would report a leak otherwise)
    XpIniDict plain;
    EXPECT_FALSE(plain.MadeByCreate());
    // This object lives on the stack, so freeing it would corrupt memory. The mark set by Create
    // is what tells Destroy the two apart.
    XpIniDict::Destroy(&plain); // not made by Create: left alone
    XpIniDict::Destroy(nullptr);
}

// One row of the value table: the markup to read, the type it must get and the text that Describe
// must give for it.
struct ValueCase {
    const char* xml; // the value element
    int type;        // -1: the entry is left out
    const char* expect;
};

// Turns an element into a short text by its type, so that one table can hold the expected results
// of all scalar kinds. Null gives a text too, which lets rows expect that an entry is absent.
std::string Describe(XpIniElement* e) {
    if (!e) return "missing";
    switch (e->GetType()) {
    case XpIniType_Bool: {
        uint8_t b;
        e->GetBool(&b);
        return b ? "true" : "false";
    }
    case XpIniType_Int: {
        int64_t v;
        e->GetInt64(&v);
        return std::to_string(v);
    }
    case XpIniType_Real: {
        double v;
        e->GetReal(&v);
        char buf[64];
        // %g drops trailing zeros, so 1.5 prints as 1.5 and -2.5e3 as -2500.
        snprintf(buf, sizeof(buf), "%g", v);
        return buf;
    }
    case XpIniType_String:
        return ToUtf8(Str(e).ToView());
    case XpIniType_MemChunk: {
        std::vector<uint8_t> bytes;
        e->GetData(&bytes);
        std::string s;
        for (uint8_t b : bytes) {
            // Two hex digits and the terminator take 3 of the 4 characters.
            char buf[4];
            snprintf(buf, sizeof(buf), "%02X", b);
            s += buf;
        }
        return "[" + s + "]";
    }
    case XpIniType_Date: {
        XpDateTime d;
        e->GetDate(&d);
        // The parts of an invalid date mean nothing, so it gets a word of its own before they are
        // read.
        if (!d.IsValid()) return "unset";
        char buf[64];
        snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", d.GetYear(), d.GetMonth(),
                 d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond());
        return buf;
    }
    default:
        return "container";
    }
}

// Bad values do not fail the load; they give the best reading or a default. Whole numbers stop at
// the first other character (-17abc is -17) and are held at the 64-bit limit. Hex data drops an
// odd last digit, so 0AfF1 gives the two bytes 0A FF. Dates accept several separators and may lack
// the time, but a year alone or a month 13 leaves them unset. An unknown element drops its key as
// well.
const ValueCase kValues[] = {
    {"<integer>42</integer>", XpIniType_Int, "42"},
    {"<integer>-17abc</integer>", XpIniType_Int, "-17"},
    {"<integer/>", XpIniType_Int, "0"},
    {"<integer>99999999999999999999</integer>", XpIniType_Int, "9223372036854775807"},
    {"<real>0.0</real>", XpIniType_Real, "0"},
    {"<real/>", XpIniType_Real, "0"},
    {"<real>1.5</real>", XpIniType_Real, "1.5"},
    {"<real>1,5</real>", XpIniType_Real, "1.5"},
    {"<real>-2.5e3</real>", XpIniType_Real, "-2500"},
    {"<real>junk</real>", XpIniType_Real, "0"},
    {"<string>  spaced  </string>", XpIniType_String, "  spaced  "},
    {"<string/>", XpIniType_String, ""},
    {"<string>a&amp;b</string>", XpIniType_String, "a&b"},
    {"<string><![CDATA[cdata]]></string>", XpIniType_String, ""},
    {"<true/>", XpIniType_Bool, "true"},
    {"<false/>", XpIniType_Bool, "false"},
    {"<date>2007-05-17T09:30:00Z</date>", XpIniType_Date, "2007-05-17 09:30:00"},
    {"<date>2007:05:17T09:30:00Z</date>", XpIniType_Date, "2007-05-17 09:30:00"},
    {"<date>2007/05/17 09.30.00</date>", XpIniType_Date, "2007-05-17 09:30:00"},
    {"<date>2007-05-17</date>", XpIniType_Date, "2007-05-17 00:00:00"},
    {"<date>2007</date>", XpIniType_Date, "unset"},
    {"<date/>", XpIniType_Date, "unset"},
    {"<date>2007-13-40T99:99:99Z</date>", XpIniType_Date, "unset"},
    {"<data>0aff</data>", XpIniType_MemChunk, "[0AFF]"},
    {"<data>0AfF1</data>", XpIniType_MemChunk, "[0AFF]"},
    {"<data/>", XpIniType_MemChunk, "[]"},
    {"<data>zz</data>", XpIniType_MemChunk, "[]"},
    {"<unknown>1</unknown>", -1, "missing"},
};

TEST(PlistReading, ValuesByKind) {
    for (const auto& c : kValues) {
        XpIniDict d;
        // The second key shows that reading goes on after the value under test, also when that
        // value was dropped.
        ASSERT_EQ(LoadUtf8(d, Doc(std::string("<key>v</key>") + c.xml + "<key>after</key><true/>")),
                  XpOk)
            << c.xml;
        XpIniElement* e = d.Find(L"v");
        // Rows with type -1 expect no element at all, so only the description is compared for
        // them.
        if (c.type >= 0) {
            ASSERT_NE(e, nullptr) << c.xml;
            EXPECT_EQ(e->GetType(), c.type) << c.xml;
        }
        EXPECT_EQ(Describe(e), c.expect) << c.xml;
        EXPECT_NE(d.Find(L"after"), nullptr) << "reading stopped after " << c.xml;
    }
}

TEST(PlistReading, DictionaryRules) {
    XpIniDict d;
    // A comment between a key and its value is skipped; the first of two equal keys stays.
    EXPECT_EQ(
        LoadUtf8(d, Doc("<key>k</key><!-- note --><string>first</string>"
                        "<key>k</key><string>second</string><key>x</key><integer>1</integer>")),
        XpOk);
    EXPECT_EQ(Str(d.Find(L"k")), L"first");
    EXPECT_NE(d.Find(L"x"), nullptr);

    // A key without a value ends the dictionary.
    EXPECT_EQ(LoadUtf8(d, Doc("<key>a</key><true/><key>dangling</key>")), XpOk);
    // The entries k and x of the load before are gone too, since each load starts from an empty
    // dictionary.
    EXPECT_EQ(d.Count(), 1);

    // Something else in key position stops reading with 0x8504; what came before stays.
    EXPECT_EQ(LoadUtf8(d, Doc("<key>a</key><true/><string>stray</string><key>b</key><true/>")),
              XpErr_PlistBadFormat);
    // The load failed, yet the entry before the stray element can be used. An error status does
    // not mean that the document is empty.
    EXPECT_NE(d.Find(L"a"), nullptr);
    EXPECT_EQ(d.Find(L"b"), nullptr);
    // An empty key is treated like a wrong element in key position, and so is loose text in the
    // next case.
    EXPECT_EQ(LoadUtf8(d, Doc("<key></key><true/>")), XpErr_PlistBadFormat);
    EXPECT_EQ(LoadUtf8(d, Doc("text<key>a</key><true/>")), XpErr_PlistBadFormat);

    // A bad nested dictionary stays inside; reading of the outer one goes on.
    EXPECT_EQ(LoadUtf8(d, Doc("<key>in</key><dict><true/></dict><key>b</key><true/>")), XpOk);
    // Inside the nested dictionary a value stands where a key is expected. That error is not
    // passed up, so the load succeeds and the next key is read.
    EXPECT_NE(d.Find(L"b"), nullptr);

    // Load clears what was there.
    EXPECT_EQ(LoadUtf8(d, Doc("")), XpOk);
    EXPECT_EQ(d.Count(), 0);
}

TEST(PlistReading, ArrayRules) {
    XpIniDict d;
    ASSERT_EQ(LoadUtf8(d, Doc("<key>a</key><array><!--c--><integer>1</integer><bogus/>"
                              "<string>s</string>\n  <array><true/></array></array>")),
              XpOk);
    // The comment, the unknown element and the white space take no index. The integer is 0, the
    // string 1 and the inner array 2.
    ASSERT_EQ(d.Find(L"a")->Count(), 3);
    EXPECT_EQ(Str(d.Find(L"a/1")), L"s");
    EXPECT_EQ(d.Find(L"a/2")->Count(), 1);
}

struct BadCase {
    const char* name;
    std::string xml;
    XpResult expect;
};

TEST(PlistReading, BadDocuments) {
    // Three outcomes are told apart: text that cannot be parsed fails to load, text without any
    // element has no root, and well-formed XML of the wrong shape has a bad format. The truncated
    // case is cut after 70 characters, just behind the opening key tag.
    const BadCase cases[] = {
        {"not a plist root", "<?xml version=\"1.0\"?><root><dict/></root>", XpErr_PlistBadFormat},
        {"plist without dict", std::string(kHead) + "<array/>" + kTail, XpErr_PlistBadFormat},
        {"empty text", "", XpErr_PlistNoRoot},
        {"no element", "<?xml version=\"1.0\"?><!-- only -->", XpErr_PlistNoRoot},
        {"not XML", "this is not XML at all", XpErr_PlistLoadFailed},
        {"truncated", Doc("<key>a</key><string>abc</string>").substr(0, 70), XpErr_PlistLoadFailed},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-nothing\"?><plist/>",
         XpErr_PlistLoadFailed},
    };
    for (const auto& c : cases) {
        XpIniDict d;
        EXPECT_EQ(LoadUtf8(d, c.xml), c.expect) << c.name;
    }
}

TEST(PlistReading, HostileDocuments) {
    XpIniDict d;
    // Nesting without end is refused, not followed.
    std::string deep = std::string(kHead) + "<dict><key>k</key>";
    // The opening and closing tags match, so the text is well formed and the depth is the one
    // thing that can be refused.
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";
    for (int i = 0; i < 100000; ++i)
        deep += "</array>";
    deep += std::string("</dict>") + kTail;
    EXPECT_EQ(LoadUtf8(d, deep), XpErr_PlistLoadFailed);

    // Just inside the limit is fine.
    std::string ok = std::string(kHead) + "<dict><key>k</key>";
    // Counting from 1 leaves room for the dictionary: with it there are exactly kXpPlistMaxDepth
    // containers inside each other.
    for (int i = 1; i < kXpPlistMaxDepth; ++i)
        ok += "<array>";
    for (int i = 1; i < kXpPlistMaxDepth; ++i)
        ok += "</array>";
    ok += std::string("</dict>") + kTail;
    EXPECT_EQ(LoadUtf8(d, ok), XpOk);

    // A huge attribute, and a document above the size limit.
    std::string attr =
        std::string("<plist a=\"") + std::string(4 << 20, 'x') + "\"><dict/></plist>";
    // The attribute is 4 MiB long, which is still accepted.
    EXPECT_EQ(LoadUtf8(d, attr), XpOk);
    // The string alone is as long as the limit, so the markup around it takes the document over.
    std::string huge =
        Doc("<key>a</key><string>" + std::string(kXpPlistMaxBytes, 'y') + "</string>");
    EXPECT_EQ(LoadUtf8(d, huge), XpErr_PlistLoadFailed);

    // Entities a document declares are never expanded: the reference stays as it was written.
    ASSERT_EQ(LoadUtf8(d, "<!DOCTYPE p [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                          "<plist><dict><key>k</key><string>&b;</string>"
                          "<key>m</key><string>x&a;y</string></dict></plist>"),
              XpOk);
    XpString text;
    ASSERT_NE(d.Find(L"k"), nullptr);
    ASSERT_EQ(d.Find(L"k")->GetString(&text), XpOk);
    // b is declared through a, so expanding it would multiply the text at each level. Leaving the
    // reference as it is keeps the result as small as the input.
    EXPECT_EQ(text, L"&b;");
    ASSERT_NE(d.Find(L"m"), nullptr);
    ASSERT_EQ(d.Find(L"m")->GetString(&text), XpOk);
    EXPECT_EQ(text, L"x&a;y");
}

// Elements are bounded by count, whether read from memory or from a file.
TEST(PlistReading, DocumentsOfTooManyElementsAreRefused) {
    // Makes a document with the given number of true elements in one array. They lie side by side,
    // so the depth limit plays no part here.
    auto withElements = [](size_t count) {
        std::string body = "<key>k</key><array>";
        for (size_t i = 0; i < count; ++i)
            body += "<true/>";
        return Doc(body + "</array>");
    };
    const std::string head = Doc("");
    size_t framing = 0; // the elements of the document around the array
    // Counts each opening bracket that does not start a closing tag. In the empty document that is
    // 3, for the XML declaration, the plist and the dict, and the key and array added below make
    // it 5.
    for (size_t at = head.find('<'); at != std::string::npos; at = head.find('<', at + 1))
        framing += head[at + 1] != '/' ? 1 : 0;
    framing += 2; // key, array
    char path[] = "/tmp/zp-plist-nodes-XXXXXX";
    // mkstemp is used to get a name that is free. The descriptor is closed at once, and the file
    // is written again through streams below.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        size_t elements;
        XpResult expect;
    };
    for (const Case& c :
         {Case{kXpPlistMaxNodes, XpOk}, Case{kXpPlistMaxNodes + 1, XpErr_PlistLoadFailed}}) {
        // Taking off the framing makes the total come out at the limit exactly, and at one above
        // it in the second case.
        const std::string xml = withElements(c.elements - framing);
        XpIniDict fromMemory, fromFile;
        EXPECT_EQ(LoadUtf8(fromMemory, xml), c.expect) << c.elements;
        // The stream is a temporary that is closed at the end of this statement, so all bytes are
        // in the file before Load opens it.
        std::ofstream(path, std::ios::binary) << xml;
        EXPECT_EQ(fromFile.Load(FromNarrow(path).Data()), c.expect) << c.elements;
    }
    // A file without any element says so, as a buffer does.
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?><!-- only -->";
    XpIniDict none;
    EXPECT_EQ(none.Load(FromNarrow(path).Data()), XpErr_PlistNoRoot);
    unlink(path);
}

TEST(PlistReading, Encodings) {
    const std::wstring text = L"Gr\u00fc\u00dfe \u65e5\u672c";
    const std::string body = "<plist version=\"1.0\"><dict><key>k</key><string>" + ToUtf8(text) +
                             "</string></dict></plist>";
    // Writes a byte order mark and then two bytes for each character. U+65E5 becomes E5 65 in
    // little-endian order and 65 E5 in big-endian order.
    auto utf16 = [](const std::string& utf8, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (wchar_t c : FromUtf8(utf8)) { // all inside the basic plane
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    // The case with the UTF-8 mark has no XML declaration, so the mark must not get in the way of
    // the first tag.
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body},
        {"utf-8 bom", "\xEF\xBB\xBF" + body},
        {"utf-16le", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, false)},
        {"utf-16be", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, true)},
    };
    for (const auto& c : cases) {
        XpIniDict d;
        ASSERT_EQ(d.LoadFromBuffer(c.bytes.data(), c.bytes.size()), XpOk) << c.name;
        EXPECT_EQ(Str(d.Find(L"k")), XpString(text)) << c.name;
    }
    // A declared single-byte encoding is converted.
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><plist><dict><key>k</key><string>"
        "\xA4 caf\xE9</string></dict></plist>";
    XpIniDict d;
    ASSERT_EQ(d.LoadFromBuffer(latin1.data(), latin1.size()), XpOk);
    // In ISO-8859-15 the byte A4 is the euro sign, while ISO-8859-1 has another character there.
    // The result therefore shows that the declared encoding was really applied.
    EXPECT_EQ(Str(d.Find(L"k")), L"\u20ac caf\u00e9");
}

TEST(PlistWriting, OutputIsWellFormedUtf8) {
    XpIniDict d;
    // Holds a control character, a tab, a line break with carriage return, and a wide character
    // that stands for a single invalid byte.
    std::wstring odd = L"ctl\x01 tab\t cr\r\nlf lone\xDC80 end";
    // The same text is used as key and as value, so both have to be escaped. It contains no slash
    // and is therefore taken as one key.
    d.AddNew(odd.c_str(), XpIniType_String, 0, odd.c_str());
    std::string xml;
    ASSERT_EQ(d.SaveToUtf8(&xml), XpOk);
    EXPECT_EQ(xml.find('\x01'), std::string::npos);
    // XML 1.0 does not allow U+0001 even as a character reference, so it has to be replaced and
    // cannot be escaped.
    EXPECT_EQ(xml.find("&#1;"), std::string::npos);
    XpIniDict back;
    ASSERT_EQ(LoadUtf8(back, xml), XpOk);
    EXPECT_EQ(Str(back.ValueAt(0)), L"ctl\uFFFD tab\t cr\r\nlf lone\uFFFD end");
    // A parser turns a bare carriage return into a line feed. It survived the round trip above
    // because it is not written as the raw character.
    EXPECT_EQ(xml.find('\r'), std::string::npos);
}

TEST(PlistText, LoadFromTextAndSaveToText) {
    XpIniDict d;
    d.AddNew(L"k", XpIniType_String, 0, L"v\u00e9");
    XpString text;
    // The wide text carries an XML declaration as well, and loading it back must not decode the
    // characters a second time.
    ASSERT_EQ(d.SaveToText(&text), XpOk);
    XpIniDict back;
    ASSERT_EQ(back.LoadFromText(text), XpOk);
    EXPECT_EQ(Str(back.Find(L"k")), L"v\u00e9");
    // Wide text is read as it stands, whatever its declaration says.
    ASSERT_EQ(back.LoadFromText(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><dict>"
                                L"<key>a</key><integer>5</integer></dict></plist>"),
              XpOk);
    EXPECT_NE(back.Find(L"a"), nullptr);
}

TEST(PlistFile, SaveLoadAndFileErrors) {
    TempDir dir;
    XpIniDict d;
    d.AddNew(L"k", XpIniType_Int, 5);
    const std::string path = dir.File("doc.plist");
    // Save and Load take wide paths, so the narrow path is converted on each call.
    ASSERT_EQ(d.Save(FromUtf8(path).c_str()), XpOk);
    XpIniDict back;
    ASSERT_EQ(back.Load(FromUtf8(path).c_str()), XpOk);
    EXPECT_EQ(back.Count(), 1);

    // A missing file gives the file error, not the parse error.
    const XpResult missing = back.Load(FromUtf8(dir.File("none.plist")).c_str());
    EXPECT_EQ(missing, XpErr_FileNotFound);
    // The entry loaded before is gone although nothing could be read, so a failed load does not
    // keep the old document.
    EXPECT_EQ(back.Count(), 0);
    // A file that is there but holds no XML gives the parse error.
    std::ofstream(dir.File("junk.plist")) << "junk";
    EXPECT_EQ(back.Load(FromUtf8(dir.File("junk.plist")).c_str()), XpErr_PlistLoadFailed);
    // Saving into a missing folder gives the file class's error for writing.
    EXPECT_EQ(d.Save(FromUtf8(dir.File("no/such/doc.plist")).c_str()), XpErr_CannotWrite);
}

TEST(PlistFile, SaveHonoursTheUmaskAndKeepsAnOldFilesMode) {
    TempDir dir;
    XpIniDict d;
    d.AddNew(L"k", XpIniType_Int, 5);
    // Gives the permission bits, or 07777 when the file cannot be examined, which none of the
    // expected modes equals.
    auto modeOf = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
    };
    const struct {
        mode_t umask;
        mode_t expected;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {027, 0640}};
    // A new file gets 0666 less the bits of the umask, so 027 leaves 0640.
    for (const auto& c : cases) {
        // Each umask gets its own file name, because saving over an existing file would keep that
        // file's mode. The number is printed in decimal, so 022 gives new-18.plist.
        const std::string path = dir.File("new-" + std::to_string(c.umask) + ".plist");
        const mode_t old = umask(c.umask);
        const XpResult r = d.Save(FromUtf8(path).c_str());
        // The umask holds for the whole process, so it is put back before the ASSERT, which may
        // leave the test.
        umask(old);
        ASSERT_EQ(r, XpOk);
        EXPECT_EQ(modeOf(path), c.expected) << std::oct << c.umask;
    }
    // A file that is there keeps its own mode.
    const std::string kept = dir.File("kept.plist");
    std::ofstream(kept) << "old";
    // 0604 differs from all the modes above, so it can be told from one that a new file would get.
    // chmod sets it exactly, whatever the umask was when the stream made the file.
    chmod(kept.c_str(), 0604);
    ASSERT_EQ(d.Save(FromUtf8(kept).c_str()), XpOk);
    EXPECT_EQ(modeOf(kept), 0604u);
}

TEST(PlistFile, SaveThroughALinkReplacesItsTarget) {
    TempDir dir;
    XpIniDict d;
    d.AddNew(L"k", XpIniType_Int, 7);
    const std::string target = dir.File("real.plist");
    std::ofstream(target) << "old";
    ASSERT_EQ(mkdir(dir.File("links").c_str(), 0755), 0);
    // A relative link, and a link to a link.
    ASSERT_EQ(symlink("../real.plist", dir.File("links/one").c_str()), 0);
    // Link targets are resolved from the folder of the link, so this one leads to links/one and
    // from there up to real.plist.
    ASSERT_EQ(symlink("one", dir.File("links/two").c_str()), 0);
    for (const char* link : {"links/one", "links/two"}) {
        ASSERT_EQ(d.Save(FromUtf8(dir.File(link)).c_str()), XpOk) << link;
        struct stat st {};
        ASSERT_EQ(lstat(dir.File(link).c_str(), &st), 0);
        // lstat does not follow the link. If Save had put a new file in its place, this would find
        // a regular file.
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is a link still";
        XpIniDict back;
        // Loads from the target's own path and not through the link, to show that the document
        // ended up there.
        ASSERT_EQ(back.Load(FromUtf8(target).c_str()), XpOk) << link;
        EXPECT_NE(back.Find(L"k"), nullptr);
        // Puts the old content back, so the second link cannot pass on what the first save left
        // behind.
        std::ofstream(target) << "old";
    }
    // A dangling link: the document is made where it points.
    ASSERT_EQ(symlink("made.plist", dir.File("dangling").c_str()), 0);
    ASSERT_EQ(d.Save(FromUtf8(dir.File("dangling")).c_str()), XpOk);
    XpIniDict made;
    // The target is relative, so the new file is expected beside the link and not in the working
    // directory.
    EXPECT_EQ(made.Load(FromUtf8(dir.File("made.plist")).c_str()), XpOk);
}
