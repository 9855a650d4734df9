// Composing one tooltip off screen: a 400 x 200 balloon filled and cut to its outline over its
// soft shadow into one image with alpha, at a small and a large blur. The box blur runs on running sums, so
// the two should cost about the same.
//
//   build/bench/bench/tooltip/bench_tooltip --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdint>

#include "controls/model/markup/draw_manager.h"
#include "controls/model/markup/tooltip_compose.h"
#include "controls/model/markup/tooltip_model.h"

namespace {

void BM_ComposeBalloon(benchmark::State& state) {
    const int blur = static_cast<int>(state.range(0));
    const int w = 400, h = 200;
    const TooltipSizes sizes = BalloonSizes(true);
    const TooltipPlacement place =
        PlaceTooltip(0x10, HtmlPoint{600, 500}, HtmlRect{0, 0, w, h - sizes[TOOLTIP_ANCHOR_HEIGHT]},
                     HtmlRect{12, 12, w - 12, h - 28}, sizes, HtmlRect{0, 0, 1920, 1080});
    const BalloonShape shape = MakeBalloonRegion(place.placement, place.anchor, w, h, sizes);
    TooltipShadow shadow;
    shadow.blur_x = shadow.blur_y = blur;
    CPPDrawManager dm;
    for (auto _ : state) {
        Surface balloon(w, h);
        dm.FillEffect(balloon, HtmlRect{0, 0, w, h}, 0, MakeColorRef(255, 255, 225), 0, 0, 5, 5);
        Surface composed = ComposeBalloonRgba(balloon, shape, shadow, 10);
        benchmark::DoNotOptimize(composed.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeBalloon)->Arg(7)->Arg(31)->Unit(benchmark::kMicrosecond);

// The soft shadow alone, where the blur size could show.
void BM_SoftShadow(benchmark::State& state) {
    const int blur = static_cast<int>(state.range(0));
    const Surface mask(400, 200, PixelFromColor(MakeColorRef(128, 128, 128)));
    Surface target(406, 206, PixelFromColor(MakeColorRef(255, 255, 255)));
    for (auto _ : state) {
        CPPDrawManager::DrawShadow(target, 6, 6, 400, 200, mask, true, blur, blur);
        benchmark::DoNotOptimize(target.pixels.data());
    }
}
BENCHMARK(BM_SoftShadow)->Arg(7)->Arg(31)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
