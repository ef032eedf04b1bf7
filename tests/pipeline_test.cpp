// The frame pipeline's spine on a real GL context: sizes, output modes, shared targets and
// programs across instances and contexts, resize, the host's GL state after every call, and
// that instances come and go without leaking GL objects.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

#include "framework/debris/Debris.h"
#include "framework/gpu/SharedTargetCache.h"
#include "kit/FFGLShader.h"
#include "tests/support/CaseName.h"
#include "tests/support/GpuFixture.h"
#include "tests/support/Rig.h"
#include "tools/media/SyntheticClip.h"

namespace {

using testgpu::HostSide;
using testgpu::Instance;
using testgpu::Rig;

// Fixture for the tests that need a GL context. Parameterised suites add WithParamInterface to it
// rather than derive from TestWithParam, which would bring in testing::Test a second time and make
// its members ambiguous.
class PipelineTest : public testgpu::GpuTest {};

struct SizeCase {
  const char* name;
  // Unsigned, so that the last case can pass a height of 4000000000, which a 32-bit int cannot
  // hold.
  GLuint viewportWidth;
  GLuint viewportHeight;
  int fieldHeight;
};

class FieldSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(FieldSizeTest, FieldsAre480WideAndFollowTheAspect) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(fx::FieldHeight(c.viewportWidth, c.viewportHeight), c.fieldHeight);
}

// The expected height is 480 × height ÷ width, held between 16 and 960. Portrait HD gives 853.3,
// so 853; the strip gives 9.6, raised to 16; 1080 × 2164 gives 961.8, cut to 960. A zero viewport
// has no aspect and gets 480. In the last case the product is 1.92e12, beyond 32 bits, so an
// overflow ahead of the cap would show here.
INSTANTIATE_TEST_SUITE_P(Viewports, FieldSizeTest,
                         testing::Values(SizeCase{"landscape_hd", 1920, 1080, 270},
                                         SizeCase{"portrait_hd", 1080, 1920, 853},
                                         SizeCase{"strip", 2000, 40, 16},
                                         SizeCase{"zero_viewport", 0, 0, 480},
                                         // Up to twice as tall as wide the field follows the
                                         // aspect exactly; taller outputs share the cap.
                                         SizeCase{"one_by_two", 1080, 2160, 960},
                                         SizeCase{"just_past_one_by_two", 1080, 2164, 960},
                                         SizeCase{"led_strip", 64, 2048, 960},
                                         SizeCase{"one_pixel_column", 1, 1000, 960},
                                         SizeCase{"absurd", 1, 4000000000u, 960}),
                         CaseName());

// Outputs of extreme aspect (LED strips and bars) render every frame, and their fields stay
// within the cap: they cost no more than a portrait output's.
struct ExtremeCase {
  const char* name;
  int width;
  int height;
};

class ExtremeSizeTest : public PipelineTest, public testing::WithParamInterface<ExtremeCase> {};

TEST_P(ExtremeSizeTest, RendersEveryFrameWithBoundedFields) {
  const ExtremeCase& c = GetParam();
  Rig rig(c.width, c.height, c.width, c.height);
  rig.Show(testgpu::SolidImage(c.width, c.height, 60, 30, 10, 128));
  // Three frames, because the physics field runs its first two cold: the third also covers the
  // warm path at this size.
  for (int frame = 0; frame < 3; ++frame) {
    rig.Advance(1.0 / 60.0);
    ASSERT_EQ(rig.Process(), FF_SUCCESS) << "frame " << frame;
  }
  const fx::FXBase& framework = rig.Effect();
  EXPECT_EQ(framework.FieldWidth(), 480);
  // Without the cap, 64 × 2048 would ask for 480 × 32 = 15360 rows and the one-pixel column for
  // 480000.
  EXPECT_LE(framework.FieldHeightNow(), fx::kMaxFieldHeight);
  // The texture's own height is compared as well, since the reported number alone would not show
  // what size the targets were made at.
  EXPECT_EQ(framework.Unit<fx::MaskField>().gpu.maskFieldPair.Newest().Height(),
            framework.FieldHeightNow());
  // The output is the effect's, drawn over the whole host framebuffer: the picture's alpha
  // (half) everywhere.
  const auto pixels = rig.Host().Frame().ReadPixels();
  for (size_t i = 0; i < pixels.size(); i += 4) ASSERT_NEAR(pixels[i + 3], 128, 1) << i / 4;
}

INSTANTIATE_TEST_SUITE_P(Outputs, ExtremeSizeTest,
                         testing::Values(ExtremeCase{"led_strip_64x2048", 64, 2048},
                                         ExtremeCase{"bar_2048x64", 2048, 64},
                                         ExtremeCase{"column_8x1024", 8, 1024},
                                         ExtremeCase{"one_pixel_1x1000", 1, 1000},
                                         ExtremeCase{"reference_1920x1080", 1920, 1080}),
                         CaseName());

struct ScaleCase {
  const char* name;
  float renderScale;  // parameter value
  int width;
  int height;
  float scale;
};

class RenderScaleTest : public PipelineTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(RenderScaleTest, ChoosesTheInternalScale) {
  const ScaleCase& c = GetParam();
  IMAG_TesseraMosaic effect;
  // Parameters are set by index, so the name is looked up first. The value then goes through the
  // effect's own storage before it reaches ChooseRenderScale, including the fractional 2.6 and the
  // unknown 7.
  for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i)
    if (effect.GetParam(i)->GetName() == "Render_Scale") effect.SetFloatParameter(i, c.renderScale);
  EXPECT_FLOAT_EQ(fx::ChooseRenderScale(effect.ParamValue("Render_Scale", 0.0f), c.width, c.height),
                  c.scale);
}

// Auto compares the output's pixel count with UHD's. 8K has four times as many, so the scale is
// sqrt(1/4) = 0.5. 4000 × 2400 gives sqrt(8294400 ÷ 9600000) = 0.93, still above 0.92, so it stays
// at 1. An empty output must give 1, not a division by zero. A value of 2.6 selects option 3, the
// nearest, and 7 matches no option and is treated as Auto, which leaves HD at 1.
INSTANTIATE_TEST_SUITE_P(Choices, RenderScaleTest,
                         testing::Values(ScaleCase{"auto_8k", 0, 7680, 4320, 0.5f},
                                         ScaleCase{"auto_uhd", 0, 3840, 2160, 1.0f},
                                         ScaleCase{"auto_just_above_uhd", 0, 4000, 2400, 1.0f},
                                         // UHD × 1.1 each way: sqrt(3840 × 2160 / pixels) is
                                         // 1/1.1, just below the 0.92 where Auto starts to
                                         // scale down.
                                         ScaleCase{"auto_past_the_threshold", 0, 4224, 2376,
                                                   1.0f / 1.1f},
                                         ScaleCase{"auto_hd", 0, 1920, 1080, 1.0f},
                                         ScaleCase{"auto_empty", 0, 0, 0, 1.0f},
                                         ScaleCase{"full_8k", 1, 7680, 4320, 1.0f},
                                         ScaleCase{"three_quarters", 2, 1920, 1080, 0.75f},
                                         ScaleCase{"half", 3, 1920, 1080, 0.5f},
                                         ScaleCase{"half_rounded", 2.6f, 1920, 1080, 0.5f},
                                         ScaleCase{"unknown_is_auto", 7, 1920, 1080, 1.0f}),
                         CaseName());

TEST_F(PipelineTest, DirectModeDrawsTheInputIntoTheHostFramebuffer) {
  Rig rig(64, 36, 64, 36);
  rig.Show(testgpu::SolidImage(64, 36, 100, 50, 25, 200));
  ASSERT_TRUE(rig.Ready());
  rig.PassThrough();
  ASSERT_EQ(rig.Process(), FF_SUCCESS);
  // The mode is checked besides the pixels, because a scaled blit of one solid colour would
  // produce the same picture.
  EXPECT_EQ(rig.LastFrame().mode, fx::OutputMode::Direct);
  const auto pixels = rig.Host().Frame().ReadPixels();
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_NEAR(pixels[i], 100, 1);
    ASSERT_NEAR(pixels[i + 3], 200, 1);
  }
}

struct ScaledCase {
  const char* name;
  float renderScale;  // parameter value
  int internalWidth;
  int internalHeight;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScaledCase. Without it the parameter is printed as raw bytes, which include the address held in
// name and so can differ from run to run.
void PrintTo(const ScaledCase& c, std::ostream* out) {
  *out << c.name;
}

class ScaledModeTest : public PipelineTest, public testing::WithParamInterface<ScaledCase> {};

TEST_P(ScaledModeTest, RendersSmallAndBlitsOverTheWholeViewport) {
  const ScaledCase& c = GetParam();
  Rig rig(192, 108, 192, 108);
  rig.Show(testgpu::SolidImage(192, 108, 10, 200, 30, 255));
  rig.Host().Frame().Bind();
  // The clear has to come before Process. Magenta is 255 in red and 0 in green where the picture
  // has 10 and 200, so a pixel the blit missed fails on either channel.
  rig.Host().Frame().Clear(1.0f, 0.0f, 1.0f, 1.0f);
  rig.Set("Render_Scale", c.renderScale);
  rig.PassThrough();
  ASSERT_EQ(rig.Process(), FF_SUCCESS);
  const fx::FrameReport& report = rig.LastFrame();
  EXPECT_EQ(report.mode, fx::OutputMode::Scaled);
  EXPECT_EQ(report.internalWidth, c.internalWidth);
  EXPECT_EQ(report.internalHeight, c.internalHeight);
  ASSERT_NE(rig.ScaledTargetSlot(), nullptr);
  // The report says what size was chosen; the slot's target shows that a texture of that size was
  // really made.
  EXPECT_EQ(rig.ScaledTargetSlot()->target.Width(), c.internalWidth);
  EXPECT_EQ(rig.ScaledTargetSlot()->target.Height(), c.internalHeight);
  // No magenta left from the host's clear: the blit overwrote every pixel.
  const auto pixels = rig.Host().Frame().ReadPixels();
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_NEAR(pixels[i], 10, 1) << "pixel " << i / 4;
    ASSERT_NEAR(pixels[i + 1], 200, 1) << "pixel " << i / 4;
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledModeTest,
                         testing::Values(ScaledCase{"three_quarters", 2.0f, 144, 81},
                                         ScaledCase{"half", 3.0f, 96, 54}),
                         CaseName());

// The mask view shows the mask alone: debris in flight is not drawn over it. Fragment pieces
// torn off the walking figure are in the air when Show_Mask comes on, some in front of the
// picture (over the opaque view those would show); every pixel of the frames after is the
// mask (the input's alpha) as opaque grey.
TEST_F(PipelineTest, DebrisInFlightIsNotDrawnOverTheMaskView) {
  const int w = 160;
  const int h = 90;
  Rig rig(w, h, w, h, {{"Material", 2.0f}, {"Debris", 1.0f}, {"Edge_Smooth", 0.0f}});
  ASSERT_TRUE(rig.Ready());
  double clip = 1.0;
  const auto frame = [&] {
    const testgpu::Image picture = tessera::hostkit::RenderSyntheticClip(w, h, clip);
    clip += 1.0 / 30.0;
    rig.Show(picture);
    rig.Frame(1.0 / 30.0);
    return picture;
  };
  for (int k = 0; k < 24; ++k) frame();
  ASSERT_EQ(rig.LastFrame().mode, fx::OutputMode::Debris);
  // Live pieces (stage 1: life) in front of the picture (stage 3: z, towards the camera below
  // -0.05).
  const fx::Debris& debris = rig.DebrisUnit();
  const std::vector<float> life =
      testgpu::ReadTextureFloats(debris.CurrentState().Texture(1), fx::kDebrisPieces, 1);
  const std::vector<float> depth =
      testgpu::ReadTextureFloats(debris.CurrentState().Texture(3), fx::kDebrisPieces, 1);
  int inFront = 0;
  for (size_t i = 0; i < static_cast<size_t>(fx::kDebrisPieces); ++i)
    inFront += life[i * 4] > 0.0f && depth[i * 4] < -0.05f ? 1 : 0;
  ASSERT_GT(inFront, 0) << "no piece in flight in front of the picture";

  rig.Set("Show_Mask", 1.0f);
  for (int k = 0; k < 3; ++k) {
    const testgpu::Image picture = frame();
    const testgpu::Image out = rig.ReadImage();
    int wrong = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* o = out.Pixel(x, y);
        const uint8_t a = picture.Pixel(x, y)[3];
        if (o[0] == a && o[1] == a && o[2] == a && o[3] == 255) continue;
        if (wrong++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    EXPECT_EQ(wrong, 0) << "mask view frame " << k << ": first at (" << firstX << ", " << firstY
                        << ")";
  }
}

// Half of 20 × 12 is 10 × 6. Each side is raised to 16 on its own, so the internal picture becomes
// square and does not keep the output's aspect.
TEST_F(PipelineTest, InternalResolutionNeverFallsBelow16) {
  Rig rig(20, 12, 20, 12);
  rig.Set("Render_Scale", 3.0f);
  ASSERT_EQ(rig.Process(), FF_SUCCESS);
  EXPECT_EQ(rig.LastFrame().internalWidth, 16);
  EXPECT_EQ(rig.LastFrame().internalHeight, 16);
}

TEST_F(PipelineTest, RefusedFramesLeaveTheHostFramebufferUntouched) {
  HostSide host(32, 32);
  host.Frame().Bind();
  host.Frame().Clear(0.2f, 0.4f, 0.6f, 0.8f);
  // The reference is read back instead of computed from the clear colour, so rounding to the
  // framebuffer's format cannot cause a difference and the comparison can be exact.
  const auto clean = host.Frame().ReadPixels();
  Instance instance(32, 32);
  FFGLTextureStruct noHandle{32, 32, 32, 32, 0};
  FFGLTextureStruct notATexture{32, 32, 32, 32, 987654};
  // A copy of the host's real texture record, so the handle stays valid and the zero width is the
  // sole reason to refuse it.
  FFGLTextureStruct emptyPicture = host.Input().Texture();
  emptyPicture.Width = 0;
  FFGLTextureStruct* nullEntry[] = {nullptr};
  FFGLTextureStruct* badHandle[] = {&noHandle};
  FFGLTextureStruct* bogusHandle[] = {&notATexture};
  FFGLTextureStruct* empty[] = {&emptyPicture};
  ProcessOpenGLStruct records[] = {
      {0, nullptr, host.Frame().Fbo()},     {1, nullptr, host.Frame().Fbo()},
      {1, nullEntry, host.Frame().Fbo()},   {1, badHandle, host.Frame().Fbo()},
      {1, bogusHandle, host.Frame().Fbo()}, {1, empty, host.Frame().Fbo()}};
  // One instance takes all six records in turn: no textures, a null array, a null entry, handle 0,
  // a name that is not a texture and an empty picture. Each must fail by itself, without a crash
  // and without drawing anything first.
  for (ProcessOpenGLStruct& record : records) {
    EXPECT_EQ(instance.ProcessRecord(host, record), FF_FAIL);
    EXPECT_EQ(host.Frame().ReadPixels(), clean);
  }
}

TEST_F(PipelineTest, PictureInALargerTextureUsesOnlyTheVisiblePart) {
  HostSide host(40, 30);
  // Opaque picture in the corner of a larger allocation whose rest is transparent black.
  host.Upload(testgpu::SolidImage(40, 30, 0, 0, 255, 255), 64, 64);
  Instance instance(40, 30);
  instance.PassThrough();
  ASSERT_EQ(instance.Process(host), FF_SUCCESS);
  // The picture fills 40/64 of the texture's width and 30/64 of its height. Sampling the full 0 to
  // 1 range would bring in the transparent rest, and blue and alpha would drop to 0 there.
  const auto pixels = host.Frame().ReadPixels();
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_NEAR(pixels[i + 2], 255, 1) << "pixel " << i / 4;
    ASSERT_NEAR(pixels[i + 3], 255, 1) << "pixel " << i / 4;
  }
}

TEST_F(PipelineTest, FieldTargetsFollowTheKitViewportAndRestartCold) {
  Rig rig(1920, 1080, 64, 36);
  rig.SetTime(1.0);
  ASSERT_EQ(rig.Process(), FF_SUCCESS);
  const fx::FXBase& framework = rig.Effect();
  EXPECT_EQ(framework.FieldWidth(), 480);
  EXPECT_EQ(framework.FieldHeightNow(), 270);
  EXPECT_EQ(framework.Unit<fx::PhysicsField>().gpu.physPair.Newest().Format(),
            static_cast<GLenum>(GL_RGBA16F));
  // The first frame has no earlier host time to subtract, so the step is the default 1/60 whatever
  // the clock reads. The next frame, at 1.05, gets the true difference of 0.05.
  EXPECT_FLOAT_EQ(rig.FrameStep(), 1.0f / 60.0f);
  rig.SetTime(1.05);
  ASSERT_EQ(rig.Process(), FF_SUCCESS);
  EXPECT_FLOAT_EQ(rig.FrameStep(), 0.05f);

  rig.Resize(1080, 1920);
  // Again 0.05 s after the last frame, so a step of 0.05 below would mean that the old host time
  // had survived the resize.
  rig.SetTime(1.1);
  ASSERT_EQ(rig.Process(), FF_SUCCESS);
  EXPECT_EQ(framework.FieldHeightNow(), 853);
  EXPECT_EQ(framework.Unit<fx::MaskField>().gpu.maskFieldPair.Newest().Height(), 853);
  EXPECT_EQ(framework.Unit<fx::MotionField>().gpu.motionPair.Newest().Height(), 853);
  // Re-created targets forget the previous host time: this frame's step is 1/60 again.
  EXPECT_FLOAT_EQ(rig.FrameStep(), 1.0f / 60.0f);
  // The motion and physics memories came back cleared and this first frame ran cold: the
  // member not yet written is still clear, and the cold passes wrote no velocity, spring,
  // trail or raw motion.
  EXPECT_EQ(framework.Unit<fx::MaskField>().maskWarm.Count(), 1);
  EXPECT_EQ(framework.Unit<fx::MotionField>().motionWarm.Count(), 1);
  // The physics pass runs warm once its counter falls below 1, so a count of 1 after this frame
  // means that one more cold frame is due.
  EXPECT_EQ(framework.Unit<fx::PhysicsField>().physWarm.Count(), 1);
  // Next() is the member that the following frame will write. Both physics attachments are read,
  // since each must have been cleared when the pair was made again.
  for (GLuint texture : {framework.Unit<fx::MotionField>().gpu.motionPair.Next().Texture(),
                         framework.Unit<fx::PhysicsField>().gpu.physPair.Next().Texture(0),
                         framework.Unit<fx::PhysicsField>().gpu.physPair.Next().Texture(1)}) {
    for (float v : testgpu::ReadTextureFloats(texture, 480, 853)) ASSERT_EQ(v, 0.0f);
  }
  // Texture() is the attachment with velocity and displacement, which a cold frame leaves at zero
  // in all four channels. The other attachment is left out here because a cold frame already
  // stores the mask and luma in it.
  for (float v : testgpu::ReadTextureFloats(
           framework.Unit<fx::PhysicsField>().gpu.physPair.Newest().Texture(), 480, 853))
    ASSERT_EQ(v, 0.0f);
  const auto motion = testgpu::ReadTextureFloats(
      framework.Unit<fx::MotionField>().gpu.motionPair.Newest().Texture(), 480, 853);
  // Just the first two channels are required to be zero; the other two are not checked.
  for (size_t i = 0; i < motion.size(); i += 4) {
    ASSERT_EQ(motion[i], 0.0f);
    ASSERT_EQ(motion[i + 1], 0.0f);
  }
}

TEST_F(PipelineTest, InstancesOnOneContextShareProgramsAndScaledTargets) {
  const size_t programsBefore = ffglex::SharedProgramCount();
  HostSide host(200, 100);
  {
    Instance a(200, 100);
    Instance b(200, 100);
    a.Set("Render_Scale", 3.0f);
    b.Set("Render_Scale", 3.0f);
    // The person network, prepared from the first frames whatever the mask source, makes a few
    // of its programs in every frame of either instance until it has them all: they are
    // counted apart.
    const auto& network = a.Effect().Unit<fx::PersonSegmentation>();
    ASSERT_EQ(a.Process(host), FF_SUCCESS);
    const size_t programsOfOne = ffglex::SharedProgramCount() - network.ProgramCount();
    EXPECT_GT(programsOfOne, programsBefore);
    ASSERT_EQ(b.Process(host), FF_SUCCESS);
    // Every program the second instance needs is already linked.
    EXPECT_EQ(ffglex::SharedProgramCount() - network.ProgramCount(), programsOfOne);
    EXPECT_EQ(a.Effect().Shader().GetGLID(), b.Effect().Shader().GetGLID());
    fx::SharedSlot shared = a.Effect().Unit<fx::ScaledOutput>().Slot();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, b.Effect().Unit<fx::ScaledOutput>().Slot());
    EXPECT_EQ(shared->references, 2);
    const size_t targets = fx::SharedTargetCount();

    a.Release();
    EXPECT_EQ(fx::SharedTargetCount(), targets);
    EXPECT_EQ(shared->references, 1);
    EXPECT_TRUE(glIsProgram(b.Effect().Shader().GetGLID()));
    ASSERT_EQ(b.Process(host), FF_SUCCESS);
    b.Release();
    EXPECT_EQ(fx::SharedTargetCount(), targets - 1);
  }
  EXPECT_EQ(ffglex::SharedProgramCount(), programsBefore);
}

TEST_F(PipelineTest, ANewScaledSizeDropsTheOldSharedTarget) {
  HostSide host(64, 64);
  Instance instance(1920, 1080);
  instance.Set("Render_Scale", 3.0f);
  const size_t before = fx::SharedTargetCount();
  // The host may draw into a part of a larger frame: the viewport decides the scaled size.
  auto processAt = [&](int width, int height) {
    host.Frame().Bind();
    glViewport(0, 0, width, height);
    FFGLTextureStruct* inputs[] = {&host.Input().Texture()};
    ProcessOpenGLStruct record{1, inputs, host.Frame().Fbo()};
    return instance.ProcessBound(record);
  };
  ASSERT_EQ(processAt(1920, 1080), FF_SUCCESS);
  EXPECT_EQ(instance.Effect().Unit<fx::ScaledOutput>().Slot()->width, 960);
  EXPECT_EQ(fx::SharedTargetCount(), before + 1);
  ASSERT_EQ(processAt(2560, 1440), FF_SUCCESS);
  EXPECT_EQ(instance.Effect().Unit<fx::ScaledOutput>().Slot()->width, 1280);
  // The count is unchanged although the width went from 960 to 1280: the new target replaced the
  // old one. Had the old one been kept, this would be before + 2.
  EXPECT_EQ(fx::SharedTargetCount(), before + 1);
  instance.Release();
  EXPECT_EQ(fx::SharedTargetCount(), before);
}

TEST_F(PipelineTest, InstancesOnTwoContextsShareNothing) {
  // Declared ahead of everything made on it, so it is destroyed last.
  testgpu::HostGLContext second;
  ASSERT_TRUE(second.Create()) << second.Error();
  const size_t programsBefore = ffglex::SharedProgramCount();
  const size_t targetsBefore = fx::SharedTargetCount();
  {
    testgpu::Context().MakeCurrent();
    HostSide hostA(100, 100);
    Instance a(100, 100);
    a.Set("Render_Scale", 3.0f);
    ASSERT_EQ(a.Process(hostA), FF_SUCCESS);
    // The number of programs that one instance adds, so that the second context can be expected to
    // add the same number again.
    const size_t programsOfOne = ffglex::SharedProgramCount() - programsBefore;

    // GL calls act on the current context. The inner block therefore ends while this one is
    // current, so that b and hostB are destroyed where they were made; the first context is made
    // current again before a and hostA go.
    second.MakeCurrent();
    {
      HostSide hostB(100, 100);
      Instance b(100, 100);
      b.Set("Render_Scale", 3.0f);
      ASSERT_EQ(b.Process(hostB), FF_SUCCESS);
      EXPECT_NE(a.Effect().Unit<fx::ScaledOutput>().Slot(),
                b.Effect().Unit<fx::ScaledOutput>().Slot());
      // The counts span both contexts: two instances of equal size and scale add two targets,
      // where on one context they would share one.
      EXPECT_EQ(fx::SharedTargetCount(), targetsBefore + 2);
      EXPECT_EQ(ffglex::SharedProgramCount(), programsBefore + 2 * programsOfOne);
    }
    testgpu::Context().MakeCurrent();
  }
  EXPECT_EQ(ffglex::SharedProgramCount(), programsBefore);
  EXPECT_EQ(fx::SharedTargetCount(), targetsBefore);
}

// Once warm, a frame makes no GL object: everything a frame needs is made on the frames
// that first need it, whatever the output mode and stages. Warm includes the person network,
// which the first frames prepare a few programs at a time whatever the mask source.
TEST_F(PipelineTest, SteadyFramesCreateNoGLObjects) {
  const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> cases = {
      {"defaults", {}},
      {"scaled", {{"Render_Scale", 3.0f}}},
      {"motion reveal", {{"Motion_Mode", 1.0f}}},
      {"debris", {{"Material", 2.0f}, {"Debris", 1.0f}}},
      {"Studio 3D", {{"Studio_3D", 1.0f}}},
  };
  HostSide host(96, 54);
  for (const auto& [name, settings] : cases) {
    Instance instance(96, 54);
    for (const auto& [param, value] : settings) instance.Set(param, value);
    double time = 1.0;
    auto frame = [&] {
      time += 1.0 / 60.0;
      instance.SetTime(time);
      ASSERT_EQ(instance.Process(host), FF_SUCCESS);
    };
    const auto& network = instance.Effect().Unit<fx::PersonSegmentation>();
    for (int k = 0; k < 4 || (k < 100 && !network.Prepared(network.Choice())); ++k) frame();
    ASSERT_TRUE(network.Prepared(network.Choice())) << name;
    glFinish();
    const testgpu::LiveObjects warm = testgpu::CountLiveObjects();
    for (int k = 0; k < 3; ++k) frame();
    glFinish();
    EXPECT_EQ(testgpu::CountLiveObjects(), warm)
        << name << ": " << testgpu::CountLiveObjects().Describe() << " after, " << warm.Describe()
        << " before";
    instance.Release();
  }
}

TEST_F(PipelineTest, InstanceCyclesLeakNoGLObjects) {
  HostSide host(96, 54);
  // Scaled output, and debris with its programs, state, atlas, layers and effect frame.
  auto cycle = [&] {
    Instance scaled(96, 54);
    scaled.Set("Render_Scale", 3.0f);
    Instance debris(96, 54);
    debris.Set("Material", 2.0f);
    debris.Set("Debris", 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(scaled.Process(host), FF_SUCCESS);
      ASSERT_EQ(debris.Process(host), FF_SUCCESS);
    }
    // Confirms that the debris path really ran; otherwise the cycle could pass without having made
    // the objects it is meant to cover.
    ASSERT_EQ(debris.Effect().LastFrame().mode, fx::OutputMode::Debris);
    scaled.Release();
    debris.Release();
    glFinish();
  };
  // The host lives outside the cycle, so its own objects are in both counts and cancel out.
  cycle();  // the driver may keep objects of its own after the first use
  const testgpu::LiveObjects before = testgpu::CountLiveObjects();
  const size_t programs = ffglex::SharedProgramCount();
  const size_t targets = fx::SharedTargetCount();
  // Five cycles make a leak plain: one object lost per cycle shows up as a difference of 5.
  for (int i = 0; i < 5; ++i) cycle();
  const testgpu::LiveObjects after = testgpu::CountLiveObjects();
  // Each kind of object is compared separately, so a failure names the kind that leaked.
  EXPECT_EQ(after.textures, before.textures);
  EXPECT_EQ(after.framebuffers, before.framebuffers);
  EXPECT_EQ(after.buffers, before.buffers);
  EXPECT_EQ(after.programs, before.programs);
  EXPECT_EQ(after.shaders, before.shaders);
  EXPECT_EQ(after.vertexArrays, before.vertexArrays);
  EXPECT_EQ(ffglex::SharedProgramCount(), programs);
  EXPECT_EQ(fx::SharedTargetCount(), targets);
}

}  // namespace
