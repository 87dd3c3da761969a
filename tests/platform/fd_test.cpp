/*
 * Tests ReadExactly and WriteAll over real pipes: complete transfers, a closed far end, a time-out
 * and an invalid descriptor. The Pipe helper owns both ends and lets a test close one early, which
 * is how end of input and a dead reader are produced.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/xp_file.h"

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (fd[0] >= 0) close(fd[0]);
        // The -1 lets the destructor call this again without closing a number that may by then
        // belong to another descriptor.
        fd[0] = -1;
    }
    void CloseWrite() {
        if (fd[1] >= 0) close(fd[1]);
        fd[1] = -1;
    }
};

} // namespace

TEST(ReadExactly, ReadsEverythingThatArrives) {
    Pipe p;
    ASSERT_EQ(write(p.fd[1], "abcdef", 6), 6);
    char buffer[6];
    EXPECT_TRUE(ReadExactly(p.fd[0], buffer, 6, 1000));
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

TEST(ReadExactly, AClosedWriterIsTheEndNotAWait) {
    Pipe p;
    ASSERT_EQ(write(p.fd[1], "ab", 2), 2);
    // While a writer exists, the read below, which has no time-out, would keep waiting for the
    // four missing bytes.
    p.CloseWrite();
    char buffer[6];
    EXPECT_FALSE(ReadExactly(p.fd[0], buffer, 6)); // without time-out, too
}

TEST(ReadExactly, GivesUpAfterTheTimeOut) {
    Pipe p;
    char buffer[4];
    EXPECT_FALSE(ReadExactly(p.fd[0], buffer, 4, 20));
    EXPECT_FALSE(ReadExactly(-1, buffer, 4, 20));
}

TEST(WriteAll, WritesLargeBuffersThroughAPipe) {
    Pipe p;
    // More than a Linux pipe holds by default (65536 bytes), so WriteAll cannot finish unless the
    // thread drains the pipe meanwhile.
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string received(data.size(), '\0');
    bool readOk = false;
    std::thread reader([&] { readOk = ReadExactly(p.fd[0], received.data(), received.size()); });
    EXPECT_TRUE(WriteAll(p.fd[1], data.data(), data.size()));
    reader.join();
    EXPECT_TRUE(readOk);
    EXPECT_EQ(received, data);
}

TEST(WriteAll, ADeadReaderIsAFailedWrite) {
    Pipe p;
    p.CloseRead();
    // SIGPIPE is ignored by the program; the write then fails with EPIPE.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    EXPECT_FALSE(WriteAll(p.fd[1], "abc", 3));
    sigaction(SIGPIPE, &old, nullptr);
}
