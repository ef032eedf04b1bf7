// Small networks that each put one of the planner's rules to work (NetPlan.h), with the passes
// the rule must give. The planner's test checks each plan's structure against the list; the
// executor's GPU test runs the same plans against the CPU reference.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "framework/segmentation/NetPlan.h"
#include "tests/support/NetBuilder.h"

namespace netref {

struct PlanCase {
  const char* name;
  // Builds the network into a fresh builder.
  void (*build)(NetBuilder& net);
  // PlanStructure of its plan.
  std::vector<std::string> passes;
};

// Test output names a case, not its bytes.
inline void PrintTo(const PlanCase& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<PlanCase>& PlanCases();

// The network of a case (random weights from a fixed seed).
fx::net::Model BuildCase(const PlanCase& c);

// One line a pass, what the rules decide: the buffer it writes and that buffer's shape, the
// pass kind with its kernel and stride, its read, and what it does after the sum:
//   "b2 8x8x16 = conv 3x3/2(b1) relu +b0"
// A read is "b1", "up b1" (through the x2 upsampling), "b1*b4" (times a per-channel scale),
// "b1 + up b3" (plus a second source), or "mean b1" (a 1x1 pass that averages its read
// first). A mean pass over blocks of its read shows the block ("mean 8x8"); an excite pass
// shows its hidden layer's channels and activation in brackets.
std::vector<std::string> PlanStructure(const fx::net::Plan& plan);

}  // namespace netref
