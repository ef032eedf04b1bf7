// The segmentation network's passes one by one: the plan the model became, and the time of
// each pass (the GPU finished after each), at a landscape and a square picture, on whatever
// GL the machine has. The whole inference as a host sees it is cost_bench's "person" slot.
//   net_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/segmentation/PersonSegmentation.h"
#include "framework/segmentation/SteadyMask.h"
#include "kit/FFGLRenderTarget.h"
#include "kit/FFGLScreenQuad.h"
#include "tests/support/GpuFixture.h"
#include "tools/media/SyntheticClip.h"

namespace {

using Clock = std::chrono::steady_clock;

void TimeModel(int width, int height, int frames) {
  testgpu::HostSide host(width, height);
  host.Upload(tessera::hostkit::RenderSyntheticClip(width, height, 1.0));
  testgpu::Instance instance(static_cast<GLuint>(width), static_cast<GLuint>(height));
  instance.Set("Mask_Source", 2.0f);
  fx::PersonSegmentation& unit = instance.Effect().Unit<fx::PersonSegmentation>();
  // The first frames prepare the network: targets and weights, then its programs a few a
  // frame, until it runs.
  const Clock::time_point first = Clock::now();
  int warmFrames = 0;
  while (!unit.Ran() && warmFrames < 1000) {
    instance.SetTime(warmFrames / 60.0);
    instance.Process(host);
    ++warmFrames;
  }
  const double prepareMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
  const fx::SharedNetwork& network = unit.Network(unit.Choice());
  if (!unit.Ran()) {
    std::printf("%dx%d: the network did not run: %s\n", width, height, network.error.c_str());
    return;
  }
  const fx::NetExecutor& net = network.executor;
  std::vector<std::vector<double>> times(net.Plan().passes.size());
  Clock::time_point last;
  unit.SetPassObserver([&](std::size_t pass) {
    glFinish();
    const Clock::time_point now = Clock::now();
    if (pass > 0)
      times[pass].push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  for (int k = 0; k < frames; ++k) {
    instance.SetTime(1.0 + k / 60.0);
    instance.Process(host);
  }
  unit.SetPassObserver(nullptr);

  std::printf(
      "%dx%d: %s model, ran after %d frames, %.0f ms (preparing the network: %zu programs)\n",
      width, height, unit.Choice() == fx::PersonSegmentation::kLandscape ? "landscape" : "square",
      warmFrames, prepareMs, unit.ProgramCount());
  double total = 0.0;
  const std::string lines = net.Plan().Describe();
  std::size_t at = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::size_t end = lines.find('\n', at);
    std::vector<double>& t = times[i];
    double median = 0.0;
    if (!t.empty()) {
      std::sort(t.begin(), t.end());
      median = t[t.size() / 2];
    }
    total += median;
    std::printf("  %7.3f ms  %s\n", median, lines.substr(at, end - at).c_str());
    at = end + 1;
  }
  std::printf("  %7.3f ms  all passes but the input (medians, GPU finished after each)\n", total);
}

// The steadying of the mask over time (Edge_Smooth): one pass over the network's output of
// that size, timed alone (the GPU finished after each).
void TimeSteadying(int width, int height, int frames) {
  ffglex::FFGLScreenQuad quad;
  ffglex::RenderTarget output;
  fx::SteadyMask steady;
  if (quad.Initialise() && output.Create(width, height, GL_RGBA32F) &&
      steady.Ensure(width, height)) {
    output.Clear();
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::vector<double> times;
    glFinish();
    for (int k = 0; k < std::max(frames, 10); ++k) {
      const Clock::time_point start = Clock::now();
      steady.Run(output.Texture(), whole, 0.28f, quad);
      glFinish();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%dx%d: steadying the mask %.3f ms (median)\n", width, height,
                times[times.size() / 2]);
  }
  steady.Release();
  output.Release();
  quad.Release();
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  testgpu::Context();
  TimeModel(1920, 1080, frames);
  TimeModel(1080, 1080, frames);
  TimeSteadying(256, 144, frames);
  TimeSteadying(256, 256, frames);
  return 0;
}
