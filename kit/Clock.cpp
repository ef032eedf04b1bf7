// Clock arithmetic, kept in single precision where the values reach the shaders.
#include "kit/Clock.h"

#include <cmath>

#include "platform/Platform.h"

void ShaderClock::Advance(int64_t nowWallNs, double hostTime, bool followHostTime) {
  // Wraps instead of overflowing after 2^31 frames.
  frame = static_cast<int32_t>(static_cast<uint32_t>(frame) + 1u);
  if (followHostTime) {
    const float t = static_cast<float>(std::fmod(hostTime, 4096.0));
    const float d = t - previousTime;
    // No negative step at the wrap back to 0 or when the host's time goes back.
    deltaTime = d > 0.25f ? 0.25f : (d > 0.0f ? d : 0.0f);
    time = t;
    previousTime = t;
  } else {
    const int64_t elapsed = nowWallNs - start;
    time = static_cast<float>(elapsed) / 1000000.0f / 1000.0f;
    deltaTime = time - previousTime;
    previousTime = time;
  }
}

bool DemoClockEnabled() {
  static const bool enabled = platform::GetEnv("FX_DEMO_CLOCK");
  return enabled;
}

float FrameStep::Update(double hostTime) {
  if (origin < 0.0 || origin >= hostTime) {
    step = kDefault;
  } else {
    const double d = hostTime - origin;
    step = d < static_cast<double>(kMin)
               ? kMin
               : (d > static_cast<double>(kMax) ? kMax : static_cast<float>(d));
  }
  origin = hostTime;
  return step;
}

float BeatClock::Update(float barPhase) {
  if (barPhase < previousPhase - 0.5f) bars += 1.0f;
  previousPhase = barPhase;
  return bars + barPhase;
}
