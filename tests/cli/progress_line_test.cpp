/*
 * Feeds a fixed series of progress texts to a CProgressLine writing to a temporary file and
 * compares the whole file with the expected lines. Both tests go through PlainOutput and differ in
 * the interval: with a minute, only a new kind of work gives a line, and with zero each changed
 * text does.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress_line.h"

namespace {

// What a log (not a terminal) receives for the given updates.
std::string PlainOutput(const std::vector<std::string>& updates, int intervalMs) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    {
        // The inner scope destroys the object before the file is rewound and closed, so the file
        // outlives its user.
        CProgressLine line(f, intervalMs);
        for (const auto& u : updates)
            line.Update(u);
        line.Message("MainConvertErr");
    }
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f))
        out += buffer;
    std::fclose(f);
    return out;
}

const std::vector<std::string> kConversion = {
    "Converting 0% 1/2",  "Converting 1% 1/2", "Converting 2% 1/2",
    "Converting 99% 1/2", "Writing 0% 1/2",    "Writing 50% 1/2",
    "Writing 100% 1/2",   "Resizing 2/2",      "Writing 2/2"};

TEST(ProgressLine, ALogGetsALinePerKindOfWorkNotPerPercent) {
    EXPECT_EQ(PlainOutput(kConversion, 60000),
              "Converting 0% 1/2\nWriting 0% 1/2\nResizing 2/2\nWriting 2/2\nMainConvertErr\n");
}

TEST(ProgressLine, ALogGetsChangedTextsOnceTheIntervalHasPassed) {
    // With no interval every change is a line; repeats never are.
    std::vector<std::string> updates = kConversion;
    // The extra text repeats the first update, while the expected output is built without it.
    updates.insert(updates.begin() + 1, "Converting 0% 1/2");
    std::string all;
    for (const auto& u : kConversion)
        all += u + "\n";
    EXPECT_EQ(PlainOutput(updates, 0), all + "MainConvertErr\n");
}

} // namespace
