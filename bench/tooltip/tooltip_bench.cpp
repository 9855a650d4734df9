// Composing one tooltip off screen: a 400 x 200 balloon filled and blended over a background
// with its soft shadow, at a small and a large blur. The box blur runs on running sums, so the
// two should cost about the same.
//
//   build/bench/bench/tooltip/bench_tooltip --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "controls/model/html/draw_manager.h"
#include "controls/model/html/tooltip_model.h"

namespace {

void BM_ComposeBalloon(benchmark::State& state) {
    const int blur = static_cast<int>(state.range(0));
    const int w = 400, h = 200, dx = 6, dy = 6;
    const TooltipSizes sizes = BalloonSizes(true);
    const TooltipPlacement place =
        PlaceTooltip(0x10, HtmlPoint{600, 500}, HtmlRect{0, 0, w, h - sizes[TOOLTIP_ANCHOR_HEIGHT]},
                     HtmlRect{12, 12, w - 12, h - 28}, sizes, HtmlRect{0, 0, 1920, 1080});
    const BalloonShape shape = MakeBalloonRegion(place.placement, place.anchor, w, h, sizes);
    const std::vector<std::uint8_t> inside = RasterizeBalloon(shape, w, h);
    const Surface background(w + dx, h + dy, PixelFromColor(MakeColorRef(200, 220, 240)));
    CPPDrawManager dm;
    for (auto _ : state) {
        // The balloon image.
        Surface balloon(w, h);
        dm.FillEffect(balloon, place.body, 0, MakeColorRef(255, 255, 225), 0, 0, 5, 5);
        // The shadow mask: grey where the balloon is, at darkness 50 and transparency 10.
        const int g = ShadowGrey(50, 10);
        Surface mask(w, h, PixelFromColor(MakeColorRef(255, 255, 255)));
        for (std::size_t i = 0; i < inside.size(); ++i)
            if (inside[i]) mask.pixels[i] = PixelFromColor(MakeColorRef(g, g, g));
        Surface composed = background;
        CPPDrawManager::DrawShadow(composed, dx, dy, w, h, mask, true, blur, blur);
        // The balloon over it, inside its outline only, at 90 % opacity.
        Surface blended = composed;
        CPPDrawManager::BlendImages(blended, 0, 0, w, h, balloon, 0, 0, 90);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (inside[static_cast<std::size_t>(y) * w + x]) composed.At(x, y) = blended.At(x, y);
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
