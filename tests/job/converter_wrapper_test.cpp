// CWMVConv and CCommonEventSink over the real converter component.
// Covers job/cwmvconv.cpp and job/common_event_sink.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "job/common_event_sink.h"
#include "job/cwmvconv.h"
#include "tests/components/media_fixture.h"

using namespace media_fixture;

namespace {

// Stores what the sink passes on. Calls may come from another thread while a test waits, so the
// lock guards both lists. Tests read the lists without it, which is sound only once no further
// call can come: after Stop has returned or the wrapper is gone.
class RecordingListener final : public IConverterListener {
public:
    void OnConverterEvent(HRESULT code) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A late call is counted but still stored, so it shows in the lists as well.
        if (closed) late++;
        events.push_back(code);
        m_changed.notify_all();
    }
    void OnConverterProgress(int percent) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (closed) late++;
        percents.push_back(percent);
        m_changed.notify_all();
    }
    // Until an end (1 or 2) or, with progress, the first progress report.
    void Wait(bool forProgress = false) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked before sleeping, so an event that came before Wait is not
        // missed. There is no time limit: without an end event the test hangs.
        m_changed.wait(lock, [&] {
            const bool ended = std::any_of(events.begin(), events.end(),
                                           [](HRESULT c) { return c == 1 || c == 2; });
            // An end also satisfies the wait for progress; otherwise a conversion that fails
            // before its first report would block the test.
            return ended || (forProgress && !percents.empty());
        });
    }
    void Close() {
        // Under the lock, a call falls clearly before the closing or after it, never half way.
        std::lock_guard<std::mutex> lock(m_mutex);
        closed = true;
    }

    std::vector<HRESULT> events;
    std::vector<int> percents;
    bool closed = false;
    int late = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

OutputProperty JobProperty(bool wide) {
    // The height follows from the width of 320: 180 for 16:9 and 240 for 4:3.
    return OutputProperty{0x20001301, 500000, 320, wide ? 180 : 240, 30000};
}

// The calls of the export job for one video, up to the output path.
HRESULT StartLikeTheJob(IConvert& conv, const std::string& input, const std::string& folder,
                        bool wide, XpString* output) {
    const XpString source = FromNarrow(input.c_str());
    const HRESULT a = conv.SetInputFileInfo(source);
    const HRESULT b = conv.SetOutputFileProperty(JobProperty(wide));
    const HRESULT c = conv.SetOutputFolder(FromNarrow((folder + "/clip.wmv").c_str()));
    // Start is not called after a refused setting. The individual codes are folded into E_FAIL, so
    // a caller cannot tell which setting failed.
    if (Failed(a) || Failed(b) || Failed(c)) return E_FAIL;
    HRESULT hr = conv.Start();
    const HRESULT path = conv.GetOutputFilePath(*output);
    // A conversion that runs but cannot name its output is stopped, since the caller gets only an
    // error and would not know that something is still running. If Start itself failed, its code
    // is returned instead.
    if (Succeeded(hr) && Failed(path)) {
        conv.Stop();
        return path;
    }
    return hr;
}

} // namespace

TEST(CommonEventSink, MapsEventCodesAndProgress) {
    struct EventCase {
        HRESULT code;
        HRESULT passedOn;
    };
    // Only three codes have a meaning of their own: start (0), success (1) and failure (2). Other
    // values, even 0, must count as failure, so that a listener waiting for an end is released.
    const EventCase events[] = {
        {0x200411C1, 0}, {0x200411C2, 1}, {0x200411C3, 2}, {E_FAIL, 2}, {0, 2}};
    struct ProgressCase {
        int32_t thousandths;
        int percent;
    };
    // Thousandths are cut towards zero, not rounded: 45678 gives 45, 999 gives 0 and -1500 gives
    // -1 rather than -2.
    const ProgressCase progress[] = {{45678, 45}, {0, 0}, {999, 0}, {100000, 100}, {-1500, -1}};

    RecordingListener listener;
    auto* sink = new CCommonEventSink(&listener);
    // A new sink starts with a count of 0, so this takes the one reference that Release gives back
    // below, which destroys the sink.
    sink->AddRef();
    for (const auto& c : events)
        EXPECT_EQ(sink->OnEventHappened(123, c.code), S_OK);
    for (const auto& c : progress)
        EXPECT_EQ(sink->ProgressPart()->OnProgress(123, c.thousandths), S_OK);
    sink->Release();
    // The sizes must agree before the loop indexes the list.
    ASSERT_EQ(listener.events.size(), std::size(events));
    for (size_t i = 0; i < std::size(events); ++i)
        EXPECT_EQ(listener.events[i], events[i].passedOn) << std::hex << events[i].code;
    ASSERT_EQ(listener.percents.size(), std::size(progress));
    for (size_t i = 0; i < std::size(progress); ++i)
        EXPECT_EQ(listener.percents[i], progress[i].percent) << progress[i].thousandths;
}

TEST(CommonEventSink, AnswersForItsTwoInterfacesWithOneCount) {
    auto* sink = new CCommonEventSink(nullptr);
    EXPECT_EQ(sink->QueryInterface(IID_IWMVConverterEvents, nullptr), E_INVALIDARG);
    void* events = nullptr;
    void* progress = nullptr;
    void* unknown = nullptr;
    // Starts as a non-null value to show that a refused request clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    ASSERT_EQ(sink->QueryInterface(IID_IWMVConverterEvents, &events), S_OK);
    ASSERT_EQ(sink->QueryInterface(IID_IWMVConverterProgress, &progress), S_OK);
    ASSERT_EQ(sink->QueryInterface(IID_WmvUnknown, &unknown), S_OK);
    EXPECT_EQ(sink->QueryInterface(IID_IWMVConverter, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(events, static_cast<void*>(sink->EventsPart()));
    EXPECT_EQ(progress, static_cast<void*>(sink->ProgressPart()));
    // COM identifies an object by its unknown pointer, so that has to be one fixed address; here
    // it is the events part.
    EXPECT_EQ(unknown, events);
    // Three references taken; the progress part releases into the same count.
    auto* progressPart = static_cast<IWMVConverterProgress*>(progress);
    // Three successful requests make a count of 3, and the two refused ones add nothing. The
    // releases therefore return 2, 1 and 0, whichever part they go through.
    EXPECT_EQ(progressPart->Release(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(progressPart->OnProgress(0, 5000), S_OK); // no job: nothing to forward
    EXPECT_EQ(sink->Release(), 0u);                     // destroyed (the sanitiser checks)
}

TEST(CWMVConv, ConvertsAVideoAsTheJobDrivesIt) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    ASSERT_TRUE(
        MakeVideo(input, {.width = 320, .height = 180, .seconds = 1.0, .audioRate = 44100}));
    TempDir out;
    RecordingListener listener;
    XpString output;
    {
        // The inner block destroys the wrapper before the lists are read, so no call can still
        // change them. The listener is declared outside it because it must outlive the sink that
        // points to it.
        CWMVConv conv(new CCommonEventSink(&listener), FromNarrow(ZP_WMVCONV_DIR));
        ASSERT_EQ(conv.IsValid(), S_OK);
        ASSERT_EQ(StartLikeTheJob(conv, input, out.Path(), true, &output), S_OK);
        listener.Wait();
    }
    EXPECT_EQ(output, FromNarrow((out.Path() + "/clip.wmv").c_str()));
    ASSERT_EQ(listener.events, (std::vector<HRESULT>{0, 1}));
    ASSERT_FALSE(listener.percents.empty());
    // Equal neighbours are allowed; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(listener.percents.begin(), listener.percents.end()));
    EXPECT_EQ(listener.percents.back(), 100);
    const auto v = Probe(ToNarrow(output).Data(), "v:0");
    EXPECT_EQ(v.at("codec_name"), "wmv2");
    EXPECT_EQ(v.at("width"), "320");
    EXPECT_EQ(v.at("height"), "180");
}

TEST(CWMVConv, StopEndsTheConversionWithTheFailureCode) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    // Thirty seconds of video leave the conversion plenty of work when the stop comes. Had it
    // finished first, the events would be 0 and 1.
    ASSERT_TRUE(MakeVideo(input, {.width = 160, .height = 120, .rate = 30, .seconds = 30.0}));
    TempDir out;
    RecordingListener listener;
    CWMVConv conv(new CCommonEventSink(&listener), FromNarrow(ZP_WMVCONV_DIR));
    XpString output;
    ASSERT_EQ(StartLikeTheJob(conv, input, out.Path(), false, &output), S_OK);
    listener.Wait(true);
    EXPECT_EQ(conv.Stop(), S_OK);
    listener.Close();
    // Read straight after Stop without another wait, so Stop must return only once the failure
    // event has been delivered.
    EXPECT_EQ(listener.events, (std::vector<HRESULT>{0, 2}));
    EXPECT_TRUE(FolderEntries(out.Path()).empty());
}

TEST(CWMVConv, NothingArrivesAfterTheWrapperIsGone) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    ASSERT_TRUE(MakeVideo(input, {.width = 160, .height = 120, .rate = 30, .seconds = 10.0}));
    TempDir out;
    RecordingListener listener;
    IConvert* conv = new CWMVConv(new CCommonEventSink(&listener), FromNarrow(ZP_WMVCONV_DIR));
    XpString output;
    ASSERT_EQ(StartLikeTheJob(*conv, input, out.Path(), false, &output), S_OK);
    listener.Wait(true);
    // Gives up the wrapper in the middle of a conversion, with no Stop before it. Release itself
    // has to end the work and remove the partial output.
    conv->Release();
    // Closing comes after Release has returned, so a call during the release is allowed and one
    // after it counts as late.
    listener.Close();
    EXPECT_EQ(listener.late, 0);
    EXPECT_TRUE(FolderEntries(out.Path()).empty());
}

TEST(CWMVConv, RefusesAMissingOutputFolderWithoutAskingTheComponent) {
    RecordingListener listener;
    CWMVConv conv(new CCommonEventSink(&listener), FromNarrow(ZP_WMVCONV_DIR));
    // Shows that the component is there, so the E_FAIL below can only come from the missing
    // folder.
    ASSERT_EQ(conv.IsValid(), S_OK);
    EXPECT_EQ(conv.SetOutputFolder(L"/nonexistent/folder/clip.wmv"), E_FAIL);
    XpString output;
    EXPECT_EQ(conv.GetOutputFilePath(output), E_FAIL) << "no folder reached the component";
}

TEST(CWMVConv, WithoutTheComponentEveryOperationFails) {
    TempDir empty;
    for (const XpString& folder :
         {FromNarrow(empty.Path().c_str()), XpString(L"/nonexistent"), XpString()}) {
        RecordingListener listener;
        // The constructor cannot report a failure, so a wrapper without its component still exists
        // and answers each call with E_FAIL. IsValid is how a caller finds out.
        CWMVConv conv(new CCommonEventSink(&listener), folder);
        XpString output;
        EXPECT_EQ(conv.IsValid(), E_FAIL);
        EXPECT_EQ(conv.Start(), E_FAIL);
        EXPECT_EQ(conv.Stop(), E_FAIL);
        EXPECT_EQ(conv.SetInputFileInfo(L"/x.mp4"), E_FAIL);
        EXPECT_EQ(conv.SetOutputFileProperty(JobProperty(false)), E_FAIL);
        EXPECT_EQ(conv.SetOutputFolder(L"/tmp/x.wmv"), E_FAIL);
        EXPECT_EQ(conv.GetOutputFilePath(output), E_FAIL);
        // The sink goes with the wrapper (the leak checker would see it otherwise).
    }
}

TEST(CWMVConv, MadeForTheJobFindsTheComponentThroughTheSuite) {
    // The machine hive names a suite whose Shared4 holds the component.
    TempDir suite;
    std::filesystem::create_directory(suite / "Shared4");
    std::filesystem::copy_file(ZP_WMVCONV_PATH, suite / "Shared4/WMVConv.so");
    const std::string hive = suite / "registry.ini";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before Create reads it.
    std::ofstream(hive) << "[Software\\Tolm Corporation\\Tolmview]\n\"InstalledLocation\"=\""
                        << suite.Path() << "/\"\n";
    // The variable holds for the whole process, so it is removed again below. The check in between
    // is an EXPECT, which lets the test go on to that cleanup even when it fails.
    setenv("TOLM_MACHINE_REGISTRY", hive.c_str(), 1);
    RecordingListener listener;
    IConvert* conv = CWMVConv::Create(listener);
    EXPECT_EQ(conv->IsValid(), S_OK);
    conv->Release();
    unsetenv("TOLM_MACHINE_REGISTRY");
}

TEST(CWMVConv, TheComponentIsLoadedOnTheFirstRequestThatNeedsIt) {
    // A copy under a folder of its own, so that no other test has mapped it.
    TempDir folder;
    std::filesystem::copy_file(ZP_WMVCONV_PATH, folder / "WMVConv.so");
    // Linux lists the files mapped into the process here. The list is read anew on each call, so
    // the answers before and after loading can differ.
    const auto mapped = [&] {
        std::ifstream maps("/proc/self/maps");
        const std::string text((std::istreambuf_iterator<char>(maps)), {});
        return text.find(folder / "WMVConv.so") != std::string::npos;
    };
    RecordingListener listener;
    CWMVConv conv(new CCommonEventSink(&listener), FromNarrow(folder.Path().c_str()));
    // A valid wrapper means that the component can be found, not that it is loaded. The first
    // setting passed on is what loads it.
    EXPECT_EQ(conv.IsValid(), S_OK);
    EXPECT_FALSE(mapped()) << "loaded before any video needed it";
    EXPECT_EQ(conv.SetOutputFileProperty(JobProperty(false)), S_OK);
    EXPECT_TRUE(mapped());
}
