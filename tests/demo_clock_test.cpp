// With FX_DEMO_CLOCK in the environment (set for this test program), an instance's shader
// clock follows the host's time; a new instance starts counting frames afresh.
#include <gtest/gtest.h>

#include "tests/support/GpuFixture.h"

namespace {

TEST(DemoClockTest, ShaderClockFollowsTheHostTime) {
  testgpu::Context();
  testgpu::HostSide host(32, 32);
  for (int round = 0; round < 2; ++round) {
    testgpu::Instance instance(32, 32);
    ASSERT_EQ(instance.Process(host), FF_SUCCESS);
    const ShaderClock& clock = instance.Effect().Clock();
    EXPECT_EQ(clock.Frame(), 1);
    EXPECT_EQ(clock.Time(), 0.0f);  // no time sent yet
    instance.SetTime(4095.9);
    ASSERT_EQ(instance.Process(host), FF_SUCCESS);
    instance.SetTime(4100.5);
    ASSERT_EQ(instance.Process(host), FF_SUCCESS);
    EXPECT_EQ(clock.Frame(), 3);
    EXPECT_NEAR(clock.Time(), 4.5f, 1e-3f);
    EXPECT_EQ(clock.DeltaTime(), 0.0f);
  }
}

}  // namespace
