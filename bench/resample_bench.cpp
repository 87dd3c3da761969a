// The resampler on the sizes an export meets: a reduced decode of a camera
// photo brought to VGA, exact halving, and enlargement of small pictures.
#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/pixmap.h"

namespace {

void Fill(XpPixmapBGR& p) {
    for (int y = 0; y < p.GetHeight(); ++y)
        for (int k = 0; k < p.GetWidth() * 3; ++k)
            p.Row(y)[k] = uint8_t(k * 7 + y * 13);
}

void BM_Resample(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const int W = int(state.range(2)), H = int(state.range(3));
    XpPixmapBGR source;
    source.Create(w, h);
    Fill(source);
    XpPixmapBGR target;
    target.Create(W, H);
    for (auto _ : state) {
        ResampleTo(&target, source);
        benchmark::DoNotOptimize(target.GetData());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

BENCHMARK(BM_Resample)
    ->Args({1000, 750, 640, 480})  // 4000x3000 decoded at 1/4
    ->Args({2000, 1500, 640, 480}) // 4000x3000 decoded at 1/2
    ->Args({1280, 960, 640, 480})  // the 2x2 box
    ->Args({1920, 1080, 640, 360}) // the 3x3 box
    ->Args({320, 240, 640, 480})   // cubic enlargement
    ->Args({1440, 1080, 640, 480}) // area, 9:4
    ->Unit(benchmark::kMillisecond);

} // namespace
