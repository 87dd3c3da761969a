// The window's tests run inside one QApplication on the offscreen platform,
// with private runtime, data and settings folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <string>

#include "uistrings/ui_strings.h"

int main(int argc, char** argv) {
    // mkdtemp replaces the X characters in place, so this must be a writable array, and it holds
    // the real path afterwards.
    char root[] = "/tmp/zpapp-XXXXXX";
    if (!mkdtemp(root)) return 1;
    const std::string r = root;
    for (const char* sub : {"/runtime", "/data", "/config"})
        mkdir((r + sub).c_str(), 0700);
    // The environment is complete before QApplication is constructed, because Qt picks its
    // platform plugin there. The volumes path is not created here: it is a plain file that
    // MakeSimulatedPlayer appends to.
    setenv("ZP_APP_TEST_ROOT", root, 1);
    setenv("XDG_RUNTIME_DIR", (r + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
    setenv("TOLM_USER_REGISTRY", (r + "/config/registry.ini").c_str(), 1);
    setenv("TOLM_MACHINE_REGISTRY", (r + "/config/machine.ini").c_str(), 1);
    setenv("TOLM_SIMULATED_VOLUMES", (r + "/volumes").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("XDG_CURRENT_DESKTOP");

    const char* source = getenv("ZP_SOURCE_DIR");
    const std::string strings =
        std::string(source ? source : ".") + "/resources/ServiceExporterString.xml";
    // Loaded before the tests run, since they compare the window's texts with these strings.
    if (LoadUiStringsFrom(FromUtf8(strings)) != S_OK) return 1;

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::system(("rm -rf '" + r + "'").c_str());
    return result;
}
