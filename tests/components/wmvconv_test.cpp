// The converter component WMVConv.so through its interface, on real videos.
// Covers components/wmvconv/ through WMVConv.so's two exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "interfaces/wmv_converter_interface.h"
#include "platform/xp_string.h"
#include "tests/components/media_fixture.h"

using namespace media_fixture;

namespace {

// Opens the component at run time and looks up its two exports. The handle is never closed, so
// both function pointers stay valid for the whole process. If loading fails both stay null, so a
// test has to check them, or Converter::get(), before using them.
struct Library {
    CreateWMVConverterFn create = nullptr;
    DllGetVersionFn version = nullptr;
    Library() {
        // RTLD_NOW binds the symbols at load, so an unresolved function shows up here and not
        // halfway through a conversion. RTLD_LOCAL keeps the component's symbols out of the test
        // program's own lookup.
        void* handle = ::dlopen(ZP_WMVCONV_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        create = reinterpret_cast<CreateWMVConverterFn>(::dlsym(handle, kCreateWMVConverterName));
        version = reinterpret_cast<DllGetVersionFn>(::dlsym(handle, kDllGetVersionName));
    }
};

// The local static loads the component once, on first use; C++ makes that initialisation
// thread-safe, and later callers share the same pointers.
const Library& Lib() {
    static Library library;
    return library;
}

// Records every callback; optionally runs a hook on progress.
class RecordingSink final : public IWMVConverterEvents, public IWMVConverterProgress {
public:
    // The sink offers no further interfaces. Clearing *out keeps the caller from using a stale
    // pointer after the refusal.
    HRESULT QueryInterface(const WmvGuid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 0 and covers only references the component takes. Sinks live on the
    // test's stack, so reaching 0 deletes nothing; it just lets a test see that every reference
    // was given back.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT OnEventHappened(int32_t, HRESULT code) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) lateCallbacks++;
        events.push_back(code);
        // Whatever is not the start event counts as terminal, so finished, failed and stopped all
        // release WaitForEnd. A new non-terminal event code would have to be excluded here, or the
        // waits would return too soon.
        if (code != kWmvEventStarted) ended = true;
        changed.notify_all();
        return S_OK;
    }
    HRESULT OnProgress(int32_t, int32_t value) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed) lateCallbacks++;
            progress.push_back(value);
            changed.notify_all();
        }
        // The hook runs after the lock is released because it may call Stop, which can lead to
        // OnEventHappened. That method takes the same non-recursive mutex, so holding it here
        // could deadlock.
        if (onProgress) onProgress(value);
        return S_OK;
    }
    // Waits for the terminal event (no time limit: the conversion must end).
    void WaitForEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both spurious wake-ups and an event that arrived before this wait
        // began.
        changed.wait(lock, [&] { return ended; });
    }
    // Also returns when the conversion ends without reporting progress, so a test that expects a
    // running conversion fails on its later checks instead of hanging here.
    void WaitForProgress() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !progress.empty() || ended; });
    }
    // Gives 0 when no event has arrived yet.
    HRESULT LastEvent() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.empty() ? 0 : events.back();
    }

    // Atomic because AddRef and Release change it without taking the mutex.
    std::atomic<int> refs{0};
    // Guards events, progress, ended, closed and lateCallbacks. Tests read the vectors without it
    // only once the converter has been released or Stop has returned. onProgress is read without
    // the lock, so it must be set before Begin.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HRESULT> events;
    std::vector<int32_t> progress;
    bool ended = false;
    bool closed = false; // set once the converter is gone: nothing may arrive after
    int lateCallbacks = 0;
    std::function<void(int32_t)> onProgress;
};

// Owns one converter and ties it to a sink for events and progress. The sink is held by reference
// and must outlive this object, so tests declare the sink first: locals are destroyed in reverse
// order, and the converter goes before the sink does.
class Converter {
public:
    explicit Converter(RecordingSink& sink) : m_sink(sink) {
        // Without the library or its export m_converter stays null. The accessors and Begin do not
        // check for that, which is why tests assert on get().
        if (Lib().create && Succeeded(Lib().create(&m_converter))) {
            m_converter->Advise(&sink);
            m_converter->AdviseOfProgress(&sink);
        }
    }
    ~Converter() { Close(); }
    // May be called early and again by the destructor: the second call finds a null pointer and
    // returns.
    void Close() {
        if (!m_converter) return;
        // Release comes before the lock is taken, since callbacks may still be arriving and need
        // the sink's mutex to finish. Marking the sink closed only afterwards means that callbacks
        // delivered during Release are not counted as late.
        m_converter->Release();
        m_converter = nullptr;
        std::lock_guard<std::mutex> lock(m_sink.mutex);
        m_sink.closed = true;
    }
    IWMVConverter* operator->() { return m_converter; }
    IWMVConverter* get() { return m_converter; }

    // Sets input, folder and size, starts; the output path through *output.
    HRESULT Begin(const std::string& input, const std::string& folder, int width, int height,
                  std::string* output = nullptr) {
        // The wide strings are named locals because info and SetOutputFolder take raw pointers
        // into them; they stay alive until Begin returns.
        const std::wstring in = FromUtf8(input), out = FromUtf8(folder);
        const WmvInputFileInfo info{in.c_str(), 0x20031100};
        // 500000 is the bit rate in bits a second that the settings test measures against. 30000
        // is the frame rate in thousandths: the same test expects 30/1 from it.
        const WmvOutputProperty property{500000, width, height, 30000};
        // Each step runs only if the one before succeeded, so the first failing HRESULT is what
        // Begin returns and Start is never reached with settings that were refused.
        HRESULT hr = m_converter->SetInputFileInfo(&info);
        if (Succeeded(hr)) hr = m_converter->SetOutputFileProperty(&property);
        if (Succeeded(hr)) hr = m_converter->SetOverwrite(1);
        if (Succeeded(hr)) hr = m_converter->SetOutputFolder(out.c_str());
        int32_t cookie = 0;
        if (Succeeded(hr)) hr = m_converter->Start(&cookie);
        if (Succeeded(hr) && output) {
            // The path is handed over as an allocation the caller frees with std::free. Starting
            // from null makes both the check and the free harmless when the call yields nothing.
            wchar_t* path = nullptr;
            hr = m_converter->GetOutputFilePath(&path);
            if (path) *output = ToUtf8(path);
            std::free(path);
        }
        return hr;
    }

private:
    RecordingSink& m_sink;
    IWMVConverter* m_converter = nullptr;
};

// A missing key gives -1, which no expected duration comes near, so the comparison fails with a
// readable value instead of an exception.
double Number(const std::map<std::string, std::string>& m, const char* key) {
    auto it = m.find(key);
    return it == m.end() ? -1.0 : std::atof(it->second.c_str());
}

// Mean luma of rows [from, to) of a grey picture `width` wide.
double RowMean(const std::string& grey, int width, int from, int to) {
    // Samples are stored row by row, so pixel (x, y) is at y * width + x. They are read as
    // unsigned char because plain char may be signed, and a bright 200 would then count as -56. An
    // empty range gives -1, which no real mean can be.
    double sum = 0;
    int n = 0;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < width; ++x, ++n)
            sum += static_cast<unsigned char>(grey[static_cast<size_t>(y) * width + x]);
    return n ? sum / n : -1;
}

// Same layout as RowMean, but averages columns [from, to) over the full height.
double ColumnMean(const std::string& grey, int width, int height, int from, int to) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = from; x < to; ++x, ++n)
            sum += static_cast<unsigned char>(grey[static_cast<size_t>(y) * width + x]);
    return n ? sum / n : -1;
}

} // namespace

// The caller states its structure size in cbSize, and the export must refuse one too small to hold
// the answer. Here 8 bytes is refused while the full size is accepted.
TEST(WmvConv, ExportsAVersionOfThreeOrAbove) {
    ASSERT_NE(Lib().version, nullptr);
    WmvDllVersionInfo info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(Lib().version(&info), S_OK);
    EXPECT_GE(info.dwMajorVersion, 3u);
    WmvDllVersionInfo small{};
    small.cbSize = 8;
    EXPECT_TRUE(Failed(Lib().version(&small)));
}

TEST(WmvConv, ConvertsToWmv2AndWma2AtTheRequestedSettings) {
    TempDir dir;
    const std::string input = dir / "holiday clip.mp4";
    ASSERT_TRUE(MakeVideo(input, {.width = 320,
                                  .height = 240,
                                  .rate = 25,
                                  .seconds = 2.0,
                                  .audioRate = 48000,
                                  .audioChannels = 2}));
    RecordingSink sink;
    std::string output;
    {
        // The inner scope releases the converter before the sink is inspected. After that no
        // callback should be running, so events and progress can be read without the lock.
        Converter conv(sink);
        ASSERT_NE(conv.get(), nullptr);
        ASSERT_EQ(conv.Begin(input, dir.Path(), 320, 240, &output), S_OK);
        // The output takes the input's name, space included, with the extension changed to wmv.
        EXPECT_EQ(output, dir / "holiday clip.wmv");
        sink.WaitForEnd();
    }
    ASSERT_EQ(sink.events, (std::vector<HRESULT>{kWmvEventStarted, kWmvEventFinished}));
    ASSERT_FALSE(sink.progress.empty());
    // Repeated values are allowed, going backwards is not. Together with the checks on the first
    // and last value this keeps progress between 0 and kWmvProgressFull.
    EXPECT_TRUE(std::is_sorted(sink.progress.begin(), sink.progress.end()));
    EXPECT_GE(sink.progress.front(), 0);
    EXPECT_EQ(sink.progress.back(), kWmvProgressFull);
    EXPECT_EQ(sink.refs, 0) << "the component keeps no reference after Release";

    // The empty selector is used for the container's own fields; "v:0" and "a:0" pick the first
    // video and first audio stream.
    const auto format = Probe(output, "");
    const auto v = Probe(output, "v:0");
    const auto a = Probe(output, "a:0");
    EXPECT_EQ(format.at("format_name"), "asf");
    EXPECT_EQ(v.at("codec_name"), "wmv2");
    EXPECT_EQ(v.at("width"), "320");
    EXPECT_EQ(v.at("height"), "240");
    // The source runs at 25 frames a second, so 30/1 shows that the requested rate is applied and
    // not the source's rate copied.
    EXPECT_EQ(v.at("r_frame_rate"), "30/1");
    EXPECT_EQ(a.at("codec_name"), "wmav2");
    EXPECT_EQ(a.at("sample_rate"), "48000");
    EXPECT_EQ(a.at("channels"), "2");
    // 2 s at 30 frames a second, within a frame; the container adds the audio's last block.
    EXPECT_NEAR(StreamPackets(output, "v:0"), 60, 1);
    EXPECT_NEAR(Number(format, "duration"), 2.0, 0.1);
    // Rate control lands near the request over a short clip.
    const double videoBitrate = StreamBytes(output, "v:0") * 8.0 / 2.0;
    // The accepted range is 350000 to 650000 bits a second, which over 2 s means 87500 to 162500
    // bytes of video packets.
    EXPECT_GT(videoBitrate, 500000 * 0.7);
    EXPECT_LT(videoBitrate, 500000 * 1.3);
    // Only the finished file is left in the folder.
    auto names = FolderEntries(dir.Path());
    // Directory order is unspecified, so the names are sorted before the exact comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"holiday clip.mp4", "holiday clip.wmv"}));
}

// One source shape, the frame it is converted into, and the black bars that should surround it. A
// bar count of 0 means the picture must reach that edge.
struct AspectCase {
    const char* name;
    VideoSpec source;
    int width, height;
    int barRows;    // black rows expected at top and bottom
    int barColumns; // black columns expected left and right
};

// Bars are half of what the fitted picture leaves free. 320x180 in 320x240 leaves 60 rows, so 30
// above and below; 320x240 in 320x180 shrinks to 240 wide and leaves 40 columns on each side. For
// anamorphic sources the pixel shape counts first: 360 * 32/27 is about 427 by 240, which is 16:9,
// and 240 * 4/3 is 320 by 240, which is 4:3.
const AspectCase kAspects[] = {
    {"4:3 into 4:3", {.width = 320, .height = 240}, 320, 240, 0, 0},
    {"16:9 into 16:9", {.width = 320, .height = 180}, 320, 180, 0, 0},
    {"16:9 into 4:3", {.width = 320, .height = 180}, 320, 240, 30, 0},
    {"4:3 into 16:9", {.width = 320, .height = 240}, 320, 180, 0, 40},
    {"anamorphic 16:9 into 4:3", {.width = 360, .height = 240, .sar = "32/27"}, 320, 240, 30, 0},
    {"anamorphic 4:3 into 4:3", {.width = 240, .height = 240, .sar = "4/3"}, 320, 240, 0, 0},
};

TEST(WmvConv, KeepsTheDisplayAspectInsideTheFrame) {
    for (const auto& c : kAspects) {
        TempDir dir;
        const std::string input = dir / "in.mp4";
        VideoSpec spec = c.source;
        // Half a second is enough, since only the first frame is examined.
        spec.seconds = 0.5;
        ASSERT_TRUE(MakeVideo(input, spec)) << c.name;
        RecordingSink sink;
        std::string output;
        {
            Converter conv(sink);
            ASSERT_EQ(conv.Begin(input, dir.Path(), c.width, c.height, &output), S_OK) << c.name;
            sink.WaitForEnd();
        }
        ASSERT_EQ(sink.LastEvent(), kWmvEventFinished) << c.name;
        const auto v = Probe(output, "v:0");
        EXPECT_EQ(v.at("width"), std::to_string(c.width)) << c.name;
        EXPECT_EQ(v.at("height"), std::to_string(c.height)) << c.name;
        const std::string grey = FirstFrameGrey(output);
        // The mean functions index without bounds checks, so the size must be exact before they
        // are called.
        ASSERT_EQ(grey.size(), static_cast<size_t>(c.width) * c.height) << c.name;
        const int edge = 4; // the codec blurs the border between bar and picture
        // Bars must stay below 24 and picture areas above 30, which leaves a gap between the two
        // verdicts. With 30 bar rows in a 240-row frame and the 4-row margin, rows 0 to 25 and 214
        // to 239 are measured.
        if (c.barRows > 0) {
            EXPECT_LT(RowMean(grey, c.width, 0, c.barRows - edge), 24) << c.name;
            EXPECT_LT(RowMean(grey, c.width, c.height - c.barRows + edge, c.height), 24) << c.name;
        } else {
            EXPECT_GT(RowMean(grey, c.width, 0, 6), 30) << c.name;
            EXPECT_GT(RowMean(grey, c.width, c.height - 6, c.height), 30) << c.name;
        }
        if (c.barColumns > 0) {
            EXPECT_LT(ColumnMean(grey, c.width, c.height, 0, c.barColumns - edge), 24) << c.name;
        } else {
            EXPECT_GT(ColumnMean(grey, c.width, c.height, 0, 6), 30) << c.name;
        }
        // The middle 20 rows must hold picture, otherwise an entirely black frame would satisfy
        // the bar checks.
        EXPECT_GT(RowMean(grey, c.width, c.height / 2 - 10, c.height / 2 + 10), 30) << c.name;
    }
}

// A silent source must not gain an audio stream, and 22050 Hz mono must come out at 44100 Hz with
// its single channel kept.
TEST(WmvConv, ConvertsAVideoWithoutSoundAndResamplesOddRates) {
    TempDir dir;
    const std::string silent = dir / "silent.mp4";
    const std::string mono = dir / "mono.mp4";
    ASSERT_TRUE(MakeVideo(silent, {.seconds = 1.0}));
    ASSERT_TRUE(MakeVideo(mono, {.seconds = 1.0, .audioRate = 22050, .audioChannels = 1}));
    for (const std::string& input : {silent, mono}) {
        RecordingSink sink;
        std::string output;
        {
            Converter conv(sink);
            ASSERT_EQ(conv.Begin(input, dir.Path(), 320, 240, &output), S_OK);
            sink.WaitForEnd();
        }
        ASSERT_EQ(sink.LastEvent(), kWmvEventFinished) << input;
        EXPECT_EQ(Probe(output, "v:0").at("codec_name"), "wmv2");
        const auto format = Probe(output, "");
        if (input == silent) {
            EXPECT_EQ(format.at("nb_streams"), "1");
        } else {
            const auto a = Probe(output, "a:0");
            EXPECT_EQ(a.at("codec_name"), "wmav2");
            EXPECT_EQ(a.at("sample_rate"), "44100");
            EXPECT_EQ(a.at("channels"), "1");
        }
        // Both clips last 1 s, so 30 frames are expected, with one frame of tolerance at the end.
        EXPECT_NEAR(StreamPackets(output, "v:0"), 30, 1) << input;
        EXPECT_NEAR(Number(format, "duration"), 1.0, 0.1) << input;
    }
}

// Each bad input is still accepted by Begin, and the failure arrives as an event. The inputs cover
// plain text, sound alone, a still picture, a missing file and videos cut short. None may leave
// anything in the output folder.
TEST(WmvConv, FailsCleanlyOnInputsThatAreNoVideos) {
    TempDir dir;
    const std::string text = dir / "notes.mp4";
    {
        std::FILE* f = std::fopen(text.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("these are not the frames you are looking for\n", f);
        std::fclose(f);
    }
    const std::string whole = dir / "whole.mp4";
    ASSERT_TRUE(MakeVideo(whole, {.seconds = 2.0, .audioRate = 44100}));
    // Cut in half: without its index (at the end), and with the index first
    // (faststart MP4, Matroska) so that reading simply ends early.
    const std::string faststart = dir / "faststart.mp4";
    const std::string matroska = dir / "whole.mkv";
    // Stream copy repacks the same encoded data, so the three sources differ in container layout
    // and not in content.
    ASSERT_EQ(media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", whole, "-c", "copy",
                                  "-movflags", "+faststart", faststart}),
              0);
    ASSERT_EQ(media_fixture::Run(
                  {"ffmpeg", "-nostdin", "-v", "error", "-i", whole, "-c", "copy", matroska}),
              0);
    std::vector<std::string> cuts;
    for (const std::string& source : {whole, faststart, matroska}) {
        // The cut copy keeps its source's extension, and the prefix keeps the two apart in the
        // shared folder.
        const std::string cut = dir / ("cut-" + std::filesystem::path(source).filename().string());
        std::filesystem::copy_file(source, cut);
        std::filesystem::resize_file(cut, std::filesystem::file_size(source) / 2);
        cuts.push_back(cut);
    }
    const std::string sound = dir / "sound.m4a";
    ASSERT_EQ(media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "sine=duration=1", "-c:a", "aac", sound}),
              0);
    const std::string picture = dir / "picture.jpg";
    ASSERT_EQ(media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc2=size=64x48", "-frames:v", "1", picture}),
              0);
    const std::string missing = dir / "missing.mp4";

    std::vector<std::string> inputs = {text, sound, picture, missing};
    inputs.insert(inputs.end(), cuts.begin(), cuts.end());
    for (const std::string& input : inputs) {
        // A folder of its own for each input, separate from the sources, so that any entry found
        // afterwards was written by the conversion.
        TempDir out;
        RecordingSink sink;
        {
            Converter conv(sink);
            // Even the missing file gives S_OK here: the input's state is reported through the
            // events, not by Start.
            ASSERT_EQ(conv.Begin(input, out.Path(), 320, 240), S_OK) << input;
            sink.WaitForEnd();
        }
        // The size is asserted first because the next checks index both elements.
        ASSERT_EQ(sink.events.size(), 2u) << input;
        EXPECT_EQ(sink.events[0], kWmvEventStarted) << input;
        EXPECT_EQ(sink.events[1], kWmvEventFailed) << input;
        EXPECT_TRUE(FolderEntries(out.Path()).empty()) << input;
    }
}

TEST(WmvConv, RefusesUnusableSettings) {
    RecordingSink sink;
    Converter conv(sink);
    ASSERT_NE(conv.get(), nullptr);
    int32_t cookie = 0;
    EXPECT_EQ(conv->Start(&cookie), E_FAIL) << "nothing set";
    // Starting from null lets the test see that a refused call hands out no path.
    wchar_t* path = nullptr;
    EXPECT_EQ(conv->GetOutputFilePath(&path), E_FAIL);
    EXPECT_EQ(path, nullptr);
    EXPECT_TRUE(Failed(conv->SetOutputFolder(L"/nonexistent/folder/")));
    // Only the width differs from an accepted request, so the odd 321 alone must cause the
    // refusal. The next case does the same with a frame rate of 0.
    const WmvOutputProperty odd{500000, 321, 240, 30000};
    EXPECT_TRUE(Failed(conv->SetOutputFileProperty(&odd)));
    const WmvOutputProperty noRate{500000, 320, 240, 0};
    EXPECT_TRUE(Failed(conv->SetOutputFileProperty(&noRate)));
    void* other = nullptr;
    EXPECT_EQ(conv->QueryInterface(IID_IWMVConverterEvents, &other), E_NOINTERFACE);
    EXPECT_EQ(conv->Unadvise(nullptr), E_INVALIDARG);
    // Closing first makes the component drop its references, so the count can be checked. No
    // conversion ever started, so there must be no events either.
    conv.Close();
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(sink.refs, 0);
}

TEST(WmvConv, NeverShowsAPartialFileUnderTheFinalName) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    ASSERT_TRUE(MakeVideo(input, {.seconds = 1.5}));
    const std::string final = dir / "out/clip.wmv";
    std::filesystem::create_directory(dir / "out");
    RecordingSink sink;
    // Atomic because the hook may run on a thread of the converter while the test waits on its
    // own.
    std::atomic<int> seenEarly{0};
    sink.onProgress = [&](int32_t value) {
        // At full progress the file may already carry its final name, so only lower values count
        // as too early.
        if (value < kWmvProgressFull && Exists(final)) seenEarly++;
    };
    {
        Converter conv(sink);
        ASSERT_EQ(conv.Begin(input, dir / "out", 320, 240), S_OK);
        sink.WaitForEnd();
    }
    EXPECT_EQ(sink.LastEvent(), kWmvEventFinished);
    EXPECT_EQ(seenEarly, 0);
    EXPECT_TRUE(Exists(final));
}

TEST(WmvConv, StopEndsTheConversionAndRemovesThePartialOutput) {
    TempDir dir;
    const std::string input = dir / "long.mp4";
    // Thirty seconds of source keeps the conversion busy long enough for Stop to reach it before
    // it finishes.
    ASSERT_TRUE(MakeVideo(input, {.width = 160, .height = 120, .rate = 30, .seconds = 30.0}));
    TempDir out;
    RecordingSink sink;
    Converter conv(sink);
    ASSERT_EQ(conv.Begin(input, out.Path(), 320, 240), S_OK);
    // Waiting for progress makes sure that Stop interrupts work under way, when a partial output
    // can exist.
    sink.WaitForProgress();
    ASSERT_EQ(conv->Stop(), S_OK);
    // Stop returns after the last event was delivered.
    std::vector<HRESULT> events;
    {
        // Copying the events and setting closed under one lock leaves no gap: a callback is either
        // in the copy or counted as late.
        std::lock_guard<std::mutex> lock(sink.mutex);
        events = sink.events;
        sink.closed = true; // nothing more may come, Release or not
    }
    EXPECT_EQ(events, (std::vector<HRESULT>{kWmvEventStarted, kWmvEventStopped}));
    EXPECT_TRUE(FolderEntries(out.Path()).empty());
    // Release after Stop must stay silent too. Any event it sent would raise lateCallbacks.
    conv.Close();
    EXPECT_EQ(sink.lateCallbacks, 0);
}

TEST(WmvConv, StopFromInsideACallbackEndsTheConversion) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    ASSERT_TRUE(MakeVideo(input, {.width = 160, .height = 120, .seconds = 3.0}));
    TempDir out;
    RecordingSink sink;
    Converter conv(sink);
    IWMVConverter* raw = conv.get();
    // Stop is called from within the callback, where waiting for the current callback to return
    // would never end. The hook is set before Begin, because the sink reads it without a lock.
    sink.onProgress = [&](int32_t) { raw->Stop(); };
    ASSERT_EQ(conv.Begin(input, out.Path(), 320, 240), S_OK);
    // The test thread waits for the terminal event before Close, so the stop seen here comes from
    // the hook and not from releasing the converter.
    sink.WaitForEnd();
    conv.Close();
    EXPECT_EQ(sink.events, (std::vector<HRESULT>{kWmvEventStarted, kWmvEventStopped}));
    EXPECT_TRUE(FolderEntries(out.Path()).empty());
}

TEST(WmvConv, NoCallbackArrivesAfterRelease) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    ASSERT_TRUE(MakeVideo(input, {.width = 160, .height = 120, .seconds = 10.0}));
    TempDir out;
    RecordingSink sink;
    {
        Converter conv(sink);
        ASSERT_EQ(conv.Begin(input, out.Path(), 320, 240), S_OK);
        sink.WaitForProgress();
        // Release during a running conversion must end it, drop the sink's references and remove
        // the partial file. The destructor's later Close then does nothing.
        conv.Close(); // the last reference, while the conversion runs
    }
    // A stray thread would have had time to call back by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.lateCallbacks, 0);
    EXPECT_EQ(sink.refs, 0);
    EXPECT_TRUE(FolderEntries(out.Path()).empty());
}

TEST(WmvConv, RefusesASecondStartWhileRunning) {
    TempDir dir;
    const std::string input = dir / "clip.mp4";
    ASSERT_TRUE(MakeVideo(input, {.width = 160, .height = 120, .seconds = 10.0}));
    TempDir out;
    RecordingSink sink;
    Converter conv(sink);
    ASSERT_EQ(conv.Begin(input, out.Path(), 320, 240), S_OK);
    int32_t cookie = 0;
    // The result is kept until after Stop, so the first conversion is ended before the refusal is
    // checked.
    const HRESULT second = conv->Start(&cookie);
    conv->Stop();
    EXPECT_EQ(second, E_FAIL);
    conv.Close();
}

TEST(WmvConv, TurnsPicturesAsTheirDisplayMatrixAsks) {
    TempDir dir;
    const std::string plain = dir / "plain.mp4";
    // White above, black below, a grey mark at the top left: every turn looks different.
    ASSERT_EQ(media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "color=white:size=320x180:rate=25:duration=0.5,"
                                  "drawbox=x=0:y=90:w=320:h=90:color=black:t=fill,"
                                  "drawbox=x=0:y=0:w=80:h=90:color=gray:t=fill",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                  plain}),
              0);
    // Quarter turns swap the sides: 320x180 becomes 180x320, which fits into 320x240 as 135x240
    // with bars left and right. The half turn keeps its shape and gets 30-row bars above and
    // below.
    for (const char* rotation : {"90", "180", "270"}) {
        const std::string turned = dir / (std::string("turned") + rotation + ".mp4");
        // The frames are copied as they are and only the rotation entry is added, so the converter
        // has to read and apply it itself.
        ASSERT_EQ(
            media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", plain, "-c", "copy",
                                "-metadata:s:v:0", std::string("rotate=") + rotation, turned}),
            0);
        RecordingSink sink;
        std::string output;
        {
            Converter conv(sink);
            ASSERT_EQ(conv.Begin(turned, dir.Path(), 320, 240, &output), S_OK);
            sink.WaitForEnd();
        }
        ASSERT_EQ(sink.LastEvent(), kWmvEventFinished) << rotation;
        // The oracle: ffmpeg's own turn, fitted into the same frame.
        std::string expected;
        ASSERT_EQ(media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", turned,
                                      "-frames:v", "1", "-vf",
                                      "scale=320:240:force_original_aspect_ratio=decrease,"
                                      "pad=320:240:(ow-iw)/2:(oh-ih)/2",
                                      "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                                     &expected),
                  0);
        const std::string actual = FirstFrameGrey(output);
        // Equal sizes are required before the loop, which indexes both pictures with one counter.
        ASSERT_EQ(actual.size(), expected.size()) << rotation;
        double difference = 0;
        for (size_t i = 0; i < actual.size(); ++i)
            difference += std::abs(static_cast<unsigned char>(actual[i]) -
                                   static_cast<unsigned char>(expected[i]));
        // The mean difference per pixel, out of 255, leaves room for coding loss and scaling. A
        // wrong turn would set large white areas against black and exceed 12 by far.
        EXPECT_LT(difference / actual.size(), 12.0) << rotation;
    }
}

namespace {

// A picture of two colour patches, stored with the given matrix and range.
struct ColourCase {
    const char* size;
    const char* matrix; // as ffmpeg names it
    const char* range;  // "tv" or "pc"
    bool tagged;        // whether the stream says what it holds
};

// The RGB of a small block of the converted file's first picture, decoded as
// WMV2 players decode it.
std::vector<int> BlockColour(const std::string& wmv, int x, int y) {
    std::string rgb;
    // Crops a 4x4 block at (x, y), 48 bytes as rgb24, of which the first pixel is returned. If
    // ffmpeg fails there are fewer than 3 bytes and the result is empty, which the caller's size
    // check reports.
    media_fixture::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", wmv, "-frames:v", "1", "-vf",
                        "crop=4:4:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo",
                        "-pix_fmt", "rgb24", "-"},
                       &rgb);
    if (rgb.size() < 3) return {};
    return {static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
            static_cast<unsigned char>(rgb[2])};
}

} // namespace

// Paints one patch on each half, encodes it with a given matrix and range, and compares the
// converted colours. Reading BT.709 green 189 with the BT.601 matrix would give about 221, well
// outside the tolerance of 8.
TEST(WmvConv, KeepsColoursWhateverMatrixAndRangeTheSourceUses) {
    const ColourCase cases[] = {
        {"1280x720", "bt709", "tv", true},
        {"1280x720", "bt709", "tv", false}, // untagged HD is BT.709
        {"640x480", "bt470bg", "tv", true},
        {"640x480", "bt470bg", "pc", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string label = std::string(c.size) + " " + c.matrix + " " + c.range +
                                  (c.tagged ? " tagged" : " untagged");
        const std::string input = dir / "colours.mp4";
        std::vector<std::string> args = {
            "ffmpeg",
            "-nostdin",
            "-v",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            std::string("color=0x00BD00:rate=25:duration=0.5:size=") + c.size +
                ",format=rgb24,drawbox=x=iw/2:y=0:w=iw/2:h=ih:color=0x2040C8:t=fill",
            "-vf",
            std::string("scale=out_color_matrix=") + c.matrix + ":out_range=" + c.range +
                ",format=yuv420p"};
        // Without these options the stream is encoded the same way but does not say so, and the
        // converter has to choose the matrix by itself.
        if (c.tagged) args.insert(args.end(), {"-colorspace", c.matrix, "-color_range", c.range});
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", input});
        ASSERT_EQ(media_fixture::Run(args), 0) << label;

        const std::string out = dir / "out";
        // The cases share file names, so the folder is emptied to keep an earlier case's result
        // from being measured. The -y option does the same for the input.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        RecordingSink sink;
        std::string output;
        {
            Converter conv(sink);
            ASSERT_EQ(conv.Begin(input, out, 320, 240, &output), S_OK) << label;
            sink.WaitForEnd();
        }
        ASSERT_EQ(sink.LastEvent(), kWmvEventFinished) << label;
        // The colours are those painted above: 0x00BD00 is 0, 189, 0 and 0x2040C8 is 32, 64, 200.
        // The halves meet at x=160 in the 320-wide output, so 40 and 240 lie well inside them. Row
        // 100 is picture in each case, also where 16:9 leaves 30-row bars.
        const struct {
            int x;
            std::vector<int> rgb;
        } patches[] = {{40, {0, 189, 0}}, {240, {32, 64, 200}}};
        for (const auto& p : patches) {
            const std::vector<int> seen = BlockColour(output, p.x, 100);
            ASSERT_EQ(seen.size(), 3u) << label;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(seen[i], p.rgb[i], 8)
                    << label << " patch at x=" << p.x << " channel " << i;
        }
    }
}
