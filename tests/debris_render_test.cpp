// The debris render: pieces set up in a known state drawn over a known effect frame, checked
// for the properties the picture must have, with both renders (instanced, the one that
// ships, and the one-pass reference it must match); and newborn pieces' atlas tiles and the
// two renders on a real clip through a whole instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "framework/debris/Debris.h"
#include "framework/debris/DebrisMaterial.h"
#include "kit/FFGLHostState.h"
#include "kit/FFGLScreenQuad.h"
#include "tests/support/Rig.h"
#include "tools/media/ImageIO.h"
#include "tools/media/SyntheticClip.h"

namespace {

using testgpu::Image;

constexpr int kWidth = 96;
constexpr int kHeight = 54;
constexpr float kAspect = static_cast<float>(kWidth) / kHeight;

// Material rows by name.
constexpr int kSolid = 1;
constexpr int kLight = 6;
constexpr int kSparks = 7;
constexpr int kSandDust = 8;
constexpr int kDigital = 9;

float Fract(float x) {
  return x - std::floor(x);
}

// The pieces' hash, as the programs compute it.
float H21(float x, float y) {
  x = Fract(x * 123.34f);
  y = Fract(y * 456.21f);
  const float d = x * (x + 45.32f) + y * (y + 45.32f);
  x += d;
  y += d;
  return Fract(x * y);
}

struct Piece {
  float x = 0.5f, y = 0.5f;  // frame uv
  float vx = 0.0f, vy = 0.0f;
  float size = 0.06f;  // half-size in frame heights
  float z = 0.0f;      // < -0.05: in front of the performer
  float life = 1.0f;
  float ang = 0.0f;
  float tilt = 0.0f;
  float sd = 10.0f;
};

const char* PathName(fx::DebrisRender path) {
  return path == fx::DebrisRender::Instanced ? "instanced" : "one pass";
}

// A debris unit on its own, drawing into a host framebuffer of kWidth x kHeight over an
// effect frame the test fills.
class DebrisRenderTest : public testgpu::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(quad.Initialise());
    std::string error;
    ASSERT_TRUE(host.Create(kWidth, kHeight, error)) << error;
    glGenTextures(1, &effectFrame);
    ASSERT_NE(debris.PrepareDebris(kWidth, kHeight), nullptr);
    // Every tile an opaque orange picture.
    std::vector<uint8_t> atlas(fx::kDebrisAtlasWidth * fx::kDebrisAtlasHeight * 4);
    for (size_t k = 0; k < atlas.size(); k += 4) {
      atlas[k] = 230;
      atlas[k + 1] = 120;
      atlas[k + 2] = 30;
      atlas[k + 3] = 255;
    }
    debris.UploadAtlas(atlas.data());
  }

  void TearDown() override {
    debris.ReleaseGPU();
    glDeleteTextures(1, &effectFrame);
    host.Destroy();
    quad.Release();
    EXPECT_EQ(fx::SharedTargetCount(), 0u);
  }

  void ShowEffectFrame(const Image& premultiplied) {
    glBindTexture(GL_TEXTURE_2D, effectFrame);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, premultiplied.width, premultiplied.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, premultiplied.rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // Pieces 0.. in order; the rest dead.
  void SetPieces(const std::vector<Piece>& pieces) {
    std::array<std::vector<float>, 4> stage;
    for (auto& s : stage) s.assign(fx::kDebrisPieces * 4, 0.0f);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      const float values[4][4] = {{p.x, p.y, p.vx, p.vy},
                                  {p.life, 1.0f, p.ang, 0.0f},
                                  {p.size, p.sd, 0.0f, 1.0f},
                                  {p.z, 0.0f, p.tilt, 0.0f}};
      for (int s = 0; s < 4; ++s) std::copy(values[s], values[s] + 4, stage[s].begin() + i * 4);
    }
    for (int s = 0; s < 4; ++s) debris.UploadState(s, stage[s].data());
  }

  Image Draw(int row, fx::DebrisRender path) {
    debris.SetRenderPath(path);
    fx::DebrisStepInput in;
    in.effectFrame = effectFrame;
    in.row = row;
    {
      const ffglex::HostStateGuard handBack(ffglex::HostStateGuard::ReadCurrent{});
      debris.DrawDebris(in, quad, fx::HostOutput{host.Fbo(), {0, 0, kWidth, kHeight}});
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    host.Bind();
    Image out = host.ReadImage();
    tessera::hostkit::FlipRows(out);  // rows bottom-up, as the effect frame was given
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
  }

  static const uint8_t* At(const Image& image, float u, float v) {
    const int x = std::clamp(static_cast<int>(u * image.width), 0, image.width - 1);
    const int y = std::clamp(static_cast<int>(v * image.height), 0, image.height - 1);
    return image.Pixel(x, y);
  }

  ffglex::FFGLScreenQuad quad;
  tessera::hostkit::HostFrame host;
  GLuint effectFrame = 0;
  fx::UnitList units;
  fx::FrameworkFlags flags;
  fx::Debris debris{units, flags};
};

// A premultiplied pattern with every alpha from clear to opaque.
Image PatternFrame() {
  Image image(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = image.Pixel(x, y);
      const int a = (x * 255) / (kWidth - 1);
      p[0] = static_cast<uint8_t>((a * ((y * 7) % 256)) / 255);
      p[1] = static_cast<uint8_t>((a * ((x * 5 + y) % 256)) / 255);
      p[2] = static_cast<uint8_t>((a * 200) / 255);
      p[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

int MaxDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t k = 0; k < a.rgba.size(); ++k)
    worst = std::max(worst, std::abs(a.rgba[k] - b.rgba[k]));
  return worst;
}

const fx::DebrisRender kPaths[] = {fx::DebrisRender::Instanced, fx::DebrisRender::OnePass};

TEST_F(DebrisRenderTest, WithoutLivePiecesTheOutputIsTheEffectFrame) {
  const Image frame = PatternFrame();
  ShowEffectFrame(frame);
  // Dead pieces near the floor cast no shadow either.
  SetPieces(
      {Piece{0.5f, 0.04f, 0, 0, 0.05f, 0.0f, 0.0f}, Piece{0.3f, 0.5f, 0, 0, 0.05f, -0.3f, 0.0f}});
  for (fx::DebrisRender path : kPaths)
    EXPECT_LE(MaxDifference(Draw(kSandDust, path), frame), 1) << PathName(path);
}

TEST_F(DebrisRenderTest, EveryPixelIsValidPremultipliedEvenWhereGlowExceedsOne) {
  ShowEffectFrame(PatternFrame());
  // Twenty stars on one spot, half in front and half behind, and some near the floor.
  std::vector<Piece> pieces;
  for (int k = 0; k < 20; ++k) {
    Piece p;
    p.x = 0.5f + 0.005f * k;
    p.y = k < 10 ? 0.5f : 0.06f;
    p.z = k % 2 ? -0.3f : 0.2f;
    p.size = 0.1f;
    p.sd = static_cast<float>(k) * 4.1f;
    pieces.push_back(p);
  }
  SetPieces(pieces);
  for (int row : {kLight, kSparks, 5 /* Gas Fire */, kSolid}) {
    for (fx::DebrisRender path : kPaths) {
      const Image out = Draw(row, path);
      EXPECT_EQ(tessera::hostkit::ColourAboveAlpha(out, 0), "")
          << "row " << row << ", " << PathName(path);
    }
  }
  // The stars' glow does exceed 1 there: the pixel saturates.
  const Image stars = Draw(kLight, fx::DebrisRender::OnePass);
  EXPECT_EQ(At(stars, 0.55f, 0.5f)[3], 255);
}

// A piece cut from a half-transparent part of the picture is the same colour at half the
// coverage: over a transparent effect frame each render gives, channel by channel, half of what
// the piece cut from the opaque picture gives (the lit colour carries the tile's alpha).
TEST_F(DebrisRenderTest, AHalfTransparentPieceIsTheOpaquePieceAtHalfCoverage) {
  ShowEffectFrame(Image(kWidth, kHeight));
  SetPieces({Piece{}});
  const auto atlasOf = [](uint8_t alpha) {  // the orange of SetUp, premultiplied by alpha
    std::vector<uint8_t> atlas(fx::kDebrisAtlasWidth * fx::kDebrisAtlasHeight * 4);
    const uint8_t straight[3] = {230, 120, 30};
    for (size_t k = 0; k < atlas.size(); k += 4) {
      for (int c = 0; c < 3; ++c)
        atlas[k + c] = static_cast<uint8_t>(std::lround(straight[c] * alpha / 255.0));
      atlas[k + 3] = alpha;
    }
    return atlas;
  };
  for (fx::DebrisRender path : kPaths) {
    debris.UploadAtlas(atlasOf(255).data());
    const Image opaque = Draw(kSolid, path);
    debris.UploadAtlas(atlasOf(128).data());
    const Image half = Draw(kSolid, path);
    const uint8_t* full = At(opaque, 0.5f, 0.5f);
    const uint8_t* halfCover = At(half, 0.5f, 0.5f);
    ASSERT_GT(full[3], 200) << PathName(path) << ": the piece covers the centre";
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(halfCover[c], full[c] * 128.0 / 255.0, 3.0) << PathName(path) << " channel " << c;
  }
}

TEST_F(DebrisRenderTest, OnlyPiecesInFrontShowOverAnOpaqueEffectFrame) {
  ShowEffectFrame(testgpu::SolidImage(kWidth, kHeight, 20, 40, 200, 255));
  Piece front{0.3f, 0.5f};
  front.z = -0.3f;
  Piece behind{0.7f, 0.5f};
  behind.z = 0.0f;
  Piece justBehind{0.5f, 0.5f};
  justBehind.z = -0.04f;  // nearer than the plane, but not by enough
  SetPieces({front, behind, justBehind});
  for (fx::DebrisRender path : kPaths) {
    const Image out = Draw(kSandDust, path);
    const uint8_t* f = At(out, front.x, front.y);
    EXPECT_GT(f[0], 60) << PathName(path) << ": the piece in front shows its orange";
    for (const Piece& p : {behind, justBehind}) {
      const uint8_t* b = At(out, p.x, p.y);
      EXPECT_EQ(b[0], 20) << PathName(path);
      EXPECT_EQ(b[2], 200) << PathName(path);
    }
  }
}

TEST_F(DebrisRenderTest, LightAndSparksAddOnlyGlow) {
  // Over a clear frame, a glowing piece leaves colour with alpha equal to its brightest
  // channel: nothing of its own coverage.
  ShowEffectFrame(testgpu::SolidImage(kWidth, kHeight, 0, 0, 0, 0));
  std::vector<Piece> pieces;
  for (int k = 0; k < 4; ++k) {
    Piece p{0.2f + 0.2f * k, 0.5f};
    p.vx = 0.3f;
    p.z = k % 2 ? -0.3f : 0.1f;
    p.size = 0.05f;
    pieces.push_back(p);
  }
  SetPieces(pieces);
  for (int row : {kLight, kSparks}) {
    for (fx::DebrisRender path : kPaths) {
      const Image out = Draw(row, path);
      int lit = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const uint8_t* p = out.Pixel(x, y);
          if (p[3] == 0) continue;
          ++lit;
          EXPECT_NEAR(p[3], std::max({p[0], p[1], p[2]}), 2)
              << "row " << row << ", " << PathName(path) << " at " << x << "," << y;
        }
      }
      EXPECT_GT(lit, 20) << "row " << row << ", " << PathName(path);
    }
  }
  // A lit piece does leave coverage of its own.
  const Image solid = Draw(kSolid, fx::DebrisRender::OnePass);
  const uint8_t* p = At(solid, 0.2f, 0.5f);
  EXPECT_GT(p[3], std::max({p[0], p[1], p[2]}) + 20);
}

TEST_F(DebrisRenderTest, DigitalPiecesSitOnTheirOwnGrid) {
  ShowEffectFrame(testgpu::SolidImage(kWidth, kHeight, 0, 0, 0, 0));
  // A piece whose blink slot (time 0) shows it.
  int index = 0;
  while (H21(static_cast<float>(index), 0.0f) < 0.18f) ++index;
  Piece p{0.40f, 0.41f};
  p.size = 0.1f;  // cells of 0.1 frame heights
  std::vector<Piece> pieces(index + 1, Piece{});
  for (Piece& dead : pieces) dead.life = 0.0f;
  pieces[index] = p;
  SetPieces(pieces);
  for (fx::DebrisRender path : kPaths) {
    const Image out = Draw(kDigital, path);
    // Bounding box of the covered pixels, in aspect space (x × aspect, y).
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (out.Pixel(x, y)[3] < 128) continue;
        const float q[2] = {(x + 0.5f) / kWidth * kAspect, (y + 0.5f) / kHeight};
        for (int k = 0; k < 2; ++k) {
          lo[k] = std::min(lo[k], q[k]);
          hi[k] = std::max(hi[k], q[k]);
        }
      }
    }
    ASSERT_LT(lo[0], hi[0]) << PathName(path) << ": the pixel is drawn";
    // Centred on the middle of the 0.1 cell that holds the piece's centre, not on the centre.
    const float cell = 0.1f;
    const float expected[2] = {(std::floor(p.x * kAspect / cell) + 0.5f) * cell,
                               (std::floor(p.y / cell) + 0.5f) * cell};
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR((lo[k] + hi[k]) * 0.5f, expected[k], 1.0f / kHeight) << PathName(path);
    EXPECT_GT(std::abs(expected[0] - p.x * kAspect), 0.02f);
    // Its half-side is 0.7 of the cell's.
    EXPECT_NEAR(hi[1] - lo[1], 2.0f * 0.7f * cell, 2.0f / kHeight) << PathName(path);
  }
}

TEST_F(DebrisRenderTest, InstancedMatchesOnePassForEveryMaterial) {
  ShowEffectFrame(PatternFrame());
  // A crowd: overlapping pieces in front and behind, moving, spinning, tilted, some near
  // the end of their life and some near the floor.
  std::vector<Piece> pieces;
  for (int i = 0; i < fx::kDebrisPieces; ++i) {
    Piece p;
    p.x = H21(i, 1.0f) * 1.1f - 0.05f;
    p.y = H21(i, 2.0f) * 1.1f - 0.05f;
    p.vx = (H21(i, 3.0f) - 0.5f) * 1.5f;
    p.vy = (H21(i, 4.0f) - 0.5f) * 1.5f;
    p.size = 0.01f + 0.05f * H21(i, 5.0f);
    p.z = (H21(i, 6.0f) - 0.5f) * 1.2f;
    p.life = i % 7 == 0 ? 0.0f : 0.05f + H21(i, 7.0f);
    p.ang = H21(i, 8.0f) * 6.0f;
    p.tilt = H21(i, 9.0f) * 3.0f;
    p.sd = H21(i, 10.0f) * 97.0f;
    pieces.push_back(p);
  }
  SetPieces(pieces);
  for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
    const Image instanced = Draw(row, fx::DebrisRender::Instanced);
    const Image onePass = Draw(row, fx::DebrisRender::OnePass);
    // The instanced layers are half floats.
    EXPECT_LE(MaxDifference(instanced, onePass), 3) << "row " << row;
    EXPECT_GT(MaxDifference(onePass, PatternFrame()), 40) << "row " << row << " draws pieces";
  }
}

TEST_F(DebrisRenderTest, InstancedRenderWritesTheHostFrameUnblended) {
  ShowEffectFrame(PatternFrame());
  SetPieces({Piece{}});
  // The layers blend per draw buffer; the final picture replaces whatever the host's frame
  // held, and after the call every draw buffer blends as the host handed it over (off, with
  // the default equations and factors).
  const auto drawOver = [this](float r, float g, float b, float a) {
    host.Bind();
    const GLfloat colour[4] = {r, g, b, a};
    glClearBufferfv(GL_COLOR, 0, colour);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return Draw(kSolid, fx::DebrisRender::Instanced);
  };
  EXPECT_EQ(MaxDifference(drawOver(0, 0, 0, 0), drawOver(1, 0.5f, 0.25f, 1)), 0);
  for (GLuint k = 0; k < 4; ++k) {
    GLint value = 0;
    EXPECT_FALSE(glIsEnabledi(GL_BLEND, k)) << k;
    const std::pair<GLenum, GLint> defaults[] = {
        {GL_BLEND_SRC_RGB, GL_ONE},           {GL_BLEND_SRC_ALPHA, GL_ONE},
        {GL_BLEND_DST_RGB, GL_ZERO},          {GL_BLEND_DST_ALPHA, GL_ZERO},
        {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD}, {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD}};
    for (const auto& [name, expected] : defaults) {
      glGetIntegeri_v(name, k, &value);
      EXPECT_EQ(value, expected) << "draw buffer " << k << ", 0x" << std::hex << name;
    }
  }
}

// Bilinear sample of an RGBA float picture (rows bottom-up) at uv, clamped to the edge.
std::array<float, 4> Bilinear(const std::vector<float>& picture, int width, int height, float u,
                              float v) {
  const float x = std::clamp(u * width - 0.5f, 0.0f, width - 1.0f);
  const float y = std::clamp(v * height - 0.5f, 0.0f, height - 1.0f);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  const float fx = x - x0, fy = y - y0;
  std::array<float, 4> out{};
  for (int c = 0; c < 4; ++c) {
    auto at = [&](int px, int py) {
      return picture[(static_cast<size_t>(py) * width + px) * 4 + c];
    };
    out[c] = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
             (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
  }
  return out;
}

// On the built-in clip through a whole instance: every piece born in a frame has its tile
// cut from that frame's effect picture, and the two renders agree on the real state.
TEST(DebrisOnClip, NewbornTilesAndBothRendersOnARealClip) {
  testgpu::Context();
  const int w = 160, h = 90;
  testgpu::Rig rig(w, h, w, h, {{"Material", 2.0f}, {"Debris", 1.0f}});
  ASSERT_TRUE(rig.Ready());
  int newborn = 0;
  for (int frame = 0; frame < 24; ++frame) {
    rig.Show(tessera::hostkit::RenderSyntheticClip(w, h, 1.0 + frame / 30.0));
    rig.Frame(1.0 / 30.0);
    ASSERT_EQ(rig.LastFrame().mode, fx::OutputMode::Debris);
    fx::Debris& debris = rig.DebrisUnit();
    const std::vector<float> s0 =
        testgpu::ReadTextureFloats(debris.CurrentState().Texture(0), 96, 1);
    const std::vector<float> s2 =
        testgpu::ReadTextureFloats(debris.CurrentState().Texture(2), 96, 1);
    const std::vector<float> atlas = testgpu::ReadTextureFloats(
        debris.CurrentAtlas().Texture(), fx::kDebrisAtlasWidth, fx::kDebrisAtlasHeight);
    const std::vector<float> picture =
        testgpu::ReadTextureFloats(debris.EffectFrameSlot()->target.Texture(), w, h);
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
      if (s2[i * 4 + 2] < 0.5f) continue;
      ++newborn;
      const float size = s2[i * 4];
      float worst = 0.0f;
      for (int ty = 0; ty < 32; ty += 5) {
        for (int tx = 0; tx < 32; tx += 5) {
          const float lx = (tx + 0.5f) / 32.0f * 2.0f - 1.0f;
          const float ly = (ty + 0.5f) / 32.0f * 2.0f - 1.0f;
          const auto want = Bilinear(picture, w, h, s0[i * 4] + lx * size / (float(w) / h),
                                     s0[i * 4 + 1] + ly * size);
          const int ax = (i % 12) * 32 + tx, ay = (i / 12) * 32 + ty;
          for (int c = 0; c < 4; ++c)
            worst = std::max(
                worst,
                std::abs(atlas[(static_cast<size_t>(ay) * fx::kDebrisAtlasWidth + ax) * 4 + c] -
                         want[c]));
        }
      }
      EXPECT_LT(worst, 3.0f / 255.0f) << "piece " << i << " in frame " << frame;
    }
  }
  EXPECT_GT(newborn, 5) << "the walking figure sheds pieces";

  // The last frame again with the reference render.
  fx::Debris& debris = rig.DebrisUnit();
  const Image shipped = rig.ReadImage();
  ffglex::FFGLScreenQuad quad;
  ASSERT_TRUE(quad.Initialise());
  fx::DebrisStepInput in;
  in.effectFrame = debris.EffectFrameSlot()->target.Texture();
  in.frameStep = 1.0f / 30.0f;
  in.row = 0;
  debris.SetRenderPath(fx::DebrisRender::OnePass);
  {
    const ffglex::HostStateGuard handBack(ffglex::HostStateGuard::ReadCurrent{});
    debris.DrawDebris(in, quad, fx::HostOutput{rig.Host().Frame().Fbo(), {0, 0, w, h}});
  }
  rig.Host().Frame().Bind();
  const Image reference = rig.ReadImage();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  quad.Release();
  debris.SetRenderPath(fx::DebrisRender::Instanced);
  EXPECT_LE(MaxDifference(shipped, reference), 3);
}

}  // namespace

namespace {

// Two instances at one internal size draw their main passes into the same shared effect
// frame, one after the other; each must still see only its own picture.
TEST(DebrisOnClip, InstancesShareTheEffectFrameAndEachSeesItsOwnPicture) {
  testgpu::Context();
  const int w = 128, h = 72;
  const testgpu::Settings debrisOn{{"Material", 2.0f}, {"Debris", 1.0f}};
  testgpu::Rig a(w, h, w, h, debrisOn);
  testgpu::Rig other(w, h, w, h, debrisOn);
  testgpu::Rig alone(w, h, w, h, debrisOn);
  const Image green = testgpu::SolidImage(w, h, 0, 200, 0, 255);
  for (int frame = 0; frame < 8; ++frame) {
    const Image clip = tessera::hostkit::RenderSyntheticClip(w, h, 1.0 + frame / 30.0);
    a.Show(clip);
    other.Show(green);
    a.Frame(1.0 / 30.0);
    other.Frame(1.0 / 30.0);
  }
  for (int frame = 0; frame < 8; ++frame) {
    alone.Show(tessera::hostkit::RenderSyntheticClip(w, h, 1.0 + frame / 30.0));
    alone.Frame(1.0 / 30.0);
  }
  ASSERT_NE(a.DebrisUnit().EffectFrameSlot(), nullptr);
  EXPECT_EQ(a.DebrisUnit().EffectFrameSlot(), other.DebrisUnit().EffectFrameSlot());
  // The picture of the instance alone (the demo clock makes frames repeatable), not the
  // other instance's green.
  const Image mine = a.ReadImage();
  EXPECT_LE(MaxDifference(mine, alone.ReadImage()), 1);
  EXPECT_GT(MaxDifference(mine, other.ReadImage()), 100);
}

}  // namespace
