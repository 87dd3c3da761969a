// A client that speaks the extractor's wire format byte by byte to the real
// program: well-formed requests, garbage, and an extractor killed mid-request.
// Covers components/movie_extractor/ (request_parser, extractor_session,
// ffmpeg_backend, main) through the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/xp_file.h"
#include "tests/components/media_fixture.h"

extern char** environ;

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;
constexpr int kAnswerMs = 20000;

// The three characters as little-endian UTF-16, six bytes in all: 'P' gives 3C 00 50 00 3E 00.
Bytes Token(char c) {
    return {'<', 0, static_cast<uint8_t>(c), 0, '>', 0};
}
// Lowest byte first: 0x20031101 goes out as 01 11 03 20.
void Le32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
uint32_t GetLe32(const uint8_t* p) {
    // The top byte is made unsigned before the shift, since a byte promoted to int would overflow
    // from 0x80 up.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// <O>, format, path length in UTF-16 units, the path.
Bytes Open(const std::u16string& path, uint32_t format = 0x20031101) {
    // The length counts units, not bytes: "/a" sends 2 and then four bytes, each unit low byte
    // first.
    Bytes b = Token('O');
    Le32(b, format);
    Le32(b, static_cast<uint32_t>(path.size()));
    for (char16_t u : path) {
        b.push_back(static_cast<uint8_t>(u));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    return b;
}
Bytes Open(const std::string& ascii) {
    // Each char is widened as it stands, which is right for ASCII only. Other names need the
    // UTF-16 form above.
    return Open(std::u16string(ascii.begin(), ascii.end()));
}

Bytes Load(int64_t position, uint32_t w, uint32_t h, uint8_t flag1 = 0, uint8_t flag2 = 0) {
    // After the token come 24 bytes: the position as two 32-bit halves, low half first, then
    // width, height, two flag bytes and six zeros. The position is in 100-ns units, so 5000000
    // asks for half a second. A position of -1 goes out as eight FF bytes.
    Bytes b = Token('L');
    Le32(b, static_cast<uint32_t>(position));
    Le32(b, static_cast<uint32_t>(static_cast<uint64_t>(position) >> 32));
    Le32(b, w);
    Le32(b, h);
    b.push_back(flag1);
    b.push_back(flag2);
    b.resize(b.size() + 6, 0);
    return b;
}

// Owns one running extractor and this side's ends of its two pipes. Requests go out with Send, and
// answers must be read in full and in order, because nothing in the stream marks where a skipped
// record ends.
class Extractor {
public:
    Extractor() {
        signal(SIGPIPE, SIG_IGN); // a dead extractor is a failed write
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of the child, where only the copies made by
        // dup2 as 0 and 1 stay open. A child that held the writing end of its own input would
        // never see that input end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t a;
        posix_spawn_file_actions_init(&a);
        posix_spawn_file_actions_adddup2(&a, in[0], 0);
        posix_spawn_file_actions_adddup2(&a, out[1], 1);
        char* argv[] = {const_cast<char*>(ZP_MOVIE_EXTRACTOR), const_cast<char*>("/extract"),
                        nullptr};
        if (posix_spawn(&m_pid, ZP_MOVIE_EXTRACTOR, &a, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&a);
        // The child's ends are closed here so that its death is seen: with out[1] still open in
        // this process, a read would not reach the end of the pipe.
        close(in[0]);
        close(out[1]);
        m_to = in[1];
        m_from = out[0];
    }
    ~Extractor() {
        CloseInput();
        if (m_from >= 0) close(m_from);
        // After Wait the pid is -1, so a number the system may have given to another process is
        // not signalled. Otherwise the child is killed and reaped, even when a failed assertion
        // leaves the test early.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Send(const Bytes& b) { return WriteAll(m_to, b.data(), b.size()); }
    bool Receive(void* p, size_t n) { return ReadExactly(m_from, p, n, kAnswerMs); }
    // Gives the token as text, "<P>" for example. "(nothing)" means six bytes did not arrive, and
    // "(garbage)" that they do not have the shape of a token. Data after the token is left for the
    // caller to read.
    std::string Answer() {
        uint8_t t[6];
        if (!Receive(t, 6)) return "(nothing)";
        if (t[0] != '<' || t[1] || t[3] || t[4] != '>' || t[5]) return "(garbage)";
        return std::string("<") + static_cast<char>(t[2]) + ">";
    }
    // Ends the extractor's input while its answers can still be read. Setting -1 lets the
    // destructor call this again without closing a descriptor twice.
    void CloseInput() {
        if (m_to >= 0) close(m_to);
        m_to = -1;
    }
    // The exit status, waiting for the end; -1 when killed by a signal.
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        // The child is reaped now, so Pid is no longer usable and Wait must not be called again.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_to = -1, m_from = -1;
};

struct Clips {
    // Declared first because the two paths below are built from it, and members are initialised in
    // order of declaration.
    media_fixture::TempDir dir;
    std::string wide = dir / "wide.mp4";
    std::string silent = dir / "silent.mp4";
    Clips() {
        media_fixture::VideoSpec w;
        w.width = 320;
        w.height = 180;
        w.seconds = 1.5;
        w.audioRate = 22050;
        media_fixture::MakeVideo(wide, w);
        media_fixture::VideoSpec s;
        s.width = 96;
        s.height = 72;
        s.seconds = 0.5;
        media_fixture::MakeVideo(silent, s);
    }
};

TEST(ExtractorProtocol, PropertiesRecord) {
    Clips clips;
    Extractor x;
    // Opening has no answer of its own: the one answer read below belongs to the request that
    // follows it.
    ASSERT_TRUE(x.Send(Open(clips.wide) + Token('P')));
    ASSERT_EQ(x.Answer(), "<P>");
    // The record starts with the number of streams. The checked values follow a 32-bit flag each,
    // 0 when the value is present and 1 when it is not. All 168 bytes are read, or the rest would
    // be taken for the next answer.
    uint8_t r[168];
    ASSERT_TRUE(x.Receive(r, sizeof r));
    ASSERT_TRUE(x.Send(Token('C')));
    EXPECT_EQ(GetLe32(r), 2u); // video and audio
    struct Field {
        size_t flag;
        uint32_t value;
    };
    for (const Field f :
         {Field{32, 320}, Field{40, 180}, Field{64, 16}, Field{72, 9}, Field{128, 22050}}) {
        EXPECT_EQ(GetLe32(r + f.flag), 0u) << f.flag;
        EXPECT_EQ(GetLe32(r + f.flag + 4), f.value) << f.flag;
    }
    // Duration in 100-ns units, as 64 bits right after its flag.
    EXPECT_EQ(GetLe32(r + 12), 0u);
    const uint64_t duration = GetLe32(r + 16) | static_cast<uint64_t>(GetLe32(r + 20)) << 32;
    // 1.5 seconds are 1.5e7 units. At 25 frames a second that is 37.5 frames, so the file may run
    // 1.48 or 1.52 seconds, within the tolerance of 0.1.
    EXPECT_NEAR(static_cast<double>(duration), 1.5e7, 0.1e7);

    ASSERT_TRUE(x.Send(Open(clips.silent) + Token('P')));
    ASSERT_EQ(x.Answer(), "<P>");
    ASSERT_TRUE(x.Receive(r, sizeof r));
    ASSERT_TRUE(x.Send(Token('C')));
    EXPECT_EQ(GetLe32(r), 1u);
    // Without sound the seven flags at 112, 120 and so on to 160 must all say absent.
    for (size_t audioFlag = 112; audioFlag < 168; audioFlag += 8)
        EXPECT_EQ(GetLe32(r + audioFlag), 1u) << audioFlag;
    x.CloseInput();
    EXPECT_EQ(x.Wait(), 0);
}

TEST(ExtractorProtocol, FramesArePaddedBgrRows) {
    Clips clips;
    Extractor x;
    struct Case {
        Bytes load;
        uint32_t w, h;
        uint32_t minTimeMs, maxTimeMs;
        const char* what;
    };
    // Position 0 yields the frame at one second unless the second flag asks for the exact
    // position. A frame lasts 40 ms at 25 a second, hence 500 to 540 for half a second. 600000000
    // units are 60 seconds, far past the end, and give the last frame, which starts shortly before
    // 1.5 seconds.
    const Case cases[] = {
        {Load(0, 0, 0), 320, 180, 1000, 1000, "still: one second in"},
        {Load(0, 0, 0, 0, 1), 320, 180, 0, 0, "exact position 0"},
        {Load(0, 160, 120), 160, 90, 1000, 1000, "fitted into a 4:3 box"},
        {Load(5000000, 0, 0), 320, 180, 500, 540, "half a second"},
        {Load(600000000, 0, 0), 320, 180, 1400, 1500, "past the end: the last frame"},
        {Load(0, 33, 0), 33, 18, 1000, 1000, "odd width, rows padded"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(x.Send(Open(clips.wide) + c.load)) << c.what;
        ASSERT_EQ(x.Answer(), "<L>") << c.what;
        // The header holds width, height, data size and the frame's time in milliseconds. Its last
        // four bytes are read but not checked.
        uint8_t h[20];
        ASSERT_TRUE(x.Receive(h, sizeof h)) << c.what;
        const uint32_t w = GetLe32(h), height = GetLe32(h + 4), size = GetLe32(h + 8);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(height, c.h) << c.what;
        // For the picture 33 wide, 99 bytes a row are padded to 100, and 18 rows make 1800.
        EXPECT_EQ(size, ((3 * w + 3) & ~3u) * height) << c.what;
        EXPECT_GE(GetLe32(h + 12), c.minTimeMs) << c.what;
        EXPECT_LE(GetLe32(h + 12), c.maxTimeMs) << c.what;
        std::vector<uint8_t> data(size);
        // The pixels must be drained before the next round, or its Answer would start inside the
        // picture.
        ASSERT_TRUE(x.Receive(data.data(), size)) << c.what;
        ASSERT_TRUE(x.Send(Token('C')));
    }
}

TEST(ExtractorProtocol, RefusalsKeepTheSession) {
    Clips clips;
    const std::string fifo = clips.dir / "fifo.mp4", text = clips.dir / "text.mp4";
    mkfifo(fifo.c_str(), 0600);
    std::ofstream(text) << "not a movie";
    // A name that is not UTF-8 travels as lone surrogates U+DC80..U+DCFF.
    const std::string raw = clips.dir / "\xff\xfe.mp4";
    std::filesystem::copy_file(clips.silent, raw);
    // Each byte that is not UTF-8 travels as U+DC00 plus its value, so FF and FE become U+DCFF and
    // U+DCFE. The folder's own path is widened unchanged and has to be ASCII.
    std::u16string rawPath(clips.dir.Path().begin(), clips.dir.Path().end());
    rawPath += u"/\xDCFF\xDCFE.mp4";

    Extractor x;
    struct Case {
        Bytes request;
        const char* answer;
        const char* what;
    };
    // A path that cannot be opened as a movie gives "<B>", told only when the next request
    // arrives. "<E>" is for a request that cannot be met itself: no open file, a bad size or
    // position, or 'Q'. The s suffix on the path with a NUL keeps the whole literal, where a plain
    // pointer would end at "/tmp/a".
    const Case cases[] = {
        {Token('P'), "<E>", "properties with no file open"},
        {Open(clips.dir / "missing.mp4") + Token('P'), "<B>", "missing file"},
        {Open(clips.dir / "missing.mp4") + Load(0, 0, 0), "<B>", "frame of a missing file"},
        {Open(fifo) + Token('P'), "<B>", "a FIFO, which would block"},
        {Open(clips.dir.Path()) + Token('P'), "<B>", "a folder"},
        {Open(text) + Load(0, 0, 0), "<B>", "not a movie"},
        {Open(std::u16string()) + Token('P'), "<B>", "empty path"},
        {Open(u"/tmp/a\0b"s) + Token('P'), "<B>", "NUL inside the path"},
        {Open("http://127.0.0.1:9/x.mp4") + Token('P'), "<B>", "not a file name"},
        {Open(clips.wide) + Load(0, 100000, 100), "<E>", "frame too large"},
        {Open(clips.wide) + Load(-1, 0, 0), "<E>", "negative position"},
        {Open(clips.wide) + Token('Q'), "<E>", "frame list"},
        {Open(rawPath) + Token('P'), "<P>", "name in raw bytes"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(x.Send(c.request)) << c.what;
        const std::string a = x.Answer();
        EXPECT_EQ(a, c.answer) << c.what;
        // The one accepted case is followed by a record, which must be taken out of the pipe to
        // keep later answers in step.
        if (a == "<P>") {
            uint8_t r[168];
            ASSERT_TRUE(x.Receive(r, sizeof r));
        }
        ASSERT_TRUE(x.Send(Token('C'))) << c.what;
    }
    // One extractor served the whole table, and after all the refusals it must still answer a good
    // request.
    ASSERT_TRUE(x.Send(Open(clips.silent) + Token('P')));
    EXPECT_EQ(x.Answer(), "<P>");
}

TEST(ExtractorProtocol, GarbageEndsTheSessionCleanly) {
    Clips clips;
    struct Case {
        Bytes request;
        const char* what;
    };
    // Announces 0xFFFFFFFF units and sends none, so the length alone has to be refused.
    Bytes hugePath = Token('O');
    Le32(hugePath, 0);
    Le32(hugePath, 0xFFFFFFFF);
    const Case cases[] = {
        {Bytes{'h', 'e', 'l', 'l', 'o', '!'}, "not a token"},
        {Token('B'), "an answer sent as a request"},
        {hugePath, "path length beyond the limit"},
        {Open(clips.wide) + Bytes{'<', 0, 'L', 0, '>', 0, 1, 2, 3}, "frame block cut short"},
        {Bytes{'<', 0, 'O'}, "token cut short"},
    };
    for (const auto& c : cases) {
        Extractor x;
        ASSERT_TRUE(x.Send(c.request)) << c.what;
        // The end of input tells the extractor that the rest of a shortened request will not come.
        // In the frame case only 3 of the 24 bytes after the token were sent.
        x.CloseInput();
        EXPECT_EQ(x.Answer(), "<E>") << c.what;
        EXPECT_EQ(x.Wait(), 2) << c.what;
    }
    // Input that ends before any request is a normal end, with status 0 instead of 2.
    Extractor idle;
    idle.CloseInput();
    EXPECT_EQ(idle.Wait(), 0);
}

// 260 UTF-16 units is the longest path a request carries: a movie named by
// exactly that many is read; one unit more (the same file, a doubled slash)
// puts the request out of step.
TEST(ExtractorProtocol, PathsUpTo260UnitsAreRead) {
    Clips clips;
    const std::string tail = "/clip.mp4";
    // Folder, slash, padding and "/clip.mp4" must add up to 260. With a folder path of 20
    // characters the padding is 260 - 20 - 1 - 9 = 230. Should the folder path be too long, the
    // unsigned result wraps to a huge number and the check against 255, the usual limit of one
    // file name, stops the test.
    const size_t padding = 260 - clips.dir.Path().size() - 1 - tail.size();
    ASSERT_GT(padding, 0u);
    ASSERT_LE(padding, 255u);
    const std::string folder = clips.dir / std::string(padding, 'd');
    std::filesystem::create_directory(folder);
    const std::string longest = folder + tail;
    std::filesystem::copy_file(clips.silent, longest);
    ASSERT_EQ(longest.size(), 260u);

    {
        Extractor x;
        ASSERT_TRUE(x.Send(Open(longest) + Token('P')));
        ASSERT_EQ(x.Answer(), "<P>");
        uint8_t r[168];
        ASSERT_TRUE(x.Receive(r, sizeof r));
        ASSERT_TRUE(x.Send(Token('C')));
        x.CloseInput();
        EXPECT_EQ(x.Wait(), 0);
    }
    // The system reads a doubled slash as one, so this names the same existing file and only the
    // length can cause the refusal.
    const std::string over = clips.dir.Path() + "//" + std::string(padding, 'd') + tail;
    ASSERT_EQ(over.size(), 261u);
    Extractor x;
    ASSERT_TRUE(x.Send(Open(over)));
    x.CloseInput();
    EXPECT_EQ(x.Answer(), "<E>");
    EXPECT_EQ(x.Wait(), 2);
}

TEST(ExtractorProtocol, AKilledExtractorEndsTheAnswer) {
    Clips clips;
    Extractor x;
    ASSERT_TRUE(x.Send(Open(clips.wide) + Token('P')));
    kill(x.Pid(), SIGKILL);
    // Waiting first makes sure the process is gone and its end of the pipe closed before anything
    // is read.
    EXPECT_EQ(x.Wait(), -1);
    // The read sees the end of the pipe, whatever had been written.
    std::string a = x.Answer();
    // The kill races with the answer. If the record was already in the pipe it is drained here,
    // and the next read must then find the end.
    if (a == "<P>") {
        uint8_t r[168];
        x.Receive(r, sizeof r);
        a = x.Answer();
    }
    EXPECT_EQ(a, "(nothing)");
    // Nobody holds the reading end any more, and with SIGPIPE ignored the write returns an error
    // instead of ending the test program.
    EXPECT_FALSE(x.Send(Token('C')));
}

} // namespace
