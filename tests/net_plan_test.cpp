// The pass planner on small made-up networks, each putting one fusion rule to work: the passes
// it makes and what went into each (the GPU side of the same cases, run against the CPU
// reference, is net_executor_gpu_test), where the weights' ranges start, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/segmentation/NetPlan.h"
#include "tests/support/CaseName.h"
#include "tests/support/NetBuilder.h"
#include "tests/support/PlanCases.h"

namespace {

using fx::net::MakePlan;
using fx::net::Model;
using fx::net::OpKind;
using fx::net::Plan;
using fx::net::PlanResult;
using netref::NetBuilder;
using netref::PlanCase;

constexpr int kBlockVec4s = 4096;  // 64 KB, what the plugin asks for

class PlanCaseTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanCaseTest, MakesThePassesOfItsRule) {
  const Model model = netref::BuildCase(GetParam());
  const PlanResult planned = MakePlan(model, kBlockVec4s, 1);
  ASSERT_TRUE(planned.ok) << planned.error;
  const Plan& plan = planned.plan;
  EXPECT_EQ(netref::PlanStructure(plan), GetParam().passes) << plan.Describe();
  EXPECT_EQ(plan.input, 0);
  ASSERT_GE(plan.output, 0);
  EXPECT_EQ(plan.buffers[static_cast<std::size_t>(plan.output)].tensor, model.output);
  // A buffer that says it holds a tensor has the tensor's shape (the GPU test compares them).
  for (const fx::net::Buffer& b : plan.buffers) {
    if (b.tensor < 0) continue;
    const fx::net::Tensor& t = model.tensors[static_cast<std::size_t>(b.tensor)];
    EXPECT_TRUE(b.height == t.height && b.width == t.width && b.channels == t.channels) << t.name;
  }
}

// The alignment moves where each pass's weights start and nothing else.
TEST_P(PlanCaseTest, AlignsEveryWeightRange) {
  const Model model = netref::BuildCase(GetParam());
  const PlanResult packed = MakePlan(model, kBlockVec4s, 1);
  ASSERT_TRUE(packed.ok) << packed.error;
  for (const int align : {3, 16}) {
    const PlanResult aligned = MakePlan(model, kBlockVec4s, align);
    ASSERT_TRUE(aligned.ok) << aligned.error;
    EXPECT_EQ(netref::PlanStructure(aligned.plan), netref::PlanStructure(packed.plan));
    int last = -1;
    for (const fx::net::Pass& p : aligned.plan.passes) {
      if (p.weightBase < 0) continue;
      EXPECT_EQ(p.weightBase % align, 0) << align;
      EXPECT_GT(p.weightBase, last) << align;
      last = p.weightBase;
      // Every range is bound at the whole block's size.
      EXPECT_GE(aligned.plan.weights.size(),
                static_cast<std::size_t>(p.weightBase + kBlockVec4s) * 4);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, PlanCaseTest, testing::ValuesIn(netref::PlanCases()), CaseName());

// What the passes cannot run is refused with the reason.
struct RefusalCase {
  const char* name;
  void (*build)(NetBuilder& net);
  int blockVec4s;
  const char* error;
};

class PlanRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(PlanRefusalTest, RefusesWithTheReason) {
  const RefusalCase& c = GetParam();
  NetBuilder net;
  c.build(net);
  const PlanResult planned = MakePlan(net.model, c.blockVec4s, 1);
  EXPECT_FALSE(planned.ok);
  EXPECT_EQ(planned.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PlanRefusalTest,
    testing::Values(
        RefusalCase{"product_of_two_pictures",
                    [](NetBuilder& n) {
                      const int c = n.Conv(n.Input(4, 4, 3), 4, 1);
                      n.Conv(n.Mul(c, c), 1, 1);
                    },
                    kBlockVec4s, "a product of two pictures is not supported"},
        // 16 outputs of 3x3 taps of one group: 4 x 9 mat4s and 4 biases.
        RefusalCase{"layer_larger_than_a_block",
                    [](NetBuilder& n) { n.Conv(n.Conv(n.Input(4, 4, 3), 16, 3), 1, 1); }, 100,
                    "a layer's weights do not fit one uniform block (148 of 100 vec4)"},
        // Each layer alone fits 600 vec4 (520 and 528), the two together do not.
        RefusalCase{"squeeze_and_excite_larger_than_a_block",
                    [](NetBuilder& n) {
                      const int c = n.Conv(n.Input(4, 4, 3), 64, 1);
                      const int e1 = n.Relu(n.Conv(n.Mean(c), 32, 1));
                      n.Conv(n.Mul(c, n.Logistic(n.Conv(e1, 64, 1))), 1, 1);
                    },
                    600, "a squeeze-and-excite's weights do not fit one uniform block"},
        RefusalCase{"output_of_two_channels", [](NetBuilder& n) { n.Conv(n.Input(4, 4, 3), 2, 1); },
                    kBlockVec4s, "the output is not one channel"},
        RefusalCase{"no_uniform_block", [](NetBuilder& n) { n.Conv(n.Input(4, 4, 3), 1, 1); }, 0,
                    "no uniform block size"}),
    CaseName());

}  // namespace
