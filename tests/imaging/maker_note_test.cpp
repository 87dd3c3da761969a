// Other makers' maker notes and Exif segments near the marker limit, on
// JPEGs whose Exif segment is built byte by byte here, judged by exiftool.
// Covers imaging/maker_note_layout.cpp and the maker-note steps of exif_rebuild.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "image_test_support.h"
#include "imaging/maker_note_layout.h"
#include "imaging/photo_preparation.h"

using namespace imgtest;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint16_t v, bool big) {
    b[at] = uint8_t(big ? v >> 8 : v), b[at + 1] = uint8_t(big ? v : v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    Bytes data; // its value, in the IFD's byte order
};
Entry Ascii(uint16_t tag, const std::string& text) {
    Bytes d(text.begin(), text.end());
    d.push_back(0);
    return {tag, 2, uint32_t(d.size()), d};
}
Entry Undefined(uint16_t tag, const Bytes& d) {
    return {tag, 7, uint32_t(d.size()), d};
}
Entry Short(uint16_t tag, uint16_t v, bool big = false) {
    Bytes d(2);
    Put16(d, 0, v, big);
    return {tag, 3, 1, d};
}

// An IFD written into `out` at its end; its longer values follow the table
// and count from `origin` (the position in `out` that offsets count from,
// less `bias`). Returns where the IFD begins.
size_t WriteIfd(Bytes& out, const std::vector<Entry>& entries, bool big, size_t origin,
                int64_t bias = 0) {
    if (out.size() % 2) out.push_back(0);
    const size_t at = out.size();
    out.resize(at + 2 + 12 * entries.size() + 4, 0);
    Put16(out, at, uint16_t(entries.size()), big);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const size_t f = at + 2 + 12 * i;
        Put16(out, f, e.tag, big);
        Put16(out, f + 2, e.type, big);
        Put32(out, f + 4, e.count, big);
        if (e.data.size() <= 4) {
            std::memcpy(&out[f + 8], e.data.data(), e.data.size());
            continue;
        }
        if (out.size() % 2) out.push_back(0);
        Put32(out, f + 8, uint32_t(int64_t(out.size() - origin) + bias), big);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return at;
}

// The note's bytes for the offset (from the TIFF header) it is stored at.
using NoteMaker = std::function<Bytes(uint32_t offset)>;

// A little-endian Exif block: IFD0 (Make, Model, Artist), the Exif IFD
// (DateTimeOriginal, the maker note, UserComment).
// dngPrivate adds that many bytes of DNGPrivateData to IFD0 (which a
// re-encoded JPEG does not keep).
Bytes ExifBlock(const std::string& make, const NoteMaker& note, size_t commentSize,
                size_t dngPrivate = 0) {
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // IFD0 at 8 with three entries and a pointer: its values follow.
    std::vector<Entry> ifd0 = {Ascii(0x010F, make),
                               Ascii(0x0110, "Test Model"),
                               Ascii(0x013B, "Ann Artist"),
                               {0x8769, 4, 1, Bytes(4, 0)}};
    if (dngPrivate) ifd0.push_back({0xC634, 1, uint32_t(dngPrivate), Bytes(dngPrivate, 7)});
    WriteIfd(t, ifd0, false, 0);
    if (t.size() % 2) t.push_back(0);
    const size_t exifAt = t.size();
    Put32(t, 8 + 2 + 12 * 3 + 8, uint32_t(exifAt), false);
    // The Exif IFD's table, its date, then the note, then the comment.
    const size_t entries = 3;
    const size_t noteAt = exifAt + 2 + 12 * entries + 4 + 20;
    const Bytes noteBytes = note(uint32_t(noteAt));
    Bytes comment(commentSize, 'c');
    std::memcpy(comment.data(), "ASCII\0\0\0", 8);
    WriteIfd(t,
             {Ascii(0x9003, "2008:05:01 10:11:12"), Undefined(0x927C, noteBytes),
              Undefined(0x9286, comment)},
             false, 0);
    EXPECT_EQ(std::search(t.begin(), t.end(), noteBytes.begin(), noteBytes.end()) - t.begin(),
              int64_t(noteAt));
    return t;
}

// A JPEG of ImageMagick's with the given Exif block as its only APP1.
bool MakePhoto(const std::string& path, const Bytes& tiff, const std::string& picture) {
    if (RunTool({"convert", "-size", "400x300", "-seed", "7", picture, "-strip", "-quality", "90",
                 path}) != 0)
        return false;
    Bytes jpeg = ReadBytes(path);
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    if (app1.size() - 2 > 65535) return false;
    app1[2] = uint8_t((app1.size() - 2) >> 8), app1[3] = uint8_t(app1.size() - 2);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    WriteBytes(path, jpeg);
    return true;
}

// The APP1 Exif payload of a JPEG (without its marker and length).
Bytes ExifPayload(const std::string& path) {
    const Bytes b = ReadBytes(path);
    for (size_t i = 2; i + 4 < b.size() && b[i] == 0xFF && b[i + 1] != 0xDA;) {
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (b[i + 1] == 0xE1 && length >= 8 && std::memcmp(&b[i + 4], "Exif\0\0", 6) == 0)
            return Bytes(b.begin() + int64_t(i) + 4, b.begin() + int64_t(i + 2 + length));
        i += 2 + length;
    }
    return {};
}

std::string MakerTags(const std::string& path) {
    return Output({"exiftool", "-args", "-a", "-G1", "-MakerNotes:all", "-u", path});
}

std::string Validate(const std::string& path) {
    return Output({"exiftool", "-validate", "-warning", "-a", path});
}

// Canon: an IFD at the note's start whose offsets count from the TIFF
// header, with the trailing TIFF header that holds the note's own offset.
Bytes CanonNote(uint32_t offset, const Bytes& extra = {}) {
    Bytes n;
    std::vector<Entry> e = {Ascii(0x0006, "Canon EOS TEST"), Ascii(0x0007, "Firmware 1.0.0"),
                            Ascii(0x0009, "Ann Owner")};
    if (!extra.empty()) e.push_back(Undefined(0x4321, extra));
    WriteIfd(n, e, false, 0, offset);
    const Bytes footer = {'I', 'I', 42, 0};
    n.insert(n.end(), footer.begin(), footer.end());
    n.resize(n.size() + 4);
    Put32(n, n.size() - 4, offset, false);
    return n;
}

// Nikon: its own big-endian TIFF header ten bytes in; offsets count from it.
Bytes NikonNote(uint32_t) {
    Bytes n = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    WriteIfd(n,
             {Undefined(0x0001, {'0', '2', '1', '0'}), Ascii(0x0004, "FINE  "),
              Ascii(0x0005, "AUTO        ")},
             true, 10);
    return n;
}

// Fujifilm: a text, the IFD's place, the IFD; offsets count from the note.
Bytes FujiNote(uint32_t) {
    Bytes n = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0};
    WriteIfd(n,
             {Undefined(0x0000, {'0', '1', '3', '0'}), Ascii(0x1000, "NORMAL "), Short(0x1001, 3)},
             false, 0);
    return n;
}

Bytes UnknownNote(uint32_t) {
    Bytes n = {'A', 'C', 'M', 'E'};
    n.resize(64, 0xEE);
    return n;
}

// A text header of `header` bytes, then an IFD with one longer value; its
// offsets count from the TIFF header when `fromTiff`, else from the note.
Bytes HeaderedNote(const std::string& header, uint32_t offset, bool fromTiff, bool big) {
    Bytes n(header.begin(), header.end());
    WriteIfd(n, {Short(0x0001, 7, big), Ascii(0x0002, "a longer text")}, big, 0,
             fromTiff ? offset : 0);
    return n;
}

TEST(MakerNote, ClassifiesTheOffsetKinds) {
    const uint32_t at = 400;
    const std::string sony("SONY DSC \0\0\0", 12), olympus("OLYMPUS\0II\3\0", 12);
    const struct {
        const char* name;
        Bytes note;
        XpMakerNoteKind kind;
    } cases[] = {
        {"canon", CanonNote(at), XpMakerNoteKind::TiffRelative},
        {"short canon, its trailing header near the start",
         [] {
             Bytes n;
             WriteIfd(n, {Ascii(0x0006, "EOS 5D")}, false, 0, at);
             const Bytes footer = {'I', 'I', 42, 0, 0, 0, 0, 0};
             n.insert(n.end(), footer.begin(), footer.end());
             Put32(n, n.size() - 4, at, false);
             return n;
         }(),
         XpMakerNoteKind::TiffRelative},
        {"nikon", NikonNote(at), XpMakerNoteKind::SelfContained},
        {"fujifilm", FujiNote(at), XpMakerNoteKind::SelfContained},
        {"unknown", UnknownNote(at), XpMakerNoteKind::Unknown},
        {"text header, offsets from the TIFF header", HeaderedNote(sony, at, true, false),
         XpMakerNoteKind::TiffRelative},
        {"big-endian, from the TIFF header", HeaderedNote(sony, at, true, true),
         XpMakerNoteKind::TiffRelative},
        {"text header, offsets from the note", HeaderedNote(olympus, at, false, false),
         XpMakerNoteKind::SelfContained},
        {"no offsets at all",
         [] {
             Bytes n;
             WriteIfd(n, {Short(0x0001, 7), Short(0x0002, 8)}, false, 0);
             return n;
         }(),
         XpMakerNoteKind::SelfContained},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyMakerNote(c.note.data(), c.note.size(), at, false).kind, c.kind)
            << c.name;

    // Moved 100 bytes on, a big-endian note's text is 100 bytes further too.
    Bytes moved = HeaderedNote(sony, at, true, true);
    const XpMakerNoteLayout layout = ClassifyMakerNote(moved.data(), moved.size(), at, true);
    ASSERT_EQ(layout.kind, XpMakerNoteKind::TiffRelative);
    EXPECT_EQ(layout.ifdStart, 12u);
    EXPECT_TRUE(layout.bigEndian);
    MoveMakerNoteOffsets(moved.data(), moved.size(), layout, at, 100);
    EXPECT_EQ(ClassifyMakerNote(moved.data(), moved.size(), at + 100, true).kind,
              XpMakerNoteKind::TiffRelative);
    const size_t field = 12 + 2 + 12 + 8;
    const uint32_t value = uint32_t(moved[field]) << 24 | uint32_t(moved[field + 1]) << 16 |
                           uint32_t(moved[field + 2]) << 8 | moved[field + 3];
    EXPECT_EQ(value, at + 100 + 12 + 2 + 24 + 4);
}

// Each kind through preparation: exiftool finds nothing wrong with the notes
// and reads every maker tag back as it was.
TEST(MakerNote, NotesOfEachKindReadBackEqual) {
    ScratchFolder dir;
    const struct {
        const char* name;
        const char* make;
        NoteMaker note;
    } cases[] = {
        {"canon", "Canon", [](uint32_t o) { return CanonNote(o); }},
        {"nikon", "NIKON CORPORATION", NikonNote},
        {"fujifilm", "FUJIFILM", FujiNote},
    };
    for (const auto& c : cases) {
        const std::string src = dir / (std::string(c.name) + ".jpg");
        ASSERT_TRUE(MakePhoto(src, ExifBlock(c.make, c.note, 40), "xc:gray")) << c.name;
        const std::string before = MakerTags(src);
        ASSERT_GT(std::count(before.begin(), before.end(), '\n'), 1) << c.name << before;
        ASSERT_EQ(Validate(src).find("aker"), std::string::npos) << c.name << Validate(src);

        const std::string out = dir / (std::string(c.name) + "-out.jpg");
        ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), kPhotoTargetVga, L"Exporter"), XpOk) << c.name;
        EXPECT_EQ(MakerTags(out), before) << c.name;
        EXPECT_EQ(Validate(out).find("aker"), std::string::npos) << c.name << Validate(out);
    }
}

// A note that cannot be read is either where it was, byte for byte, or gone:
// kept when what went before it in the source took more room than it does
// now, left out otherwise.
TEST(MakerNote, AnUnknownNoteStaysWhereItWasOrIsLeftOut) {
    ScratchFolder dir;
    for (const size_t dngPrivate : {size_t(0), size_t(1000)}) {
        const std::string src = dir / ("acme" + std::to_string(dngPrivate) + ".jpg");
        ASSERT_TRUE(MakePhoto(src, ExifBlock("Acme", UnknownNote, 40, dngPrivate), "xc:gray"));
        const Bytes sourceExif = ExifPayload(src);
        const Bytes note = UnknownNote(0);
        const auto found =
            std::search(sourceExif.begin(), sourceExif.end(), note.begin(), note.end());
        ASSERT_NE(found, sourceExif.end());

        const std::string out = dir / ("acme" + std::to_string(dngPrivate) + "-out.jpg");
        ASSERT_EQ(ResizePhotoToJpeg(X(src), X(out), kPhotoTargetVga, L"Exporter"), XpOk);
        const Bytes written = ExifPayload(out);
        const auto at = std::search(written.begin(), written.end(), note.begin(), note.end());
        if (dngPrivate == 0) {
            EXPECT_EQ(at, written.end());
        } else {
            ASSERT_NE(at, written.end());
            EXPECT_EQ(at - written.begin(), found - sourceExif.begin());
            // The entry points at the note itself, not at the padding before it.
            EXPECT_EQ(Output({"exiftool", "-b", "-ExifIFD:MakerNoteUnknown", out}).substr(0, 4),
                      "ACME");
        }
        EXPECT_EQ(Tag(out, "Artist"), "Ann Artist");
        EXPECT_EQ(Tag(out, "DateTimeOriginal"), "2008:05:01 10:11:12");
    }
}

// Segments built to land near the marker limit after the rebuild, measured
// against a first rebuild of the same photo with a short comment.
class ExifLimitTest : public ::testing::Test {
protected:
    static constexpr int64_t kLimit = 65533;

    // The rebuilt segment's size for a comment of `comment` bytes.
    std::string Prepare(const std::string& name, const Bytes& extra, size_t comment) {
        const std::string src = dir / (name + ".jpg");
        const NoteMaker note = [&](uint32_t o) { return CanonNote(o, extra); };
        EXPECT_TRUE(MakePhoto(src, ExifBlock("Canon", note, comment), "plasma:")) << name;
        const std::string out = dir / (name + "-out.jpg");
        EXPECT_EQ(ResizePhotoToJpeg(X(src), X(out), kPhotoTargetVga, L"Exporter"), XpOk) << name;
        return out;
    }
    // The comment size that makes the rebuilt segment `over` bytes longer
    // than the limit (negative: shorter).
    size_t CommentFor(const Bytes& extra, int64_t over) {
        const int64_t size = int64_t(ExifPayload(Prepare("probe", extra, 100)).size());
        return size_t(100 + kLimit - size + over);
    }
    int64_t ThumbnailSize(const std::string& path) {
        std::string thumbnail;
        RunTool({"exiftool", "-b", "-ThumbnailImage", path}, &thumbnail);
        return int64_t(thumbnail.size());
    }
    int ThumbnailQuality(const std::string& path) {
        std::string thumbnail;
        RunTool({"exiftool", "-b", "-ThumbnailImage", path}, &thumbnail);
        WriteBytes(dir / "thumb.jpg", Bytes(thumbnail.begin(), thumbnail.end()));
        return std::atoi(Output({"identify", "-format", "%Q", dir / "thumb.jpg"}).c_str());
    }
    ScratchFolder dir;
};

TEST_F(ExifLimitTest, ASegmentNearTheLimitKeepsEverything) {
    const size_t comment = CommentFor({}, -8);
    const std::string out = Prepare("near", {}, comment);
    const int64_t size = int64_t(ExifPayload(out).size());
    EXPECT_LE(size, kLimit);
    EXPECT_GT(size, kLimit - 16);
    EXPECT_EQ(ThumbnailQuality(out), 80);
    EXPECT_EQ(Tag(out, "OwnerName"), "Ann Owner");
    EXPECT_EQ(Output({"exiftool", "-b", "-UserComment", out}).size(), comment - 8);
}

TEST_F(ExifLimitTest, ASegmentOverTheLimitShrinksInOrder) {
    // A preview inside the maker note, and a note that is mostly filler.
    const std::string previewPath = dir / "preview.jpg";
    ASSERT_EQ(RunTool({"convert", "-size", "300x200", "-seed", "3", "plasma:", "-quality", "85",
                       previewPath}),
              0);
    const Bytes preview = ReadBytes(previewPath);
    ASSERT_GT(preview.size(), 8000u);
    const Bytes filler(40000, 0x11);
    // Over by more than a thumbnail of lower quality saves, less than the
    // whole thumbnail (the source itself must fit).
    const int64_t thumbnail = ThumbnailSize(Prepare("probe", {}, 100));
    ASSERT_GT(thumbnail, 2000);
    const struct {
        const char* name;
        Bytes extra;
        int64_t over;
        bool noteKept;
        bool extraKept;
        int quality; // of the thumbnail: 0 for "lower than 80"
    } cases[] = {
        {"thumbnail", {}, 300, true, true, 0},
        {"preview", preview, 2000, true, false, 80},
        {"oversized-note", filler, thumbnail - 600, false, false, 80},
    };
    for (const auto& c : cases) {
        const size_t comment = CommentFor(c.extra, c.over);
        const std::string out = Prepare(c.name, c.extra, comment);
        const int64_t size = int64_t(ExifPayload(out).size());
        EXPECT_GT(size, 0) << c.name << ": the segment was dropped";
        EXPECT_LE(size, kLimit) << c.name;
        // Every other tag stays.
        EXPECT_EQ(Tag(out, "Artist"), "Ann Artist") << c.name;
        EXPECT_EQ(Tag(out, "DateTimeOriginal"), "2008:05:01 10:11:12") << c.name;
        EXPECT_EQ(Output({"exiftool", "-b", "-UserComment", out}).size(), comment - 8) << c.name;
        EXPECT_EQ(Tag(out, "OwnerName"), c.noteKept ? "Ann Owner" : "") << c.name;
        EXPECT_EQ(Validate(out).find("aker"), std::string::npos) << c.name << Validate(out);
        const std::string extra = Output({"exiftool", "-b", "-u", "-Canon:Canon_0x4321", out});
        EXPECT_EQ(!extra.empty(), c.extraKept && !c.extra.empty()) << c.name;
        const int quality = ThumbnailQuality(out);
        if (c.quality == 0) {
            EXPECT_LT(quality, 80) << c.name;
            EXPECT_GT(quality, 0) << c.name;
        } else {
            EXPECT_EQ(quality, c.quality) << c.name;
        }
    }
}

} // namespace
