// A unit of the frame pipeline: one pass group that owns its programs, targets, warm-up
// counters and latches, declares the host parameters it reads and reads its own settings from
// them, and publishes the textures it makes under names. FXBase runs the units in the frame's
// order and drives their life: programs at GL initialisation, field targets when the field
// size changes, settings and passes every frame, release at GL de-initialisation.
#pragma once

#include <functional>
#include <vector>

#include "framework/FrameSettings.h"
#include "framework/MainSamplers.h"
#include "framework/ParamTable.h"
#include "kit/FFGLScreenQuad.h"
#include "kit/FFGLShader.h"

namespace fx {

// The size of one texel in texture coordinates.
struct TexelSize {
  float x = 0.0f;
  float y = 0.0f;
};

// The textures the units made this frame, by name: later units and the main pass look them up.
// A name is the sampler uniform the main pass reads the texture through.
class FrameTextures {
 public:
  static constexpr int kMax = 24;
  using Texel = TexelSize;
  // Publishes `texture` under `name`, with the size of its texels for the passes that need it,
  // replacing an earlier texture of that name (0: none this frame).
  void Publish(const char* name, GLuint texture, Texel texel = {});
  // The texture published under `name`, 0 when none was; and its texel size (0 × 0 then).
  GLuint Find(const char* name) const;
  Texel TexelOf(const char* name) const;

 private:
  struct Entry {
    const char* name;
    GLuint texture;
    Texel texel;
  };
  const Entry* Lookup(const char* name) const;
  Entry entries[kMax] = {};
  int count = 0;
};

// What the passes of one frame share.
struct FrameContext {
  const FrameSettings& settings;
  const ffglex::FFGLScreenQuad& quad;
  // Seconds. The previous frame's step until the frame step is updated before the physics.
  float frameStep;
  // The host's time in seconds and bars elapsed plus the bar phase.
  double hostTime = 0.0;
  float beatClock = 0.0f;
  // Sends the kit's standard uniforms and one uniform per parameter to a program assembled
  // like the main program (the pre and state programs).
  std::function<void(ffglex::FFGLShader&)> sendKitUniforms;
  // Textures published so far this frame. "inputTexture" is the picture every later pass
  // reads: the host's input, or its stabilised copy once the input stage has run.
  FrameTextures textures;
  GLuint Texture(const char* name) const { return textures.Find(name); }
};

// A texture a unit hands to the main pass: published under `name`, read by the main program's
// sampler uniform of that name on texture unit `unit`.
struct MainSampler {
  const char* name;
  GLuint unit;
};

// Where in the frame a unit runs. Within a phase, units run in the order their owner declares
// them.
enum class FramePhase {
  Fields,    // analysis at field resolution, on the previous frame's step
  Physics,   // on this frame's step; the fields are ready after it
  Services,  // the memory services, before the main pass
  Output,    // after the main pass, when the frame's output mode calls for the unit
};

// How a unit joins the frame: its phase, its pass-timing slot, the textures it hands the main
// pass and, for a unit whose passes are also timed by themselves inside the slot, its span.
struct UnitRegistration {
  FramePhase phase = FramePhase::Fields;
  int timingSlot = 0;
  std::vector<MainSampler> mainSamplers;
  int timingSpan = -1;  // none
};

class FrameworkUnit;
using UnitList = std::vector<FrameworkUnit*>;

class FrameworkUnit {
 public:
  virtual ~FrameworkUnit() = default;
  FrameworkUnit(const FrameworkUnit&) = delete;
  FrameworkUnit& operator=(const FrameworkUnit&) = delete;

  const UnitRegistration& Registration() const { return registration; }

  // The host parameters this unit declares (appended by FXBase in host-index order).
  virtual std::vector<const ParamDecl*> Params() const { return {}; }
  // Compiles the programs made at GL initialisation; false at the first failure.
  virtual bool CreatePrograms() { return true; }
  // Field-resolution targets: whether they all exist, and their re-creation at a new field
  // size (cleared where the unit's history needs it, warm-ups restarted).
  virtual bool FieldTargetsExist() const { return true; }
  virtual bool CreateFieldTargets(int /*width*/, int /*height*/) { return true; }
  // Reads this frame's values of the unit's settings, before any unit runs. `previousStep` is
  // the previous frame's step, which the passes before the physics run on.
  virtual void ReadSettings(const FrameParams& /*params*/, const FrameSettings& /*frame*/,
                            float /*previousStep*/) {}
  // Main-program stages (MainStage bits) this frame can leave out as far as this unit knows.
  virtual unsigned MainStagesOff() const { return 0u; }
  // Runs the unit's passes for this frame.
  virtual void Run(FrameContext& frame) = 0;
  // Publishes the textures this unit made for later units and the main pass (after Run).
  virtual void Publish(FrameTextures& /*textures*/, const FrameContext& /*frame*/) const {}
  // Sets the main program's uniforms that go with those textures.
  virtual void SetMainUniforms(ffglex::FFGLShader& /*program*/,
                               const FrameContext& /*frame*/) const {}
  // Frees every GL object (context current) and resets warm-ups and latches, so the next
  // frame after a new initialisation starts cold.
  virtual void ReleaseGPU() = 0;

 protected:
  // Joins the owner's list; units are members of their owner, so the list never outlives them.
  FrameworkUnit(UnitList& units, UnitRegistration unitRegistration)
      : registration(std::move(unitRegistration)) {
    units.push_back(this);
  }

 private:
  UnitRegistration registration;
};

}  // namespace fx
