// zpexport convert: one video through the suite's converter component, the way
// the export job has it converted.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cli/commands.h"
#include "cli/shown_name.h"
#include "imaging/format_checker.h"
#include "job/common_event_sink.h"
#include "job/cwmvconv.h"
#include "job/suite_lookup.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_path.h"

namespace {

// Stays set once raised: the wait loop sees it and stops the converter, and the final message uses
// it to tell an interrupt from a failure.
std::atomic<int> g_interrupted{0};

void OnInterrupt(int) {
    g_interrupted = 1;
}

// Prints progress as the converter reports it and remembers how it ended.
class ConsoleListener final : public IConverterListener {
public:
    // Codes other than 1 and 2 leave m_result at -1, the value on which Wait() goes on waiting.
    void OnConverterEvent(HRESULT code) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (code == 1 || code == 2) {
            m_result = code;
            m_changed.notify_all();
        }
    }
    void OnConverterFailure(HRESULT eventCode) override { m_failure = eventCode; }
    void OnConverterProgress(int percent) override {
        // The exchange stores the new value and yields the old, so a percentage reported twice
        // running is printed once; the start value of -1 lets a first 0 through.
        if (percent != m_lastPercent.exchange(percent))
            std::fprintf(stderr, "converting: %d%%\n", percent);
    }
    // The end code, 1 or 2; an interrupt stops the conversion first.
    HRESULT Wait(IConvert& converter) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_result < 0) {
            if (g_interrupted) {
                // Stop() has the end reported through OnConverterEvent(), which takes this same
                // mutex; holding it here would leave both waiting for each other. The loop then
                // tests m_result again under the lock.
                lock.unlock();
                converter.Stop(); // returns after the stop was reported
                lock.lock();
                continue;
            }
            // The signal handler cannot notify; look at its flag now and then.
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
        }
        return m_result;
    }
    // Why the conversion failed, in words.
    const char* FailureText() const {
        switch (m_failure.load()) {
        case kWmvEventFailedDiskFull:
            return "no space left for the output";
        case kWmvEventFailedFileTooLarge:
            return "the output file grew larger than its file system allows";
        default:
            return "the conversion failed";
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    HRESULT m_result = -1;
    std::atomic<int> m_lastPercent{-1};
    std::atomic<HRESULT> m_failure{0};
};

int Usage() {
    std::fprintf(stderr, "usage: zpexport convert [--wide] INPUT OUTFOLDER\n"
                         "  converts INPUT to INPUT-stem.wmv in OUTFOLDER (320x240, or 320x180\n"
                         "  with --wide) with the suite's converter component\n");
    return kExitUsage;
}

XpString AbsolutePath(const char* path) {
    char resolved[PATH_MAX];
    // A path that cannot be resolved goes back as given and is left to the caller's check for a
    // file or folder.
    if (!::realpath(path, resolved)) return FromNarrow(path);
    return FromNarrow(resolved);
}

} // namespace

int RunConvert(int argc, char** argv) {
    bool wide = false;
    const char* positional[2] = {nullptr, nullptr};
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        // A lone "-" counts as a path; another argument starting with a dash is a usage error, so
        // a file named -a.avi has to be given as ./-a.avi.
        if (!std::strcmp(argv[i], "--wide"))
            wide = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return Usage();
        else if (count < 2)
            positional[count++] = argv[i];
        else
            return Usage();
    }
    if (count != 2) return Usage();

    const XpString input = AbsolutePath(positional[0]);
    const XpString folder = AbsolutePath(positional[1]);
    if (!IsFile(input)) {
        std::fprintf(stderr, "zpexport convert: %s: no such file\n",
                     ShownName(positional[0]).c_str());
        return 1;
    }
    if (!IsDirectory(folder)) {
        std::fprintf(stderr, "zpexport convert: %s: no such folder\n",
                     ShownName(positional[1]).c_str());
        return 1;
    }

    // Declared before the converter, whose sink points to it, and so destroyed after it.
    ConsoleListener listener;
    CWMVConv converter(new CCommonEventSink(&listener));
    if (Failed(converter.IsValid())) {
        std::fprintf(stderr, "zpexport convert: the converter component %ls was not found in %ls\n",
                     kConverterComponentName, GetSuiteSharedFolder().Data());
        return 1;
    }
    const OutputProperty property{static_cast<int32_t>(XpFormat_Wmv), 500000, 320, wide ? 180 : 240,
                                  30000};
    // For clip.avi and the folder /out the target is /out/clip.wmv; SetOutputFolder() is handed
    // this whole file name, not the folder.
    const XpString target = JoinPath(folder, GetBaseName(input) + L".wmv");
    // The single & makes all three calls even when one has failed.
    const bool set = Succeeded(converter.SetInputFileInfo(input)) &
                     Succeeded(converter.SetOutputFileProperty(property)) &
                     Succeeded(converter.SetOutputFolder(target));
    if (!set) {
        std::fprintf(stderr, "zpexport convert: the converter refused the settings\n");
        return 1;
    }

    // The handler is installed just before the start; until then a signal ends the program in the
    // usual way.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const HRESULT started = converter.Start();
    XpString output;
    const HRESULT path = converter.GetOutputFilePath(output);
    if (Failed(started) || Failed(path)) {
        // Running, but without an output path to print: stopped before giving up.
        if (Succeeded(started)) converter.Stop();
        std::fprintf(stderr, "zpexport convert: the conversion could not be started\n");
        return 1;
    }
    const HRESULT result = listener.Wait(converter);
    // Code 1 is a success even if an interrupt arrived as the conversion was finishing.
    if (result != 1) {
        std::fprintf(stderr, "zpexport convert: %s: %s\n", ShownName(positional[0]).c_str(),
                     g_interrupted ? "interrupted" : listener.FailureText());
        return 1;
    }
    // The path alone goes to standard output, as progress and errors use stderr, so a script can
    // capture it.
    std::printf("%s\n", ToNarrow(output).Data());
    return 0;
}
