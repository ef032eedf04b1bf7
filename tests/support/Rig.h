// The fixture of the tests that run the effect over frames: one instance and its host side
// (framebuffer and input texture), driven frame by frame on host time. The kit viewport,
// which sets the analysis fields' size, and the host framebuffer are sized independently.
// Every call that touches GL checks that the host's GL state is kept (see Instance).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/GpuFixture.h"

namespace testgpu {

// A parameter by name and the value to set.
struct Setting {
  std::string name;
  float value;
};
using Settings = std::vector<Setting>;

class Rig {
 public:
  // The fields are 480 × max(16, round(480 × viewportHeight ÷ viewportWidth)). The host's
  // framebuffer only receives the output; a small one keeps frames cheap.
  Rig(int viewportWidth, int viewportHeight, int hostWidth = 64, int hostHeight = 36,
      const Settings& settings = {});
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  bool Ready() const { return instance->Ready(); }
  HostSide& Host() { return *host; }

  void Set(const std::string& name, float value) { instance->Set(name, value); }
  void Apply(const Settings& settings);
  // All six treatment weights and the smear at 0: the effect passes the picture through.
  void PassThrough() { instance->PassThrough(); }
  // A new kit viewport, and with it a new field size.
  void Resize(int viewportWidth, int viewportHeight);
  // The instance's GL side released and initialised again with the kit viewport it has.
  void Reinitialise();
  // The picture the host hands over, in a texture of its own size or of the allocated size.
  void Show(const Image& picture, int hardwareWidth = 0, int hardwareHeight = 0) {
    host->Upload(picture, hardwareWidth, hardwareHeight);
  }

  // Host time. Setting or advancing it sends it to the instance, as a host does before a
  // frame; until then the instance has none. The clock starts at 10 s.
  void SetTime(double seconds);
  void Advance(double step);
  // One frame into the host framebuffer at the time last sent.
  FFResult Process();
  // A frame the host sends without an input texture, which the driver refuses.
  FFResult ProcessWithoutInput();
  // One frame `step` after the previous one (the first at the clock's time), which must
  // succeed.
  void Frame(double step = 1.0 / 60.0);
  // One frame at `seconds`, which must succeed; returns what the host framebuffer holds.
  Image FrameAt(double seconds);
  Image ReadImage() { return host->Frame().ReadImage(); }

  // The framework's state the tests read, each reached here only.
  const fx::FXBase& Effect() { return instance->Effect(); }
  const fx::InputStage& Input() { return instance->Effect().Unit<fx::InputStage>(); }
  const fx::MaskField& Mask() { return instance->Effect().Unit<fx::MaskField>(); }
  const fx::MotionField& Motion() { return instance->Effect().Unit<fx::MotionField>(); }
  const fx::PhysicsField& Physics() { return instance->Effect().Unit<fx::PhysicsField>(); }
  float FrameStep() { return instance->Effect().CurrentFrameStep(); }
  const fx::FrameReport& LastFrame() { return instance->Effect().LastFrame(); }
  fx::SharedSlot ScaledTargetSlot() { return instance->Effect().Unit<fx::ScaledOutput>().Slot(); }
  int FieldHeight() { return instance->Effect().FieldHeightNow(); }
  fx::PerfStats& Perf() { return instance->Effect().Perf(); }
  // The debris unit, to set up its state or its programs between frames.
  fx::Debris& DebrisUnit() { return instance->Effect().Unit<fx::Debris>(); }
  void AllowLeanMain(bool allow) { instance->Effect().AllowLeanMain(allow); }

 private:
  std::unique_ptr<HostSide> host;
  std::unique_ptr<Instance> instance;
  double time = 10.0;
  int frames = 0;
  int kitWidth = 0;
  int kitHeight = 0;
};

}  // namespace testgpu
