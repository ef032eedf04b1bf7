// A unit of the frame pipeline: one pass group that owns its programs, targets, warm-up
// counters and latches. FXBase runs the units in the frame's order and drives their life:
// programs at GL initialisation, field targets when the field size changes, the main pass's
// textures every frame, release at GL de-initialisation.
#pragma once

#include <functional>
#include <vector>

#include "framework/FrameSettings.h"
#include "framework/MainSamplers.h"
#include "kit/FFGLScreenQuad.h"
#include "kit/FFGLShader.h"

namespace fx {

// What the passes of one frame share.
struct FrameContext {
  const FrameSettings& settings;
  const ffglex::FFGLScreenQuad& quad;
  // The picture every later pass reads: the host's input, or its stabilised copy once the
  // input stage has run.
  GLuint input;
  // The smoothed mask field, once the mask field has run.
  GLuint maskField = 0;
  // Seconds. The previous frame's step until the frame step is updated before the physics.
  float frameStep;
  // The host's time in seconds and bars elapsed plus the bar phase.
  double hostTime = 0.0;
  float beatClock = 0.0f;
  // Sends the kit's standard uniforms and one uniform per parameter to a program assembled
  // like the main program (the pre and state programs).
  std::function<void(ffglex::FFGLShader&)> sendKitUniforms;
  // Textures earlier passes of this frame made for later ones (0: none this frame): the
  // motion field (absent for effects that handle motion themselves), the physics field and
  // the pre-pass result.
  GLuint motionField = 0;
  GLuint physField = 0;
  // This frame's mask field before smoothing; its a is the picture's luma at field
  // resolution, as the mask pass took it.
  GLuint rawMaskField = 0;
  GLuint preTexture = 0;
  float preTexelX = 0.0f;
  float preTexelY = 0.0f;
};

class FrameworkUnit;
using UnitList = std::vector<FrameworkUnit*>;

class FrameworkUnit {
 public:
  virtual ~FrameworkUnit() = default;
  FrameworkUnit(const FrameworkUnit&) = delete;
  FrameworkUnit& operator=(const FrameworkUnit&) = delete;

  // Compiles the programs made at GL initialisation; false at the first failure.
  virtual bool CreatePrograms() { return true; }
  // Field-resolution targets: whether they all exist, and their re-creation at a new field
  // size (cleared where the unit's history needs it, warm-ups restarted).
  virtual bool FieldTargetsExist() const { return true; }
  virtual bool CreateFieldTargets(int /*width*/, int /*height*/) { return true; }
  // Runs the unit's passes for this frame.
  virtual void Run(FrameContext& frame) = 0;
  // Puts the textures this unit hands to the main pass on their units.
  virtual void AddMainSamplers(MainSamplers& /*samplers*/, const FrameContext& /*frame*/) const {}
  // Sets the main program's uniforms that go with those textures.
  virtual void SetMainUniforms(ffglex::FFGLShader& /*program*/,
                               const FrameContext& /*frame*/) const {}
  // Frees every GL object (context current) and resets warm-ups and latches, so the next
  // frame after a new initialisation starts cold.
  virtual void ReleaseGPU() = 0;

 protected:
  // Joins the owner's list; units are members of their owner, so the list never outlives them.
  explicit FrameworkUnit(UnitList& units) { units.push_back(this); }
};

}  // namespace fx
