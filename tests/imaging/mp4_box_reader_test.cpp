// The MP4 box reader on files made by ffmpeg and on hand-built box trees.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/mp4_box_reader.h"
#include "tests/components/media_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the most significant byte first, as MP4 stores its integers, whatever the byte order of
// the host: 1000 (0x3E8) becomes 00 00 03 E8.
void Be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
// The upper half goes first to keep the order big-endian. The second cast drops the upper 32 bits,
// which have been written by then.
void Be64(Bytes& b, uint64_t v) {
    Be32(b, static_cast<uint32_t>(v >> 32));
    Be32(b, static_cast<uint32_t>(v));
}
// The size field counts its own four bytes and the four of the type, hence the 8: a box with an
// empty payload declares 8. Exactly four characters of type are copied and its terminator is left
// out, so type must hold at least four.
Bytes Box(const char* type, const Bytes& payload) {
    Bytes b;
    Be32(b, static_cast<uint32_t>(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// After the major brand comes a 32-bit minor version, zero here, then the compatible brands with
// no count, since the box size tells where they end. Two compatible brands give 8 + 4 + 4 + 8 = 24
// bytes.
Bytes Ftyp(const char* major, std::vector<const char*> compatible) {
    Bytes p(major, major + 4);
    Be32(p, 0);
    for (const char* c : compatible)
        p.insert(p.end(), c, c + 4);
    return Box("ftyp", p);
}
// Version 1 has 64-bit dates and a 64-bit duration. Any other version, the unknown 2 included,
// gets the 32-bit layout, so that case differs from a good version 0 box in its version byte
// alone.
Bytes Mvhd(int version, uint64_t created) {
    Bytes p = {static_cast<uint8_t>(version), 0, 0, 0};
    if (version == 1) {
        Be64(p, created);
        Be64(p, created);
        Be32(p, 1000);
        Be64(p, 5000);
    } else {
        // The narrowing loses nothing for the date used below: 1588328430 + 2082844800 =
        // 3671173230 still fits an unsigned 32-bit field, though not a signed one.
        Be32(p, static_cast<uint32_t>(created));
        Be32(p, static_cast<uint32_t>(created));
        Be32(p, 1000);
        Be32(p, 5000);
    }
    // Zeros take the place of the fields after the duration and bring the box to its full size: 8
    // + 4 + 16 + 80 = 108 bytes for version 0 and 120 for version 1.
    p.resize(p.size() + 80, 0);
    return Box("mvhd", p);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Members are initialised in the order of their declaration, so bytes must stay ahead of file,
// whose constructor takes the address and size of the buffer. It has to ask bytes and not b, which
// has been moved from by then.
struct Memory {
    explicit Memory(Bytes b) : bytes(std::move(b)), file(bytes.data(), bytes.size(), false) {
        file.Open(XpOpen_Read);
    }
    Bytes bytes;
    XpMemoryFile file;
};

constexpr uint64_t k1904 = 2082844800; // seconds from 1904 to 1970

XpDateTime Local(int64_t unixTime) {
    XpDateTime d;
    d.FromTime(unixTime);
    return d;
}

TEST(Mp4BoxReader, TellsKindsByBrand) {
    struct Case {
        Bytes file;
        int type;
        const char* what;
    };
    // The two malformed boxes fail in different ways: one declares 12 bytes where only 10 follow,
    // the other declares 4, less than the 8 of its own header. The 3gp5 row also lists isom, so
    // the 3GPP brand has to win over a known ISO one.
    const Case cases[] = {
        {Ftyp("isom", {"isom", "avc1"}), Mp4Type_Iso, "isom"},
        {Ftyp("mp42", {}), Mp4Type_Iso, "mp42"},
        {Ftyp("3gp5", {"3gp5", "isom"}), Mp4Type_3gpp, "3gp5 major"},
        {Ftyp("3g2a", {}), Mp4Type_3gpp, "3g2a"},
        {Ftyp("abcd", {"wxyz", "3gp4"}), Mp4Type_3gpp, "3GPP compatible brand"},
        {Ftyp("abcd", {"wxyz"}), Mp4Type_None, "unknown brands"},
        {Cat({Box("free", {}), Ftyp("isom", {})}), Mp4Type_None, "file-type box not first"},
        {Bytes{0, 0, 0, 12, 'f', 't', 'y', 'p', 'i', 's'}, Mp4Type_None, "truncated"},
        {Bytes{0, 0, 0, 4, 'f', 't', 'y', 'p'}, Mp4Type_None, "box smaller than its header"},
        {Bytes{}, Mp4Type_None, "empty"},
    };
    for (const auto& c : cases) {
        Memory m(c.file);
        EXPECT_EQ(Mp4FormatType(&m.file), c.type) << c.what;
    }
}

TEST(Mp4BoxReader, ReadsMovieHeaderDates) {
    const uint64_t t = 1588328430; // 2020-05-01 10:20:30 UTC
    struct Case {
        Bytes file;
        bool found;
        const char* what;
    };
    Bytes large = Box("moov", Mvhd(1, t + k1904));
    // The same movie box with a 64-bit size.
    Bytes large64;
    // A size of 1 announces that the real size follows the type as 64 bits. That makes the header
    // 16 bytes long, so the 128-byte box declares 136, and the copy skips the first 8 bytes, its
    // old header.
    Be32(large64, 1);
    large64.insert(large64.end(), {'m', 'o', 'o', 'v'});
    Be64(large64, large.size() + 8);
    large64.insert(large64.end(), large.begin() + 8, large.end());
    // The mdat row makes the reader step over a box to reach the movie. A creation time of zero
    // counts as no date. The cut header declares 9 bytes, which leaves its version byte and
    // nothing of the dates.
    const Case cases[] = {
        {Cat({Ftyp("isom", {}), Box("moov", Mvhd(0, t + k1904))}), true, "version 0"},
        {Cat({Ftyp("isom", {}), large}), true, "version 1"},
        {Cat({Ftyp("isom", {}), Box("mdat", Bytes(100, 0)), large64}), true, "64-bit size"},
        {Cat({Ftyp("isom", {}), Box("moov", Mvhd(0, 0))}), false, "no date"},
        {Cat({Ftyp("isom", {}), Box("moov", Mvhd(2, t + k1904))}), false, "unknown version"},
        {Cat({Ftyp("isom", {}), Box("moov", Bytes{0, 0, 0, 9, 'm', 'v', 'h', 'd', 0})}), false,
         "movie header cut short"},
        {Ftyp("isom", {}), false, "no movie box"},
    };
    for (const auto& c : cases) {
        Memory m(c.file);
        XpDateTime d;
        ASSERT_EQ(Mp4RecordingDate(&m.file, &d), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(d, Local(static_cast<int64_t>(t))) << c.what;
        }
    }
}

TEST(Mp4BoxReader, ReadsWhatFfmpegWrites) {
    media_fixture::TempDir dir;
    const std::string mp4 = dir / "clip.mp4", gp = dir / "clip.3gp", bare = dir / "bare.mp4";
    // The options in extra go just before the output name, because ffmpeg applies options to the
    // file that follows them. The lambda returns whether ffmpeg exited with 0, so a failed encode
    // stops the test at its assertion.
    const auto encode = [](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "ffmpeg",    "-nostdin", "-v",
            "error",     "-y",       "-f",
            "lavfi",     "-i",       "testsrc=size=128x96:rate=10:duration=1",
            "-c:v",      "libx264",  "-preset",
            "ultrafast", "-pix_fmt", "yuv420p"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(out);
        return media_fixture::Run(args) == 0;
    };
    ASSERT_TRUE(encode(mp4, {"-metadata", "creation_time=2020-05-01T10:20:30Z"}));
    ASSERT_TRUE(encode(gp, {"-f", "3gp"}));
    ASSERT_TRUE(encode(bare, {}));

    EXPECT_EQ(Mp4FormatType(FromNarrow(mp4.c_str())), Mp4Type_Iso);
    EXPECT_EQ(Mp4FormatType(FromNarrow(gp.c_str())), Mp4Type_3gpp);
    XpDateTime d;
    ASSERT_TRUE(Mp4RecordingDate(FromNarrow(mp4.c_str()), &d));
    EXPECT_EQ(d, Local(1588328430));
    // Without creation_time, the file must read as undated. The earlier date is still in d, so
    // only the return value is looked at.
    EXPECT_FALSE(Mp4RecordingDate(FromNarrow(bare.c_str()), &d));

    // A file cut in the middle of its movie box, and a file that is no movie.
    std::ifstream in(mp4, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The stream is a temporary that is closed at the end of the statement, so the bytes are on
    // disk before the reader opens the file.
    std::ofstream(dir / "cut.mp4", std::ios::binary) << all.substr(0, all.size() - 200);
    std::ofstream(dir / "text.mp4") << "just some text, not a movie at all";
    EXPECT_EQ(Mp4FormatType(FromNarrow((dir / "text.mp4").c_str())), Mp4Type_None);
    EXPECT_FALSE(Mp4RecordingDate(FromNarrow((dir / "text.mp4").c_str()), &d));
    EXPECT_EQ(Mp4FormatType(FromNarrow((dir / "missing.mp4").c_str())), Mp4Type_None);
    // ffmpeg puts the movie box last, so the cut one has lost it.
    EXPECT_FALSE(Mp4RecordingDate(FromNarrow((dir / "cut.mp4").c_str()), &d));
}

} // namespace
