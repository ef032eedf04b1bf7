// The framework's memory services through small effects that switch them on and make their
// results visible: the echo ring and its capture clock, the pre-pass target and its sizes,
// state passes chained within a frame and carried across frames, time jumps that refill the
// ring and clear the state, targets that cannot be made, and GL objects over whole lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "framework/services/ServiceSize.h"
#include "kit/FFGLShader.h"
#include "tests/support/CaseName.h"
#include "tests/support/GpuFixture.h"

namespace testgpu {
// Counts by kind in failure messages.
void PrintTo(const LiveObjects& o, std::ostream* os) {
  *os << o.textures << " textures, " << o.framebuffers << " framebuffers, " << o.buffers
      << " buffers, " << o.programs << " programs, " << o.shaders << " shaders, " << o.vertexArrays
      << " vertex arrays";
}
}  // namespace testgpu

namespace {

using testgpu::HostSide;
using testgpu::Image;

// ---- Size rules ----

struct ViewportSizeCase {
  const char* name;
  int width;
  int height;
  float scale;
  fx::ServiceSize expected;
};

class ViewportSizeTest : public testing::TestWithParam<ViewportSizeCase> {};

TEST_P(ViewportSizeTest, FollowsTheViewportWithinHdPixels) {
  const ViewportSizeCase& c = GetParam();
  EXPECT_EQ(fx::ViewportServiceSize(c.width, c.height, c.scale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewportSizeTest,
    testing::Values(ViewportSizeCase{"HalfOfHd", 1920, 1080, 0.5f, {960, 540}},
                    ViewportSizeCase{"HalvesRoundAwayFromZero", 641, 361, 0.5f, {321, 181}},
                    ViewportSizeCase{"AtLeastEightASide", 10, 12, 0.5f, {8, 8}},
                    ViewportSizeCase{"UhdCutToHdPixels", 3840, 2160, 1.0f, {1920, 1080}},
                    // 3e6 pixels: both sides times sqrt(2073600 / 3e6), truncated.
                    ViewportSizeCase{"PortraitCutTruncates", 1000, 3000, 1.0f, {831, 2494}},
                    // A strip keeps its short side at 8 while the long one is cut.
                    ViewportSizeCase{"StripKeepsEightHigh", 1000000, 8, 1.0f, {509116, 8}}),
    CaseName());

struct PreSizeCase {
  const char* name;
  int width;  // internal (render-scaled) size
  int height;
  float scale;
  int budget;
  int cellWidth;
  int cellHeight;
  fx::ServiceSize expected;
  int minHeight = 720;
};

class PreSizeTest : public testing::TestWithParam<PreSizeCase> {};

TEST_P(PreSizeTest, FollowsTheInternalSizeWithinTheBudget) {
  const PreSizeCase& c = GetParam();
  fx::ServiceSettings settings;
  settings.preScale = c.scale;
  settings.prePixelBudget = c.budget;
  settings.preCellWidth = c.cellWidth;
  settings.preCellHeight = c.cellHeight;
  settings.preMinHeight = c.minHeight;
  EXPECT_EQ(fx::PreTargetSize(c.width, c.height, settings), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PreSizeTest,
    testing::Values(
        // Up to 720 high a scale below 1 draws at full size.
        PreSizeCase{"SmallOutputNotReduced", 640, 360, 0.5f, 1036800, 0, 0, {640, 360}},
        PreSizeCase{"SmallOutputScaledUp", 320, 180, 2.0f, 1036800, 0, 0, {640, 360}},
        // Above 720 high never less than 720 high.
        PreSizeCase{"HdKeeps720High", 1920, 1080, 0.5f, 1036800, 0, 0, {1280, 720}},
        // 1920 x 1080 first, then cut to the budget.
        PreSizeCase{"UhdCutToBudget", 3840, 2160, 0.5f, 1036800, 0, 0, {1357, 763}},
        // A budget below 4096 counts as 4096: 640 x 360 times sqrt(4096 / 230400).
        PreSizeCase{"BudgetAtLeast4096", 640, 360, 0.5f, 100, 0, 0, {85, 48}},
        PreSizeCase{"TinyOutputAtLeastEight", 16, 4, 0.5f, 1036800, 0, 0, {16, 8}},
        // A cell grid is the size whatever the output.
        PreSizeCase{"CellGridExactly", 3840, 2160, 0.5f, 1036800, 7, 5, {7, 5}},
        // A soft pre-pass keeps its scale at every size.
        PreSizeCase{"NoLeastHeightSmall", 640, 360, 0.5f, 1036800, 0, 0, {320, 180}, 0},
        PreSizeCase{"NoLeastHeightHd", 1920, 1080, 0.5f, 1036800, 0, 0, {960, 540}, 0}),
    CaseName());

// ---- Effects that show the services ----

struct ServiceSetup {
  int echoCount = 0;
  float echoScale = 0.5f;
  bool delayParam = false;  // a "Delay" parameter sets the capture interval
  bool pre = false;
  float preScale = 0.5f;
  int preCellWidth = 0;
  int preCellHeight = 0;
  bool state = false;
  float stateScale = 1.0f;
  int stateIterations = 1;
};

class ServiceEffect final : public fx::FXBase {
 public:
  ServiceEffect(const ServiceSetup& s, const char* body) {
    if (s.delayParam) AddRangeParam("Delay", "Look", 0.1f, 0.0f, 1.0f);
    if (s.echoCount > 0) EnableHistory(s.echoCount, s.echoScale);
    if (s.pre) EnablePre(s.preScale, 1036800, s.preCellWidth, s.preCellHeight);
    if (s.state) EnableState(s.stateScale, s.stateIterations);
    fx::EffectDescription self;
    self.body = body;
    self.scope = fx::EffectScope::FullFrame;
    SetupEffect(self);
  }
};

void ExpectHostStateKept(const tessera::hostkit::GLStateSnapshot& before, const char* call) {
  EXPECT_EQ(tessera::hostkit::CheckDefaultState(before), std::vector<std::string>{})
      << "after " << call;
}

// One instance of a service effect driven like a host drives it: the host's framebuffer and
// input, the host time sent before each frame, the host's GL state checked after each call.
// The kit's viewport, which only sizes the analysis fields, is a wide strip: fields of
// 480 x 16, the cheapest there are. The services follow the host's framebuffer.
class ServiceRig {
 public:
  ServiceRig(const ServiceSetup& setup, const char* body, int width, int height)
      : host(width, height), effect(setup, body) {
    const auto before = tessera::hostkit::TakeSnapshot();
    ready = effect.InitGL(FFGLViewportStruct{0, 0, 480, 16}) == FF_SUCCESS;
    ExpectHostStateKept(before, "GL initialisation");
    // The picture stays put: no inertial riding.
    if (ready) Set("Inertia", 0.0f);
  }
  ~ServiceRig() { Release(); }
  ServiceRig(const ServiceRig&) = delete;
  ServiceRig& operator=(const ServiceRig&) = delete;

  bool Ready() const { return ready; }
  const ServiceEffect& Effect() const { return effect; }

  void Set(const std::string& name, float value) {
    for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
      if (effect.GetParam(i)->GetName() == name) {
        EXPECT_EQ(effect.SetFloatParameter(i, value), FF_SUCCESS) << name;
        return;
      }
    }
    ADD_FAILURE() << "no parameter " << name;
  }

  // A frame at host time `seconds` showing a solid picture, drawn into `into` (by default
  // the rig's own host side); returns what the host's framebuffer holds.
  Image Frame(double seconds, const uint8_t (&colour)[4], HostSide* into = nullptr) {
    HostSide& target = into ? *into : host;
    target.Upload(testgpu::SolidImage(target.Frame().Width(), target.Frame().Height(), colour[0],
                                      colour[1], colour[2], colour[3]));
    effect.SetTime(seconds);
    FFGLTextureStruct* inputs[] = {&target.Input().Texture()};
    ProcessOpenGLStruct record{1, inputs, target.Frame().Fbo()};
    target.Frame().Bind();
    const auto before = tessera::hostkit::TakeSnapshot();
    EXPECT_EQ(effect.ProcessOpenGL(record), FF_SUCCESS);
    glFinish();
    ExpectHostStateKept(before, "a frame");
    EXPECT_EQ(effect.LastFrame().samplerError, "");
    return target.Frame().ReadImage();
  }

  void Release() {
    if (!ready) return;
    const auto before = tessera::hostkit::TakeSnapshot();
    effect.DeInitGL();
    ExpectHostStateKept(before, "GL release");
    ready = false;
  }

 private:
  HostSide host;
  ServiceEffect effect;
  bool ready = false;
};

constexpr double kStart = 10.0;
constexpr double kFrame = 1.0 / 60.0;

double FrameTime(int frame) {
  return kStart + frame * kFrame;
}

int Channel(const Image& image, int x, int y, int c) {
  return image.Pixel(x, y)[c];
}

class ServicesTest : public testgpu::GpuTest {};

// ---- Echo history ----

// Four columns, echoTex0..3: the echo's colour in the top half; below, its age (2.5 per
// second) in red and echoCount / 4 in green.
constexpr const char* kEchoBody = R"(
void main()
{
  vec2 uv = i_uv / maxUV;
  int k = min( int( uv.x * 4.0 ), 3 );
  if ( uv.y > 0.5 )
    fragColor = vec4( echoAt( k, uv ).rgb, 1.0 );
  else
    fragColor = vec4( echoAge[k] * 2.5, float( echoCount ) / 4.0, 0.0, 1.0 );
}
)";

constexpr int kEchoWidth = 32;
constexpr int kEchoHeight = 16;
int ColumnX(int k) {
  return k * 8 + 4;
}
constexpr int kTopY = 4;  // upright rows: the top half first
constexpr int kBottomY = 12;

// Frame f's picture: a colour no other frame of a test shows.
void FrameColour(int f, uint8_t (&colour)[4]) {
  colour[0] = static_cast<uint8_t>(20 + 3 * f);
  colour[1] = static_cast<uint8_t>(200 - 2 * f);
  colour[2] = 60;
  colour[3] = 255;
}

int AgeLevel(double seconds) {
  return static_cast<int>(seconds * 2.5 * 255.0 + 0.5);
}

class EchoRingTest : public testgpu::GpuTest, public testing::WithParamInterface<int> {};

// Delay 0 floors at 0.02 s: at 60 frames per second every second frame is captured. Each
// echoTex i shows the capture i steps back; past the ring's length, the oldest.
TEST_P(EchoRingTest, NewestFirstOlderIndicesRepeatTheOldest) {
  const int count = GetParam();
  ServiceSetup setup;
  setup.echoCount = count;
  setup.delayParam = true;
  ServiceRig rig(setup, kEchoBody, kEchoWidth, kEchoHeight);
  ASSERT_TRUE(rig.Ready());
  rig.Set("Delay", 0.0f);

  std::vector<int> captures;  // frames captured, oldest first; the first fills the ring
  for (int f = 0; f < 10; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    uint8_t colour[4];
    FrameColour(f, colour);
    const Image out = rig.Frame(FrameTime(f), colour);
    if (f == 0) captures.assign(static_cast<size_t>(count), 0);
    if (f % 2 == 0 && f > 0) captures.push_back(f);
    for (int i = 0; i < 4; ++i) {
      const int shown = captures[captures.size() - 1 - static_cast<size_t>(std::min(i, count - 1))];
      uint8_t expected[4];
      FrameColour(shown, expected);
      EXPECT_EQ(Channel(out, ColumnX(i), kTopY, 0), expected[0]) << "echoTex" << i;
      EXPECT_EQ(Channel(out, ColumnX(i), kTopY, 1), expected[1]) << "echoTex" << i;
      EXPECT_NEAR(Channel(out, ColumnX(i), kBottomY, 0), AgeLevel((f - shown) * kFrame), 2)
          << "echoAge[" << i << "]";
      EXPECT_NEAR(Channel(out, ColumnX(i), kBottomY, 1), count * 255 / 4, 1) << "echoCount";
    }
  }
  EXPECT_EQ(rig.Effect().Unit<fx::EchoHistory>().Size(),
            (fx::ServiceSize{16, 8}));  // half the viewport
}

INSTANTIATE_TEST_SUITE_P(Counts, EchoRingTest, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& count) {
                           return "Count" + std::to_string(count.param);
                         });

// Without a "Delay" parameter the interval is 0.1 s: at 60 frames per second a capture every
// sixth or seventh frame, and echoTex0's age climbing from 0 to about 0.1 s in between.
TEST_F(ServicesTest, EchoCapturesAtTheDefaultIntervalAndAgesInBetween) {
  ServiceSetup setup;
  setup.echoCount = 2;
  ServiceRig rig(setup, kEchoBody, kEchoWidth, kEchoHeight);
  ASSERT_TRUE(rig.Ready());

  int lastCapture = 0;
  int previousCapture = 0;
  int capturesSeen = 0;
  for (int f = 0; f < 30; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    uint8_t colour[4];
    FrameColour(f, colour);
    const Image out = rig.Frame(FrameTime(f), colour);
    const double gap = (f - lastCapture) * kFrame;
    const bool captured = f > 0 && Channel(out, ColumnX(0), kTopY, 0) == colour[0];
    if (f > 0) {
      // Never before the interval, always once it has surely passed.
      if (gap < 0.0999) {
        EXPECT_FALSE(captured);
      }
      if (gap > 0.1001) {
        EXPECT_TRUE(captured);
      }
    }
    if (captured) {
      EXPECT_GE(f - lastCapture, 6);
      EXPECT_LE(f - lastCapture, 7);
      previousCapture = lastCapture;
      lastCapture = f;
      ++capturesSeen;
    }
    uint8_t newest[4];
    uint8_t older[4];
    FrameColour(lastCapture, newest);
    FrameColour(previousCapture, older);
    EXPECT_EQ(Channel(out, ColumnX(0), kTopY, 0), newest[0]);
    EXPECT_EQ(Channel(out, ColumnX(1), kTopY, 0), older[0]);
    EXPECT_NEAR(Channel(out, ColumnX(0), kBottomY, 0), AgeLevel((f - lastCapture) * kFrame), 2);
    EXPECT_NEAR(Channel(out, ColumnX(1), kBottomY, 0), AgeLevel((f - previousCapture) * kFrame), 2);
  }
  EXPECT_GE(capturesSeen, 4);
}

// ---- Time jumps: the echo ring and the state together ----

// Left half: echoTex0 and echoTex1 in red and green, echoTex0's age in blue. Right half: the
// state's pass count in red, stateDt (10 per second) in green.
constexpr const char* kJumpBody = R"(
vec4 fxState( vec2 uv )
{
  vec4 prev = stateCell( uv );
  return vec4( prev.r + 1.0, stateDt, 0.0, 1.0 );
}
void main()
{
  vec2 uv = i_uv / maxUV;
  vec4 s = stateCell( uv );
  if ( uv.x < 0.5 )
    fragColor = vec4( echoAt( 0, uv ).r, echoAt( 1, uv ).r, echoAge.x * 2.5, 1.0 );
  else
    fragColor = vec4( s.r / 255.0, s.g * 10.0, 0.0, 1.0 );
}
)";

enum class Echo { Refilled, Captured, Kept };

struct JumpCase {
  const char* name;
  double jump;  // from the last regular frame
  Echo echo;
  bool stateCleared;
  float stateDt;
};

class TimeJumpTest : public testgpu::GpuTest, public testing::WithParamInterface<JumpCase> {};

TEST_P(TimeJumpTest, RefillsTheRingAndClearsTheState) {
  const JumpCase& c = GetParam();
  ServiceSetup setup;
  setup.echoCount = 2;
  setup.state = true;
  ServiceRig rig(setup, kJumpBody, 32, 16);
  ASSERT_TRUE(rig.Ready());
  // Frames 0..7: the ring filled with frame 0, frame 7 captured on top of it.
  constexpr int kRegular = 8;
  for (int f = 0; f < kRegular; ++f) {
    uint8_t colour[4];
    FrameColour(f, colour);
    rig.Frame(FrameTime(f), colour);
  }
  uint8_t jumpColour[4];
  FrameColour(kRegular, jumpColour);
  const Image out = rig.Frame(FrameTime(kRegular - 1) + c.jump, jumpColour);

  uint8_t seven[4];
  uint8_t zero[4];
  FrameColour(7, seven);
  FrameColour(0, zero);
  const int newest = Channel(out, 4, 8, 0);
  const int older = Channel(out, 4, 8, 1);
  switch (c.echo) {
    case Echo::Refilled:
      EXPECT_EQ(newest, jumpColour[0]);
      EXPECT_EQ(older, jumpColour[0]);
      EXPECT_EQ(Channel(out, 4, 8, 2), 0);  // every slot stamped now
      break;
    case Echo::Captured:
      EXPECT_EQ(newest, jumpColour[0]);
      EXPECT_EQ(older, seven[0]);
      break;
    case Echo::Kept:
      EXPECT_EQ(newest, seven[0]);
      EXPECT_EQ(older, zero[0]);
      break;
  }

  // One pass after a clear, else one more than the regular frames made.
  const int passes = c.stateCleared ? 1 : kRegular + 1;
  EXPECT_EQ(Channel(out, 20, 8, 0), passes);
  EXPECT_NEAR(Channel(out, 20, 8, 1), c.stateDt * 10.0f * 255.0f, 1.0f);
  EXPECT_FLOAT_EQ(rig.Effect().Unit<fx::StatePasses>().Dt(), c.stateDt);
  const fx::PingPongPair& pair = rig.Effect().Unit<fx::StatePasses>().Pair();
  const std::vector<float> state = testgpu::ReadTextureFloats(pair.Newest().Texture(), 32, 16);
  EXPECT_EQ(state[0], static_cast<float>(passes));
  EXPECT_NEAR(state[1], c.stateDt, 1e-4f);  // half floats
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, TimeJumpTest,
    testing::Values(JumpCase{"BackOneSecond", -1.0, Echo::Refilled, true, 1.0f / 60.0f},
                    JumpCase{"BackOneFrame", -kFrame, Echo::Refilled, true, 1.0f / 60.0f},
                    JumpCase{"AheadTwoSeconds", 2.0, Echo::Refilled, true, 1.0f / 60.0f},
                    // Beyond a second the state restarts; the ring refills only after 1.5 s.
                    JumpCase{"AheadOneAndAFifth", 1.2, Echo::Captured, true, 1.0f / 60.0f},
                    JumpCase{"AheadHalfASecond", 0.5, Echo::Captured, false, 1.0f / 15.0f},
                    JumpCase{"SameTime", 0.0, Echo::Kept, false, 1.0f / 240.0f}),
    CaseName());

// ---- State passes ----

// Each pass counts itself in r; within a frame g chains the passes (1, then 4 g + 2, then
// 4 g + 3: 27 only when each reads the one before); b keeps stateDt, a the resolution's width.
constexpr const char* kStateBody = R"(
vec4 fxState( vec2 uv )
{
  vec4 prev = stateCell( uv );
  float chain = ( stateIter == 0 ? 0.0 : prev.g * 4.0 ) + float( stateIter + 1 );
  return vec4( prev.r + 1.0, chain, stateDt, resolution.x );
}
void main()
{
  vec2 uv = i_uv / maxUV;
  vec4 s = stateCell( uv );
  fragColor = vec4( s.r / 255.0, s.g / 255.0, s.b * 10.0, stateTexel.x * 32.0 );
}
)";

TEST_F(ServicesTest, ThreeStatePassesEachReadThePreviousOne) {
  ServiceSetup setup;
  setup.state = true;
  setup.stateIterations = 3;
  ServiceRig rig(setup, kStateBody, 32, 16);
  ASSERT_TRUE(rig.Ready());
  const uint8_t grey[4] = {90, 90, 90, 255};
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const Image out = rig.Frame(FrameTime(f), grey);
    const int passes = 3 * (f + 1);
    const fx::StatePasses& state = rig.Effect().Unit<fx::StatePasses>();
    ASSERT_EQ(state.Size(), (fx::ServiceSize{32, 16}));
    const std::vector<float> texels =
        testgpu::ReadTextureFloats(state.Pair().Newest().Texture(), 32, 16);
    for (size_t at = 0; at < texels.size(); at += 4) {
      ASSERT_EQ(texels[at], static_cast<float>(passes)) << at / 4;
      ASSERT_EQ(texels[at + 1], 27.0f) << at / 4;
      ASSERT_NEAR(texels[at + 2], 1.0f / 60.0f, 1e-4f) << at / 4;
      ASSERT_EQ(texels[at + 3], 32.0f) << at / 4;  // the host viewport's width
    }
    // The main pass reads the newest state with its texel size and step.
    EXPECT_EQ(Channel(out, 5, 5, 0), passes);
    EXPECT_EQ(Channel(out, 5, 5, 1), 27);
    EXPECT_NEAR(Channel(out, 5, 5, 2), 255.0f / 6.0f, 1.0f);
    EXPECT_EQ(Channel(out, 5, 5, 3), 255);
  }
}

// ---- Pre-pass ----

// The pre target holds each texel's cell index, a value only 32-bit floats keep exactly and
// the resolution's width. The main pass shows the cell under each pixel and preTexel.
constexpr const char* kPreBody = R"(
vec4 fxPre( vec2 uv )
{
  vec2 cell = floor( uv / preTexel );
  return vec4( cell, 1000.25 + cell.x, resolution.x );
}
void main()
{
  vec2 uv = i_uv / maxUV;
  vec4 p = preCell( uv );
  fragColor = vec4( p.x / 255.0, p.y / 255.0, preTexel.x * float( textureSize( preTex, 0 ).x ),
                    1.0 );
}
)";

struct PreCase {
  const char* name;
  float renderScale;  // Render_Scale option: 1 Full, 3 50%
  int cellWidth;
  int cellHeight;
  fx::ServiceSize expected;
  GLenum format;
  int internalWidth;
};

class PreTargetTest : public testgpu::GpuTest, public testing::WithParamInterface<PreCase> {};

TEST_P(PreTargetTest, DrawsFxPreIntoTheWholeTarget) {
  const PreCase& c = GetParam();
  ServiceSetup setup;
  setup.pre = true;
  setup.preCellWidth = c.cellWidth;
  setup.preCellHeight = c.cellHeight;
  constexpr int kWidth = 64;
  constexpr int kHeight = 36;
  ServiceRig rig(setup, kPreBody, kWidth, kHeight);
  ASSERT_TRUE(rig.Ready());
  rig.Set("Render_Scale", c.renderScale);
  const uint8_t grey[4] = {90, 90, 90, 255};
  const Image out = rig.Frame(kStart, grey);

  const fx::PrePass& pre = rig.Effect().Unit<fx::PrePass>();
  ASSERT_EQ(pre.Size(), c.expected);
  const int w = c.expected.width;
  const int h = c.expected.height;
  GLint format = 0;
  glBindTexture(GL_TEXTURE_2D, pre.Target().Texture());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(static_cast<GLenum>(format), c.format);

  const std::vector<float> texels = testgpu::ReadTextureFloats(pre.Target().Texture(), w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float* t = &texels[(static_cast<size_t>(y) * w + x) * 4];
      ASSERT_EQ(t[0], static_cast<float>(x));
      ASSERT_EQ(t[1], static_cast<float>(y));
      if (c.format == GL_RGBA32F) {
        ASSERT_EQ(t[2], 1000.25f + static_cast<float>(x));
      }
      ASSERT_EQ(t[3], static_cast<float>(c.internalWidth));
    }
  }
  // preTexel matches the bound target's size, wherever the main pass drew.
  EXPECT_EQ(Channel(out, 3, 3, 2), 255);
  if (c.renderScale == 1.0f) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Upright rows: row y is uv.y = 1 - (y + 0.5) / height.
        const int cellX = (2 * x + 1) * w / (2 * kWidth);
        const int cellY = (2 * (kHeight - 1 - y) + 1) * h / (2 * kHeight);
        ASSERT_EQ(Channel(out, x, y, 0), cellX) << x << "," << y;
        ASSERT_EQ(Channel(out, x, y, 1), cellY) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PreTargetTest,
    testing::Values(
        // A small output is drawn at full internal size whatever the pre scale.
        PreCase{"FullInternalSize", 1.0f, 0, 0, {64, 36}, GL_RGBA16F, 64},
        // Half the render scale halves the internal size the target follows.
        PreCase{"RenderScaled", 3.0f, 0, 0, {32, 18}, GL_RGBA16F, 32},
        PreCase{"CellGrid", 1.0f, 7, 5, {7, 5}, GL_RGBA32F, 64}),
    CaseName());

// ---- Targets that cannot be made ----

// Each channel shows one service's result, 0 while that service has nothing to read.
constexpr const char* kPresenceBody = R"(
vec4 fxPre( vec2 uv ) { return vec4( 0.5, 0.0, 0.0, 1.0 ); }
vec4 fxState( vec2 uv ) { return vec4( 0.75, 0.0, 0.0, 1.0 ); }
void main()
{
  vec2 uv = i_uv / maxUV;
  fragColor = vec4( echoCount > 0 ? echoAt( 0, uv ).r : 0.0,
                    preTexel.x > 0.0 ? preAt( uv ).r : 0.0,
                    stateTexel.x > 0.0 ? stateAt( uv ).r : 0.0, 1.0 );
}
)";

enum class Service { Echo, Pre, State };

struct FailureCase {
  const char* name;
  Service service;
  int channel;
  int shown;  // what the channel shows while the service works
};

class UnmadeTargetTest : public testgpu::GpuTest,
                         public testing::WithParamInterface<FailureCase> {};

// A scale of 5 is small on a 32 x 16 output and beyond any texture on an 8192 x 4 strip
// (over 20000 wide within the pixel caps; the internal size is at least 16 high). The strip's
// frame skips the service; the next frame on the small output makes its target again.
TEST_P(UnmadeTargetTest, SkipsTheServiceForThatFrameAndRetries) {
  const FailureCase& c = GetParam();
  constexpr float kScale = 5.0f;
  ServiceSetup setup;
  setup.echoCount = c.service == Service::Echo ? 1 : 0;
  setup.echoScale = kScale;
  setup.pre = c.service == Service::Pre;
  setup.preScale = kScale;
  setup.state = c.service == Service::State;
  setup.stateScale = kScale;
  fx::ServiceSettings settings;
  settings.preScale = kScale;
  constexpr int kStripWidth = 8192;
  const fx::ServiceSize strip = c.service == Service::Pre
                                    ? fx::PreTargetSize(kStripWidth, 16, settings)
                                    : fx::ViewportServiceSize(kStripWidth, 4, kScale);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (strip.width <= maxSize) GTEST_SKIP() << "textures of " << strip.width << " fit here";

  ServiceRig rig(setup, kPresenceBody, 32, 16);
  ASSERT_TRUE(rig.Ready());
  HostSide wide(kStripWidth, 4);
  const uint8_t red[4] = {200, 0, 0, 255};
  auto size = [&] {
    const fx::FXBase& e = rig.Effect();
    return c.service == Service::Echo  ? e.Unit<fx::EchoHistory>().Size()
           : c.service == Service::Pre ? e.Unit<fx::PrePass>().Size()
                                       : e.Unit<fx::StatePasses>().Size();
  };

  Image out = rig.Frame(kStart, red);
  EXPECT_EQ(size(), (fx::ServiceSize{160, 80}));
  EXPECT_NEAR(Channel(out, 16, 8, c.channel), c.shown, 1);

  out = rig.Frame(kStart + kFrame, red, &wide);
  EXPECT_TRUE(size().Empty());
  EXPECT_EQ(Channel(out, kStripWidth / 2, 2, c.channel), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  out = rig.Frame(kStart + 2 * kFrame, red);
  EXPECT_EQ(size(), (fx::ServiceSize{160, 80}));
  EXPECT_NEAR(Channel(out, 16, 8, c.channel), c.shown, 1);
}

INSTANTIATE_TEST_SUITE_P(Services, UnmadeTargetTest,
                         testing::Values(FailureCase{"Echo", Service::Echo, 0, 200},
                                         FailureCase{"Pre", Service::Pre, 1, 128},
                                         FailureCase{"State", Service::State, 2, 191}),
                         CaseName());

// ---- Programs and GL objects ----

struct ProgramCase {
  const char* name;
  ServiceSetup setup;
  const char* body;
  bool initialises;
  bool echo;
  bool pre;
  bool state;
};

ServiceSetup AllServices() {
  ServiceSetup s;
  s.echoCount = 2;
  s.pre = true;
  s.state = true;
  s.stateIterations = 2;
  return s;
}

ServiceSetup Only(Service service) {
  ServiceSetup s;
  s.echoCount = service == Service::Echo ? 3 : 0;
  s.pre = service == Service::Pre;
  s.state = service == Service::State;
  return s;
}

class ServiceProgramTest : public testgpu::GpuTest,
                           public testing::WithParamInterface<ProgramCase> {};

TEST_P(ServiceProgramTest, CompiledAtInitialisationOnlyForEnabledServices) {
  const ProgramCase& c = GetParam();
  ServiceRig rig(c.setup, c.body, 16, 16);
  ASSERT_EQ(rig.Ready(), c.initialises);
  if (!c.initialises) return;
  EXPECT_EQ(rig.Effect().Unit<fx::EchoHistory>().ProgramReady(), c.echo);
  EXPECT_EQ(rig.Effect().Unit<fx::PrePass>().ProgramReady(), c.pre);
  EXPECT_EQ(rig.Effect().Unit<fx::StatePasses>().ProgramReady(), c.state);
  rig.Release();
  EXPECT_FALSE(rig.Effect().Unit<fx::EchoHistory>().ProgramReady());
  EXPECT_FALSE(rig.Effect().Unit<fx::PrePass>().ProgramReady());
  EXPECT_FALSE(rig.Effect().Unit<fx::StatePasses>().ProgramReady());
}

constexpr const char* kPlainBody = "void main() { fragColor = vec4( 1.0 ); }\n";

INSTANTIATE_TEST_SUITE_P(
    Setups, ServiceProgramTest,
    testing::Values(
        ProgramCase{"None", ServiceSetup{}, kPlainBody, true, false, false, false},
        ProgramCase{"History", Only(Service::Echo), kPlainBody, true, true, false, false},
        ProgramCase{"Pre", Only(Service::Pre), kPresenceBody, true, false, true, false},
        ProgramCase{"State", Only(Service::State), kPresenceBody, true, false, false, true},
        ProgramCase{"All", AllServices(), kPresenceBody, true, true, true, true},
        // The body has no fxPre: the pre program cannot compile.
        ProgramCase{"PreWithoutFxPre", Only(Service::Pre), kPlainBody, false, false, false, false}),
    CaseName());

// Whole lives with every service: creation, a resize, targets that cannot be made, a time
// jump, release. Nothing of them may stay behind.
TEST_F(ServicesTest, ServiceLivesLeakNoGLObjects) {
  HostSide small(32, 16);
  HostSide other(48, 16);
  HostSide strip(8192, 4);
  const uint8_t red[4] = {200, 0, 0, 255};
  ServiceSetup setup = AllServices();
  setup.echoScale = setup.preScale = setup.stateScale = 5.0f;
  auto life = [&] {
    ServiceRig rig(setup, kPresenceBody, 32, 16);
    ASSERT_TRUE(rig.Ready());
    rig.Frame(kStart, red, &small);
    rig.Frame(kStart + kFrame, red, &other);
    rig.Frame(kStart + 2 * kFrame, red, &strip);
    rig.Frame(kStart - 5.0, red, &small);
    rig.Release();
    glFinish();
  };
  life();  // the driver may keep objects of its own after the first use
  const testgpu::LiveObjects before = testgpu::CountLiveObjects();
  const size_t programs = ffglex::SharedProgramCount();
  for (int i = 0; i < 3; ++i) life();
  const testgpu::LiveObjects after = testgpu::CountLiveObjects();
  EXPECT_EQ(after, before);
  EXPECT_EQ(ffglex::SharedProgramCount(), programs);
}

}  // namespace
