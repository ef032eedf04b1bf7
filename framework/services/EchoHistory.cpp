/*
 * Keeps a ring of past input frames on the GPU and hands them to the main pass with their ages.
 * Run sizes the ring, then decides whether this frame is captured; Publish and SetMainUniforms
 * both go through SlotFor, so texture and age at an index belong to the same capture. An empty
 * size marks a ring that could not be made, and an echo count of zero turns the unit off.
 */
#include "framework/services/EchoHistory.h"

#include <algorithm>

#include "framework/ParamNames.h"
#include "gpu_glsl.h"
#include "services_glsl.h"

namespace fx {
namespace {

// A gap in the host's time longer than this (or a step back) refills the whole ring: the
// frames it holds no longer belong to the picture now shown.
constexpr double kRefillGap = 1.5;
// The shortest interval a "Delay" parameter can set.
constexpr float kMinDelay = 0.02f;

}  // namespace

bool EchoHistory::CreatePrograms() {
  return flags.services.echoCount <= 0 ||
         gpu.copyProgram.Compile(glsl::field_vert, glsl::echo_copy_frag);
}

void EchoHistory::Recreate(ServiceSize wanted, int count) {
  for (ffglex::RenderTarget& slot : gpu.slots) slot.Release();
  // Cleared before creation, so the early return on a failed slot leaves the size empty; Run then
  // sees a mismatch and tries again on the next frame.
  size = ServiceSize{};
  for (int k = 0; k < count; ++k) {
    if (!gpu.slots[k].Create(wanted.width, wanted.height, GL_RGBA8)) {
      for (ffglex::RenderTarget& slot : gpu.slots) slot.Release();
      return;
    }
  }
  size = wanted;
}

void EchoHistory::Capture(const FrameContext& frame, int slot) {
  const FrameSettings& s = frame.settings;
  DrawPass(gpu.copyProgram, gpu.slots[slot], frame.quad,
           {{"inputTexture", 0, frame.Texture("inputTexture")}}, {{"maxUV", s.maxU, s.maxV}});
  stamps[slot] = frame.hostTime;
}

void EchoHistory::Run(FrameContext& frame) {
  const int count = flags.services.echoCount;
  if (count <= 0) return;
  const FrameSettings& s = frame.settings;
  const ServiceSize wanted =
      ViewportServiceSize(s.host.viewport[2], s.host.viewport[3], flags.services.echoScale);
  bool reset = false;
  if (wanted != size || !gpu.slots[0].Exists()) {
    Recreate(wanted, count);
    reset = true;
  }
  const double now = frame.hostTime;
  const double gap = now - lastCapture;
  if (!captured || gap < 0.0 || gap > kRefillGap) reset = true;
  const double interval = hasDelay ? static_cast<double>(std::max(delay, kMinDelay))
                                   : static_cast<double>(flags.services.echoInterval);
  // The interval runs from the last capture, with no catching up: at 0.05 s and frames 0.02 s
  // apart, captures fall 0.06 s apart.
  if (size.Empty() || !(reset || gap >= interval)) return;

  if (reset) {
    for (int k = 0; k < count; ++k) Capture(frame, k);
    // All slots now hold the same frame and stamp, so the write position can restart anywhere in
    // the ring.
    writeIndex = 0;
  } else {
    Capture(frame, writeIndex);
    writeIndex = (writeIndex + 1) % count;
  }
  captured = true;
  lastCapture = now;
}

// Counts back from the next slot to be written. With four slots and writeIndex 1, index 0 gives
// slot 0 and index 3 gives -3 % 4 + 4 = 1, the oldest. Adding count is needed because % keeps the
// negative sign.
int EchoHistory::SlotFor(int i) const {
  const int count = std::max(1, flags.services.echoCount);
  const int back = 1 + std::min(i, count - 1);
  return ((writeIndex - back) % count + count) % count;
}

void EchoHistory::ReadSettings(const FrameParams& params, const FrameSettings& /*frame*/,
                               float /*previousStep*/) {
  hasDelay = flags.services.echoCount > 0 && params.Has(param::kDelay);
  delay = hasDelay ? params.Get(param::kDelay, 0.0f) : 0.0f;
}

void EchoHistory::Publish(FrameTextures& textures, const FrameContext& /*frame*/) const {
  if (flags.services.echoCount <= 0) return;
  static const char* const kNames[kSlots] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
  for (int i = 0; i < kSlots; ++i)
    textures.Publish(kNames[i], size.Empty() ? 0 : gpu.slots[SlotFor(i)].Texture());
}

void EchoHistory::SetMainUniforms(ffglex::FFGLShader& program, const FrameContext& frame) const {
  if (flags.services.echoCount <= 0) return;
  float age[kSlots] = {};
  if (!size.Empty()) {
    for (int i = 0; i < kSlots; ++i)
      age[i] = static_cast<float>(std::max(0.0, frame.hostTime - stamps[SlotFor(i)]));
  }
  program.Set("echoAge", age[0], age[1], age[2], age[3]);
  program.Set("echoCount", size.Empty() ? 0 : flags.services.echoCount);
}

void EchoHistory::ReleaseGPU() {
  gpu.Release();
  size = ServiceSize{};
  writeIndex = 0;
  captured = false;
  lastCapture = -1.0;
}

}  // namespace fx
