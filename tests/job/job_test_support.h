// Shared pieces of the job's tests: folders, texts and the job's steps
// replaced by small stand-ins that work on real files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "job/content_item.h"
#include "job/job_services.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"
#include "platform/xp_temp.h"
#include "tests/job/fake_converter.h"
#include "tests/job/recording_host.h"

// Lets the job run on small text files in place of real pictures and videos. PhotoContent gives
// the "key=value" text, WriteText stores it, and PhotoItem or VideoItem wraps the file for the
// job. The steps built by TestServices copy such files and read their facts back through
// ReadFacts, so what a test writes decides what the job sees. Folders come from MakeTempDir, with
// an empty string for failure, and go through RemoveTree.
inline std::string MakeTempDir(const char* tag) {
    std::string pattern = "/tmp/zpjob-" + std::string(tag) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer.
    char* made = mkdtemp(pattern.data());
    // The trailing "/" lets callers append a relative name directly.
    return made ? std::string(made) + "/" : std::string();
}

inline void RemoveTree(const std::string& dir) {
    // Guards the rm -rf: the prefix has 11 characters, so an empty string from a failed
    // MakeTempDir or the bare prefix is refused, while "/tmp/zpjob-src-AbCdEf/" with 22 passes.
    if (dir.size() > 12 && dir.rfind("/tmp/zpjob-", 0) == 0)
        std::system(("rm -rf '" + dir + "'").c_str());
}

inline void WriteText(const std::string& path, const std::string& text) {
    // An ofstream does not create missing folders. The path sits in single quotes, so it must not
    // contain one itself.
    std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    // The unnamed stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // A file that cannot be opened gives the same empty string as an empty file.
    return s.str();
}

inline bool FileThere(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Texts of the table as short markers; number fields as the real ones have.
inline XpString TestText(const char* key) {
    static const std::map<std::string, std::string> kTexts = {
        {"Main screen/MainWritedCount", "Written %d"},
        {"Main screen/MainTotalErr", "Written %d, failed %d"},
        {"Main screen/MainWritingCountInfo", "W %d%% %d/%d"},
        {"Main screen/MainWritingCountInfoSecond", "W %d%% %d/%d %ds"},
        {"Main screen/MainWritingCountInfoMinute", "W %d%% %d/%d %dm"},
        {"Main screen/MainWritingCountInfoNoProgress", "W %d/%d"},
        {"Main screen/MainWritingCountInfoSecondNoProgress", "W %d/%d %ds"},
        {"Main screen/MainWritingCountInfoMinuteNoProgress", "W %d/%d %dm"},
        {"Main screen/MainConvertCountInfo", "C %d%% %d/%d"},
        {"Main screen/MainConvertCountInfoSecond", "C %d%% %d/%d %ds"},
        {"Main screen/MainConvertCountInfoMinute", "C %d%% %d/%d %dm"},
        {"Main screen/MainConvertCountInfoNoProgress", "C %d/%d"},
        {"Main screen/MainConvertCountInfoSecondNoProgress", "C %d/%d %ds"},
        {"Main screen/MainConvertCountInfoMinuteNoProgress", "C %d/%d %dm"},
    };
    auto it = kTexts.find(key);
    std::string k(key);
    // A key outside the table shows as the part after its first "/": "Main screen/Other" gives
    // "Other". Without a "/", npos + 1 wraps to 0 and the whole key is kept.
    std::string text = it != kTexts.end() ? it->second : k.substr(k.find('/') + 1);
    return FromNarrow(text.c_str());
}

// "key=value" lines of a stand-in photo or video file.
inline std::map<std::string, std::string> ReadFacts(const XpString& path) {
    std::map<std::string, std::string> facts;
    std::istringstream in(ReadText(Narrow(path)));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Splits at the first "=", so a value may contain more of them; a repeated key keeps its
        // last value, and lines without "=" are dropped.
        if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

inline std::string PhotoContent(const std::string& date, const std::string& model) {
    // Make and ISO are fixed, so two photos differ only by the date and model a test passes.
    return "date=" + date + "\nmake=Tolm\nmodel=" + model + "\niso=100\n";
}

struct TestServiceOptions {
    FakeConversionScript conversion;
    bool withConverter = true;
    bool resizeFails = false;
};

inline JobServices TestServices(TestServiceOptions options = {}) {
    JobServices s;
    s.texts = TestText;
    if (options.withConverter) {
        FakeConversionScript script = options.conversion;
        // The script is captured by value because the lambda outlives the options. Whoever
        // receives the converter gives it back through Release.
        s.makeConverter = [script](IConverterListener& l) -> IConvert* {
            return new CFakeConverter(l, script);
        };
    }
    bool resizeFails = options.resizeFails;
    // As the real step: a new file in the private temporary folder, named after the source.
    s.resizePhoto = [resizeFails](ContentItem& item, int) {
        if (resizeFails) return false;
        // The size argument is ignored, so the "resized" file has the source's exact text, by
        // which tests can recognise it on the player.
        item.preparedPath = XpMakeTempFile(GetBaseName(item.sourcePath), XpString(L".JPG"));
        return XpFileOperation::CopyFile(item.sourcePath, item.preparedPath, false, nullptr) ==
               XpOk;
    };
    s.prepareOriginalPhoto = [](ContentItem& item) {
        item.usePrepared = 0;
        return IsFile(item.sourcePath);
    };
    s.makeThumbnail = [](const XpString& video, bool, XpString& still) {
        still = XpGetPrivateTempFolder() + GetBaseName(video) + L".JPG";
        std::ofstream(Narrow(still)) << "still of " << Narrow(GetFileName(video));
        return true;
    };
    s.readExifDate = [](const XpString& path, XpDateTime& date) {
        auto f = ReadFacts(path);
        if (!f.count("date")) return false;
        int y, mo, d, h, mi, se;
        // All six numbers are needed: "2008:05:01" alone yields three and counts as no date.
        if (std::sscanf(f["date"].c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6)
            return false;
        return date.Set(y, mo, d, h, mi, se);
    };
    s.readPhotoFacts = [](const XpString& path, PhotoFacts& facts) {
        auto f = ReadFacts(path);
        // Empty for a missing file as well as for one without any "key=value" line.
        if (f.empty()) return false;
        // Has to come before the next line, where f["date"] inserts an empty entry if there is
        // none and would make the count 1.
        facts.hasOriginalDate = f.count("date") > 0;
        facts.originalDateText = FromNarrow(f["date"].c_str());
        facts.hasTags = true;
        if (f.count("make")) facts.make = f["make"];
        if (f.count("model")) facts.model = f["model"];
        if (f.count("iso")) facts.isoSpeed = static_cast<uint32_t>(std::stoul(f["iso"]));
        return true;
    };
    // The stand-in preparation copies the source: its copy carries the source's facts.
    s.readPreparedPhotoFacts = [read = s.readPhotoFacts](const XpString& source, int,
                                                         PhotoFacts& facts) {
        return read(source, facts);
    };
    // A flat 1 MiB (1 << 20 bytes) whatever the picture.
    s.preparationMemory = [](const XpString&, int) { return uint64_t{1} << 20; };
    s.readVideoFacts = [](const XpString& path) {
        VideoFacts v;
        auto f = ReadFacts(path);
        if (f.count("duration")) v.duration = std::stoull(f["duration"]);
        // A file that gives a width must give a height too, as std::stoi throws on empty text.
        if (f.count("width"))
            v.pictureSize = std::make_pair(std::stoi(f["width"]), std::stoi(f["height"]));
        return v;
    };
    s.isMovieName = [](const XpString& path) {
        XpString ext = GetExtension(path);
        return ext.CompareNoCase(L".mpg") == 0 || ext.CompareNoCase(L".wmv") == 0 ||
               ext.CompareNoCase(L".mp4") == 0;
    };
    s.keepAwake = [](bool) {};
    return s;
}

inline ContentItem PhotoItem(const std::string& path, int key = 0) {
    ContentItem item;
    item.key = key;
    item.sourcePath = FromNarrow(path.c_str());
    item.stem = GetBaseName(item.sourcePath);
    // Read from the disk, so the file has to be written before its item is made; otherwise the
    // size is 0.
    item.fileSize = static_cast<int64_t>(ReadText(path).size());
    return item;
}

inline ContentItem VideoItem(const std::string& path, int key = 0) {
    ContentItem item = PhotoItem(path, key);
    item.isVideo = 1;
    item.usePrepared = 1;
    return item;
}
