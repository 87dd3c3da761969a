// The intake of a content-information list of 10000 photos (files in the
// page cache): reading the list, resolving and classifying every file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/format_checker.h"
#include "job/content_list_reader.h"
#include "plist/content_info_xml.h"

namespace {
constexpr int kPhotos = 10000;

// A temporary directory with 10000 copies of one small picture and the list that names them,
// removed again by the destructor.
struct Fixture {
    std::string dir;
    XpString list;

    Fixture() {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/zp-intake-bench-XXXXXX";
        // Replaces the X characters in place, so `pattern` names the directory only after this
        // call.
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        const std::string first = dir + "/IMG_00000.JPG";
        // Needs ImageMagick's convert on the path; without the picture there is nothing to
        // measure, so a failure aborts.
        const std::string cmd = "convert -size 64x48 xc:red '" + first + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        ContentInfoXml doc;
        doc.WriteHeader(L"intake_bench");
        XpIniElement* group = doc.AddGroup(L"bench");
        // Detected once, as the other files are copies of this one.
        const XpFileFormat kind = XpFormatChecker::DetectFormat(FromNarrow(first.c_str()));
        for (int i = 0; i < kPhotos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/IMG_%05d.JPG", i);
            const std::string path = dir + name;
            // Index 0 is the source itself, and copying a file onto itself would throw.
            if (i > 0) std::filesystem::copy_file(first, path);
            XpIniElement* c =
                doc.AddContent(group, static_cast<int32_t>(kind), XpDateTime(2008, 5, 1));
            doc.AppendFilePath(c, FromNarrow(path.c_str()));
        }
        list = FromNarrow((dir + "/list.xml").c_str());
        if (doc.Save(list) != XpOk) std::abort();
    }
    ~Fixture() {
        std::error_code ec;
        // The error_code overload reports a failure without throwing, which in a destructor would
        // end the process.
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_ReadContentListOf10000Photos(benchmark::State& state) {
    // Static, so the files are made once even if the library calls this function several times to
    // settle the iteration count, and outside the timed loop.
    static Fixture fixture;
    ContentListOptions options;
    for (auto _ : state) {
        ContentItems items;
        int tooMany = 0;
        const int read = ReadContentList(fixture.list, nullptr, 0, options, items, &tooMany);
        if (read != 1 || items.size() != kPhotos || items.begin()->second.invalid)
            state.SkipWithError("the list was not taken");
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_ReadContentListOf10000Photos)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace
