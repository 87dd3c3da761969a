/*
 * Tests XpFile against real files: opening, reading, writing, seeking, resizing, times and text.
 * Many tests prepare a file with WriteBytes or inspect the result with ReadBytes, so the class is
 * checked against the raw bytes and not just against itself. Several depend on state that the
 * object carries between calls, namely the position, the byte order last used, and times waiting
 * for Close.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/xp_file.h"
#include "tests/platform/scratch_dir.h"

namespace {

time_t ModificationTimeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

} // namespace

TEST(XpFile, ShortReadAtTheEndReportsEndOfFileWithTheCount) {
    ScratchDir dir;
    WriteBytes(dir.Path("f"), "0123456789ABCD");
    XpFile f(dir.XpPath("f"));
    ASSERT_EQ(f.Open(XpOpen_Read), XpOk);
    // 14 bytes less an offset of 10 leave four, fewer than the ten asked for below.
    ASSERT_EQ(f.Seek(10, XpSeek_Begin), XpOk);
    char buffer[10];
    // Starts at a wrong value, so a Read that forgot to set the count would be noticed.
    uint64_t count = 99;
    EXPECT_EQ(f.Read(buffer, sizeof buffer, &count), XpErr_EndOfFile);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "ABCD");
}

TEST(XpFile, TypedValuesInEitherByteOrder) {
    ScratchDir dir;
    WriteBytes(dir.Path("f"), std::string("\x12\x34\x12\x34\x56\x78", 6));
    XpFile f(dir.XpPath("f"));
    ASSERT_EQ(f.Open(XpOpen_Read), XpOk);
    uint16_t v = 0;
    // The first two pairs are both 12 34: big-endian gives 0x1234 and little-endian 0x3412. The
    // third pair, 56 78, is read with the order kept from the second call and gives 0x7856.
    ASSERT_EQ(f.ReadUInt16(&v, XpByteOrder_Big), XpOk);
    EXPECT_EQ(v, 0x1234);
    ASSERT_EQ(f.ReadUInt16(&v, XpByteOrder_Little), XpOk);
    EXPECT_EQ(v, 0x3412);
    uint16_t kept = 0;
    ASSERT_EQ(f.ReadUInt16(&kept, XpByteOrder_Keep), XpOk); // still little-endian
    EXPECT_EQ(kept, 0x7856);
    // An unknown byte order is XpErr_Failed and not XpErr_EndOfFile, although all six bytes have
    // been consumed by now.
    EXPECT_EQ(f.ReadUInt16(&v, 7), XpErr_Failed);
}

TEST(XpFile, TypedWritesRoundTrip) {
    ScratchDir dir;
    XpFile f(dir.XpPath("f"));
    ASSERT_EQ(f.Open(XpOpen_ReadWrite), XpOk);
    ASSERT_EQ(f.WriteUInt32(0x01020304u, XpByteOrder_Big), XpOk);
    ASSERT_EQ(f.WriteInt64(-2, XpByteOrder_Little), XpOk);
    ASSERT_EQ(f.Close(), XpOk);
    // The first four bytes are the big-endian number. -2 is 0xFFFFFFFFFFFFFFFE, so in
    // little-endian order FE comes first, followed by seven FF.
    EXPECT_EQ(ReadBytes(dir.Path("f")),
              std::string("\x01\x02\x03\x04\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12));
}

TEST(XpFile, OpenForWritingOnlyEmptiesAnExistingFileAndCreatesAMissingOne) {
    ScratchDir dir;
    WriteBytes(dir.Path("old"), "contents");
    XpFile existing(dir.XpPath("old"));
    ASSERT_EQ(existing.Open(XpOpen_Write), XpOk);
    EXPECT_EQ(existing.GetSize(), 0);
    XpFile missing(dir.XpPath("new"));
    ASSERT_EQ(missing.Open(XpOpen_Write), XpOk);
    EXPECT_EQ(access(dir.Path("new").c_str(), F_OK), 0);
    XpFile both(dir.XpPath("rw"));
    ASSERT_EQ(both.Open(XpOpen_ReadWrite), XpOk);
    EXPECT_EQ(access(dir.Path("rw").c_str(), F_OK), 0);
}

TEST(XpFile, OpenFailuresHaveTheirCodes) {
    ScratchDir dir;
    struct Case {
        std::string name;
        uint32_t mode;
        XpResult expected;
    };
    const Case cases[] = {
        {"missing", XpOpen_Read, XpErr_FileNotFound},
        {"no-dir/f", XpOpen_Read, XpErr_PathNotFound},
        {"no-dir/f", XpOpen_Write, XpErr_CannotWrite},
        {"no-dir/f", XpOpen_ReadWrite, XpErr_CannotWrite},
        {"", XpOpen_Read, XpErr_NotOpen},     // the folder itself
        {"fifo", XpOpen_Read, XpErr_NotOpen}, // nothing a reader could wait on for ever
        {"device", XpOpen_Read, XpErr_NotOpen},
        {"missing", 0, XpErr_InvalidArgument},
    };
    // Opening a FIFO for reading normally blocks until a writer appears, and this one has none.
    // Open must refuse it instead of hanging.
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    // A link reaches a device without the privilege that creating a device node would need.
    ASSERT_EQ(symlink("/dev/zero", dir.Path("device").c_str()), 0);
    for (const auto& c : cases) {
        XpFile f(dir.XpPath(c.name));
        EXPECT_EQ(f.Open(c.mode), c.expected) << c.name << " mode " << c.mode;
        EXPECT_FALSE(f.IsOpen()) << c.name;
    }
}

TEST(XpFile, ClosedFileAnswersNotOpen) {
    ScratchDir dir;
    XpFile f(dir.XpPath("f"));
    char b[4];
    uint64_t count = 0;
    EXPECT_EQ(f.Read(b, 4, &count), XpErr_NotOpen);
    EXPECT_EQ(f.Write(b, 4, &count), XpErr_NotOpen);
    EXPECT_EQ(f.Seek(0, XpSeek_Begin), XpErr_NotOpen);
    EXPECT_EQ(f.SetSize(0), XpErr_NotOpen);
    EXPECT_EQ(f.GetPosition(), -1);
    // Closing a file that is not open has a code of its own, apart from the XpErr_NotOpen of the
    // other calls.
    EXPECT_EQ(f.Close(), XpErr_CloseNotOpen);
    ASSERT_EQ(f.Open(XpOpen_Write), XpOk);
    EXPECT_EQ(f.Open(XpOpen_Write), XpErr_AlreadyOpen);
    // The file is open by now, so these two results come from the arguments: a null buffer and a
    // length of 0 are both refused.
    EXPECT_EQ(f.Read(nullptr, 4, &count), XpErr_InvalidArgument);
    EXPECT_EQ(f.Write(b, 0, &count), XpErr_InvalidArgument);
}

TEST(XpFile, SetTimesOnAnOpenFileWaitsForClose) {
    ScratchDir dir;
    XpFile f(dir.XpPath("f"));
    ASSERT_EQ(f.Open(XpOpen_Write), XpOk);
    const XpDateTime when(2001, 2, 3, 4, 5, 6);
    // The time is held back until Close, because the write that follows would replace a
    // modification time set now.
    ASSERT_EQ(f.SetTimes(nullptr, &when, nullptr), XpOk);
    uint64_t count = 0;
    ASSERT_EQ(f.Write("abc", 3, &count), XpOk);
    EXPECT_NE(ModificationTimeOf(dir.Path("f")), when.ToTime());
    ASSERT_EQ(f.Close(), XpOk);
    EXPECT_EQ(ModificationTimeOf(dir.Path("f")), when.ToTime());
    XpDateTime read;
    // The object can still be asked for its times after Close.
    ASSERT_EQ(f.GetModificationTime(&read), XpOk);
    EXPECT_EQ(read.GetYear(), 2001);
    EXPECT_EQ(read.GetSecond(), 6);
}

TEST(XpFile, SetTimesOnAClosedFileAppliesAtOnce) {
    ScratchDir dir;
    WriteBytes(dir.Path("f"), "x");
    XpFile f(dir.XpPath("f"));
    const XpDateTime when(2010, 7, 8, 9, 10, 11);
    ASSERT_EQ(f.SetTimes(&when, &when, &when), XpOk); // the creation time is ignored
    EXPECT_EQ(ModificationTimeOf(dir.Path("f")), when.ToTime());
    XpFile missing(dir.XpPath("missing"));
    EXPECT_EQ(missing.SetTimes(nullptr, &when, nullptr), XpErr_FileNotFound);
}

TEST(XpFile, InfoGivesSizeAndTimes) {
    ScratchDir dir;
    WriteBytes(dir.Path("f"), "12345");
    XpFile f(dir.XpPath("f"));
    XpDateTime c, m, a;
    int64_t size = 0;
    ASSERT_EQ(f.GetInfo(&c, &m, &a, &size), XpOk);
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(c.IsValid() && m.IsValid() && a.IsValid());
    EXPECT_EQ(f.GetSize(), 5);
    XpFile missing(dir.XpPath("missing"));
    // A missing file gives -1, which keeps it apart from an empty file with size 0.
    EXPECT_EQ(missing.GetSize(), -1);
    EXPECT_EQ(missing.GetInfo(&c, nullptr, nullptr, nullptr), XpErr_FileNotFound);
}

TEST(XpFile, SetSizeKeepsOrPullsBackThePosition) {
    ScratchDir dir;
    XpFile f(dir.XpPath("f"));
    ASSERT_EQ(f.Open(XpOpen_ReadWrite), XpOk);
    uint64_t count = 0;
    ASSERT_EQ(f.Write("0123456789", 10, &count), XpOk);
    // The position was 10, past the new end, so it is pulled back to 4. Growing the file from 4 to
    // 8 bytes further down leaves the position at 1.
    ASSERT_EQ(f.SetSize(4), XpOk);
    EXPECT_EQ(f.GetPosition(), 4);
    EXPECT_EQ(f.GetSize(), 4);
    ASSERT_EQ(f.Seek(1, XpSeek_Begin), XpOk);
    ASSERT_EQ(f.SetSize(8), XpOk);
    EXPECT_EQ(f.GetPosition(), 1);
    EXPECT_EQ(f.GetSize(), 8);
}

TEST(XpFile, TextModeConvertsLineEnds) {
    ScratchDir dir;
    // Just the pair CR LF becomes a single line feed. The CR before "c" and the one at the very
    // end, with nothing after it to look at, must come through unchanged.
    WriteBytes(dir.Path("in"), "a\r\nb\rc\r");
    XpFile in(dir.XpPath("in"));
    ASSERT_EQ(in.Open(XpOpen_Read | XpOpen_Text), XpOk);
    std::wstring read;
    wchar_t c = 0;
    while (in.ReadChar(&c) == XpOk)
        read += c;
    EXPECT_EQ(read, L"a\nb\rc\r");

    XpFile out(dir.XpPath("out"));
    ASSERT_EQ(out.Open(XpOpen_Write | XpOpen_Text), XpOk);
    ASSERT_EQ(out.WriteString(L"x\ny"), XpOk);
    EXPECT_EQ(out.WriteString(nullptr), XpErr_InvalidArgument);
    ASSERT_EQ(out.Close(), XpOk);
    EXPECT_EQ(ReadBytes(dir.Path("out")), "x\r\ny");
}

TEST(XpFile, BinaryModeKeepsCarriageReturns) {
    ScratchDir dir;
    WriteBytes(dir.Path("in"), "a\r\n");
    XpFile in(dir.XpPath("in"));
    ASSERT_EQ(in.Open(XpOpen_Read), XpOk);
    XpString line;
    // The line feed ends the line and is dropped, but without XpOpen_Text the carriage return
    // before it stays part of the text.
    ASSERT_EQ(in.ReadLine(&line), XpOk);
    EXPECT_EQ(line, L"a\r");
}

TEST(XpFile, ReadLineOfAnyLength) {
    ScratchDir dir;
    const std::string longLine(2000, 'x');
    WriteBytes(dir.Path("f"), longLine + "\r\nsecond\r\nlast");
    XpFile f(dir.XpPath("f"));
    ASSERT_EQ(f.Open(XpOpen_Read | XpOpen_Text), XpOk);
    XpString line;
    ASSERT_EQ(f.ReadLine(&line), XpOk);
    EXPECT_EQ(line.Length(), 2000);
    EXPECT_EQ(line, FromNarrow(longLine.c_str()));
    ASSERT_EQ(f.ReadLine(&line), XpOk);
    EXPECT_EQ(line, L"second");
    // The last line has no line end, yet it is returned with XpOk and not as an end of file.
    ASSERT_EQ(f.ReadLine(&line), XpOk);
    EXPECT_EQ(line, L"last");
}

TEST(XpFile, ReadLineIntoABuffer) {
    ScratchDir dir;
    WriteBytes(dir.Path("f"), "abcdef\nab\n");
    XpFile f(dir.XpPath("f"));
    ASSERT_EQ(f.Open(XpOpen_Read), XpOk);
    wchar_t buffer[4];
    // A buffer of one has room for the terminator alone and is refused. With four, three
    // characters fit, so "abcdef" is too long while "ab" is not.
    EXPECT_EQ(f.ReadLine(buffer, 1), XpErr_InvalidArgument);
    EXPECT_EQ(f.ReadLine(nullptr, 4), XpErr_InvalidArgument);
    EXPECT_EQ(f.ReadLine(buffer, 4), XpErr_LineTooLong);
    // "abcdef" and its line feed take seven bytes, so offset 7 is the start of the second line.
    // Seeking there makes the test independent of where the failed call stopped.
    ASSERT_EQ(f.Seek(7, XpSeek_Begin), XpOk);
    ASSERT_EQ(f.ReadLine(buffer, 4), XpOk);
    EXPECT_STREQ(buffer, L"ab");
}

TEST(XpFile, Utf8CharactersAndStrayBytesRoundTrip) {
    ScratchDir dir;
    // Valid sequences of two, three and four bytes, then FF, which cannot occur in UTF-8, and C3,
    // which needs a continuation byte but is followed by "(".
    const std::string bytes = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3(";
    WriteBytes(dir.Path("in"), bytes);
    XpFile in(dir.XpPath("in"));
    ASSERT_EQ(in.Open(XpOpen_Read), XpOk);
    std::wstring chars;
    wchar_t c = 0;
    while (in.ReadChar(&c) == XpOk)
        chars += c;
    // A stray byte becomes 0xDC00 plus its value: FF gives 0xDCFF and C3 gives 0xDCC3. Valid UTF-8
    // does not produce these code points, so WriteChar can turn them back into the original bytes.
    // The "(" after C3 must not be swallowed.
    EXPECT_EQ(chars,
              std::wstring(L"\u00E9\u20AC\U0001F600") + wchar_t(0xDCFF) + wchar_t(0xDCC3) + L"(");
    XpFile out(dir.XpPath("out"));
    ASSERT_EQ(out.Open(XpOpen_Write), XpOk);
    for (wchar_t w : chars)
        ASSERT_EQ(out.WriteChar(w), XpOk);
    ASSERT_EQ(out.Close(), XpOk);
    EXPECT_EQ(ReadBytes(dir.Path("out")), bytes);
}

TEST(XpFile, NamesAndAttributes) {
    ScratchDir dir;
    WriteBytes(dir.Path(".hidden.txt"), "x");
    WriteBytes(dir.Path("photo.jpg"), "x");
    chmod(dir.Path("photo.jpg").c_str(), 0444);
    XpFile hidden(dir.XpPath(".hidden.txt"));
    XpFile photo(dir.XpPath("photo.jpg"));
    EXPECT_TRUE(hidden.IsHidden());
    EXPECT_FALSE(hidden.IsReadOnly());
    EXPECT_FALSE(photo.IsHidden());
    EXPECT_TRUE(photo.IsReadOnly());
    // The display name leaves out the extension, whereas GetPathName below returns the full path.
    EXPECT_EQ(photo.GetDisplayName(), L"photo");
    XpString path;
    ASSERT_EQ(photo.GetPathName(&path), XpOk);
    EXPECT_EQ(path, dir.XpPath("photo.jpg"));
}
