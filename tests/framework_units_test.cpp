// The pieces the framework's units are built from, on a real GL context: render targets made
// from a description (several colour attachments, exact-fetch float state), pass uniforms of
// every kind, the main pass's sampler table, programs compiled on first use, and uniforms set
// by an effect's hooks whatever program is current.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/FXBase.h"
#include "framework/MainSamplers.h"
#include "framework/gpu/LazyProgram.h"
#include "framework/gpu/Pass.h"
#include "framework/gpu/SharedTargetCache.h"
#include "gpu_glsl.h"
#include "kit/FFGLScreenQuad.h"
#include "tests/support/CaseName.h"
#include "tests/support/GpuFixture.h"

namespace {

using testgpu::HostSide;

using FrameworkUnitsTest = testgpu::QuadGpuTest;

// ---- Render targets from a description ----

constexpr const char* kTwoOutputs =
    "#version 410 core\n"
    "in vec2 uv;\n"
    "layout( location = 0 ) out vec4 first;\n"
    "layout( location = 1 ) out vec4 second;\n"
    "void main()\n"
    "{\n"
    "  first = vec4( 0.25, 0.5, 0.75, 1.0 );\n"
    "  second = vec4( uv, 0.125, 0.5 );\n"
    "}\n";

TEST_F(FrameworkUnitsTest, OnePassWritesEveryAttachmentAndClearEmptiesThemAll) {
  ffglex::RenderTarget target;
  ASSERT_TRUE(target.Create({8, 4, GL_RGBA16F, GL_LINEAR, GL_CLAMP_TO_EDGE, 2}));
  ASSERT_NE(target.Texture(1), 0u);
  EXPECT_EQ(target.Texture(2), 0u);
  ffglex::FFGLShader program;
  ASSERT_TRUE(program.Compile(glsl::field_vert, kTwoOutputs));
  fx::DrawPass(program, target, quad, {}, {});

  const std::vector<float> first = testgpu::ReadTextureFloats(target.Texture(0), 8, 4);
  const std::vector<float> second = testgpu::ReadTextureFloats(target.Texture(1), 8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const size_t at = (static_cast<size_t>(y) * 8 + x) * 4;
      EXPECT_EQ(first[at], 0.25f);
      EXPECT_EQ(first[at + 2], 0.75f);
      EXPECT_NEAR(second[at], (x + 0.5f) / 8.0f, 1e-3f) << x;
      EXPECT_NEAR(second[at + 1], (y + 0.5f) / 4.0f, 1e-3f) << y;
      EXPECT_EQ(second[at + 3], 0.5f);
    }
  }

  target.Clear();
  for (int k = 0; k < 2; ++k)
    for (float v : testgpu::ReadTextureFloats(target.Texture(k), 8, 4)) ASSERT_EQ(v, 0.0f);
  program.FreeGLResources();
  target.Release();
  EXPECT_EQ(target.Texture(0), 0u);
  EXPECT_EQ(target.Texture(1), 0u);
}

// State of one texel per item: 32-bit floats that survive exactly and nearest filtering,
// so a read between two texels returns one of them, never a blend.
constexpr const char* kWriteState =
    "#version 410 core\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "  float i = floor( gl_FragCoord.x );\n"
    "  fragColor = vec4( 100000.0 + i * 1.125, -i, i * i, 1.0 / ( i + 1.0 ) );\n"
    "}\n";

constexpr const char* kReadBetween =
    "#version 410 core\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D state;\n"
    "void main()\n"
    "{\n"
    "  // Just right of the boundary between texel i and i + 1.\n"
    "  float i = floor( gl_FragCoord.x );\n"
    "  fragColor = texture( state, vec2( ( i + 1.01 ) / 96.0, 0.5 ) );\n"
    "}\n";

TEST_F(FrameworkUnitsTest, FloatStateKeepsExactValuesAndIsReadByNearestFetch) {
  ffglex::RenderTarget state;
  ffglex::RenderTarget probe;
  ASSERT_TRUE(state.Create({96, 1, GL_RGBA32F, GL_NEAREST, GL_CLAMP_TO_EDGE, 1}));
  ASSERT_TRUE(probe.Create({96, 1, GL_RGBA32F, GL_NEAREST, GL_CLAMP_TO_EDGE, 1}));
  ffglex::FFGLShader write;
  ffglex::FFGLShader read;
  ASSERT_TRUE(write.Compile(glsl::field_vert, kWriteState));
  ASSERT_TRUE(read.Compile(glsl::field_vert, kReadBetween));
  fx::DrawPass(write, state, quad, {}, {});
  fx::DrawPass(read, probe, quad, {{"state", 0, state.Texture()}}, {});

  const std::vector<float> written = testgpu::ReadTextureFloats(state.Texture(), 96, 1);
  const std::vector<float> between = testgpu::ReadTextureFloats(probe.Texture(), 96, 1);
  for (int i = 0; i < 96; ++i) {
    const float f = static_cast<float>(i);
    EXPECT_EQ(written[i * 4], 100000.0f + f * 1.125f) << i;
    EXPECT_EQ(written[i * 4 + 1], -f) << i;
    EXPECT_EQ(written[i * 4 + 2], f * f) << i;
    // The read lands in texel i + 1 (the last one clamps to itself).
    const int next = i + 1 < 96 ? i + 1 : 95;
    EXPECT_EQ(between[i * 4], written[next * 4]) << i;
  }
  write.FreeGLResources();
  read.FreeGLResources();
  state.Release();
  probe.Release();
}

struct BadDescriptionCase {
  const char* name;
  ffglex::RenderTargetDesc desc;
};

class BadDescriptionTest : public FrameworkUnitsTest,
                           public testing::WithParamInterface<BadDescriptionCase> {};

TEST_P(BadDescriptionTest, IsRefusedWithoutAGLObject) {
  const testgpu::LiveObjects before = testgpu::CountLiveObjects(1024);
  ffglex::RenderTarget target;
  EXPECT_FALSE(target.Create(GetParam().desc));
  EXPECT_FALSE(target.Exists());
  EXPECT_EQ(testgpu::CountLiveObjects(1024), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescriptionTest,
    testing::Values(
        BadDescriptionCase{"no_attachment", {8, 8, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, 0}},
        BadDescriptionCase{"five_attachments", {8, 8, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, 5}},
        BadDescriptionCase{"zero_width", {0, 8, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, 1}},
        BadDescriptionCase{"too_tall", {8, 1 << 30, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, 1}}),
    CaseName());

// ---- Owners of GL objects ----

// Moving a render target into one that still holds its own objects swaps the two: releasing
// both records frees every object, and nothing was overwritten and lost.
TEST_F(FrameworkUnitsTest, MovingIntoALiveTargetLosesNothing) {
  const testgpu::LiveObjects before = testgpu::CountLiveObjects(1024);
  ffglex::RenderTarget kept;
  ffglex::RenderTarget moved;
  ASSERT_TRUE(
      kept.Create(ffglex::RenderTargetDesc{8, 8, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, 2}));
  ASSERT_TRUE(moved.Create(4, 4, GL_RGBA32F));
  const GLuint keptFramebuffer = kept.Framebuffer();
  const GLuint movedFramebuffer = moved.Framebuffer();
  kept = std::move(moved);
  EXPECT_EQ(kept.Framebuffer(), movedFramebuffer);
  EXPECT_EQ(kept.Width(), 4);
  EXPECT_EQ(moved.Framebuffer(), keptFramebuffer);  // the old objects, still owned
  EXPECT_EQ(moved.Description().attachments, 2);
  ffglex::RenderTarget constructed(std::move(kept));
  EXPECT_FALSE(kept.Exists());
  EXPECT_EQ(constructed.Framebuffer(), movedFramebuffer);
  constructed.Release();
  moved.Release();
  EXPECT_EQ(testgpu::CountLiveObjects(1024), before);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A moved handle carries its reference: the count stays right and the last release frees the
// target.
TEST_F(FrameworkUnitsTest, SharedTargetHandlesMoveTheirReference) {
  const size_t entries = fx::SharedTargetCount();
  fx::SharedTargetHandle first;
  fx::SharedTargetHandle second;
  ASSERT_TRUE(first.Acquire(24, 16));
  ASSERT_TRUE(second.Acquire(24, 16));
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(first.Get()->references, 2);
  fx::SharedTargetHandle third(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(third.Get()->references, 2);
  second = std::move(third);  // swaps: third now holds second's reference
  EXPECT_TRUE(third);
  second.Release();
  EXPECT_EQ(fx::SharedTargetCount(), entries + 1);
  third.Release();
  EXPECT_EQ(fx::SharedTargetCount(), entries);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A program holder moves like the other owners: moving into one that still holds a program
// swaps the two, each program going with its shared reference and its looked-up uniform
// locations, and releasing both holders frees both programs.
TEST_F(FrameworkUnitsTest, MovingIntoALiveProgramLosesNothing) {
  const testgpu::LiveObjects before = testgpu::CountLiveObjects(1024);
  const size_t shared = ffglex::SharedProgramCount();
  ffglex::FFGLShader kept;
  ffglex::FFGLShader moved;
  ASSERT_TRUE(kept.Compile(glsl::field_vert, kWriteState));
  ASSERT_TRUE(moved.Compile(glsl::field_vert, kReadBetween));
  const GLuint keptProgram = kept.GetGLID();
  const GLuint movedProgram = moved.GetGLID();
  const GLint state = moved.FindUniform("state");
  ASSERT_GE(state, 0);
  kept = std::move(moved);
  EXPECT_EQ(kept.GetGLID(), movedProgram);
  EXPECT_EQ(moved.GetGLID(), keptProgram);  // the old program, still held
  ffglex::FFGLShader constructed(std::move(kept));
  EXPECT_FALSE(kept.IsReady());
  EXPECT_EQ(constructed.GetGLID(), movedProgram);
  constructed.Set("state", 5);  // through the location looked up before the moves
  GLint unit = 0;
  glGetUniformiv(movedProgram, state, &unit);
  EXPECT_EQ(unit, 5);
  EXPECT_EQ(ffglex::SharedProgramCount(), shared + 2);
  constructed.FreeGLResources();
  moved.FreeGLResources();
  kept.FreeGLResources();  // holds nothing: frees nothing
  EXPECT_EQ(ffglex::SharedProgramCount(), shared);
  EXPECT_EQ(testgpu::CountLiveObjects(1024), before);
}

// ---- Pass uniforms of every kind ----

constexpr const char* kEchoUniforms =
    "#version 410 core\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "uniform float f1;\n"
    "uniform vec2 f2;\n"
    "uniform vec3 f3;\n"
    "uniform vec4 f4;\n"
    "uniform int i1;\n"
    "uniform ivec2 i2;\n"
    "uniform ivec3 i3;\n"
    "uniform ivec4 i4;\n"
    "void main()\n"
    "{\n"
    "  int x = int( gl_FragCoord.x );\n"
    "  vec4 v = vec4( 0.0 );\n"
    "  if( x == 0 ) v = vec4( f1, f2, 0.0 );\n"
    "  else if( x == 1 ) v = vec4( f3, 0.0 );\n"
    "  else if( x == 2 ) v = f4;\n"
    "  else if( x == 3 ) v = vec4( float( i1 ), vec2( i2 ), 0.0 );\n"
    "  else if( x == 4 ) v = vec4( vec3( i3 ), 0.0 );\n"
    "  else v = vec4( i4 );\n"
    "  fragColor = v;\n"
    "}\n";

TEST_F(FrameworkUnitsTest, PassUniformsOfEveryKindReachTheProgram) {
  ffglex::RenderTarget target;
  ASSERT_TRUE(target.Create({6, 1, GL_RGBA32F, GL_NEAREST, GL_CLAMP_TO_EDGE, 1}));
  ffglex::FFGLShader program;
  ASSERT_TRUE(program.Compile(glsl::field_vert, kEchoUniforms));
  fx::DrawPass(program, target, quad, {},
               {{"f1", 1.5f},
                {"f2", 2.5f, 3.5f},
                {"f3", 4.5f, 5.5f, 6.5f},
                {"f4", 7.5f, 8.5f, 9.5f, 10.5f},
                {"i1", -1},
                {"i2", 2, -3},
                {"i3", 4, 5, -6},
                {"i4", 7, -8, 9, 10}});
  const std::vector<float> got = testgpu::ReadTextureFloats(target.Texture(), 6, 1);
  const std::vector<float> expected = {1.5f, 2.5f, 3.5f,  0.0f,  4.5f,  5.5f,  6.5f,  0.0f,
                                       7.5f, 8.5f, 9.5f,  10.5f, -1.0f, 2.0f,  -3.0f, 0.0f,
                                       4.0f, 5.0f, -6.0f, 0.0f,  7.0f,  -8.0f, 9.0f,  10.0f};
  EXPECT_EQ(got, expected);
  program.FreeGLResources();
  target.Release();
}

// ---- The main pass's sampler table ----

TEST(MainSamplersTest, EachUnitOnceAndNoneBeyondTheLast) {
  fx::MainSamplers table;
  EXPECT_TRUE(table.Add("inputTexture", 0, 7));
  EXPECT_TRUE(table.Add("motionField", 3, 0));  // nothing bound this frame, still taken
  EXPECT_TRUE(table.Add("inertiaField", 15, 9));
  EXPECT_TRUE(table.Error().empty());

  EXPECT_FALSE(table.Add("stateTex", 3, 11));
  const std::string first = table.Error();
  EXPECT_NE(first.find("stateTex"), std::string::npos) << first;
  EXPECT_NE(first.find("3"), std::string::npos) << first;
  EXPECT_FALSE(table.Add("extra", 16, 12));
  EXPECT_EQ(table.Error(), first);  // the first refusal is the one reported

  std::vector<std::string> names;
  for (const fx::PassSampler& s : table) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"inputTexture", "motionField", "inertiaField"}));
}

// ---- Programs compiled on first use ----

constexpr const char* kBroken = "#version 410 core\nout vec4 fragColor;\nvoid main() { nope }\n";
constexpr const char* kFine =
    "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4( 1.0 ); }\n";

TEST_F(FrameworkUnitsTest, AFailedProgramIsTriedOnceUntilReleased) {
  fx::LazyProgram program;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(program.Ensure(glsl::field_vert, kBroken));
  EXPECT_FALSE(program.Ensure(glsl::field_vert, kBroken));
  EXPECT_FALSE(program.Ensure(glsl::field_vert, kFine));  // latched: no new compile
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(program.Failed());
  size_t reports = 0;
  for (size_t at = log.find("Fragment Shader error"); at != std::string::npos;
       at = log.find("Fragment Shader error", at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << log;

  program.Release();
  EXPECT_FALSE(program.Failed());
  EXPECT_TRUE(program.Ensure(glsl::field_vert, kFine));
  EXPECT_TRUE(program.Program().IsReady());
  program.Release();
  EXPECT_FALSE(program.Program().IsReady());
}

// ---- Uniforms set by an effect's hooks ----

// An effect whose picture is a colour its hooks set: one from OnFieldsReady, which runs
// between the passes with no program of the effect's current, and one from BeforeMainDraw.
class HookEffect final : public fx::FXBase {
 public:
  HookEffect() {
    fx::EffectDescription self;
    self.body =
        "uniform vec2 fieldsColour;\nuniform float drawBlue;\n"
        "void main() { fragColor = vec4( fieldsColour, drawBlue, 1.0 ); }\n";
    self.scope = fx::EffectScope::FullFrame;
    SetupEffect(self);
  }
  void OnFieldsReady() override { shader.Set("fieldsColour", 0.25f, 0.5f); }
  void BeforeMainDraw() override { shader.Set("drawBlue", 0.75f); }
};

// Also while frames switch between the full main program and a leaner one (the motion reveal
// on and off): the hooks' values reach whichever draws.
TEST_F(FrameworkUnitsTest, HooksSetUniformsOnTheEffectProgramWhateverIsCurrent) {
  HostSide host(16, 16);
  HookEffect effect;
  ASSERT_EQ(effect.InitGL(FFGLViewportStruct{0, 0, 16, 16}), FF_SUCCESS);
  FFUInt32 motionMode = 0, motion = 0;
  for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
    if (effect.GetParam(i)->GetName() == "Motion_Mode") motionMode = i;
    if (effect.GetParam(i)->GetName() == "Motion") motion = i;
  }
  // Motion barely above 0: the reveal is on, and on a still picture it moves the colour by
  // well under a level.
  ASSERT_EQ(effect.SetFloatParameter(motion, 0.002f), FF_SUCCESS);
  for (float mode : {0.0f, 1.0f, 0.0f}) {
    ASSERT_EQ(effect.SetFloatParameter(motionMode, mode), FF_SUCCESS);
    FFGLTextureStruct* inputs[] = {&host.Input().Texture()};
    ProcessOpenGLStruct record{1, inputs, host.Frame().Fbo()};
    host.Frame().Bind();
    ASSERT_EQ(effect.ProcessOpenGL(record), FF_SUCCESS);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(effect.LastFrame().samplerError.empty()) << effect.LastFrame().samplerError;
    EXPECT_EQ(effect.LastFrame().mainStagesOff == 0u, mode > 0.5f) << "Motion_Mode " << mode;
    const testgpu::Image out = host.Frame().ReadImage();
    EXPECT_NEAR(out.rgba[0], 64, 1) << "Motion_Mode " << mode;
    EXPECT_NEAR(out.rgba[1], 128, 1) << "Motion_Mode " << mode;
    EXPECT_NEAR(out.rgba[2], 191, 1) << "Motion_Mode " << mode;
    EXPECT_EQ(out.rgba[3], 255);
  }
  effect.DeInitGL();
}

}  // namespace
