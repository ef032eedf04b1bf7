// Frame cost of the whole pipeline at common output sizes, on whatever GL the machine has
// (llvmpipe here, so the figures only compare changes with each other).
#include <benchmark/benchmark.h>

#include "tests/support/GpuFixture.h"
#include "tools/SyntheticClip.h"

namespace {

void BM_Frame(benchmark::State& state) {
  testgpu::Context();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const float renderScale = static_cast<float>(state.range(2));
  testgpu::HostSide host(width, height);
  host.Upload(tessera::hostkit::RenderSyntheticClip(width, height, 1.0));
  testgpu::Instance instance(static_cast<GLuint>(width), static_cast<GLuint>(height));
  instance.Set("Render_Scale", renderScale);
  double hostTime = 0.0;
  for (auto _ : state) {
    hostTime += 1.0 / 60.0;
    instance.SetTime(hostTime);
    benchmark::DoNotOptimize(instance.Process(host));
  }
  state.SetLabel(instance.Effect().LastFrame().mode == fx::OutputMode::Scaled ? "scaled"
                                                                              : "direct");
}

// width, height, Render_Scale option (0 Auto, 3 50%)
BENCHMARK(BM_Frame)
    ->Args({640, 360, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
