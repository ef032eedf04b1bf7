/*
 * Steps an effect's persistent state once per frame by drawing into a pair of targets in turn,
 * each pass reading what the one before wrote. Run first brings the targets to the wanted size,
 * then settles the time step, then draws, so a clear caused by new targets comes before the first
 * read. Publish and SetMainUniforms then hand the newest target and the same step to the main
 * pass, so they belong after Run in a frame. A size of 0 x 0 is the shared sign that there are no
 * targets to draw or publish.
 */
#include "framework/services/StatePasses.h"

#include <algorithm>

namespace fx {
namespace {

constexpr float kRestartDt = 1.0f / 60.0f;
constexpr float kMinDt = 1.0f / 240.0f;
constexpr float kMaxDt = 1.0f / 15.0f;
// A longer gap in the host's time restarts the state instead of stepping over it.
constexpr double kRestartGap = 1.0;

}  // namespace

bool StatePasses::CreatePrograms() {
  return !flags.stateEnabled || gpu.stateProgram.Compile(vertexText, fragmentText);
}

// A gap of 0.02 s is used as it is, a gap of 0 gives 1/240, and 0.5 s is cut to 1/15. Exactly 1 s
// still steps; only a longer gap restarts.
void StatePasses::StepTime(double now, bool created) {
  const double gap = now - lastUpdate;
  if (!updated || gap < 0.0 || gap > kRestartGap || created) {
    stateDt = kRestartDt;
    gpu.pair.Clear();  // members that do not exist are skipped
  } else {
    stateDt = std::clamp(static_cast<float>(gap), kMinDt, kMaxDt);
  }
  updated = true;
  lastUpdate = now;
}

void StatePasses::Run(FrameContext& frame) {
  if (!flags.stateEnabled) return;
  const FrameSettings& s = frame.settings;
  const ServiceSize wanted =
      ViewportServiceSize(s.host.viewport[2], s.host.viewport[3], flags.services.stateScale);
  bool created = false;
  if (wanted != size || !gpu.pair.Newest().Exists()) {
    // A failed creation leaves the size empty, which differs from the wanted size, so creation is
    // tried again on the next frame.
    created = gpu.pair.Create(wanted.width, wanted.height, GL_RGBA16F);
    size = created ? wanted : ServiceSize{};
  }
  // Called before the empty check, so the host's time is followed even while there are no targets.
  StepTime(frame.hostTime, created);
  if (size.Empty()) return;

  // One texel of the state target, not of the viewport: 1920 x 1080 at scale 0.5 gives 1/960 and
  // 1/540.
  const float texelX = 1.0f / static_cast<float>(size.width);
  const float texelY = 1.0f / static_cast<float>(size.height);
  frame.sendKitUniforms(gpu.stateProgram);
  const FrameTextures::Texel preTexel = frame.textures.TexelOf("preTex");
  for (int i = 0; i < flags.services.stateIterations; ++i) {
    DrawPass(gpu.stateProgram, gpu.pair.Next(), frame.quad,
             {{"inputTexture", 0, frame.Texture("inputTexture")},
              {"maskField", 1, frame.Texture("maskField")},
              {"motionField", 3, frame.Texture("motionField")},
              {"preTex", 4, frame.Texture("preTex")},
              {"physField", 5, frame.Texture("physField")},
              {"stateTex", 8, gpu.pair.Newest().Texture()}},
             {{"stateIter", i},
              {"resolution", static_cast<float>(s.host.viewport[2]),
               static_cast<float>(s.host.viewport[3])},
              {"maxUV", s.maxU, s.maxV},
              {"fieldTexel", kFieldTexelX, s.fieldTexelY},
              {"beatClock", frame.beatClock},
              {"stateTexel", texelX, texelY},
              {"stateDt", stateDt},
              {"preTexel", preTexel.x, preTexel.y}});
    // Makes the target just written the newest, so the next iteration, the next frame and Publish
    // read it. Without the flip every iteration would start from the same old state.
    gpu.pair.Flip();
  }
}

void StatePasses::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  if (flags.stateEnabled)
    textures.Publish("stateTex", size.Empty() ? 0 : gpu.pair.Newest().Texture());
}

void StatePasses::SetMainUniforms(ffglex::FFGLShader& program,
                                  const FrameContext& /*frame*/) const {
  if (!flags.stateEnabled) return;
  const bool exists = !size.Empty();
  program.Set("stateTexel", exists ? 1.0f / static_cast<float>(size.width) : 0.0f,
              exists ? 1.0f / static_cast<float>(size.height) : 0.0f);
  program.Set("stateDt", stateDt);
}

void StatePasses::ReleaseGPU() {
  gpu.Release();
  // The empty size and the cleared flag make the next Run create targets and restart the state.
  size = ServiceSize{};
  updated = false;
  lastUpdate = -1.0;
  stateDt = kRestartDt;
}

}  // namespace fx
