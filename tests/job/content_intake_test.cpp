/*
 * Tests how a list of contents reaches the export job: as text handed over directly, as a drop on
 * the window, or as a file named in a browser command. In each case the list is read into items, a
 * decision weighs them against the job's total, and the host is told to start or to show a notice.
 * RecordingIntakeHost plays the host and logs these calls in order, so most tests compare a whole
 * event sequence. The decision and the command parsing are also tested on their own, without a
 * host.
 */
#include "job/content_intake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/components/media_fixture.h"

namespace {
using media_fixture::TempDir;

// Answers the intake's questions from public fields that a test sets beforehand, and logs what the
// intake asks for. The order of events matters, since settings must be locked before a start or a
// notice.
class RecordingIntakeHost : public IContentIntakeHost {
public:
    bool ready = true;
    bool running = false;
    int total = 0;
    std::vector<std::string> events; // "settings 0/1", "start N", "notice KEY [limit]"
    std::vector<int> keys;

    bool IsReadyForInput() override { return ready; }
    bool IsJobRunning() override { return running; }
    int TotalCount() override { return total; }
    ContentListOptions ListOptions() override { return {}; }
    void SetSettingsEnabled(bool enabled) override {
        events.push_back(std::string("settings ") + (enabled ? "1" : "0"));
    }
    // Records the item count and the keys, but leaves running and total untouched. A test that
    // wants a job under way has to set them itself. The keys of several starts pile up in one
    // vector.
    void StartExport(ContentItems& items) override {
        events.push_back("start " + std::to_string(items.size()));
        for (const auto& [key, item] : items)
            keys.push_back(key);
    }
    void ShowNotice(const char* key, bool formatWithLimit) override {
        events.push_back(std::string("notice ") + key + (formatWithLimit ? " 10000" : ""));
    }
};

// A list of n contents whose file is missing: each gives an (invalid) item.
std::string List(int n) {
    std::string x = "<plist><dict><key>ContentsGroupList</key><array><dict>"
                    "<key>ContentsList</key><array>";
    for (int i = 0; i < n; ++i)
        x += "<dict><key>Files</key><array><string>/nonexistent/a.jpg</string></array>"
             "<key>ContentType</key><integer>268435713</integer></dict>";
    return x + "</array></dict></array></dict></plist>";
}

void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the next line of
    // a test can already read the file. An existing file is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using Events = std::vector<std::string>;
} // namespace

TEST(IntakeDecision, ChecksInOrder) {
    struct Case {
        int read;
        size_t items;
        int tooMany, total;
        bool running;
        IntakeOutcome outcome;
        const char* key;
    };
    // The limit of 10000 is inclusive and counts the job's total: 9999 + 1 starts, 9999 + 2 =
    // 10001 does not. A running job changes only which notice is shown. When nothing was read, the
    // tooMany flag separates an oversized list from an unreadable one.
    const Case cases[] = {
        {1, 0, 0, 0, false, IntakeOutcome::NothingUsable, "Main screen/MainTypeErr"},
        {1, 10000, 0, 0, false, IntakeOutcome::Started, nullptr},
        {1, 1, 0, 9999, true, IntakeOutcome::Started, nullptr},
        {1, 2, 0, 9999, true, IntakeOutcome::TooMany, "Main screen/MainAddFileCountOver"},
        {1, 2, 0, 9999, false, IntakeOutcome::TooMany, "Main screen/MainFileCountOver"},
        {0, 0, 1, 0, false, IntakeOutcome::TooMany, "Main screen/MainFileCountOver"},
        {0, 0, 1, 5, true, IntakeOutcome::TooMany, "Main screen/MainAddFileCountOver"},
        {0, 0, 0, 0, false, IntakeOutcome::Unreadable, "Main screen/MainTypeErr"},
    };
    for (const Case& c : cases) {
        const IntakeDecision d = DecideIntake(c.read, c.items, c.tooMany, c.total, c.running);
        EXPECT_EQ(d.outcome, c.outcome) << c.items << " " << c.total;
        // EXPECT_STREQ accepts two null pointers as equal and a null as different from an empty
        // string, so a started intake must really carry no key.
        EXPECT_STREQ(d.noticeKey, c.key) << c.items << " " << c.total;
        EXPECT_EQ(d.formatWithLimit, c.outcome == IntakeOutcome::TooMany);
    }
}

TEST(ContentIntake, StartsOrTellsWhatWentWrong) {
    struct Case {
        std::string text;
        bool running;
        int total;
        Events events;
    };
    // With no job running, settings are switched off first and come back on only after a notice;
    // after a start they stay off. With a job running they are not touched at all. List(10001) is
    // refused even with a total of 0, because the list alone is over the limit.
    const Case cases[] = {
        {List(2), false, 0, {"settings 0", "start 2"}},
        {List(2), true, 3, {"start 2"}},
        {"<plist><dict/></plist>",
         false,
         0,
         {"settings 0", "notice Main screen/MainTypeErr", "settings 1"}},
        {"not xml", true, 0, {"notice Main screen/MainTypeErr"}},
        {List(2),
         false,
         9999,
         {"settings 0", "notice Main screen/MainFileCountOver 10000", "settings 1"}},
        {List(2), true, 9999, {"notice Main screen/MainAddFileCountOver 10000"}},
        {List(10001),
         false,
         0,
         {"settings 0", "notice Main screen/MainFileCountOver 10000", "settings 1"}},
    };
    for (const Case& c : cases) {
        RecordingIntakeHost host;
        host.running = c.running;
        host.total = c.total;
        // Data() points into this string, so it has to be a named object that lives through the
        // call.
        const XpString text = FromNarrow(c.text.c_str());
        TakeContentList(host, XpString(), text.Data());
        EXPECT_EQ(host.events, c.events) << c.text.substr(0, 40) << " total " << c.total;
    }
}

TEST(ContentIntake, KeysContinueFromTheJobsTotal) {
    RecordingIntakeHost host;
    const XpString text = FromNarrow(List(3).c_str());
    // Two contents are already in the job under keys 0 and 1, so the three new ones get 2, 3 and
    // 4.
    host.total = 2;
    TakeContentList(host, XpString(), text.Data());
    EXPECT_EQ(host.keys, (std::vector<int>{2, 3, 4}));
}

// A null text and a window that is not ready must both return before any event reaches the host,
// so not even the settings flicker. The last call repeats the same text with the window ready,
// which shows that readiness alone had held it back.
TEST(ContentIntake, DropsNeedTextAndAReadyWindow) {
    RecordingIntakeHost host;
    OnContentDropped(host, nullptr);
    host.ready = false;
    const XpString text = FromNarrow(List(1).c_str());
    OnContentDropped(host, text.Data());
    EXPECT_TRUE(host.events.empty());
    host.ready = true;
    OnContentDropped(host, text.Data());
    EXPECT_EQ(host.events, (Events{"settings 0", "start 1"}));
}

TEST(BrowserInputCommand, ListPathIsTheTextAfterTheFirstQuote) {
    const std::string longPath = "/" + std::string(300, 'a');
    struct Case {
        std::string command, path;
    };
    // The path starts after the first quote and loses one closing quote at its end, if there is
    // one; a quote in the middle stays. Without any quote the path is empty. It is cut at 260
    // characters: the 301-character path is shortened, while those of 259 and 260 come through
    // whole and lose only the closing quote.
    const Case cases[] = {
        {"/browser /input \"/tmp/my list.xml\"", "/tmp/my list.xml"},
        {"/browser /input \"/tmp/open.xml", "/tmp/open.xml"},
        {"/browser /input /tmp/noquote.xml", ""},
        {"/browser /input \"/a\"b\"", "/a\"b"},
        {"/browser /input \"" + longPath + "\"", longPath.substr(0, 260)},
        {"/browser /input \"" + longPath.substr(0, 259) + "\"", longPath.substr(0, 259)},
        {"/browser /input \"" + longPath.substr(0, 260) + "\"", longPath.substr(0, 260)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserInputListPath(FromNarrow(c.command.c_str())), FromNarrow(c.path.c_str()))
            << c.command.substr(0, 60);
}

TEST(BrowserInputCommand, TakesTheListAndDeletesIt) {
    TempDir dir;
    const std::string used = dir / "used.xml";
    const std::string empty = dir / "empty.xml";
    const std::string own = dir / "notes.txt";
    WriteFile(used, List(2));
    WriteFile(empty, "<plist><dict/></plist>");
    WriteFile(own, "a user's own text, not a list");
    auto command = [](const std::string& path) {
        return FromNarrow(("/browser /input \"" + path + "\"").c_str());
    };

    RecordingIntakeHost host;
    // True means the command was taken, not that an export started: the next two calls also return
    // true and end in a notice.
    EXPECT_TRUE(TakeBrowserInputCommand(host, command(used)));
    EXPECT_FALSE(media_fixture::Exists(used));
    EXPECT_TRUE(TakeBrowserInputCommand(host, command(empty)));
    EXPECT_FALSE(media_fixture::Exists(empty)); // nothing usable in it, still deleted
    EXPECT_TRUE(TakeBrowserInputCommand(host, command(own)));
    EXPECT_TRUE(media_fixture::Exists(own)); // not a list: never deleted
    // The host's total stays 0 and running stays false, so each of the three commands goes through
    // its own full sequence, starting with the settings being switched off.
    EXPECT_EQ(host.events,
              (Events{"settings 0", "start 2", "settings 0", "notice Main screen/MainTypeErr",
                      "settings 1", "settings 0", "notice Main screen/MainTypeErr", "settings 1"}));

    // A fresh host, so that the empty event list at the end covers all three refusals: a missing
    // file, a command without a quoted path and a window that is not ready.
    RecordingIntakeHost idle;
    EXPECT_FALSE(TakeBrowserInputCommand(idle, command(dir / "missing.xml")));
    EXPECT_FALSE(TakeBrowserInputCommand(idle, FromNarrow("/browser /input nothing")));
    // The first command of this test deleted the file, so it has to be written again.
    WriteFile(used, List(1));
    idle.ready = false;
    EXPECT_FALSE(TakeBrowserInputCommand(idle, command(used)));
    EXPECT_TRUE(media_fixture::Exists(used)); // not taken: the list stays
    EXPECT_TRUE(idle.events.empty());
}
