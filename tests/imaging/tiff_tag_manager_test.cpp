/*
 * Exercises a TIFF tag store by building IFD trees in memory, or as hand-placed bytes, then
 * storing, loading and querying them. Two builder functions supply the usual trees, and a text
 * dump of a whole tree lets a reloaded or cloned store be compared with its source in one check.
 * Tests of damaged input lay out raw bytes, so the offsets in them must match the sizes of the
 * blocks written before. Some tests hand files to exiftool or make them with convert through the
 * shell, so these need both tools installed and a writable /tmp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "icc_test_util.h"
#include "imaging/tiff_tag_manager.h"
#include "imaging/xp_image_result.h"
#include "tiff_test_util.h"

namespace {

// A store of the usual shape: IFD0 -> Exif -> Interoperability, GPS, IFD1.
XpTiffTagManagerPtr SampleStore(bool big) {
    auto tags = std::make_shared<XpTiffTagManager>();
    // Create gives the store its root. Without it Store writes nothing and returns 0, as
    // StoreWithoutRootWritesNothing checks.
    tags->Create();
    tags->SetBigEndian(big);
    XpTiffTagIFD* ifd0 = tags->EnsureIFD(0);
    ifd0->SetAscii(XpTiffTag_Make, "X");
    ifd0->SetAscii(XpTiffTag_Model, "Model Y");
    ifd0->SetShort(XpTiffTag_Orientation, 6);
    ifd0->SetRational(XpTiffTag_XResolution, 72, 1);
    const uint8_t odd[5] = {1, 2, 3, 4, 5};
    ifd0->SetUndefined(0xC000, odd, 5); // an odd-length value gets a pad byte
    XpTiffTagIFD* exif = ifd0->EnsureSubIFD(XpTiffTag_ExifIFD);
    exif->SetRational(XpTiffTag_ExposureTime, 1, 125);
    exif->SetRational(XpTiffTag_FNumber, 28, 10);
    exif->SetShort(XpTiffTag_ColorSpace, 1);
    // APEX -7 would mean 128 seconds, far from the 1/125 in ExposureTime. The conflict lets the
    // shutter speed test tell which of the two entries was used.
    exif->SetSRational(XpTiffTag_ShutterSpeedValue, -7, 1);
    exif->SetAscii(XpTiffTag_DateTimeOriginal, "2008:05:01 10:20:30");
    XpTiffTagIFD* interop = exif->EnsureSubIFD(XpTiffTag_InteropIFD);
    interop->SetAscii(XpTiffTag_InteroperabilityIndex, "R98");
    // The length is given as 4 because an UNDEFINED value is counted in bytes and the literal's
    // closing zero must stay out of it.
    interop->SetUndefined(XpTiffTag_InteroperabilityVersion, "0100", 4);
    XpTiffTagIFD* gps = ifd0->EnsureSubIFD(XpTiffTag_GPSIFD);
    const uint8_t version[4] = {2, 2, 0, 0};
    gps->SetTagData(std::make_unique<XpTiffTagDataByte>(0, 4, version));
    XpTiffTagIFD* ifd1 = tags->EnsureIFD(1);
    ifd1->SetShort(XpTiffTag_Compression, 6);
    // No thumbnail bytes are stored. These two numbers only have to survive a round trip and give
    // ThumbnailRangeIsCheckedAgainstTheBlock a range ending at 1020.
    ifd1->SetLong(XpTiffTag_JPEGInterchangeFormat, 1000);
    ifd1->SetLong(XpTiffTag_JPEGInterchangeFormatLength, 20);
    return tags;
}

// Entries and sub-IFDs; a pointer's own values (the offsets it was loaded
// with) are left out, since a store made in memory has none.
std::string DumpIFD(const XpTiffTagIFD& ifd, int depth) {
    std::string text(size_t(depth) * 2, ' ');
    // The maker's note flags go into the text, so a store that loses them in loading or cloning
    // gives a different dump even when its entries agree.
    text += ifd.IsMakerNote() ? (ifd.IsCamcorderNote() ? "[cam]\n" : "[dsc]\n") : "\n";
    for (int i = 0; i < ifd.GetCount(); ++i) {
        const XpTiffTagDataBase* e = ifd.GetEntry(i);
        if (e->GetType() != XpTiffType_IfdPointer) {
            text += std::string(size_t(depth) * 2, ' ') + e->DumpLine() + "\n";
            continue;
        }
        // The type test above is what permits this cast: an entry of type XpTiffType_IfdPointer is
        // taken to be an XpTiffTagDataIFD, which can own several IFDs.
        const auto* p = static_cast<const XpTiffTagDataIFD*>(e);
        text += std::string(size_t(depth) * 2, ' ') + "pointer " + std::to_string(e->GetTag());
        for (int k = 0; k < p->GetIFDCount(); ++k)
            text += DumpIFD(*p->GetIFD(k), depth + 1);
    }
    return text;
}

// Joins the dumps of the top-level IFDs in chain order and reaches the rest by recursion. Byte
// order is not part of the text, so tests that care about it check IsBigEndian or the bytes
// themselves.
std::string Dump(const XpTiffTagManager& tags) {
    std::string text;
    for (int i = 0; i < tags.GetIFDCount(); ++i)
        text += "IFD" + std::to_string(i) + DumpIFD(*tags.GetIFD(i), 1);
    return text;
}

// Owns a fresh directory for one test and deletes it with its contents on scope exit, also when an
// ASSERT returns early. An empty path means the directory could not be made, and then nothing is
// deleted.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zp-tiff-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~TempDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

// Runs the command through the shell and returns its standard output. Error output is included
// only if the command itself redirects it, and the exit status is dropped, so a missing tool shows
// up as unexpected text, usually an empty string.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    // fread returns 0 at the end of the output or on an error, and either one ends the loop.
    // Shorter reads are appended by their real length.
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    pclose(p);
    return out;
}

// Reads in binary mode so that no byte is translated. A file that can't be opened gives an empty
// vector, not an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The parameter is the byte order, true for big-endian. It is passed straight to SampleStore.
class TiffRoundTrip : public ::testing::TestWithParam<bool> {};

// Checks the round trip in three ways: the predicted size against the real one, the dump of the
// loaded tree against the source, and the bytes of a second store against the first. The last
// catches differences that the dump leaves out, such as the placing of values.
TEST_P(TiffRoundTrip, StoreThenLoadKeepsEveryEntry) {
    const bool big = GetParam();
    auto tags = SampleStore(big);
    // Offsets are relative to the header, wherever it lies in the file.
    auto bytes = StoreToBytes(*tags, 10);
    ASSERT_FALSE(bytes.empty());
    // The 8 bytes are the TIFF header. GetStoredSize(true) is asked of the top-level IFDs only, so
    // it has to take in the sub-IFDs below each of them for the sum to match.
    uint64_t expected = 8;
    for (int i = 0; i < tags->GetIFDCount(); ++i)
        expected += tags->GetIFD(i)->GetStoredSize(true);
    EXPECT_EQ(bytes.size(), 10 + expected);
    EXPECT_EQ(bytes[10], big ? 'M' : 'I');

    XpTiffTagManager loaded;
    ASSERT_TRUE(LoadFromBytes(loaded, bytes, 10));
    EXPECT_EQ(loaded.IsBigEndian(), big);
    EXPECT_EQ(Dump(loaded), Dump(*tags));
    ASSERT_NE(loaded.GetInteropIFD(), nullptr);
    ASSERT_NE(loaded.GetGPSIFD(), nullptr);
    std::string index;
    EXPECT_TRUE(loaded.GetInteropIFD()->FindAscii(XpTiffTag_InteroperabilityIndex, &index));
    EXPECT_EQ(index, "R98");
    EXPECT_EQ(loaded.GetIFD(0)->FindShort(XpTiffTag_Orientation), 6);
    EXPECT_EQ(loaded.GetIFD(1)->FindShort(XpTiffTag_Compression), 6);

    // Storing again gives the same bytes.
    auto again = StoreToBytes(loaded, 10);
    EXPECT_EQ(again, bytes);

    // Every value stored outside its entry starts at an even offset.
    TiffBytes reader(big);
    // Assembles a 32-bit number by hand in the file's byte order, so the layout checks below don't
    // depend on the loader being tested.
    auto get32 = [&](size_t at) {
        return big ? uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                         uint32_t(bytes[at + 2]) << 8 | bytes[at + 3]
                   : uint32_t(bytes[at + 3]) << 24 | uint32_t(bytes[at + 2]) << 16 |
                         uint32_t(bytes[at + 1]) << 8 | bytes[at];
    };
    // The header starts at 10 and its IFD0 offset sits 4 bytes in, at 14. The stored offset is 8,
    // counted from the header, which gives 10 + 8 = 18 in the vector.
    const size_t ifd0 = 10 + get32(14);
    EXPECT_EQ(ifd0, 18u);
    const size_t n = big ? bytes[ifd0] << 8 | bytes[ifd0 + 1] : bytes[ifd0 + 1] << 8 | bytes[ifd0];
    for (size_t i = 0; i < n; ++i) {
        // An IFD is a 2-byte entry count followed by 12-byte entries: tag at +0, type at +2, value
        // count at +4, and the value or its offset at +8.
        const size_t e = ifd0 + 2 + 12 * i;
        const uint32_t count = get32(e + 4);
        const uint16_t type =
            big ? bytes[e + 2] << 8 | bytes[e + 3] : bytes[e + 3] << 8 | bytes[e + 2];
        // Only values over 4 bytes live outside the entry; for shorter ones the field holds the
        // value itself, which may well be odd. The 5-byte entry 0xC000 is the one that would push
        // a later value to an odd offset if no pad byte were written. The product is taken in 64
        // bits so that a large count can't wrap.
        if (uint64_t(count) * XpTiffTypeElementSize(type) > 4) {
            EXPECT_EQ(get32(e + 8) % 2, 0u) << i;
        }
    }
}

// Has an independent reader judge the stored file, which guards against a writer and loader that
// share the same mistake and so agree with each other.
TEST_P(TiffRoundTrip, ExiftoolReadsWhatWasStored) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    auto tags = SampleStore(GetParam());
    auto bytes = StoreToBytes(*tags);
    const std::string file = dir.path + "/tags.tif";
    // The stream is a temporary, destroyed at the end of this statement. That closes and flushes
    // the file before exiftool opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string out =
        Shell("exiftool -s3 -n -Make -Model -Orientation -ExposureTime -FNumber -InteropIndex "
              "-DateTimeOriginal -GPSVersionID '" +
              file + "'");
    // With -n the values come as plain numbers: 1/125 prints as 0.008 and 28/10 as 2.8. The order
    // follows the options on the command line.
    EXPECT_EQ(out, "X\nModel Y\n6\n0.008\n2.8\nR98\n2008:05:01 10:20:30\n2 2 0 0\n");
    EXPECT_EQ(Shell("exiftool -validate -warning -s3 '" + file + "' 2>&1").find("Bad"),
              std::string::npos);
}

// Runs each TiffRoundTrip test once per byte order. The lambda gives the two runs readable names
// in place of an index.
INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

// Loads tags written by other software and sitting inside a larger file, so the header is at
// neither the start of the file nor a position chosen by the test.
TEST(TiffTagManager, LoadsTheExifOfARealJpeg) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string jpg = dir.path + "/x.jpg";
    ASSERT_EQ(std::system(("convert -size 64x48 xc:red '" + jpg + "'").c_str()), 0);
    // The # suffix makes exiftool take the raw number. Color space 65535 together with index R03
    // is the pair that IsAdobeRgb accepts at the end of the test.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Orientation#=6 -ColorSpace#=65535 "
                           "-InteropIndex=R03 -Make=X -Model=Y '" +
                           jpg + "'")
                              .c_str()),
              0);
    const auto bytes = ReadAll(jpg);
    size_t tiff = 0;
    // Walks the JPEG segments, starting after the 2-byte start marker. The bound i + 10 keeps the
    // marker, the length and the six identifier bytes compared below inside the vector.
    for (size_t i = 2; i + 10 < bytes.size() && bytes[i] == 0xFF;) {
        const size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        if (bytes[i + 1] == 0xE1 && std::memcmp(&bytes[i + 4], "Exif\0\0", 6) == 0) {
            // The TIFF header follows 2 marker bytes, 2 length bytes and the 6 bytes of the Exif
            // identifier, hence 10.
            tiff = i + 10;
            break;
        }
        // A segment's length counts its own two bytes but not the marker's two, so the next
        // segment is 2 + length further on.
        i += 2 + length;
    }
    ASSERT_NE(tiff, 0u);

    XpFile file(FromNarrow(jpg.c_str()));
    ASSERT_EQ(file.Open(XpOpen_Read), XpOk);
    // Load reads the header at the current position and takes offsets from there. It also has to
    // put the position back, which the check after the call confirms.
    ASSERT_EQ(file.Seek(int64_t(tiff), XpSeek_Begin), XpOk);
    XpTiffTagManager tags;
    ASSERT_TRUE(tags.Load(file));
    EXPECT_EQ(file.GetPosition(), int64_t(tiff));
    std::string make, model;
    EXPECT_TRUE(tags.GetIFD(0)->FindAscii(XpTiffTag_Make, &make));
    EXPECT_TRUE(tags.GetIFD(0)->FindAscii(XpTiffTag_Model, &model));
    EXPECT_EQ(make, "X");
    EXPECT_EQ(model, "Y");
    EXPECT_EQ(tags.GetIFD(0)->FindShort(XpTiffTag_Orientation), 6);
    ASSERT_NE(tags.GetExifIFD(), nullptr);
    EXPECT_EQ(tags.GetExifIFD()->FindShort(XpTiffTag_ColorSpace), 0xFFFF);
    EXPECT_TRUE(tags.IsAdobeRgb());
    file.Close();
}

// Builds a store whose Exif IFD holds the maker's note with a preview entry.
XpTiffTagManagerPtr MakerNoteStore(bool camcorder, bool big) {
    auto tags = std::make_shared<XpTiffTagManager>();
    tags->Create();
    tags->SetBigEndian(big);
    XpTiffTagIFD* exif = tags->EnsureIFD(0)->EnsureSubIFD(XpTiffTag_ExifIFD);
    XpTiffTagIFD* note = exif->EnsureSubIFD(XpTiffTag_MakerNote);
    // The flag makes the store write the 12-byte maker's header before this IFD, and the second
    // argument selects which of the two headers it is.
    note->SetMakerNote(true, camcorder);
    note->SetUndefined(XpTiffTag_MakerPreview, "PREVIEW!", 8);
    note->SetShort(XpTiffTag_Maker1000, 1);
    // This sub-IFD holds tag 1, which occurs nowhere else in the store. A search from outside that
    // finds tag 1 must therefore have entered the note.
    note->EnsureSubIFD(XpTiffTag_MakerSubIFD)->SetLong(1, 77);
    exif->SetShort(XpTiffTag_ColorSpace, 1);
    return tags;
}

TEST(TiffTagManager, TheMakersNoteIsAnIfdBehindItsHeader) {
    for (bool camcorder : {false, true})
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(camcorder ? "camcorder" : "camera") + (big ? " MM" : " II"));
            auto tags = MakerNoteStore(camcorder, big);
            auto bytes = StoreToBytes(*tags);
            ASSERT_FALSE(bytes.empty());
            const char* head = camcorder ? "TOLM CAM \0\0\0" : "TOLM DSC \0\0\0";
            // The header contains zero bytes, so it is searched for by its fixed length of 12 and
            // not as a C string.
            auto at = std::search(bytes.begin(), bytes.end(), head, head + 12);
            ASSERT_NE(at, bytes.end());
            const size_t noteOffset = size_t(at - bytes.begin());

            XpTiffTagManager loaded;
            ASSERT_TRUE(LoadFromBytes(loaded, bytes));
            XpTiffTagIFD* note = loaded.GetMakerNoteIFD();
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(note->IsMakerNote());
            EXPECT_EQ(note->IsCamcorderNote(), camcorder);
            EXPECT_EQ(note->FindShort(XpTiffTag_Maker1000), 1);
            // The note's own sub-IFD is not searched from outside.
            EXPECT_EQ(loaded.FindTagData(1, true), nullptr);
            ASSERT_NE(note->GetSubIFD(XpTiffTag_MakerSubIFD), nullptr);
            EXPECT_EQ(note->GetSubIFD(XpTiffTag_MakerSubIFD)->FindLong(1), 77u);
            // The MakerNote entry is written as UNDEFINED over the whole block.
            const XpTiffTagDataBase* pointer =
                loaded.GetExifIFD()->FindTagData(XpTiffTag_MakerNote);
            ASSERT_EQ(pointer->GetType(), XpTiffType_IfdPointer);
            // The pointer names the IFD itself and not the start of the block, so it lies 12 bytes
            // past the header found by the search.
            EXPECT_EQ(static_cast<const XpTiffTagDataLong*>(pointer)->Get(0), noteOffset + 12);
            // The preview's location: offset of its bytes and its length.
            ASSERT_EQ(loaded.GetMakerPreviewLength(), 8);
            // The store begins at offset 0 of the vector here, so the preview's offset can index
            // the bytes directly.
            EXPECT_EQ(std::memcmp(&bytes[size_t(loaded.GetMakerPreviewOffset())], "PREVIEW!", 8),
                      0);
            EXPECT_EQ(StoreToBytes(loaded), bytes);
            EXPECT_EQ(Dump(loaded), Dump(*tags));

            // Mode 1 leaves the note as it is.
            XpTiffTagManager raw;
            // The third argument is the position of the TIFF header in the bytes, and the last one
            // is the load mode.
            ASSERT_TRUE(LoadFromBytes(raw, bytes, 0, XpTiffLoad_NoMakerNote));
            const XpTiffTagDataBase* e = raw.GetExifIFD()->FindTagData(XpTiffTag_MakerNote);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->GetType(), XpTiffType_Undefined);
            // The undecoded value must span the header, the note's IFD and its sub-IFD, because
            // GetStoredSize(true) of the note is the size of that whole block.
            EXPECT_EQ(e->GetCount(), tags->GetMakerNoteIFD()->GetStoredSize(true));
            EXPECT_EQ(std::memcmp(e->GetData(), head, 12), 0);
            EXPECT_EQ(raw.GetMakerNoteIFD(), nullptr);
        }
}

TEST(TiffTagManager, OtherMakersNotesStayBytesUnlessAskedFor) {
    // An IFD-shaped note of another maker, placed by hand.
    TiffBytes t;
    t.Header(8);
    // Each IFD here takes 2 + 12 + 4 = 18 bytes, so the blocks start at 8, 26 and 44 and the data
    // ends at 62. The size check below catches a layout that no longer fits the offsets.
    t.U16(1).Entry(XpTiffTag_ExifIFD, XpTiffType_Long, 1, 26).U32(0);
    t.U16(1).Entry(XpTiffTag_MakerNote, XpTiffType_Undefined, 18, 44).U32(0);
    // The note at 44: one entry (tag 5, SHORT 9), next 0.
    t.U16(1).ShortEntry(5, 9).U32(0);
    ASSERT_EQ(t.Size(), 62u);
    XpTiffTagManager normal;
    ASSERT_TRUE(LoadFromBytes(normal, t.bytes));
    EXPECT_EQ(normal.GetExifIFD()->FindTagData(XpTiffTag_MakerNote)->GetType(),
              XpTiffType_Undefined);
    EXPECT_EQ(normal.GetMakerNoteIFD(), nullptr);
    XpTiffTagManager all;
    ASSERT_TRUE(LoadFromBytes(all, t.bytes, 0, XpTiffLoad_AllMakerNotes));
    ASSERT_NE(all.GetMakerNoteIFD(), nullptr);
    // The IFD is decoded because the mode asked for it, but without the maker's header it must not
    // carry the maker flag.
    EXPECT_FALSE(all.GetMakerNoteIFD()->IsMakerNote());
    EXPECT_EQ(all.GetMakerNoteIFD()->FindShort(5), 9);
}

// The IFD0 offsets are 10 in a 10-byte file, which leaves no room even for the entry count, and
// 0xFFFFFFF0, where adding a size in 32 bits could wrap back to a small number. After a failed
// load the store must also report itself as not valid.
TEST(TiffTagManager, BadHeadersFail) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"too short", {'I', 'I', 42, 0, 8, 0, 0}},
        {"byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}},
        {"magic", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}},
        {"ifd0 past the end", {'I', 'I', 42, 0, 10, 0, 0, 0, 0, 0}},
        {"ifd0 far away", {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto bytes = c.bytes;
        XpTiffTagManager tags;
        EXPECT_FALSE(LoadFromBytes(tags, bytes)) << c.name;
        EXPECT_FALSE(tags.IsValid()) << c.name;
    }
}

TEST(TiffTagManager, ADamagedEntryEndsItsIfdAndKeepsTheEntriesBefore) {
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t count, value;
    };
    // The file is 8 + 2 + 36 + 4 = 50 bytes long. In 32-bit arithmetic 0xFFFFFFF0 + 16 wraps to 0,
    // and so does 0xFFFFFFFF * 8 + 8, so a range check done in 32 bits would let both of these
    // entries pass.
    const Case cases[] = {
        {"data past the end", XpTiffType_Ascii, 100, 20},
        {"offset near 4 GB", XpTiffType_Ascii, 16, 0xFFFFFFF0},
        {"count times size past 32 bits", XpTiffType_Double, 0xFFFFFFFF, 8},
        {"unknown type", 14, 1, 0},
        {"type zero", 0, 1, 0},
    };
    for (const Case& c : cases) {
        TiffBytes t;
        t.Header(8);
        t.U16(3)
            .ShortEntry(XpTiffTag_Orientation, 3)
            .Entry(XpTiffTag_Software, c.type, c.count, c.value);
        // This entry is intact but follows the damaged one. Its absence after loading shows that
        // reading stops there and does not skip ahead.
        t.ShortEntry(XpTiffTag_ResolutionUnit, 2).U32(0);
        XpTiffTagManager tags;
        ASSERT_TRUE(LoadFromBytes(tags, t.bytes)) << c.name;
        ASSERT_EQ(tags.GetIFDCount(), 1) << c.name;
        EXPECT_EQ(tags.GetIFD(0)->FindShort(XpTiffTag_Orientation), 3) << c.name;
        EXPECT_FALSE(tags.GetIFD(0)->HasTag(XpTiffTag_Software)) << c.name;
        EXPECT_FALSE(tags.GetIFD(0)->HasTag(XpTiffTag_ResolutionUnit)) << c.name;
    }
    // An entry table cut off by the end of the file.
    TiffBytes t;
    t.Header(8);
    // The table claims 65535 entries but holds two, and the two bytes written next are only the
    // start of a third. Loading must succeed with the two whole entries.
    t.U16(0xFFFF).ShortEntry(XpTiffTag_Orientation, 8).ShortEntry(XpTiffTag_ResolutionUnit, 2);
    t.U16(7);
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadFromBytes(tags, t.bytes));
    EXPECT_EQ(tags.GetIFD(0)->GetCount(), 2);
}

TEST(TiffTagManager, LoopsInTheIfdGraphAreCut) {
    // IFD0 at 8 -> IFD1 at 26 -> IFD0 again.
    TiffBytes chain;
    chain.Header(8);
    // One entry makes this IFD 18 bytes long, so the next one begins at 8 + 18 = 26. Its link back
    // to 8 must end the chain with two IFDs.
    chain.U16(1).ShortEntry(XpTiffTag_Orientation, 1).U32(26);
    chain.U16(1).ShortEntry(XpTiffTag_Compression, 6).U32(8);
    XpTiffTagManager a;
    ASSERT_TRUE(LoadFromBytes(a, chain.bytes));
    EXPECT_EQ(a.GetIFDCount(), 2);

    // An IFD that names itself as the next one.
    TiffBytes self;
    self.Header(8);
    self.U16(1).ShortEntry(XpTiffTag_Orientation, 1).U32(8);
    XpTiffTagManager b;
    ASSERT_TRUE(LoadFromBytes(b, self.bytes));
    EXPECT_EQ(b.GetIFDCount(), 1);

    // IFD0's Exif pointer names IFD0; the Exif IFD's Interop pointer names the Exif IFD
    // and its GPS pointer names IFD0.
    TiffBytes sub;
    sub.Header(8);
    sub.U16(2).ShortEntry(XpTiffTag_Orientation, 1).Entry(XpTiffTag_ExifIFD, XpTiffType_Long, 1, 8);
    sub.U32(0);
    XpTiffTagManager c;
    ASSERT_TRUE(LoadFromBytes(c, sub.bytes));
    EXPECT_EQ(c.GetExifIFD(), nullptr);
    EXPECT_EQ(c.GetIFD(0)->FindShort(XpTiffTag_Orientation), 1);
    EXPECT_FALSE(c.GetIFD(0)->HasTag(XpTiffTag_ExifIFD)); // a pointer to nothing is dropped

    TiffBytes deeper;
    deeper.Header(8);
    // The Exif IFD at 26 is valid and must be kept with its plain entry, while its pointers to
    // itself and to its parent are dropped. Storing the result must then end as well, since the
    // tree no longer contains a cycle.
    deeper.U16(1).Entry(XpTiffTag_ExifIFD, XpTiffType_Long, 1, 26).U32(0);
    deeper.U16(3).ShortEntry(XpTiffTag_ColorSpace, 1);
    deeper.Entry(XpTiffTag_InteropIFD, XpTiffType_Long, 1, 26)
        .Entry(XpTiffTag_GPSIFD, XpTiffType_Long, 1, 8);
    deeper.U32(0);
    XpTiffTagManager d;
    ASSERT_TRUE(LoadFromBytes(d, deeper.bytes));
    ASSERT_NE(d.GetExifIFD(), nullptr);
    EXPECT_EQ(d.GetExifIFD()->FindShort(XpTiffTag_ColorSpace), 1);
    EXPECT_EQ(d.GetInteropIFD(), nullptr);
    EXPECT_FALSE(d.GetExifIFD()->HasTag(XpTiffTag_GPSIFD));
    EXPECT_FALSE(StoreToBytes(d).empty());
}

TEST(TiffTagManager, SubIfdsNestOnlySoDeep) {
    // 40 Exif IFDs, each pointing at the next.
    TiffBytes t;
    t.Header(8);
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t at = uint32_t(t.Size());
        // Each IFD is 18 bytes long, so at + 18 is where the next one starts. No offset repeats,
        // so a check for loops alone would not stop this chain.
        t.U16(1).Entry(XpTiffTag_ExifIFD, XpTiffType_Long, 1, at + 18).U32(0);
    }
    t.U16(0).U32(0);
    XpTiffTagManager tags;
    ASSERT_TRUE(LoadFromBytes(tags, t.bytes));
    int depth = 0;
    for (const XpTiffTagIFD* ifd = tags.GetIFD(0); ifd; ifd = ifd->GetSubIFD(XpTiffTag_ExifIFD))
        ++depth;
    // The bounds leave the exact limit open. More than 4 is needed because IFD0, Exif, MakerNote
    // and the note's sub-IFD already make four levels; with no limit the count would be 41,
    // including the empty IFD at the end.
    EXPECT_GT(depth, 4);
    EXPECT_LT(depth, 40);
    EXPECT_FALSE(StoreToBytes(tags).empty());
}

TEST(TiffTagManager, ThumbnailRangeIsCheckedAgainstTheBlock) {
    auto tags = SampleStore(false); // thumbnail at 1000, 20 bytes
    uint64_t offset = 0, length = 0;
    // 1000 + 20 ends exactly at a block of 1020 bytes, which is allowed. One byte less has to
    // fail.
    EXPECT_TRUE(tags->GetThumbnailRange(1020, &offset, &length));
    EXPECT_EQ(offset, 1000u);
    EXPECT_EQ(length, 20u);
    EXPECT_FALSE(tags->GetThumbnailRange(1019, &offset, &length));
    tags->GetIFD(1)->SetLong(XpTiffTag_JPEGInterchangeFormat, 0xFFFFFFFF);
    tags->GetIFD(1)->SetLong(XpTiffTag_JPEGInterchangeFormatLength, 0xFFFFFFFF);
    // The true end is 0x1FFFFFFFE. Added in 32 bits it would wrap to 0xFFFFFFFE, which is below
    // the block size and would be accepted.
    EXPECT_FALSE(tags->GetThumbnailRange(UINT32_MAX, &offset, &length));
    tags->GetIFD(1)->RemoveTag(XpTiffTag_JPEGInterchangeFormatLength);
    // The block size is now the largest possible, so the only reason left to fail is the missing
    // length entry.
    EXPECT_FALSE(tags->GetThumbnailRange(UINT64_MAX, &offset, &length));
}

TEST(TiffTagIFD, EntriesStaySortedAndUnique) {
    XpTiffTagIFD ifd;
    ifd.SetShort(0x0200, 1);
    ifd.SetShort(0x0100, 2);
    ifd.SetLong(0x0150, 3);
    ifd.SetShort(0x0100, 4); // replaces
    ASSERT_EQ(ifd.GetCount(), 3);
    EXPECT_EQ(ifd.GetEntry(0)->GetTag(), 0x0100);
    EXPECT_EQ(ifd.GetEntry(1)->GetTag(), 0x0150);
    EXPECT_EQ(ifd.GetEntry(2)->GetTag(), 0x0200);
    EXPECT_EQ(ifd.FindShort(0x0100), 4);
    // RemoveEntry takes a position in the sorted order and not a tag; position 1 is tag 0x0150.
    ifd.RemoveEntry(1);
    EXPECT_FALSE(ifd.HasTag(0x0150));
}

TEST(TiffTagIFD, TypedReadersGiveZeroForMissingMistypedOrShort) {
    XpTiffTagIFD ifd;
    ifd.SetShort(1, 7);
    ifd.SetLong(2, 8);
    ifd.SetRational(3, 28, 10);
    EXPECT_EQ(ifd.FindShort(1), 7);
    EXPECT_EQ(ifd.FindShort(2), 0);           // LONG, not SHORT
    EXPECT_EQ(ifd.FindShort(1, false, 1), 0); // too short
    EXPECT_EQ(ifd.FindShort(9), 0);           // missing
    EXPECT_EQ(ifd.FindLong(2), 8u);
    EXPECT_EQ(ifd.FindRational(3), (XpTiffRational{28, 10}));
    // Tag 3 holds an unsigned RATIONAL. The signed reader must refuse it although both types take
    // 8 bytes.
    EXPECT_EQ(ifd.FindSRational(3), (XpTiffSRational{}));
    std::string text;
    EXPECT_FALSE(ifd.FindAscii(1, &text));
}

TEST(TiffTagIFD, SetAsciiCountsTheZeroByte) {
    XpTiffTagIFD ifd;
    // A count of -1 means the text's own length plus the zero byte, 3 + 1 = 4. An explicit count,
    // such as the 8 below, is kept even if the text is shorter.
    ASSERT_TRUE(ifd.SetAscii(XpTiffTag_Software, "abc", -1));
    const XpTiffTagDataBase* e = ifd.FindTagData(XpTiffTag_Software);
    EXPECT_EQ(e->GetType(), XpTiffType_Ascii);
    EXPECT_EQ(e->GetCount(), 4u);
    EXPECT_EQ(e->GetData()[3], 0);
    ASSERT_TRUE(ifd.SetAscii(XpTiffTag_ImageDescription, "abc", 8));
    EXPECT_EQ(ifd.FindTagData(XpTiffTag_ImageDescription)->GetCount(), 8u);
    // Fixes the layout of a dump line: tag in decimal and hex, value count, type number in
    // brackets, then the values. Dump builds its comparisons from these lines.
    EXPECT_EQ(ifd.FindTagData(XpTiffTag_Software)->DumpLine(),
              "  305(0x0131) x   4 (2) = 97, 98, 99, 0");
}

// A recursive search goes from IFD0 into Exif but not into the note, because a maker's private tag
// numbers could otherwise be mistaken for standard ones.
TEST(TiffTagIFD, RecursiveSearchSkipsTheMakersIfds) {
    auto tags = MakerNoteStore(false, false);
    EXPECT_NE(tags->FindTagData(XpTiffTag_ColorSpace, true), nullptr);
    EXPECT_EQ(tags->FindTagData(XpTiffTag_ColorSpace, false), nullptr);
    EXPECT_EQ(tags->FindTagData(XpTiffTag_Maker1000, true), nullptr);
}

TEST(TiffTagManager, ShutterSpeedFromExposureTimeOrApex) {
    struct Case {
        int32_t n, d;
        bool ok;
        XpTiffRational time;
    };
    // The APEX value gives 2^-v seconds, which is then moved to a usual shutter time: 7 gives
    // 1/128 and becomes 1/125, 12 gives 1/4096 and becomes 1/4000, -5 gives 32 and becomes 30.
    // Values too far out fail, such as 13 (1/8192) and -13/2 (about 90 seconds), while -11/2
    // (about 45) still becomes 30. A zero denominator fails too.
    const Case cases[] = {
        {7, 1, true, {1, 125}},   {6965784, 1000000, true, {1, 125}},
        {13, 1, false, {}},       {-5, 1, true, {30, 1}},
        {12, 1, true, {1, 4000}}, {-11, 2, true, {30, 1}},
        {-13, 2, false, {}},      {1, 2, true, {1, 2}},
        {5, 0, false, {}},
    };
    for (const Case& c : cases) {
        XpTiffTagManager tags;
        tags.Create();
        tags.EnsureIFD(0)
            ->EnsureSubIFD(XpTiffTag_ExifIFD)
            ->SetSRational(XpTiffTag_ShutterSpeedValue, c.n, c.d);
        XpTiffRational time;
        EXPECT_EQ(tags.GetShutterSpeedValue(&time), c.ok) << c.n << "/" << c.d;
        if (c.ok) {
            EXPECT_EQ(time, c.time) << c.n << "/" << c.d;
        }
    }
    auto sample = SampleStore(false); // ExposureTime 1/125 wins over APEX -7
    XpTiffRational time;
    ASSERT_TRUE(sample->GetShutterSpeedValue(&time));
    EXPECT_EQ(time, (XpTiffRational{1, 125}));
}

TEST(TiffTagManager, FNumberOrApertureValue) {
    XpTiffTagManager tags;
    tags.Create();
    XpTiffTagIFD* exif = tags.EnsureIFD(0)->EnsureSubIFD(XpTiffTag_ExifIFD);
    // The value -1 can't be a real result, so finding it unchanged shows that a failed call leaves
    // the output alone.
    double f = -1;
    EXPECT_FALSE(tags.GetFNumber(&f));
    EXPECT_EQ(f, -1);
    exif->SetRational(XpTiffTag_ApertureValue, 3, 1);
    ASSERT_TRUE(tags.GetFNumber(&f));
    // An aperture value v stands for the f-number 2^(v/2), so 3 gives 2.8284. The difference from
    // 2.8 shows below which of the two entries was used.
    EXPECT_NEAR(f, 2.8284271, 1e-6);
    exif->SetRational(XpTiffTag_FNumber, 28, 0); // no denominator: ignored
    ASSERT_TRUE(tags.GetFNumber(&f));
    EXPECT_NEAR(f, 2.8284271, 1e-6);
    exif->SetRational(XpTiffTag_FNumber, 28, 10);
    ASSERT_TRUE(tags.GetFNumber(&f));
    EXPECT_DOUBLE_EQ(f, 2.8);
}

TEST(TiffTagManager, AdobeRgbNeedsColorSpaceWithTheIndexOrAnAdobeProfile) {
    using icctest::DescribedProfile;
    struct Case {
        const char* name;
        uint16_t colorSpace;
        const char* index; // null: no interoperability IFD
        std::vector<uint8_t> profile;
        bool adobe;
        XpIccProfileKind kind;
    };
    const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto tolm = DescribedProfile("Adobe RGB 1998 (Tolm Corporation)");
    const auto adobe = DescribedProfile("Adobe RGB (1998)");
    const auto p3 = DescribedProfile("Display P3");
    const auto srgb = DescribedProfile("sRGB IEC61966-2.1");
    using K = XpIccProfileKind;
    // The rows show the order of the decision. A color space other than 0xFFFF is never Adobe RGB.
    // Otherwise a readable profile decides alone, even against index R03, and the index counts
    // only when the profile is missing or unreadable. Both names are matched without regard to
    // case, but the maker's text must match in full while text after "Adobe RGB (1998)" is
    // accepted.
    const Case cases[] = {
        {"uncalibrated alone", 0xFFFF, nullptr, {}, false, K::None},
        {"uncalibrated, index R98", 0xFFFF, "R98", {}, false, K::None},
        {"uncalibrated, index R03", 0xFFFF, "R03", {}, true, K::None},
        {"sRGB with index R03", 1, "R03", {}, false, K::None},
        {"the maker's profile", 0xFFFF, nullptr, tolm, true, K::AdobeRgb},
        {"case is ignored", 0xFFFF, nullptr, DescribedProfile("adobe rgb 1998 (tolm corporation)"),
         true, K::AdobeRgb},
        {"the Adobe RGB (1998) profile", 0xFFFF, nullptr, adobe, true, K::AdobeRgb},
        {"a longer Adobe RGB (1998) text", 0xFFFF, "R98",
         DescribedProfile("ADOBE RGB (1998) compatible"), true, K::AdobeRgb},
        {"a Display P3 profile", 0xFFFF, nullptr, p3, false, K::Other},
        {"a P3 profile outweighs R03", 0xFFFF, "R03", p3, false, K::Other},
        {"an sRGB profile", 0xFFFF, "R03", srgb, false, K::Srgb},
        {"a longer maker text is not the maker's", 0xFFFF, nullptr,
         DescribedProfile("Adobe RGB 1998 (Tolm Corporation) x"), false, K::Other},
        {"a profile without desc", 0xFFFF, nullptr,
         icctest::Profile({{"cprt", icctest::DescContent("x")}}), false, K::Other},
        {"an unreadable profile, alone", 0xFFFF, nullptr, garbage, false, K::Unreadable},
        {"an unreadable profile, R03", 0xFFFF, "R03", garbage, true, K::Unreadable},
        {"the profile alone is not enough", 1, nullptr, tolm, false, K::AdobeRgb},
    };
    for (const Case& c : cases) {
        XpTiffTagManager tags;
        tags.Create();
        XpTiffTagIFD* ifd0 = tags.EnsureIFD(0);
        XpTiffTagIFD* exif = ifd0->EnsureSubIFD(XpTiffTag_ExifIFD);
        exif->SetShort(XpTiffTag_ColorSpace, c.colorSpace);
        if (c.index)
            exif->EnsureSubIFD(XpTiffTag_InteropIFD)
                ->SetAscii(XpTiffTag_InteroperabilityIndex, c.index);
        if (!c.profile.empty())
            ifd0->SetUndefined(XpTiffTag_IccProfile, c.profile.data(), uint32_t(c.profile.size()));
        EXPECT_EQ(tags.IsAdobeRgb(), c.adobe) << c.name;
        // The kind describes the profile alone. In the last row it is AdobeRgb although IsAdobeRgb
        // is false, because the color space does not enter into it.
        EXPECT_EQ(tags.GetIccProfileKind(), c.kind) << c.name;
    }
    XpTiffTagManager empty;
    // A store without a root has no IFD to look in and must answer false.
    EXPECT_FALSE(empty.IsAdobeRgb());
}

TEST(TiffTagManager, CloneIsDeep) {
    auto tags = MakerNoteStore(false, true);
    uint64_t n = 0;
    tags->GetXmp().Write("<x:xmpmeta/>", 12, &n);
    // The preview's location is kept beside the tree and does not appear in the dump, so it needs
    // its own check on the copy, as does the XMP data.
    tags->SetMakerPreview(100, 8);
    auto copy = tags->Clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->IsBigEndian());
    EXPECT_EQ(Dump(*copy), Dump(*tags));
    EXPECT_EQ(copy->GetMakerPreviewOffset(), 100);
    ASSERT_EQ(copy->GetXmp().GetSize(), 12);
    EXPECT_EQ(std::memcmp(copy->GetXmp().GetBuffer(), "<x:xmpmeta/>", 12), 0);
    // Changes an entry deep in the copy's tree and adds one at the top. Either would show in the
    // original if the two stores shared an IFD.
    copy->GetMakerNoteIFD()->SetShort(XpTiffTag_Maker1000, 5);
    copy->GetIFD(0)->SetAscii(XpTiffTag_Make, "other");
    EXPECT_EQ(tags->GetMakerNoteIFD()->FindShort(XpTiffTag_Maker1000), 1);
    EXPECT_FALSE(tags->GetIFD(0)->HasTag(XpTiffTag_Make));
    EXPECT_TRUE(copy->GetMakerNoteIFD()->IsMakerNote());
}

TEST(TiffTagManager, StoreWithoutRootWritesNothing) {
    XpTiffTagManager tags;
    XpMemoryFile file;
    EXPECT_EQ(tags.Store(file), 0u);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_FALSE(tags.IsValid());
    tags.Create();
    // Create alone is not enough for IsValid, which also wants an IFD. Store has the weaker
    // condition and writes a bare header.
    EXPECT_FALSE(tags.IsValid());
    // No IFD: the header points nowhere, and loads back as it was.
    auto empty = StoreToBytes(tags);
    ASSERT_EQ(empty, (std::vector<uint8_t>{'I', 'I', 42, 0, 0, 0, 0, 0}));
    XpTiffTagManager reloaded;
    // An IFD0 offset of 0 is read as no IFD at all and the load succeeds, unlike the offsets past
    // the end in BadHeadersFail.
    EXPECT_TRUE(LoadFromBytes(reloaded, empty));
    EXPECT_EQ(reloaded.GetIFDCount(), 0);
    tags.EnsureIFD(0);
    EXPECT_TRUE(tags.IsValid());
    // 8 bytes of header, 2 for an entry count of 0 and 4 for the next-IFD offset make 14.
    EXPECT_EQ(tags.Store(file), 14u); // header + an empty IFD
}

TEST(TiffTagManager, SeveralSubIfdsAreStoredAsAnOffsetArray) {
    XpTiffTagManager tags;
    tags.Create();
    tags.EnsureIFD(0)->EnsureSubIFD(XpTiffTag_SubIFDs)->SetShort(1, 11);
    auto* pointer = static_cast<XpTiffTagDataIFD*>(tags.GetIFD(0)->FindTagData(XpTiffTag_SubIFDs));
    // A second IFD under the same tag turns the value into two 4-byte offsets. These 8 bytes no
    // longer fit in the entry, so the offsets go to an array outside it, and loading must turn
    // that back into one pointer with both IFDs in order.
    pointer->AddIFD()->SetShort(1, 22);
    auto bytes = StoreToBytes(tags);
    XpTiffTagManager loaded;
    ASSERT_TRUE(LoadFromBytes(loaded, bytes));
    auto* p = static_cast<XpTiffTagDataIFD*>(loaded.GetIFD(0)->FindTagData(XpTiffTag_SubIFDs));
    ASSERT_EQ(p->GetType(), XpTiffType_IfdPointer);
    ASSERT_EQ(p->GetIFDCount(), 2);
    EXPECT_EQ(p->GetIFD(1)->FindShort(1), 22);
    EXPECT_EQ(StoreToBytes(loaded), bytes);
}

TEST(TiffTagManager, EditsOrientationAndDatesInPlace) {
    TempDir dir;
    auto tags = SampleStore(true);
    tags->GetIFD(1)->SetShort(XpTiffTag_Orientation, 6);
    tags->GetIFD(0)->SetAscii(XpTiffTag_DateTime, "2001:01:01 00:00:00");
    const std::string path = dir.path + "/edit.tif";
    {
        XpFile file(FromNarrow(path.c_str()));
        ASSERT_EQ(file.Open(XpOpen_Write), XpOk);
        uint64_t n = 0;
        // Three bytes before the header make sure that the edits work from the file position and
        // not from the start of the file.
        file.Write("pre", 3, &n);
        ASSERT_GT(tags->Store(file), 0u);
    }
    const auto before = ReadAll(path);
    // The writing handle went out of scope above, so the copy in before and this second handle
    // both see the finished file.
    XpFile file(FromNarrow(path.c_str()));
    ASSERT_EQ(file.Open(XpOpen_ReadWrite), XpOk);
    ASSERT_EQ(file.Seek(3, XpSeek_Begin), XpOk);
    EXPECT_EQ(XpTiffTagManager::SetOrientationInPlace(file, 3), XpOk);
    // There is no second Seek, so SetOrientationInPlace has to leave the position at the header
    // for this call to find it.
    EXPECT_EQ(XpTiffTagManager::SetDateTimeInPlace(file, XpTiffTag_DateTime,
                                                   XpDateTime(2009, 12, 31, 23, 59, 58)),
              XpOk);
    // The sample has no DateTimeDigitized entry. An edit in place can only overwrite existing
    // bytes, so it reports XpErr_NoData and adds nothing.
    EXPECT_EQ(XpTiffTagManager::SetDateTimeInPlace(file, XpTiffTag_DateTimeDigitized,
                                                   XpDateTime(2009, 12, 31, 23, 59, 58)),
              XpErr_NoData);
    file.Close();
    const auto after = ReadAll(path);
    // A date always takes 19 characters and a zero byte, so the new one fits over the old and the
    // file keeps its size. The orientation must change in both IFD0 and IFD1, from 6 to 3.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(
        Shell("exiftool -s3 -n -IFD0:Orientation -IFD1:Orientation -ModifyDate '" + path + "'"),
        "3\n3\n2009:12:31 23:59:58\n");
}

TEST(TiffTagManager, FormatsExifDates) {
    // Exif dates use colons in the date part as well, and single digits are padded with a zero.
    EXPECT_EQ(XpTiffTagManager::FormatDateTime(XpDateTime(2008, 5, 1, 7, 8, 9)),
              "2008:05:01 07:08:09");
}

} // namespace
