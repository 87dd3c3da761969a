/*
 * Helpers the window's tests use to build their inputs on disk and read results back. Folders are
 * made below the root that the test program puts in ZP_APP_TEST_ROOT, so that variable must be set
 * first. Simulated players are rows in a shared text file, which therefore has to be emptied
 * between tests.
 */
#include "tests/app/app_test_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "imaging/format_checker.h"
#include "plist/content_info_xml.h"
#include "uistrings/ui_strings.h"

std::string MakeTestFolder(const char* tag) {
    std::string pattern = std::string(getenv("ZP_APP_TEST_ROOT")) + "/" + tag + "-XXXXXX";
    char* made = mkdtemp(pattern.data());
    // An empty string tells the caller that no folder could be made.
    return made ? std::string(made) + "/" : std::string();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string ContentListXml(const std::vector<std::string>& files) {
    ContentInfoXml doc;
    doc.WriteHeader(L"tests");
    XpIniElement* group = doc.AddGroup(L"tests");
    for (const std::string& f : files) {
        // The kind the browser gives is the file's own format.
        const XpFileFormat kind =
            Exists(f) ? XpFormatChecker::DetectFormat(FromNarrow(f)) : XpFormat_Jpeg;
        XpIniElement* content = doc.AddContent(group, static_cast<int32_t>(kind), XpDateTime());
        doc.AppendFilePath(content, FromNarrow(f).Data());
    }
    const std::string path = MakeTestFolder("list") + "list.xml";
    doc.Save(FromNarrow(path));
    return ReadFile(path);
}

std::string MakeSimulatedPlayer(const char* tag) {
    const std::string folder = MakeTestFolder(tag);
    // Append mode creates the file for the first player and keeps earlier rows for later ones.
    std::ofstream(getenv("TOLM_SIMULATED_VOLUMES"), std::ios::app)
        << folder << "\t3\tffff\t0a01\tTolm\tZUMAPOD Player\n";
    return folder;
}

void RemoveSimulatedPlayers() {
    std::ofstream(getenv("TOLM_SIMULATED_VOLUMES"), std::ios::trunc);
}

std::string Narrow(const XpString& text) {
    return ToUtf8(text.ToView());
}

XpString Ui(const char* key) {
    return UiString(FromNarrow(key).Data());
}
