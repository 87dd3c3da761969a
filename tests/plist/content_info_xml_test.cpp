/*
 * Checks the reader and writer of the content list: groups that hold contents, which in turn hold
 * file paths and typed values. The fixture parses one fixed list whose entries each lack something
 * or carry an odd type, and the tests compare the status codes this leads to. The writer tests
 * build a document, and one of them saves it to UTF-8 and loads it into a second object, so both
 * directions are checked against each other. The element pointers are looked up in a document and
 * used while that document is alive.
 */
#include "plist/content_info_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A list as the host browser writes it, with the cases the readers must tell apart.
const wchar_t* kList = LR"(<?xml version="1.0" encoding="utf-8"?>
<plist version="1.0"><dict>
<key>XMLFileType</key><string>ContentInfoXML</string>
<key>SourceApp</key><string>QZB</string>
<key>ContentsGroupList</key><array>
  <dict><key>GroupName</key><string>Holiday 2008</string>
  <key>ContentsList</key><array>
    <dict><key>Selected</key><false/>
      <key>Files</key><array><string>/p/IMG_0001.THM</string><string>/p/IMG_0001.JPG</string></array>
      <key>DateTimeOriginal</key><real>39569.5</real>
      <key>ContentType</key><integer>268435713</integer>
      <key>Duration</key><real>2.5</real></dict>
    <dict><key>Files</key><array><string>/p/a.jpg</string></array>
      <key>DateTimeOriginal</key><integer>3</integer>
      <key>ContentType</key><integer>123456789012</integer></dict>
    <dict><key>ContentType</key><integer>1</integer>
      <key>DateTimeOriginal</key><real>1.0</real></dict>
    <dict><key>Files</key><array/>
      <key>DateTimeOriginal</key><real>3000000.0</real></dict>
  </array></dict>
  <dict><key>GroupName</key><string>empty</string></dict>
</array>
</dict></plist>)";

// Loads the list anew for each test, so no test sees changes made by another. ASSERT in SetUp
// keeps the test body from running on a document that failed to load.
class ContentInfoXmlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(doc.LoadFromText(kList), XpOk); }
    ContentInfoXml doc;
};
} // namespace

TEST_F(ContentInfoXmlTest, CountsGroupsContentsAndFiles) {
    EXPECT_EQ(doc.GroupCount(), 2);
    XpIniElement* holiday = doc.GroupAt(0);
    ASSERT_NE(holiday, nullptr);
    EXPECT_EQ(doc.ContentCount(holiday), 4);
    // A missing list gives -1, while a list that is there but empty would give 0.
    EXPECT_EQ(doc.ContentCount(doc.GroupAt(1)), -1); // no ContentsList
    EXPECT_EQ(doc.ContentCount(nullptr), -1);
    EXPECT_EQ(doc.GroupAt(2), nullptr);
    EXPECT_EQ(doc.ContentAt(holiday, 4), nullptr);
    EXPECT_EQ(doc.ContentAt(doc.GroupAt(1), 0), nullptr);
    EXPECT_EQ(doc.FileCount(doc.ContentAt(holiday, 0)), 2);
    // Files are counted differently from contents: this entry has no Files key at all and still
    // gives 0, not -1.
    EXPECT_EQ(doc.FileCount(doc.ContentAt(holiday, 2)), 0);

    XpString path;
    EXPECT_EQ(doc.GetFilePath(doc.ContentAt(holiday, 0), 1, &path), XpOk);
    EXPECT_EQ(path, L"/p/IMG_0001.JPG");
    // The entry has two paths, at 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(doc.GetFilePath(doc.ContentAt(holiday, 0), 2, &path), XpErr_PlistNotFound);
    EXPECT_EQ(doc.FindGroup(L"empty"), doc.GroupAt(1));
    // Group names are compared with regard to case.
    EXPECT_EQ(doc.FindGroup(L"Empty"), nullptr);

    ContentInfoXml none;
    // Nothing was loaded here, so there is no group list to count.
    EXPECT_EQ(none.GroupCount(), -1);
}

TEST_F(ContentInfoXmlTest, StatusCodesOfTheTypedReaders) {
    XpIniElement* g = doc.GroupAt(0);
    struct Case {
        int content;
        XpResult date;
        XpResult type;
    };
    // Content 2 does hold a type and a real date, yet both readers report not found because it has
    // no Files. Content 3 has an empty Files array, and that is enough for its date to be read.
    const Case cases[] = {
        {0, XpOk, XpOk},
        {1, XpErr_PlistNotSupported, XpErr_PlistNotInt32}, // integer date, 64-bit type
        {2, XpErr_PlistNotFound, XpErr_PlistNotFound},     // no Files
        {3, XpOk, XpErr_PlistNotFound},                    // no ContentType
    };
    for (const Case& c : cases) {
        XpIniElement* content = doc.ContentAt(g, c.content);
        XpDateTime date;
        int32_t type = 0;
        EXPECT_EQ(doc.GetDateTimeOriginal(content, &date), c.date) << c.content;
        EXPECT_EQ(doc.GetContentType(content, &type), c.type) << c.content;
    }
    XpDateTime date;
    int32_t type = 0;
    ASSERT_EQ(doc.GetDateTimeOriginal(doc.ContentAt(g, 0), &date), XpOk);
    EXPECT_TRUE(date.IsValid());
    // The real is a count of days from 30 December 1899: 39569 is 1 May 2008, and the half day
    // makes it 12 o'clock.
    EXPECT_EQ(date.GetYear(), 2008);
    EXPECT_EQ(date.GetHour(), 12);
    ASSERT_EQ(doc.GetContentType(doc.ContentAt(g, 0), &type), XpOk);
    // The same number as the decimal 268435713 in the list.
    EXPECT_EQ(type, 0x10000101);
    // Outside the automation date range the date reads but is invalid.
    ASSERT_EQ(doc.GetDateTimeOriginal(doc.ContentAt(g, 3), &date), XpOk);
    // 3000000 days lead past the year 9999. The reader still reports success, so callers have to
    // ask IsValid as well as look at the status.
    EXPECT_FALSE(date.IsValid());

    bool selected = true;
    double duration = 0;
    EXPECT_EQ(doc.GetSelected(doc.ContentAt(g, 0), &selected), XpOk);
    EXPECT_FALSE(selected);
    EXPECT_EQ(doc.GetSelected(doc.ContentAt(g, 1), &selected), XpErr_PlistNotFound);
    EXPECT_EQ(doc.GetDuration(doc.ContentAt(g, 0), &duration), XpOk);
    EXPECT_DOUBLE_EQ(duration, 2.5);
}

TEST(ContentInfoXmlWriter, RoundTripsTheLayout) {
    ContentInfoXml out;
    ASSERT_EQ(out.WriteHeader(L"zpexport", L"/photos", L"db-1"), XpOk);
    ASSERT_EQ(out.AddFolder(L"/photos", -1), XpOk);
    XpIniElement* group = out.AddGroup(L"Holiday 2008");
    ASSERT_NE(group, nullptr);
    XpIniElement* photo =
        out.AddContent(group, 0x10000101, XpDateTime(2008, 5, 1, 10, 20, 30), false);
    ASSERT_NE(photo, nullptr);
    ASSERT_EQ(out.AppendFilePath(photo, L"/photos/IMG_0001.THM"), XpOk);
    ASSERT_EQ(out.AppendFilePath(photo, L"/photos/IMG_0001.JPG"), XpOk);
    // A default-made date counts as unset, and the last argument is left to its default here.
    XpIniElement* video = out.AddContent(group, 0x20031101, XpDateTime());
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(out.AppendFilePath(video, L"/photos/clip.mp4"), XpOk);
    ASSERT_EQ(out.SetDuration(video, 3.0), XpOk);

    std::string xml;
    ASSERT_EQ(out.SaveToUtf8(&xml), XpOk);
    // A second object reads the saved bytes, so the checks below depend on the text and not on
    // what the writer still holds in memory.
    ContentInfoXml in;
    ASSERT_EQ(in.LoadFromBuffer(xml.data(), xml.size()), XpOk);

    XpString text;
    ASSERT_NE(in.Find(L"XMLFileType"), nullptr);
    in.Find(L"XMLFileType")->GetString(&text);
    EXPECT_EQ(text, L"ContentInfoXML");
    in.Find(L"DatabaseID")->GetString(&text);
    EXPECT_EQ(text, L"db-1");
    // A number in the path picks an array entry by index, and the name after it is a key in that
    // entry.
    in.Find(L"FolderList/0/Path")->GetString(&text);
    EXPECT_EQ(text, L"/photos");
    int64_t parent = 0;
    in.Find(L"FolderList/0/ParentID")->GetInt64(&parent);
    EXPECT_EQ(parent, -1);

    XpIniElement* g = in.FindGroup(L"Holiday 2008");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(in.ContentCount(g), 2);
    XpIniElement* p = in.ContentAt(g, 0);
    EXPECT_EQ(in.FileCount(p), 2);
    // Paths come back in the order they were appended, so the JPG added second is at index 1.
    in.GetFilePath(p, 1, &text);
    EXPECT_EQ(text, L"/photos/IMG_0001.JPG");
    XpDateTime date;
    int32_t type = 0;
    bool selected = true;
    ASSERT_EQ(in.GetDateTimeOriginal(p, &date), XpOk);
    // As a part of a day 10:20:30 is 37230/86400, which has no exact binary form. Minute and
    // second show that the value is rounded back to the right second.
    EXPECT_EQ(date.GetMinute(), 20);
    EXPECT_EQ(date.GetSecond(), 30);
    ASSERT_EQ(in.GetContentType(p, &type), XpOk);
    EXPECT_EQ(type, 0x10000101);
    ASSERT_EQ(in.GetSelected(p, &selected), XpOk);
    EXPECT_FALSE(selected);

    XpIniElement* v = in.ContentAt(g, 1);
    EXPECT_EQ(in.GetDateTimeOriginal(v, &date), XpErr_PlistNotFound); // an unset date is left out
    double duration = 0;
    EXPECT_EQ(in.GetDuration(v, &duration), XpOk);
    EXPECT_DOUBLE_EQ(duration, 3.0);
}

TEST(ContentInfoXmlWriter, AnEmptyContentHasFilesButNoPath) {
    ContentInfoXml doc;
    XpIniElement* group = doc.AddGroup(L"g");
    XpIniElement* content = doc.AddContent(group, 1, XpDateTime());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(doc.FileCount(content), 0);
    int32_t type = 0;
    EXPECT_EQ(doc.GetContentType(content, &type), XpOk); // Files exists, even empty
    // A null group or content is refused with an error result, so a failed AddGroup can be passed
    // on without a crash.
    EXPECT_EQ(doc.AddContent(nullptr, 1, XpDateTime()), nullptr);
    EXPECT_EQ(doc.AppendFilePath(nullptr, L"/x"), XpErr_PlistNotFound);
}
