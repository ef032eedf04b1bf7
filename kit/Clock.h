// The clocks an instance runs on: the shader clock behind `time`, `deltaTime` and `frame`;
// the frame step that drives every simulation and fading rate; and `beatClock`, the host's
// bars elapsed counted from the bar phase alone.
#pragma once

#include <cstdint>

// Shader clock. Without the demo clock it follows the wall clock from the instance's
// construction; with it, the host's time modulo 4096 s so the value never loses precision.
class ShaderClock {
 public:
  explicit ShaderClock(int64_t startWallNs) : start(startWallNs) {}

  // Advances to the next processed frame.
  void Advance(int64_t nowWallNs, double hostTime, bool followHostTime);

  int32_t Frame() const { return frame; }
  float Time() const { return time; }
  float DeltaTime() const { return deltaTime; }

 private:
  int64_t start;
  int32_t frame = 0;
  float time = 0.0f;
  float deltaTime = 0.0f;
  float previousTime = 0.0f;
};

// True when FX_DEMO_CLOCK existed at the first call in the process; never read again.
bool DemoClockEnabled();

// Per-frame time step in seconds from the host's time: 1/60 without a usable previous time,
// otherwise the elapsed host time clamped to 1/240..1/15.
class FrameStep {
 public:
  static constexpr float kDefault = 1.0f / 60.0f;
  static constexpr float kMin = 1.0f / 240.0f;
  static constexpr float kMax = 1.0f / 15.0f;

  float Update(double hostTime);
  // Forgets the previous host time, so the next step is 1/60.
  void Reset() { origin = -1.0; }
  float Value() const { return step; }

 private:
  double origin = -1.0;
  float step = kDefault;
};

// Bars elapsed plus the current bar phase. A drop of the phase by more than half a bar
// counts as the start of a new bar.
class BeatClock {
 public:
  float Update(float barPhase);
  // The same value without this frame's wrap test.
  float Peek(float barPhase) const { return bars + barPhase; }

 private:
  float bars = 0.0f;
  float previousPhase = 0.0f;
};
