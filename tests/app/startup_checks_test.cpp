// The first instance's checks of its environment, in their order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/host_browser.h"
#include "app/startup.h"
#include "tests/app/app_test_support.h"

namespace {
// One simulated installation. Each field supplies something a startup check looks for, so a row
// can leave out one thing and keep the rest.
struct Suite {
    bool browserKey;
    bool browserFile;
    const char* version; // null: no version file
    bool converter;
};

// A suite folder and a machine hive that describe it.
void MakeSuite(const Suite& s) {
    // Names are appended straight to this path, so it must end in a slash. It must also hold
    // nothing from the row before, or a file that the row leaves out would still be found.
    const std::string suite = MakeTestFolder("suite");
    mkdir((suite + "browser").c_str(), 0755);
    mkdir((suite + "Shared4").c_str(), 0755);
    if (s.browserFile) WriteFile(suite + "browser/qzb-browser", "#!/bin/sh\n");
    if (s.version) WriteFile(suite + "Version.txt", std::string(s.version) + "\n");
    if (s.converter) {
        WriteFile(suite + "Shared4/WMVConv.so", ReadFile(ZP_WMVCONV_PATH));
    }
    std::string hive =
        "[Software\\Tolm Corporation\\Tolmview]\n\"InstalledLocation\"=\"" + suite + "\"\n";
    // Without this section the hive still names the suite folder; what is missing then is the
    // browser's own entry.
    if (s.browserKey)
        hive += "[SOFTWARE\\Tolm Corporation\\Tolmview\\Browser\\1.0]\n\"InstalledLocation\"=\"" +
                suite + "browser/\"\n\"ExeName\"=\"qzb-browser\"\n";
    WriteFile(getenv("TOLM_MACHINE_REGISTRY"), hive);
}
} // namespace

TEST(StartupChecks, RunInTheirOrderAndStopAtTheFirstFailure) {
    struct Case {
        Suite suite;
        const char* failure; // null: all pass
    };
    // The fifth row breaks two things, a last version part of 1234 and no converter, and expects
    // the version's dialog: the version is judged before the converter.
    const Case cases[] = {
        {{false, true, "3.1.00.12345", true}, "Dialog/DiaNotQZB"},
        {{true, false, "3.1.00.12345", true}, "Dialog/DiaNotQZB"},
        {{true, true, nullptr, true}, "Dialog/DiaQZBVersionErr"},
        {{true, true, "2.9.00.12345", true}, "Dialog/DiaQZBVersionErr"},
        {{true, true, "3.1.00.1234", false}, "Dialog/DiaQZBVersionErr"},
        {{true, true, "3.1.00.12345", false}, "Dialog/DiaLowQZBVersion"},
        {{true, true, "3.1.00.12345", true}, nullptr},
    };
    for (const Case& c : cases) {
        MakeSuite(c.suite);
        const wchar_t* failure = StartupCheckFailure();
        if (!c.failure) {
            EXPECT_EQ(failure, nullptr);
            EXPECT_EQ(Narrow(HostBrowserExeName()), "qzb-browser");
        } else {
            // Null means that all checks passed, and the next line needs a string to narrow.
            ASSERT_NE(failure, nullptr) << c.failure;
            EXPECT_EQ(Narrow(failure), c.failure);
        }
    }
    // Tests that run later must not find the last row's suite.
    WriteFile(getenv("TOLM_MACHINE_REGISTRY"), "");
}
