// Recording dates of movie containers: real streams from ffmpeg where ffmpeg
// can write the date, hand-built packets where only cameras do.
// Covers imaging/movie_dates_avi.cpp, movie_dates_mpeg.cpp and movie_recording_date.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/movie_dates.h"
#include "tests/components/media_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns the bytes and an XpMemoryFile opened over them. bytes must stay declared before file,
// because members are built in declaration order and file takes bytes.data(). A copied Memory
// would still point at the first one's buffer.
struct Memory {
    explicit Memory(Bytes b) : bytes(std::move(b)), file(bytes.data(), bytes.size(), false) {
        file.Open(XpOpen_Read);
    }
    Bytes bytes;
    XpMemoryFile file;
};

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}
void WriteAll(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// Appends v low byte first, whatever the byte order of the host: 300 goes in as 2C 01 00 00.
void Le32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
// Builds one RIFF chunk. The size field counts the data alone: ten bytes give size 10 and 18 bytes
// in all, while three bytes give size 3 and a zero pad byte that the size leaves out.
Bytes Chunk(const char* id, const Bytes& data) {
    Bytes b(id, id + 4);
    Le32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}
// A list is a chunk whose data starts with a four-letter type, so the size covers type and
// children. With one 56-byte avih inside, hdrl has size 4 + 8 + 56 = 68.
Bytes List(const char* type, std::initializer_list<Bytes> children) {
    Bytes data(type, type + 4);
    for (const auto& c : children)
        data.insert(data.end(), c.begin(), c.end());
    return Chunk("LIST", data);
}
// strlen leaves out the terminator, so "AVI " gives exactly four bytes and an empty string gives
// an empty chunk.
Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// Returns an empty string on success so that ASSERT_EQ prints a readable message on failure. The
// fixed options go in front because ffmpeg takes global options before the inputs.
std::string Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return media_fixture::Run(args) == 0 ? "" : "ffmpeg failed";
}

TEST(MovieDates, DvAviFromFfmpeg) {
    media_fixture::TempDir dir;
    const std::string dv = dir / "clip.dv", avi = dir / "clip.avi", plain = dir / "plain.avi";
    // ffmpeg writes the recording date and time packs into every DV frame.
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=0.12", "-pix_fmt",
                      "yuv420p", "-c:v", "dvvideo", "-metadata",
                      "creation_time=2019-07-14T08:09:10Z", "-f", "dv", dv}),
              "");
    ASSERT_EQ(Ffmpeg({"-i", dv, "-c", "copy", "-f", "avi", avi}), "");
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=128x96:rate=10:duration=0.3", "-c:v",
                      "mjpeg", plain}),
              "");
    // The copied DV stream must yield the creation_time given above. The Motion JPEG file is asked
    // for with the same format code and must fail, as it holds no DV frame.
    XpDateTime d;
    ASSERT_TRUE(GetMovieCaptureDate(FromNarrow(avi.c_str()), XpFormat_AviDv, &d));
    EXPECT_EQ(d, XpDateTime(2019, 7, 14, 8, 9, 10));
    EXPECT_FALSE(GetMovieCaptureDate(FromNarrow(plain.c_str()), XpFormat_AviDv, &d));

    // Cut inside the first frame: nothing to read, nothing read out of bounds.
    Bytes cut = ReadAll(avi);
    // The range "movi" + 4 keeps the terminator out of the search. The cut keeps the list type,
    // the first chunk's 8-byte header and 300 bytes of its data, which is three whole 80-byte
    // blocks and 60 bytes of the fourth. The size in the chunk header still promises the full
    // frame.
    const auto movi = std::search(cut.begin(), cut.end(), "movi", "movi" + 4) - cut.begin();
    cut.resize(static_cast<size_t>(movi) + 4 + 8 + 300);
    Memory m(cut);
    EXPECT_FALSE(ReadDvAviRecordingDate(&m.file, &d));
}

// Makes one 80-byte DIF block. Values are BCD, so 0x31 is day 31, and the parameters follow the
// byte order inside the packs. After three header bytes come five-byte packs: the date is pack 2
// at bytes 13 to 17, the time pack 3 at bytes 18 to 22. The rest stays 0xFF.
Bytes DifVaux(uint8_t day, uint8_t month, uint8_t year, uint8_t sec, uint8_t min, uint8_t hour) {
    Bytes block(80, 0xFF);
    block[0] = 0x50; // VAUX section
    block[1] = block[2] = 0;
    const uint8_t date[] = {0x62, 0xFF, day, month, year};
    const uint8_t time[] = {0x63, 0xFF, sec, min, hour};
    std::memcpy(&block[3 + 5 * 2], date, 5);
    std::memcpy(&block[3 + 5 * 3], time, 5);
    return block;
}

// Puts the frame where a reader must work to find it: behind an audio chunk and inside a nested
// "rec " list. With chunkId "01wb" the file has no video chunk at all.
Bytes DvAvi(const Bytes& frame, const char* chunkId) {
    return Chunk("RIFF", [&] {
        Bytes b = Text("AVI ");
        const Bytes hdrl = List("hdrl", {Chunk("avih", Bytes(56, 0))});
        const Bytes movi =
            List("movi", {Chunk("01wb", Bytes(10, 0)), List("rec ", {Chunk(chunkId, frame)})});
        b.insert(b.end(), hdrl.begin(), hdrl.end());
        b.insert(b.end(), movi.begin(), movi.end());
        return b;
    }());
}

TEST(MovieDates, DvPackDecoding) {
    struct Case {
        Bytes vaux;
        const char* chunk;
        bool found;
        XpDateTime date;
        const char* what;
    };
    // Two-digit years fall on both sides of 2000: 07 is 2007 and 98 is 1998. In the flag case 0xC5
    // keeps only its digits 05, 0xE6 becomes 06 and 0xC3 becomes 03. Month 0x13 is valid BCD and
    // fails only on its range.
    const Case cases[] = {
        {DifVaux(0x31, 0x12, 0x07, 0x59, 0x30, 0x23), "00db", true,
         XpDateTime(2007, 12, 31, 23, 30, 59), "2007"},
        {DifVaux(0x01, 0x01, 0x98, 0x00, 0x00, 0x00), "00dc", true, XpDateTime(1998, 1, 1), "1998"},
        // Flag bits above the digits are masked away.
        {DifVaux(0xC5, 0xE6, 0x10, 0x85, 0x84, 0xC3), "00db", true, XpDateTime(2010, 6, 5, 3, 4, 5),
         "flags"},
        {DifVaux(0x05, 0x13, 0x10, 0x00, 0x00, 0x00), "00db", false, XpDateTime(), "month 13"},
        {DifVaux(0x05, 0x06, 0x10, 0x00, 0x00, 0x00), "01wb", false, XpDateTime(), "audio chunk"},
    };
    for (const auto& c : cases) {
        // Three zero blocks come first, so the VAUX block starts at byte 240 of the frame, the
        // place it has in a DV sequence after the header and subcode blocks.
        Bytes frame(80 * 3, 0);
        frame.insert(frame.end(), c.vaux.begin(), c.vaux.end());
        Memory m(DvAvi(frame, c.chunk));
        XpDateTime d;
        ASSERT_EQ(ReadDvAviRecordingDate(&m.file, &d), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(d, c.date) << c.what;
        }
    }
}

// The IDIT chunk comes after the strl list, so the reader has to step over a nested list to reach
// it. There is no movi list, as the date lies in the header.
Bytes MotionJpegAvi(const Bytes& idit) {
    return Chunk("RIFF", [&] {
        Bytes b = Text("AVI ");
        const Bytes hdrl =
            List("hdrl", {Chunk("avih", Bytes(56, 0)), List("strl", {Chunk("strh", Bytes(56, 0))}),
                          Chunk("IDIT", idit)});
        b.insert(b.end(), hdrl.begin(), hdrl.end());
        return b;
    }());
}

TEST(MovieDates, IditText) {
    struct Case {
        const char* text;
        bool found;
        XpDateTime date;
    };
    // The accepted texts differ in letter case, in the line end and in a day padded with a space.
    // 29 February is right for 2008 and must fail for 2009, so the day is checked against its
    // month and year.
    const Case cases[] = {
        {"MON JAN 07 12:34:56 2008\n", true, XpDateTime(2008, 1, 7, 12, 34, 56)},
        {"Fri Feb 29 01:02:03 2008\n\0", true, XpDateTime(2008, 2, 29, 1, 2, 3)},
        {"Sat Dec  1 23:59:59 2012", true, XpDateTime(2012, 12, 1, 23, 59, 59)},
        {"Fri Feb 29 01:02:03 2009\n", false, {}},
        {"Fri Foo 29 01:02:03 2008\n", false, {}},
        {"Fri Feb 29 01:02", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        XpDateTime d;
        ASSERT_EQ(ParseIditDate(c.text, std::strlen(c.text), &d), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(d, c.date) << c.text;
        }
        // The same text goes through the parser and then through a whole file, and both must
        // agree. For the empty text the IDIT chunk is there with size 0.
        Memory m(MotionJpegAvi(Text(c.text)));
        EXPECT_EQ(ReadMotionJpegAviRecordingDate(&m.file, &d), c.found) << c.text;
    }
    // The length of the chunk bounds the text: no terminator is needed.
    const char digits[] = "Mon Jan 07 12:34:56 20089999";
    XpDateTime d;
    // The first 24 characters end right after 2008. A parser that read on would meet the nines.
    ASSERT_TRUE(ParseIditDate(digits, 24, &d));
    EXPECT_EQ(d, XpDateTime(2008, 1, 7, 12, 34, 56));
    // A chunk whose size runs past the header window.
    Bytes big = MotionJpegAvi(Bytes(2000, 'x'));
    Memory m(big);
    EXPECT_FALSE(ReadMotionJpegAviRecordingDate(&m.file, &d));
}

// A private-stream-2 packet with the camera's ARI_DATA block.
Bytes AriPacket(int year, int month, int day, int hour, int minute, int second) {
    Bytes ari(170, 0);
    std::memcpy(ari.data(), "ARI_DATA", 8);
    ari[8] = 1;
    ari[9] = 3;
    // The date is a run of bits across five bytes: year, 4 bits of month, 5 of day, 5 of hour, 6
    // of minute, 6 of second. For 2009-08-15 17:45:30 the bytes are 1F 66 1F 1B 5E; 2009 splits
    // into 31 * 64 + 25, and 25 << 2 | 8 >> 2 gives 0x66.
    ari[162] = static_cast<uint8_t>(year / 64);
    ari[163] = static_cast<uint8_t>((year % 64) << 2 | month >> 2);
    ari[164] = static_cast<uint8_t>((month & 3) << 6 | day << 1 | hour >> 4);
    ari[165] = static_cast<uint8_t>((hour & 15) << 4 | minute >> 2);
    ari[166] = static_cast<uint8_t>((minute & 3) << 6 | second);
    Bytes p = {0, 0, 1, 0xBF};
    // The length counts what follows the length field: 60 + 170 = 230, stored high byte first. The
    // block therefore begins at byte 6 + 60 of the packet.
    const size_t length = 60 + ari.size();
    p.push_back(static_cast<uint8_t>(length >> 8));
    p.push_back(static_cast<uint8_t>(length));
    p.resize(p.size() + 60, 0);
    p.insert(p.end(), ari.begin(), ari.end());
    return p;
}
// A padding-stream packet of size + 6 bytes. size must fit the 16-bit length field, and the 0xFF
// filling cannot be mistaken for a start code.
Bytes Padding(size_t size) {
    Bytes p = {0, 0, 1, 0xBE, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    p.resize(p.size() + size, 0xFF);
    return p;
}

TEST(MovieDates, Mpeg2ProgramStream) {
    media_fixture::TempDir dir;
    const std::string ps = dir / "clip.mpg";
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=0.5", "-c:v",
                      "mpeg2video", "-f", "vob", ps}),
              "");
    const Bytes real = ReadAll(ps);
    ASSERT_GT(real.size(), 14u);
    // The hand-made streams borrow the 14-byte pack header that ffmpeg wrote, so that they open
    // like a real program stream.
    const Bytes pack(real.begin(), real.begin() + 14);
    const Bytes ari = AriPacket(2009, 8, 15, 17, 45, 30);

    struct Case {
        Bytes stream;
        bool found;
        const char* what;
    };
    Bytes afterReal = real;
    afterReal.insert(afterReal.end(), pack.begin(), pack.end());
    afterReal.insert(afterReal.end(), ari.begin(), ari.end());
    Bytes first = pack;
    first.insert(first.end(), ari.begin(), ari.end());
    first.insert(first.end(), real.begin(), real.end());
    Bytes tooFar = pack;
    // 32 packets of 65006 bytes come to 2080192 bytes, which puts the camera packet beyond the two
    // million that are searched.
    for (int i = 0; i < 32; ++i) {
        const Bytes pad = Padding(65000);
        tooFar.insert(tooFar.end(), pad.begin(), pad.end());
    }
    tooFar.insert(tooFar.end(), ari.begin(), ari.end());
    Bytes bad = pack;
    Bytes wrongVersion = AriPacket(2009, 8, 15, 17, 45, 30);
    // Skips the 6-byte packet header and the 60 bytes before the block, then hits ari[8], which
    // AriPacket sets to 1.
    wrongVersion[6 + 60 + 8] = 2;
    bad.insert(bad.end(), wrongVersion.begin(), wrongVersion.end());
    Bytes cut = first;
    // Keeps the pack, the packet header and 34 bytes of the block: its name and version are there,
    // but the date at offset 162 is gone.
    cut.resize(14 + 100);
    const Case cases[] = {
        {first, true, "first packet"},
        {afterReal, true, "after the real stream"},
        {tooFar, false, "past two million bytes"},
        {bad, false, "block version 2"},
        {cut, false, "cut inside the packet"},
        {real, false, "no camera data"},
    };
    for (const auto& c : cases) {
        Memory m(c.stream);
        XpDateTime d;
        ASSERT_EQ(ReadMpeg2ProgramRecordingDate(&m.file, &d), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(d, XpDateTime(2009, 8, 15, 17, 45, 30)) << c.what;
        }
    }
    // Once more from disk, so that the format code has to lead to the program stream reader.
    WriteAll(dir / "dated.mpg", first);
    XpDateTime d;
    EXPECT_TRUE(
        GetMovieCaptureDate(FromNarrow((dir / "dated.mpg").c_str()), XpFormat_Mpeg2Program, &d));
}

// A transport packet of PID 0x811 with an adaptation field and the HDV pack.
Bytes HdvPacket(uint8_t day, uint8_t month, uint8_t year, uint8_t sec, uint8_t min, uint8_t hour) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    // 0x40 marks the start of a payload unit. The low five bits, 0x08, and the next byte, 0x11,
    // make up PID 0x811.
    p[1] = 0x40 | 0x08;
    p[2] = 0x11;
    p[3] = 0x30; // adaptation field and payload
    // The field length does not count its own byte, so the payload starts at 4 + 1 + 7 = 12 and
    // has 176 bytes, enough for the last index used, 48.
    p[4] = 7;
    uint8_t* payload = &p[5 + 7];
    const uint8_t head[] = {0, 0, 1, 0xBF, 0, 100, 'D', '9'};
    std::memcpy(payload, head, sizeof head);
    payload[42] = day;
    payload[43] = month;
    payload[44] = year;
    payload[46] = sec;
    payload[47] = min;
    payload[48] = hour;
    return p;
}

TEST(MovieDates, HdvTransportStream) {
    media_fixture::TempDir dir;
    const std::string ts = dir / "clip.m2t";
    ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=0.3", "-c:v",
                      "mpeg2video", "-f", "mpegts", ts}),
              "");
    const Bytes real = ReadAll(ts);
    struct Case {
        Bytes stream;
        bool found;
        const char* what;
    };
    const Bytes dated = HdvPacket(0x24, 0x12, 0x06, 0x05, 0x04, 0x03);
    Bytes afterReal = real;
    afterReal.insert(afterReal.end(), dated.begin(), dated.end());
    // Three stray bytes shift the packet, so the reader has to look for the sync byte instead of
    // expecting it at offset 0.
    Bytes offset = {1, 2, 3};
    offset.insert(offset.end(), dated.begin(), dated.end());
    Bytes otherPid = dated;
    otherPid[2] = 0x12;
    Bytes noPayload = dated;
    noPayload[3] = 0x20;
    Bytes longField = dated;
    // 5 + 183 = 188, so the payload would start exactly at the end of the packet. The control byte
    // still announces one, and only the field length shows that nothing is left.
    longField[4] = 183; // the adaptation field fills the packet
    // The low digit of 0x3A is 10, which is no decimal digit.
    Bytes badBcd = HdvPacket(0x3A, 0x12, 0x06, 0x05, 0x04, 0x03);
    const Case cases[] = {
        {afterReal, true, "after the real stream"},
        {offset, true, "sync three bytes in"},
        {otherPid, false, "other PID"},
        {noPayload, false, "no payload"},
        {longField, false, "adaptation field fills the packet"},
        {badBcd, false, "not BCD"},
        {real, false, "no camera data"},
    };
    for (const auto& c : cases) {
        Memory m(c.stream);
        XpDateTime d;
        ASSERT_EQ(ReadHdvRecordingDate(&m.file, &d), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(d, XpDateTime(2006, 12, 24, 3, 4, 5)) << c.what;
        }
    }
}

TEST(MovieDates, OnlyDatedCodesAreRead) {
    // The formats listed must be refused whatever the content; the last check goes by path and
    // shows that a file that cannot be opened gives false too.
    Memory m(Bytes(100, 0));
    XpDateTime d;
    for (XpFileFormat f : {XpFormat_Mp4, XpFormat_Avi, XpFormat_Wmv, XpFormat_Mpeg2Avchd,
                           XpFormat_Mpeg1System, XpFormat_GifAnimated, XpFormat_Unknown})
        EXPECT_FALSE(GetMovieCaptureDate(&m.file, f, &d)) << std::hex << f;
    EXPECT_FALSE(GetMovieCaptureDate(XpString(L"/nonexistent/clip.avi"), XpFormat_AviDv, &d));
}

} // namespace
