/*
 * Keeps a fixed pool of picture fragments flying on the GPU and composites them over the effect's
 * picture. PrepareDebris comes first in a frame: it builds what is absent and hands out the effect
 * frame to draw into. Run then packs settings and textures into a DebrisStepInput for Step, which
 * simulates into the spare state, captures pictures into the spare atlas, flips both pairs and
 * draws. The passes share those two pairs, so their order matters: before the flips the new state
 * is in Next(), after them in Newest().
 */
#include "framework/debris/Debris.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "debris_glsl.h"
#include "debris_render_glsl.h"
#include "framework/ParamNames.h"
#include "framework/analysis/PhysicsField.h"
#include "framework/diagnostics/PassTimer.h"
#include "framework/gpu/Pass.h"
#include "gpu_glsl.h"
#include "kit/FFGLScoped.h"

namespace fx {

const ParamDecl kDebrisParam = ParamDecl::Range(5, param::kDebris, param::group::kDebris, 0.35f);
const ParamDecl kCollideParam = ParamDecl::Range(6, param::kCollide, param::group::kDebris, 1.0f);
const ParamDecl kGroundParam = ParamDecl::Range(7, param::kGround, param::group::kDebris, 1.0f);
// The labels are built during static initialisation. That works across translation units because
// the name table they copy is an array of string literals, which is constant-initialised before
// dynamic initialisers run.
const ParamDecl kMaterialParam = ParamDecl::Option(8, param::kMaterial, param::group::kDebris,
                                                   MaterialOptionLabels(), kMaterialNone);

// Only a reference to the flags is kept, so effectFlags must outlive the unit.
Debris::Debris(UnitList& units, const FrameworkFlags& effectFlags)
    : FrameworkUnit(units, UnitRegistration{FramePhase::Output, kSlotDebris, {}}),
      flags(effectFlags) {}

// Inertia is not listed although ReadSettings reads it: its declaration comes from PhysicsField.h.
std::vector<const ParamDecl*> Debris::Params() const {
  return {&kDebrisParam, &kCollideParam, &kGroundParam, &kMaterialParam};
}

void Debris::ReadSettings(const FrameParams& params, const FrameSettings& /*frame*/,
                          float /*previousStep*/) {
  amount = params.Get(kDebrisParam);
  row = DebrisMaterialRow(params.Get(kMaterialParam), flags.autoMaterial);
  // Tested on the unclamped amount; a NaN compares false and leaves debris off. The material must
  // also give a row: option 0 gives -1, option 4 gives row 2.
  wanted = amount > 0.001f && row >= 0;
  amount = std::clamp(amount, 0.0f, 1.0f);
  collide = std::clamp(params.Get(kCollideParam), 0.0f, 1.0f);
  ground = params.Get(kGroundParam);
  inertia = std::clamp(params.Get(kInertiaParam), 0.0f, 2.0f);
}

float Debris::SeedFor(uint32_t frames) {
  // The golden-ratio walk (n mod 9973) x 0.61803, folded into 0..16 so that the hash's
  // inputs stay small: at seeds in the thousands, seed x 456.21 in 32-bit float keeps only a
  // few distinct fractions, and after a minute of debris the turbulence turns into a steady
  // push and births gather on a few thousand fixed spots. The first 25 steps keep the
  // unfolded values (the first is 1.61803).
  const double walk = static_cast<double>(frames % 9973u) * 0.61803;
  // Step 25 gives 15.451 + 1 = 16.451; step 26 walks to 16.069, folds to 0.069 and gives 1.069.
  return static_cast<float>(walk - 16.0 * std::floor(walk / 16.0) + 1.0);
}

bool Debris::BuildPrograms() {
  // Each program compiles on the first debris frame; a failure is latched until the release,
  // so debris stays off and a broken driver costs one compile log.
  const char* simText = simulationText ? simulationText : glsl::debris_sim_frag;
  // The chain stops at the first program that fails, so the later ones are not attempted in that
  // call.
  if (!(gpu.debrisSimProgram.Ensure(glsl::field_vert, simText) &&
        gpu.debrisDrawProgram.Ensure(glsl::field_vert, glsl::debris_draw_frag) &&
        gpu.debrisAtlasProgram.Ensure(glsl::field_vert, glsl::debris_atlas_frag) &&
        gpu.debrisPieceProgram.Ensure(glsl::debris_piece_vert, glsl::debris_piece_frag) &&
        gpu.debrisComposeProgram.Ensure(glsl::field_vert, glsl::debris_compose_frag)))
    return false;
  // Created once and then kept. Unlike a program failure, a failed creation is not latched here,
  // so the next call tries again.
  return gpu.pieceVao || gpu.pieceVao.Create();
}

// Reports program failures only; a vertex array or target that could not be created does not show
// here.
bool Debris::Failed() const {
  return gpu.debrisSimProgram.Failed() || gpu.debrisDrawProgram.Failed() ||
         gpu.debrisAtlasProgram.Failed() || gpu.debrisPieceProgram.Failed() ||
         gpu.debrisComposeProgram.Failed();
}

bool Debris::CreateTargets() {
  // One texel per piece, hence nearest filtering: linear sampling would mix the values of
  // neighbouring, unrelated pieces.
  const ffglex::RenderTargetDesc state{kDebrisPieces,    1, GL_RGBA32F, GL_NEAREST,
                                       GL_CLAMP_TO_EDGE, 4};
  if (!gpu.debrisState.Create(state) ||
      !gpu.debrisAtlas.Create(kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA8)) {
    // Both go if either fails, so Ready() stays false and the next PrepareDebris starts from
    // nothing.
    gpu.debrisState.Release();
    gpu.debrisAtlas.Release();
    return false;
  }
  // All pieces dead, all tiles empty.
  gpu.debrisState.Clear();
  gpu.debrisAtlas.Clear();
  return true;
}

const ffglex::RenderTarget* Debris::PrepareDebris(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (!BuildPrograms()) return nullptr;
  if (!gpu.effectFrame.Acquire(width, height)) return nullptr;
  // A new internal size only changes the effect frame: the pieces and their pictures fly on.
  if (!Ready() && !CreateTargets()) return nullptr;
  // Stored only once everything exists; Aspect and the instanced layers work from this size, not
  // from the host's viewport.
  debrisWidth = width;
  debrisHeight = height;
  return &gpu.effectFrame.Target();
}

float Debris::Aspect() const {
  // 16:9 stands in while no size is known, before the first successful PrepareDebris and after
  // ReleaseGPU.
  if (debrisHeight < 1) return 1.7778f;
  return static_cast<float>(debrisWidth) / static_cast<float>(debrisHeight);
}

void Debris::Run(FrameContext& frame) {
  DebrisStepInput in;
  in.effectFrame = gpu.effectFrame ? gpu.effectFrame.Target().Texture() : 0;
  in.maskField = frame.Texture("maskField");
  in.physField = frame.Texture("physField");
  in.motionField = flags.frameworkMotion ? frame.Texture("motionField") : 0;
  in.frameStep = frame.frameStep;
  in.amount = amount;
  in.collide = collide;
  in.ground = ground;
  in.inertia = inertia;
  // Row -1 (None) becomes 0 here, so the step always carries a usable table index; whether debris
  // should run at all is answered by Wanted().
  in.row = std::max(0, row);
  Step(in, frame.quad, frame.settings.host);
}

void Debris::Step(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad,
                  const HostOutput& output) {
  // An early return leaves clock, counter and pieces as they were and draws nothing into the
  // output.
  if (!Ready() || in.effectFrame == 0) return;
  // Wrapping keeps the clock fine enough for animation: below 4096 a 32-bit float still resolves
  // about 0.00024 s.
  debrisTime = std::fmod(debrisTime + in.frameStep, 4096.0f);
  ++debrisFrames;
  SimulateDebris(in, quad);
  // Must precede the flips: it reads the state just simulated through Next().
  CaptureDebrisAtlas(in.effectFrame, quad);
  // The members just written become current.
  gpu.debrisState.Flip();
  gpu.debrisAtlas.Flip();
  DrawDebris(in, quad, output);
}

void Debris::SimulateDebris(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad) {
  const DebrisMaterial& m = Row(in);
  const ffglex::RenderTarget& current = gpu.debrisState.Newest();
  // Without a motion texture the mask is bound in its place, so the sampler still has a texture,
  // and useMotion = 0 tells the shader which case it has.
  const bool useMotion = in.motionField != 0;
  // Reads all four stages from the current member and writes the other, since a pass must not
  // sample the texture it renders to. mCollide is slider times material: 0.5 on Solid gives 0.5,
  // while Light has 0 and stays at 0 whatever the slider says.
  DrawPass(gpu.debrisSimProgram.Program(), gpu.debrisState.Next(), quad,
           {{"fxTex", 0, in.effectFrame},
            {"s0Tex", 1, current.Texture(0)},
            {"s1Tex", 2, current.Texture(1)},
            {"s2Tex", 3, current.Texture(2)},
            {"physTex", 4, in.physField},
            {"fieldTex", 5, in.maskField},
            {"motionTex", 6, useMotion ? in.motionField : in.maskField},
            {"s3Tex", 7, current.Texture(3)}},
           {{"useMotion", useMotion ? 1.0f : 0.0f},
            {"mSizeBy", m.mSizeBy},
            {"mRest", m.mRest},
            {"mFric", m.mFric},
            {"mCollide", in.collide * m.mCollide},
            {"mFloor", in.ground},
            {"dt", in.frameStep},
            {"amount", in.amount},
            {"inertia", in.inertia},
            {"seed", SeedFor(debrisFrames)},
            {"aspect", Aspect()},
            {"mG", m.mG},
            {"mTau", m.mTau},
            {"mInherit", m.mInherit},
            {"mPop", m.mPop},
            {"mSpin", m.mSpin},
            {"mLife", m.mLife},
            {"mSizeMin", m.mSizeMin},
            {"mSizeMax", m.mSizeMax},
            {"mSpawn", m.mSpawn},
            {"mDrip", m.mDrip},
            {"mTurb", m.mTurb}});
}

void Debris::CaptureDebrisAtlas(GLuint effectFrameTexture, const ffglex::FFGLScreenQuad& quad) {
  const ffglex::RenderTarget& written = gpu.debrisState.Next();
  // The previous atlas is an input because the pass writes the pair's other member, which does not
  // hold the last step's pictures.
  DrawPass(gpu.debrisAtlasProgram.Program(), gpu.debrisAtlas.Next(), quad,
           {{"fxTex", 0, effectFrameTexture},
            {"prevAtlas", 1, gpu.debrisAtlas.Newest().Texture()},
            {"s0Tex", 2, written.Texture(0)},
            {"s2Tex", 3, written.Texture(2)}},
           {{"aspect", Aspect()}});
}

const DebrisMaterial& Debris::Row(const DebrisStepInput& in) {
  // Clamped again because Step can be called with a hand-made input: row 12 reads row 9, not past
  // the table.
  return kDebrisMaterials[std::clamp(in.row, 0, kDebrisMaterialCount - 1)];
}

// Reads the Newest() members, so it gives this step's pieces only after Step has flipped both
// pairs.
std::array<PassSampler, 6> Debris::PieceSamplers(const DebrisStepInput& in) const {
  const ffglex::RenderTarget& state = gpu.debrisState.Newest();
  return {{{"fxTex", 0, in.effectFrame},
           {"atlasTex", 1, gpu.debrisAtlas.Newest().Texture()},
           {"s0Tex", 2, state.Texture(0)},
           {"s1Tex", 3, state.Texture(1)},
           {"s2Tex", 4, state.Texture(2)},
           {"s3Tex", 5, state.Texture(3)}}};
}

// Shared by both renders so that they draw from the same values. Callers make the program current
// first, as glUniform calls act on the current program.
void Debris::SetRenderUniforms(ffglex::FFGLShader& program, const DebrisStepInput& in) {
  const DebrisMaterial& m = Row(in);
  SetUniforms(program, {{"lastDt", in.frameStep},
                        {"aspect", Aspect()},
                        {"ptime", debrisTime},
                        {"mLife", m.mLife},
                        {"mStretch", m.mStretch},
                        {"mExpand", m.mExpand},
                        {"mTwinkle", m.mTwinkle},
                        {"mAdditive", m.mAdditive},
                        {"mQuant", m.mQuant},
                        {"mFlutA", m.mFlutA},
                        {"mFlutW", m.mFlutW},
                        {"mShape", static_cast<int>(m.mShape)}});
}

void Debris::DrawDebris(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad,
                        const HostOutput& output) {
  // A false return comes before any piece is drawn, so the one-pass render below can still produce
  // this frame from the same state.
  if (renderPath == DebrisRender::Instanced && DrawInstanced(in, quad, output)) return;
  output.Bind();
  ffglex::UseProgram(gpu.debrisDrawProgram.Program().GetGLID());
  const auto pieceSamplers = PieceSamplers(in);
  BoundSamplers samplers(gpu.debrisDrawProgram.Program(), pieceSamplers.data(),
                         pieceSamplers.data() + pieceSamplers.size());
  SetRenderUniforms(gpu.debrisDrawProgram.Program(), in);
  quad.Draw();
}

bool Debris::DrawInstanced(const DebrisStepInput& in, const ffglex::FFGLScreenQuad& quad,
                           const HostOutput& output) {
  // The layers follow the internal resolution, like the effect frame.
  if (gpu.debrisLayers.Width() != debrisWidth || gpu.debrisLayers.Height() != debrisHeight) {
    gpu.debrisLayers.Release();
    if (!gpu.debrisLayers.Create(ffglex::RenderTargetDesc{debrisWidth, debrisHeight, GL_RGBA16F,
                                                          GL_LINEAR, GL_CLAMP_TO_EDGE, 4}))
      return false;
  }
  gpu.debrisLayers.Clear();  // and bound
  {
    glViewport(0, 0, debrisWidth, debrisHeight);
    // Layers: premultiplied "over" in piece order; glows added, the floor shadow the maximum.
    for (GLuint k = 0; k < 4; ++k) glEnablei(GL_BLEND, k);
    // Front and back layers: a piece of alpha 0.5 over stored alpha 0.5 leaves 0.5 + 0.5 x (1 -
    // 0.5) = 0.75.
    for (GLuint k = 0; k < 2; ++k) {
      glBlendEquationi(k, GL_FUNC_ADD);
      glBlendFunci(k, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Colour sums while alpha keeps the larger value: overlapping shadows of 0.3 and 0.5 stay at
    // 0.5 instead of darkening to 0.8. GL_MAX ignores the blend factors.
    glBlendEquationSeparatei(2, GL_FUNC_ADD, GL_MAX);
    glBlendFunci(2, GL_ONE, GL_ONE);
    glBlendEquationi(3, GL_FUNC_ADD);
    glBlendFunci(3, GL_ONE, GL_ONE);

    ffglex::UseProgram(gpu.debrisPieceProgram.Program().GetGLID());
    const auto pieceSamplers = PieceSamplers(in);
    BoundSamplers samplers(gpu.debrisPieceProgram.Program(), pieceSamplers.data(),
                           pieceSamplers.data() + pieceSamplers.size());
    SetRenderUniforms(gpu.debrisPieceProgram.Program(), in);
    gpu.debrisPieceProgram.Program().Set("layerSize", static_cast<float>(debrisWidth),
                                         static_cast<float>(debrisHeight));
    // A core profile context needs a vertex array bound to draw, even one without attributes.
    glBindVertexArray(gpu.pieceVao.Get());
    // One four-corner strip per piece; dead pieces are submitted too, as the CPU does not know
    // which are alive.
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kDebrisPieces);
    glBindVertexArray(0);
    // Every other pass draws unblended, as the host handed the context over; the equations
    // and factors go back to their defaults with the host call's guard.
    glDisable(GL_BLEND);
  }

  // Leaves the layers before they are sampled below, and replaces the internal-size viewport set
  // above.
  output.Bind();
  ffglex::UseProgram(gpu.debrisComposeProgram.Program().GetGLID());
  BoundSamplers samplers(gpu.debrisComposeProgram.Program(),
                         {{"fxTex", 0, in.effectFrame},
                          {"frontTex", 1, gpu.debrisLayers.Texture(0)},
                          {"backTex", 2, gpu.debrisLayers.Texture(1)},
                          {"glowFrontTex", 3, gpu.debrisLayers.Texture(2)},
                          {"glowBackTex", 4, gpu.debrisLayers.Texture(3)}});
  // Blending is off by now, so this writes the finished picture instead of mixing with what the
  // host's target held.
  quad.Draw();
  return true;
}

void Debris::UploadState(int stage, const float* rgba) {
  if (!Ready() || stage < 0 || stage > 3 || !rgba) return;
  // Goes into the current member, which the next Step reads as its previous state. The buffer must
  // hold 96 x 4 = 384 floats.
  ffglex::Scoped2DTextureBinding bind(gpu.debrisState.Newest().Texture(stage));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kDebrisPieces, 1, GL_RGBA, GL_FLOAT, rgba);
}

void Debris::UploadAtlas(const uint8_t* rgba) {
  if (!Ready() || !rgba) return;
  // The next capture sees these texels as the previous atlas. The buffer must hold 384 x 256 x 4 =
  // 393216 bytes.
  ffglex::Scoped2DTextureBinding bind(gpu.debrisAtlas.Newest().Texture());
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba);
}

void Debris::ReleaseGPU() {
  gpu.Release();
  // The clock and the step counter are kept, so seeds carry on from where they were when the
  // pieces are built again.
  debrisWidth = debrisHeight = 0;
}

}  // namespace fx
