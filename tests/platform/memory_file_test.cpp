/*
 * Exercises a file kept in memory, through reads, writes, seeks and its handling of two kinds of
 * buffer. A buffer can be lent by the caller or owned by the file, and that decides what Detach
 * returns and what happens when a write needs more room. The size, the capacity and the position
 * are checked separately, because a seek may leave the position beyond the size and the capacity
 * runs ahead of both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/xp_file.h"

namespace {

// Builds the text from the size, not up to a terminator, so zero bytes inside the content are
// compared too.
std::string Contents(XpMemoryFile& f) {
    return std::string(reinterpret_cast<const char*>(f.GetBuffer()),
                       static_cast<size_t>(f.GetSize()));
}

} // namespace

TEST(XpMemoryFile, ShortReadIsNotAnError) {
    char data[] = "0123456789ABCD";
    XpMemoryFile f(data, 14, false);
    ASSERT_EQ(f.Seek(10, XpSeek_Begin), XpOk);
    char buffer[10];
    uint64_t count = 0;
    // 14 bytes minus position 10 leaves 4, fewer than the 10 asked for. Only the next read, which
    // gets nothing, reports the end.
    EXPECT_EQ(f.Read(buffer, sizeof buffer, &count), XpOk);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(f.Read(buffer, sizeof buffer, &count), XpErr_EndOfFile);
    EXPECT_EQ(count, 0u);
}

TEST(XpMemoryFile, TypedReadsNeedTheWholeValue) {
    unsigned char data[] = {0x12, 0x34, 0x56};
    XpMemoryFile f(data, 3, false);
    uint16_t v = 0;
    ASSERT_EQ(f.ReadUInt16(&v, XpByteOrder_Big), XpOk);
    EXPECT_EQ(v, 0x1234);
    ASSERT_EQ(f.Seek(0, XpSeek_Begin), XpOk);
    ASSERT_EQ(f.ReadUInt16(&v, XpByteOrder_Little), XpOk);
    EXPECT_EQ(v, 0x3412);
    EXPECT_EQ(f.ReadUInt16(&v, XpByteOrder_Keep), XpErr_EndOfFile); // one byte left
}

TEST(XpMemoryFile, CapacityGrowsInBlocksStrictlyAboveTheSize) {
    struct Case {
        uint64_t size, capacity;
    };
    // The capacity is (size / 65536 + 1) * 65536, so an exact multiple gets a whole extra block:
    // 65536 gives 2 * 65536 = 131072.
    const Case cases[] = {{0, 65536}, {1, 65536}, {65535, 65536}, {65536, 131072}, {65537, 131072}};
    for (const auto& c : cases)
        EXPECT_EQ(XpMemoryFile::CapacityFor(c.size), c.capacity) << c.size;

    XpMemoryFile small;
    uint64_t count = 0;
    ASSERT_EQ(small.Write("x", 1, &count), XpOk);
    EXPECT_EQ(small.GetCapacity(), 65536u);
    std::string block(65535, 'y');
    // 1 + 65535 bytes fill the first block exactly. Growth starts only when a write doesn't fit,
    // so the 65536 bytes stay in 65536 here, while the same size written at once below allocates
    // 131072.
    ASSERT_EQ(small.Write(block.data(), block.size(), &count), XpOk);
    EXPECT_EQ(small.GetCapacity(), 65536u); // full, not yet exceeded
    ASSERT_EQ(small.Write("z", 1, &count), XpOk);
    EXPECT_EQ(small.GetCapacity(), 131072u);

    XpMemoryFile whole;
    std::string full(65536, 'w');
    ASSERT_EQ(whole.Write(full.data(), full.size(), &count), XpOk);
    EXPECT_EQ(whole.GetSize(), 65536);
    EXPECT_EQ(whole.GetCapacity(), 131072u);
}

TEST(XpMemoryFile, SeekBeforeTheStartOrPastTheRangeIsRefused) {
    XpMemoryFile f;
    uint64_t count = 0;
    ASSERT_EQ(f.Write("0123456789", 10, &count), XpOk);
    EXPECT_EQ(f.Seek(-1, XpSeek_Begin), XpErr_InvalidArgument);
    EXPECT_EQ(f.Seek(-11, XpSeek_End), XpErr_InvalidArgument);
    // 10 plus the largest int64_t would overflow, so the sum has to be checked before it is
    // formed.
    EXPECT_EQ(f.Seek(std::numeric_limits<int64_t>::max(), XpSeek_Current), XpErr_InvalidArgument);
    EXPECT_EQ(f.Seek(0, 5), XpErr_InvalidArgument);
    EXPECT_EQ(f.GetPosition(), 10);
    ASSERT_EQ(f.Seek(-10, XpSeek_End), XpOk);
    EXPECT_EQ(f.GetPosition(), 0);
}

TEST(XpMemoryFile, AWritePastTheEndLeavesZeros) {
    XpMemoryFile f;
    uint64_t count = 0;
    // Seeking beyond the end is allowed and changes no content; the gap is filled by the next
    // write. Here bytes 0 to 2 and 5 to 7 become zeros, 9 bytes in all.
    ASSERT_EQ(f.Seek(3, XpSeek_Begin), XpOk);
    ASSERT_EQ(f.Write("ab", 2, &count), XpOk);
    ASSERT_EQ(f.Seek(8, XpSeek_Begin), XpOk);
    ASSERT_EQ(f.Write("c", 1, &count), XpOk);
    EXPECT_EQ(Contents(f), std::string("\0\0\0ab\0\0\0c", 9));
}

TEST(XpMemoryFile, HugeWritesFailCleanly) {
    XpMemoryFile f;
    uint64_t count = 0;
    ASSERT_EQ(f.Write("abc", 3, &count), XpOk);
    ASSERT_EQ(f.Seek(std::numeric_limits<int64_t>::max() / 2, XpSeek_Begin), XpOk);
    // The source holds only two bytes, so the refusal must come before any copying. Position plus
    // count also wraps around in 64 bits.
    EXPECT_EQ(f.Write("x", std::numeric_limits<uint64_t>::max(), &count), XpErr_DiskFull);
    EXPECT_EQ(Contents(f), "abc");
}

TEST(XpMemoryFile, ACallersBufferIsNeverResizedInPlace) {
    char data[4] = {'a', 'b', 'c', 'd'};
    XpMemoryFile f(data, 4, false);
    EXPECT_EQ(f.GetBuffer(), reinterpret_cast<uint8_t*>(data));
    ASSERT_EQ(f.Seek(0, XpSeek_End), XpOk);
    uint64_t count = 0;
    ASSERT_EQ(f.Write("ef", 2, &count), XpOk);
    EXPECT_NE(f.GetBuffer(), reinterpret_cast<uint8_t*>(data));
    EXPECT_EQ(Contents(f), "abcdef");
    EXPECT_EQ(std::string(data, 4), "abcd");
    EXPECT_EQ(f.Detach(), nullptr); // the grown copy was the file's own
}

TEST(XpMemoryFile, DetachHandsBackACallersBuffer) {
    char data[4] = {};
    XpMemoryFile f(data, 4, false);
    EXPECT_EQ(f.Detach(), data);
    EXPECT_EQ(f.GetBuffer(), nullptr);
    EXPECT_EQ(f.GetSize(), 0);

    void* owned = std::malloc(16);
    // With true the file takes over the malloc'd block, so the test must not free it or use it
    // after Detach.
    f.Attach(owned, 16, true);
    EXPECT_EQ(f.GetSize(), 16);
    EXPECT_EQ(f.GetCapacity(), 16u);
    EXPECT_EQ(f.Detach(), nullptr); // freed by the file
}

TEST(XpMemoryFile, OpenForWritingEmptiesAndSetSizeNeedsABuffer) {
    XpMemoryFile f;
    EXPECT_EQ(f.SetSize(10), XpErr_NotOpen);
    uint64_t count = 0;
    ASSERT_EQ(f.Write("abcdef", 6, &count), XpOk);
    // The position was 6 and is pulled back to the new end, 3.
    ASSERT_EQ(f.SetSize(3), XpOk);
    EXPECT_EQ(f.GetPosition(), 3);
    EXPECT_EQ(Contents(f), "abc");
    ASSERT_EQ(f.Open(XpOpen_Read), XpOk);
    EXPECT_EQ(f.GetSize(), 3);
    EXPECT_EQ(f.GetPosition(), 0);
    ASSERT_EQ(f.Open(XpOpen_Write), XpOk);
    EXPECT_EQ(f.GetSize(), 0);
}

TEST(XpMemoryFile, LinesAndTextMode) {
    std::string text = std::string(600, 'z') + "\r\nend";
    // The file works on the string's own storage, so text has to outlive it.
    XpMemoryFile f(text.data(), text.size(), false);
    ASSERT_EQ(f.Open(XpOpen_Read | XpOpen_Text), XpOk);
    XpString line;
    ASSERT_EQ(f.ReadLine(&line), XpOk);
    EXPECT_EQ(line.Length(), 600);
    // The last line has no line break and still counts as a line.
    ASSERT_EQ(f.ReadLine(&line), XpOk);
    EXPECT_EQ(line, L"end");
}

TEST(XpMemoryFile, DescribesItselfAndItsTimes) {
    XpMemoryFile f;
    EXPECT_EQ(f.GetDisplayName().Find(L"Memory File("), 0);
    EXPECT_FALSE(f.IsReadOnly());
    EXPECT_FALSE(f.IsHidden());
    XpDateTime c, m, a;
    int64_t size = -1;
    ASSERT_EQ(f.GetInfo(&c, &m, &a, &size), XpOk);
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(size, 0);
    EXPECT_EQ(f.SetTimes(&c, &m, &a), XpErr_NothingFound);
}
