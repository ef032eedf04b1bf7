// The planner's small networks (tests/support/PlanCases.h, one fusion rule each) run on the GPU
// by NetExecutor, against the CPU reference of the same network on the same input tensor:
// every buffer that holds a model tensor, the output included, within a thousandth of the
// tensor's largest value. A rule that fuses what does not commute, a read the shader takes
// wrongly or a weight range bound at the wrong place shows in the first buffer it spoils.
// Each network runs twice: with the buffers read through the sampler, as desktop GL does, and
// as on a context that cannot filter 32-bit floats, where the buffers are unfiltered and the
// upsampling filters in the shader (the browser page without OES_texture_float_linear).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "framework/segmentation/NetExecutor.h"
#include "framework/segmentation/NetPlan.h"
#include "support/GpuFixture.h"
#include "support/NetReference.h"
#include "support/PlanCases.h"
#include "tests/support/NetRun.h"

namespace {

using netref::PlanCase;

// Ranges start at multiples of 16 vec4 (256 bytes, the largest alignment GL allows a driver
// to ask for), so every range but the first begins past padding.
constexpr int kAlignVec4s = 16;

// An opaque picture of random colours, one texel per network texel.
testgpu::Image RandomPicture(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 255);
  testgpu::Image picture(width, height);
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c)
      picture.rgba[i + c] = static_cast<std::uint8_t>(value(random));
    picture.rgba[i + 3] = 255;
  }
  return picture;
}

// A case and whether the context filters 32-bit floats.
using Param = std::tuple<PlanCase, bool>;

class NetExecutorGpuTest : public testgpu::QuadGpuTest, public testing::WithParamInterface<Param> {
 protected:
  // The cases share their programs, as the networks on one context do: many variants recur.
  static void TearDownTestSuite() {
    testgpu::Context();
    programs.Release();
  }
  void TearDown() override {
    executor.Release();
    picture.Destroy();
    QuadGpuTest::TearDown();
  }

  static fx::NetPrograms programs;
  fx::NetExecutor executor;
  tessera::hostkit::InputTexture picture;
};

fx::NetPrograms NetExecutorGpuTest::programs;

TEST_P(NetExecutorGpuTest, EveryBufferMatchesTheReference) {
  const fx::net::Model model = netref::BuildCase(std::get<0>(GetParam()));
  const fx::net::Tensor& in = model.tensors[static_cast<std::size_t>(model.input)];
  fx::NetLimits limits = fx::NetLimits::OfCurrentContext();
  limits.floatLinear = std::get<1>(GetParam());
  ASSERT_EQ(kAlignVec4s % limits.alignVec4s, 0) << limits.alignVec4s;
  const fx::net::PlanResult planned = fx::net::MakePlan(model, limits.blockVec4s, kAlignVec4s);
  ASSERT_TRUE(planned.ok) << planned.error;
  ASSERT_TRUE(executor.Create(planned.plan, limits)) << executor.Error();
  ASSERT_EQ(executor.ShaderFilter(), !limits.floatLinear);
  const fx::net::Plan& plan = executor.Plan();

  std::string error;
  ASSERT_TRUE(picture.Upload(RandomPicture(in.width, in.height, 7), 0, 0, error)) << error;
  fx::NetInput input;
  input.picture = picture.Handle();
  input.rect[2] = static_cast<float>(in.width);
  input.rect[3] = static_cast<float>(in.height);
  const int passes = static_cast<int>(plan.passes.size());
  ASSERT_EQ(executor.Run(input, programs, passes, quad), fx::NetExecutor::Result::kRan);

  // The reference runs on what the input pass made of the picture: colours spread over 0..1.
  const std::vector<float> start = testgpu::BufferAsTensor(executor, plan.input);
  const auto [low, high] = std::minmax_element(start.begin(), start.end());
  EXPECT_LT(*low, 0.25f);
  EXPECT_GT(*high, 0.75f);
  const std::vector<std::vector<float>> tensors = netref::RunNetReference(model, start);

  int compared = 0;
  for (std::size_t b = 0; b < plan.buffers.size(); ++b) {
    const int t = plan.buffers[b].tensor;
    if (t < 0 || static_cast<int>(b) == plan.input) continue;
    const std::vector<float> gpu = testgpu::BufferAsTensor(executor, static_cast<int>(b));
    const std::vector<float>& cpu = tensors[static_cast<std::size_t>(t)];
    ASSERT_EQ(gpu.size(), cpu.size()) << "buffer " << b;
    float worst = 0.0f;
    float scale = 1.0f;
    for (std::size_t k = 0; k < cpu.size(); ++k) {
      worst = std::max(worst, std::fabs(gpu[k] - cpu[k]));
      scale = std::max(scale, std::fabs(cpu[k]));
    }
    ASSERT_LE(worst, 1e-3f * scale) << "buffer " << b << " (tensor " << t << ") of\n"
                                    << plan.Describe();
    ++compared;
  }
  // The output at least, and it varies over the plane: a network that ended in a constant
  // would match whatever the passes before it did.
  EXPECT_GE(compared, 1);
  const std::vector<float>& out = tensors[static_cast<std::size_t>(model.output)];
  const auto [least, most] = std::minmax_element(out.begin(), out.end());
  EXPECT_GT(*most - *least, 1e-2f);
}

INSTANTIATE_TEST_SUITE_P(Rules, NetExecutorGpuTest,
                         testing::Combine(testing::ValuesIn(netref::PlanCases()), testing::Bool()),
                         [](const testing::TestParamInfo<Param>& c) {
                           return std::string(std::get<0>(c.param).name) +
                                  (std::get<1>(c.param) ? "" : "_ShaderFilter");
                         });

}  // namespace
