// Frame cost of the whole pipeline at common output sizes, on whatever GL the machine has
// (llvmpipe here, so the figures only compare changes with each other).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/debris/Debris.h"
#include "tests/support/GpuFixture.h"
#include "tools/media/SyntheticClip.h"

namespace {

const char* ModeName(fx::OutputMode mode) {
  switch (mode) {
    case fx::OutputMode::Scaled:
      return "scaled";
    case fx::OutputMode::Debris:
      return "debris";
    case fx::OutputMode::Direct:
      break;
  }
  return "direct";
}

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

// Debris beside the plain frame, both on the playing clip: pieces only tear off a figure that
// moves, so every frame gets the clip's next picture (30 fps), uploaded outside the timing.
// Material "None" is the plain frame; with a material, untimed warm-up frames let the pieces
// fly before the timing starts. A debris frame costs seconds on llvmpipe, so the cases run a
// fixed few frames. Counters: `pieces_in`, the pieces alive when the timing starts, and
// `pieces`, after the last frame (of 96); `x_plain`, the time per frame over that of the
// plain case of the same size run just before. The fourth argument picks the debris render:
// 0 the instanced one that ships, 1 the one-pass reference (every piece at every pixel).
constexpr double kClipStep = 1.0 / 30.0;
constexpr double kClipStart = 1.0;  // the figure is under way
constexpr int kWarmUpFrames = 15;

std::map<std::pair<int, int>, double>& PlainMsBySize() {
  static std::map<std::pair<int, int>, double> plainMs;
  return plainMs;
}

int LivePieces(testgpu::Instance& instance) {
  const fx::Debris& debris = instance.Effect().Unit<fx::Debris>();
  if (!debris.Ready()) return 0;
  const std::vector<float> stage1 =
      testgpu::ReadTextureFloats(debris.CurrentState().Texture(1), fx::kDebrisPieces, 1);
  int live = 0;
  for (size_t i = 0; i < stage1.size(); i += 4) live += stage1[i] > 0.0f ? 1 : 0;  // life
  return live;
}

void BM_DebrisFrame(benchmark::State& state) {
  testgpu::Context();
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const float material = static_cast<float>(state.range(2));
  const bool onePass = state.range(3) != 0;
  testgpu::HostSide host(width, height);
  testgpu::Instance instance(static_cast<GLuint>(width), static_cast<GLuint>(height));
  instance.Effect().Unit<fx::Debris>().SetRenderPath(onePass ? fx::DebrisRender::OnePass
                                                             : fx::DebrisRender::Instanced);
  instance.Set("Debris", 1.0f);
  instance.Set("Material", material);
  double clipTime = kClipStart;
  const auto nextFrame = [&] {
    host.Upload(tessera::hostkit::RenderSyntheticClip(width, height, clipTime));
    instance.SetTime(clipTime);
    clipTime += kClipStep;
  };
  if (material > 0.0f) {
    for (int i = 0; i < kWarmUpFrames; ++i) {
      nextFrame();
      instance.Process(host);
    }
  }
  state.counters["pieces_in"] = LivePieces(instance);
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    nextFrame();
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(instance.Process(host));
    spent += std::chrono::steady_clock::now() - begin;
  }
  const double msPerFrame = std::chrono::duration<double, std::milli>(spent).count() /
                            static_cast<double>(state.iterations());
  std::map<std::pair<int, int>, double>& plainMs = PlainMsBySize();
  if (material > 0.0f) {
    const auto plain = plainMs.find({width, height});
    if (plain != plainMs.end()) state.counters["x_plain"] = msPerFrame / plain->second;
  } else {
    plainMs[{width, height}] = msPerFrame;
  }
  state.counters["pieces"] = LivePieces(instance);
  state.SetLabel(std::string("mode ") + ModeName(instance.Effect().LastFrame().mode) +
                 (material > 0.0f ? ", Fragment" : ", plain") +
                 (material > 0.0f && onePass ? ", one pass" : ""));
}

// width, height, Material option (0 None: the plain frame; 2 Fragment), render (0
// instanced, 1 one pass: only at the small size, it costs seconds a frame)
BENCHMARK(BM_DebrisFrame)
    ->Args({640, 360, 0, 0})
    ->Args({640, 360, 2, 0})
    ->Args({640, 360, 2, 1})
    ->Args({1280, 720, 0, 0})
    ->Args({1280, 720, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
