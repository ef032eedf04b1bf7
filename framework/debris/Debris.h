// Debris: 96 pieces of the effect's own picture that tear off the moving body and fly by
// material. The unit owns its programs (built on the first debris frame, a failure latched
// until the release), the piece state (one 96 x 1 texel column per piece, four
// RGBA32F stages drawn at once as four colour attachments, ping-ponged), the 12 x 8 atlas of
// piece pictures (ping-ponged) and the instance's slot on the shared effect frame that the
// main pass draws into in debris frames. Nothing about the pieces is read back to the CPU.
#pragma once

#include <array>
#include <cstdint>

#include "framework/FrameworkFlags.h"
#include "framework/FrameworkUnit.h"
#include "framework/debris/DebrisMaterial.h"
#include "framework/gpu/LazyProgram.h"
#include "framework/gpu/Pass.h"
#include "framework/gpu/PingPongPair.h"
#include "framework/gpu/SharedTargetCache.h"

namespace fx {

// Debris, Collide, Ground and Material.
extern const ParamDecl kDebrisParam;
extern const ParamDecl kCollideParam;
extern const ParamDecl kGroundParam;
extern const ParamDecl kMaterialParam;

constexpr int kDebrisPieces = 96;
constexpr int kDebrisAtlasWidth = 384;  // 12 x 8 tiles of 32 x 32
constexpr int kDebrisAtlasHeight = 256;

// How the pieces are drawn. Instanced: each piece only over the pixels it can reach, into
// layers composed over the effect frame in a last pass (what ships). One pass: every pixel
// evaluates every piece (the reference the instanced render is held to).
enum class DebrisRender { Instanced, OnePass };

// What one debris step reads: this frame's textures and the parameter values it uses.
struct DebrisStepInput {
  GLuint effectFrame = 0;  // this frame's main-pass picture, premultiplied
  GLuint maskField = 0;    // r mask, g small blur, b large blur
  GLuint physField = 0;    // rg body velocity, uv/s
  GLuint motionField = 0;  // r motion history; 0: the effect handles motion itself
  float frameStep = 1.0f / 60.0f;
  float amount = 0.0f;   // Debris
  float collide = 1.0f;  // Collide
  float ground = 1.0f;   // Ground
  float inertia = 1.0f;  // Inertia
  int row = 0;           // material row, 0..9
};

class Debris final : public FrameworkUnit {
 public:
  Debris(UnitList& units, const FrameworkFlags& effectFlags);

  std::vector<const ParamDecl*> Params() const override;
  void ReadSettings(const FrameParams& params, const FrameSettings& frame,
                    float previousStep) override;
  // A material is chosen and Debris is above 0.001 this frame.
  bool Wanted() const { return wanted; }

  // At the main pass: makes sure the programs, the piece state, the atlas and the effect
  // frame of this internal size exist. Returns the effect frame for the main pass to draw
  // into, or null when debris cannot run this frame (the frame renders as without debris).
  const ffglex::RenderTarget* PrepareDebris(int width, int height);
  // The debris step of a debris frame, after the main pass drew the effect frame: simulate,
  // capture the newborn pieces' pictures, and draw the final picture into the host's
  // framebuffer with its viewport.
  void Run(FrameContext& frame) override;
  void ReleaseGPU() override;

  // The unit's GL objects, in one record: made at GL initialisation or when first needed,
  // freed together by Release (context current; destructors make no GL call).
  struct Gpu {
    LazyProgram debrisSimProgram;
    LazyProgram debrisDrawProgram;
    LazyProgram debrisAtlasProgram;
    LazyProgram debrisPieceProgram;    // instanced render: pieces into the layers
    LazyProgram debrisComposeProgram;  // and the layers over the effect frame
    ffglex::GLVertexArray pieceVao;    // empty: the pieces' corners come from vertex ids
    SharedTargetHandle effectFrame;
    PingPongPair debrisState;  // four attachments: stages 0..3; Newest() is current
    PingPongPair debrisAtlas;  // flips with debrisState
    // Instanced render's layers at the internal resolution, RGBA16F: front, back, front glow
    // with the floor shadow in alpha, back glow.
    ffglex::RenderTarget debrisLayers;
    void Release() {
      debrisSimProgram.Release();
      debrisDrawProgram.Release();
      debrisAtlasProgram.Release();
      debrisPieceProgram.Release();
      debrisComposeProgram.Release();
      pieceVao.Release();
      effectFrame.Release();
      debrisState.Release();
      debrisAtlas.Release();
      debrisLayers.Release();
    }
  };
  Gpu gpu;

  // The step with explicit inputs (Run builds them from the frame), into `output`.
  void Step(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad,
            const HostOutput& output);
  // The parts of a step.
  void SimulateDebris(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad);
  void CaptureDebrisAtlas(GLuint effectFrame, const ffglex::FFGLScreenQuad& quad);
  void DrawDebris(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad,
                  const HostOutput& output);

  void SetRenderPath(DebrisRender path) { renderPath = path; }
  DebrisRender RenderPath() const { return renderPath; }

  // For tests and diagnostics.
  bool Failed() const;
  bool Ready() const { return gpu.debrisState.Exists() && gpu.debrisAtlas.Exists(); }
  SharedSlot EffectFrameSlot() const { return gpu.effectFrame.Get(); }
  // The current piece state (attachment k = stage k) and atlas.
  const ffglex::RenderTarget& CurrentState() const { return gpu.debrisState.Newest(); }
  const ffglex::RenderTarget& CurrentAtlas() const { return gpu.debrisAtlas.Newest(); }
  uint32_t Frames() const { return debrisFrames; }
  float Time() const { return debrisTime; }
  // The seed of the debris step numbered `frames` (from 1), in 1..17.
  static float SeedFor(uint32_t frames);
  // Writes stage `stage` (0..3) of the current state: 96 RGBA floats (tests: pieces set up
  // in a known state). Needs a successful PrepareDebris first.
  void UploadState(int stage, const float* rgba);
  // Fills the current atlas with 384 x 256 RGBA8 texels, rows bottom-up (tests: pieces with
  // known pictures).
  void UploadAtlas(const uint8_t* rgba);
  // Replaces the simulation program's text (tests: a program that fails to build).
  void OverrideSimulationText(const char* fragmentText) { simulationText = fragmentText; }

 private:
  bool BuildPrograms();
  bool CreateTargets();
  // The instanced render; false when its layers cannot be had this frame.
  bool DrawInstanced(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad,
                     const HostOutput& output);
  void SetRenderUniforms(ffglex::FFGLShader& program, const DebrisStepInput& in);
  // The material row of a step, and the six textures both renders read.
  static const DebrisMaterial& Row(const DebrisStepInput& in);
  std::array<PassSampler, 6> PieceSamplers(const DebrisStepInput& in) const;
  float Aspect() const;

  const FrameworkFlags& flags;
  // This frame's settings: values beyond the sliders' ranges are taken at their ends.
  bool wanted = false;
  float amount = 0.0f;
  int row = -1;  // material row from Material and the effect's own; -1 for "None"
  float collide = 1.0f;
  float ground = 1.0f;
  float inertia = 1.0f;
  const char* simulationText = nullptr;  // null: the built-in one
  DebrisRender renderPath = DebrisRender::Instanced;
  int debrisWidth = 0;
  int debrisHeight = 0;
  uint32_t debrisFrames = 0;
  float debrisTime = 0.0f;
};

}  // namespace fx
