/*
 * Feeds small XML descriptions to the capability parser and checks which photo and video support
 * it reports, and the size limit derived for the player. Helper functions nest XML fragments into
 * a document, TempFile puts it on disk, and a parser built from that path answers the queries.
 * Unusable input of any sort, be it malformed, missing, too large or not a regular file, must read
 * as no support. The file must exist while the parser is built, so each TempFile outlives the
 * parser's construction.
 */
#include "device/capability_parser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {
// Holds one description on disk for the object's lifetime and deletes it afterwards.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        char pattern[] = "/tmp/zp-capability-XXXXXX";
        // mkstemp creates the file and fills in the X characters of pattern, so the name is unique
        // even when tests run in parallel. The descriptor is closed because the content is written
        // by name.
        int fd = mkstemp(pattern);
        close(fd);
        m_path = pattern;
        // The unnamed stream is destroyed at the end of this statement, which flushes the text
        // before a parser can open the file.
        std::ofstream(m_path) << content;
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    XpString Path() const { return FromNarrow(m_path); }

private:
    std::string m_path;
};

std::string Video(const std::string& inner) {
    return "<Video>" + inner + "</Video>";
}
// Width and height are strings, so that cases can pass blanks, suffixes or nothing at all.
std::string Dim(const std::string& unit, const std::string& w, const std::string& h) {
    return "<VideoCapability><MaxDimension unit=\"" + unit + "\"><Width>" + w + "</Width><Height>" +
           h + "</Height></MaxDimension></VideoCapability>";
}
const std::string kWmv = "<Codec>VC1MP</Codec><Extension>wmv</Extension>";
const std::string kJpeg = "<Image><Format><MIME-Type>image/jpeg</MIME-Type></Format></Image>";

std::string Doc(const std::string& capabilities) {
    return "<?xml version=\"1.0\"?><Root><Device><PlaybackCapabilities>" + capabilities +
           "</PlaybackCapabilities></Device></Root>";
}

struct VideoCase {
    const char* name;
    std::string xml;
    bool supported;
    int width, height;
};
} // namespace

TEST(CapabilityParser, VideoRules) {
    // The first usable Video entry wins, even over a larger later one; an entry with an empty
    // width is passed over. Codec and extension may sit deeper inside Format, while a Format that
    // comes from rss rules the entry out. Numbers are read leniently, " 320" as 320 and "240px" as
    // 240, but "px" has no digits and fails.
    const VideoCase cases[] = {
        {"minimal", Doc(kJpeg + Video(kWmv + Dim("pixels", "320", "240"))), true, 320, 240},
        {"rss only", Doc(Video(kWmv + "<Format comesfrom=\"rss\"/>" + Dim("pixels", "320", "240"))),
         false, 0, 0},
        {"first decides",
         Doc(Video(kWmv + Dim("pixels", "176", "144")) + Video(kWmv + Dim("pixels", "320", "240"))),
         true, 176, 144},
        {"deep codec",
         Doc(Video("<Format><Codec>VC1MP</Codec><Extension>wmv</Extension></Format>" +
                   Dim("pixels", "320", "240"))),
         true, 320, 240},
        {"unit mm", Doc(Video(kWmv + Dim("mm", "320", "240"))), false, 0, 0},
        {"blank and px", Doc(Video(kWmv + Dim("pixels", " 320", "240px"))), true, 320, 240},
        {"px only", Doc(Video(kWmv + Dim("pixels", "px", "240"))), false, 0, 0},
        {"wrong codec",
         Doc(Video("<Codec>WMV3</Codec><Extension>wmv</Extension>" + Dim("pixels", "320", "240"))),
         false, 0, 0},
        {"skips unusable first",
         Doc(Video(kWmv + Dim("pixels", "", "240")) + Video(kWmv + Dim("pixels", "640", "360"))),
         true, 640, 360},
    };
    for (const auto& c : cases) {
        TempFile file(c.xml);
        CQECapabilityXMLParser parser(file.Path());
        // Starting at -1 shows that a refusal writes 0 to both sizes and does not leave them
        // untouched.
        int w = -1, h = -1;
        EXPECT_EQ(parser.IsVideoSupported(&w, &h), c.supported) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

TEST(CapabilityParser, PhotoRulesAndRoot) {
    TempFile photos(Doc(kJpeg));
    EXPECT_TRUE(CQECapabilityXMLParser(photos.Path()).IsPhotoSupported());

    TempFile png(Doc("<Image><Format><MIME-Type>image/png</MIME-Type></Format></Image>"));
    EXPECT_FALSE(CQECapabilityXMLParser(png.Path()).IsPhotoSupported());

    // The paths are relative to the root element, so Device as the root matches nothing.
    TempFile deviceRoot("<Device><PlaybackCapabilities>" + kJpeg +
                        Video(kWmv + Dim("pixels", "320", "240")) +
                        "</PlaybackCapabilities></Device>");
    // The same photo and video entries are accepted under Root elsewhere, so only the missing
    // outer level can cause the refusal.
    CQECapabilityXMLParser parser(deviceRoot.Path());
    int w = 0, h = 0;
    EXPECT_FALSE(parser.IsPhotoSupported());
    EXPECT_FALSE(parser.IsVideoSupported(&w, &h));
}

TEST(CapabilityParser, BrokenOrMissingFileSupportsNothing) {
    // The image entry itself is complete and only the outer closing tags are missing, so nothing
    // may be salvaged from a document that does not parse.
    TempFile broken("<Root><Device><PlaybackCapabilities>" + kJpeg);
    CQECapabilityXMLParser parser(broken.Path());
    int w = 7, h = 7;
    EXPECT_FALSE(parser.IsPhotoSupported());
    EXPECT_FALSE(parser.IsVideoSupported(&w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    CQECapabilityXMLParser missing(L"/nonexistent/capability_00.xml");
    EXPECT_FALSE(missing.IsPhotoSupported());
}

TEST(CapabilityParser, VideoLimitForPlayer) {
    // 640x360 and 1280x720 come down to 320x180, while 720x480 gives 320x240. The smaller 176x144
    // is kept, but 320x100 gives 320x240 although it is smaller too.
    struct {
        int w, h, limitW, limitH;
    } cases[] = {{320, 240, 320, 240}, {640, 360, 320, 180}, {1280, 720, 320, 180},
                 {720, 480, 320, 240}, {176, 144, 176, 144}, {320, 100, 320, 240}};
    for (const auto& c : cases) {
        VideoLimit limit = VideoLimitForPlayer(c.w, c.h);
        EXPECT_EQ(limit.width, c.limitW) << c.w << "x" << c.h;
        EXPECT_EQ(limit.height, c.limitH) << c.w << "x" << c.h;
    }
}

// A description is a regular file of at most a mebibyte, read without waiting.
TEST(CapabilityParser, OnlyASmallRegularFileIsRead) {
    const std::string doc = Doc(kJpeg);
    const std::string padding = "<!--" + std::string(kMaxCapabilityFileBytes, ' ') + "-->";
    // The 7 is the length of the comment marks, 4 to open and 3 to close, so the file ends up at
    // exactly the limit. The large file's filler alone already exceeds it. All three hold the same
    // description, leaving size as the only difference.
    const std::string atLimit =
        doc + "<!--" + std::string(kMaxCapabilityFileBytes - doc.size() - 7, ' ') + "-->";
    TempFile small(doc), limit(atLimit), large(doc + padding);
    ASSERT_EQ(atLimit.size(), kMaxCapabilityFileBytes);
    EXPECT_TRUE(CQECapabilityXMLParser(small.Path()).IsPhotoSupported());
    EXPECT_TRUE(CQECapabilityXMLParser(limit.Path()).IsPhotoSupported());
    EXPECT_FALSE(CQECapabilityXMLParser(large.Path()).IsPhotoSupported());

    // A FIFO holding a description, its writer still there.
    char folder[] = "/tmp/zp-capability-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/capability_00.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for both reading and writing does not wait for a partner on Linux, and O_NONBLOCK
    // keeps the write from hanging.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
    // Were the FIFO read, the read would wait for the writer: it goes after a while.
    std::promise<void> read;
    // Closing the only writer gives a blocked reader its end of file, so a parser that did read
    // the FIFO would fail the check after 20 s instead of hanging the test.
    std::thread watchdog([writer, done = read.get_future()] {
        done.wait_for(std::chrono::seconds(20));
        close(writer);
    });
    EXPECT_FALSE(CQECapabilityXMLParser(FromNarrow(fifo.c_str())).IsPhotoSupported());
    // Wakes the watchdog at once in the normal case. It closes the descriptor, so it is joined
    // before the FIFO and its folder are removed.
    read.set_value();
    watchdog.join();
    unlink(fifo.c_str());
    rmdir(folder);
}
