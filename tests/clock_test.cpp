// The instance clocks: shader clock with and without the host's time, frame step and bar
// counting, against the values a host and a VJ expect to see.
#include <gtest/gtest.h>

#include <vector>

#include "kit/Clock.h"
#include "tests/support/CaseName.h"

namespace {

// The wall times are nanoseconds and the clock's values are seconds: 3.5 s less the 1 s start
// gives 2.5 s. The first step is that whole span too, as no earlier frame exists to measure from.
// The host time of 99 must have no effect while the flag is false.
TEST(ShaderClockTest, FirstFrameOnTheWallClockCountsFromConstruction) {
  ShaderClock clock(/*startWallNs=*/1'000'000'000);
  clock.Advance(/*nowWallNs=*/3'500'000'000, /*hostTime=*/99.0, /*followHostTime=*/false);
  EXPECT_EQ(clock.Frame(), 1);
  EXPECT_FLOAT_EQ(clock.Time(), 2.5f);
  EXPECT_FLOAT_EQ(clock.DeltaTime(), 2.5f);
  clock.Advance(3'600'000'000, 99.0, false);
  EXPECT_EQ(clock.Frame(), 2);
  EXPECT_NEAR(clock.DeltaTime(), 0.1f, 1e-6f);
}

// On the wall clock the step keeps its sign, unlike the host-time path below, which holds it at
// zero.
TEST(ShaderClockTest, WallClockGoingBackGivesANegativeStep) {
  ShaderClock clock(0);
  clock.Advance(2'000'000'000, 0.0, false);
  clock.Advance(1'000'000'000, 0.0, false);
  EXPECT_FLOAT_EQ(clock.Time(), 1.0f);
  EXPECT_FLOAT_EQ(clock.DeltaTime(), -1.0f);
}

struct HostTimeCase {
  const char* name;
  double previous;
  double now;
  float time;
  float deltaTime;
};

class HostTimeClockTest : public testing::TestWithParam<HostTimeCase> {};

TEST_P(HostTimeClockTest, FollowsTheHostModulo4096WithoutNegativeSteps) {
  const HostTimeCase& c = GetParam();
  ShaderClock clock(0);
  // The wall time stays at 0 in both calls, so any movement can come only from the host time.
  clock.Advance(0, c.previous, true);
  clock.Advance(0, c.now, true);
  EXPECT_NEAR(clock.Time(), c.time, 1e-3f);
  EXPECT_NEAR(clock.DeltaTime(), c.deltaTime, 1e-3f);
}

// In "wrap", 4100.5 - 4096 gives 4.5, and the fall from 4095.9 becomes a step of 0. "jump" moves
// 10 s but its step is cut to 0.25, as is the 0.5 s step of "negative", whose time keeps its sign.
INSTANTIATE_TEST_SUITE_P(Cases, HostTimeClockTest,
                         testing::Values(HostTimeCase{"wrap", 4095.9, 4100.5, 4.5f, 0.0f},
                                         HostTimeCase{"jump", 10.0, 20.0, 20.0f, 0.25f},
                                         HostTimeCase{"steady", 10.0, 10.0 + 1.0 / 60.0,
                                                      10.0f + 1.0f / 60.0f, 1.0f / 60.0f},
                                         HostTimeCase{"backwards", 20.0, 10.0, 10.0f, 0.0f},
                                         HostTimeCase{"negative", -1.0, -0.5, -0.5f, 0.5f * 0.5f}),
                         CaseName());

// The wall clock runs on to 2 s here, but a host time stuck at 0 must not make the clock fall back
// to it.
TEST(ShaderClockTest, HostThatNeverSendsTimeLeavesTimeAtZero) {
  ShaderClock clock(0);
  for (int i = 0; i < 3; ++i) clock.Advance(i * 1'000'000'000LL, 0.0, true);
  EXPECT_EQ(clock.Time(), 0.0f);
  EXPECT_EQ(clock.DeltaTime(), 0.0f);
}

// Both lists need the same length: steps[i] is the step expected after hostTimes[i].
struct StepSequence {
  const char* name;
  std::vector<double> hostTimes;
  std::vector<float> steps;
};

class FrameStepTest : public testing::TestWithParam<StepSequence> {};

TEST_P(FrameStepTest, ClampsTheHostStep) {
  const StepSequence& c = GetParam();
  FrameStep step;
  EXPECT_FLOAT_EQ(step.Value(), 1.0f / 60.0f);
  for (size_t i = 0; i < c.hostTimes.size(); ++i)
    EXPECT_FLOAT_EQ(step.Update(c.hostTimes[i]), c.steps[i]) << "frame " << i;
}

// With no previous time, or a step of zero or less, the result is 1/60. Other steps are held
// between 1/240 and 1/15, so 0.001 is raised and 0.499 is cut. In "backwards", 4.0 still becomes
// the previous time, which makes the next step 0.02.
INSTANTIATE_TEST_SUITE_P(
    Sequences, FrameStepTest,
    testing::Values(
        StepSequence{"clamped", {1.0, 1.001, 1.5, 1.5}, {1 / 60.f, 1 / 240.f, 1 / 15.f, 1 / 60.f}},
        StepSequence{"thirty_fps", {0.0, 1 / 30.0, 2 / 30.0}, {1 / 60.f, 1 / 30.f, 1 / 30.f}},
        StepSequence{"no_host_time", {0.0, 0.0, 0.0}, {1 / 60.f, 1 / 60.f, 1 / 60.f}},
        StepSequence{"backwards", {5.0, 4.0, 4.02}, {1 / 60.f, 1 / 60.f, 0.02f}}),
    CaseName());

TEST(FrameStepTest, ResetForgetsThePreviousTime) {
  FrameStep step;
  step.Update(1.0);
  EXPECT_FLOAT_EQ(step.Update(1.05), 0.05f);
  step.Reset();
  // Without the reset this would be 0.05, measured from 1.05.
  EXPECT_FLOAT_EQ(step.Update(1.1), 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(step.Update(1.12), 0.02f);
}

TEST(BeatClockTest, CountsABarWhenThePhaseWraps) {
  BeatClock beat;
  EXPECT_FLOAT_EQ(beat.Update(0.9f), 0.9f);
  EXPECT_FLOAT_EQ(beat.Update(0.05f), 1.05f);
  // A drop of 0.3 is not a new bar.
  EXPECT_FLOAT_EQ(beat.Update(0.6f), 1.6f);
  // Within a bar the value may go down, as the count stays at 1.
  EXPECT_FLOAT_EQ(beat.Update(0.3f), 1.3f);
  EXPECT_FLOAT_EQ(beat.Update(0.95f), 1.95f);
  // Peek shows the bar count as it stands, without this frame's wrap test.
  EXPECT_FLOAT_EQ(beat.Peek(0.1f), 1.1f);
  // Peek left the stored phase at 0.95, so this drop of 0.85 still counts the second bar.
  EXPECT_FLOAT_EQ(beat.Update(0.1f), 2.1f);
}

}  // namespace
