// Throughput of the file copy and of memory-file writes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/xp_file.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_temp.h"

namespace {

// The copy is timed with an observer attached, so the cost of the progress calls is part of the
// result.
class QuietObserver : public IXpFileOpProgressObserver {
public:
    int OnProgress(double) override { return 0; }
};

void BM_CopyFile(benchmark::State& state) {
    // The argument is in MiB: 16 << 20 is 16777216 bytes.
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const XpString source = XpMakeTempFile(L"bench-src-", L".bin");
    const XpString destination = XpMakeTempFile(L"bench-dst-", L".bin");
    {
        // The enclosing block closes the stream, so the whole source is written out before the
        // first copy starts.
        std::ofstream out(ToUtf8(source.ToView()), std::ios::binary);
        std::string block(1 << 20, 'x');
        for (size_t done = 0; done < size; done += block.size())
            out << block;
    }
    QuietObserver observer;
    for (auto _ : state) {
        if (XpFileOperation::CopyFile(source, destination, false, &observer) != XpOk)
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    unlink(ToUtf8(source.ToView()).c_str());
    unlink(ToUtf8(destination.ToView()).c_str());
}
BENCHMARK(BM_CopyFile)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

// Each iteration fills a new memory file with 1024 chunks, so growing its buffer is timed along
// with the writes. Chunks of 64 bytes make 64 KiB, chunks of 4096 bytes 4 MiB.
void BM_MemoryFileWrite(benchmark::State& state) {
    const std::string chunk(static_cast<size_t>(state.range(0)), 'y');
    for (auto _ : state) {
        XpMemoryFile f;
        uint64_t count = 0;
        for (int i = 0; i < 1024; ++i)
            f.Write(chunk.data(), chunk.size(), &count);
        // Keeps the optimiser from discarding writes whose result is not read.
        benchmark::DoNotOptimize(f.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * state.range(0));
}
BENCHMARK(BM_MemoryFileWrite)->Arg(64)->Arg(4096);

} // namespace
