// The segmentation network on the GPU: its input buffer against the CPU reference of the
// input made from the same picture (at the model's size, larger, smaller, in a larger
// texture, in part of the input), every buffer against the CPU reference network fed that
// reference input, on generated pictures and on photographs (scripts/fetch-photos.sh; their
// absence fails), the orientation of the input, its mask as the mask pass, the mask view and
// the cut-out read it, the network shared by instances, and GL objects over frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/analysis/MaskField.h"
#include "framework/segmentation/EmbeddedModels.h"
#include "framework/segmentation/PersonSegmentation.h"
#include "framework/segmentation/SteadyMask.h"
#include "framework/segmentation/TfliteReader.h"
#include "support/CaseName.h"
#include "support/FieldReference.h"
#include "support/GpuFixture.h"
#include "support/NetInputReference.h"
#include "support/NetReference.h"
#include "support/NetRun.h"
#include "support/PersonScenes.h"
#include "tools/media/ImageIO.h"
#include "tools/media/SyntheticClip.h"

namespace {

using fieldref::Centre;
using fieldref::Grid;
using fx::PersonSegmentation;
using testgpu::HostSide;
using testgpu::Image;
using testgpu::Instance;

constexpr float kFindPerson = 2.0f;

// The photographs scripts/fetch-photos.sh puts into TESSERA_PHOTO_DIR (scripts/setup-deps.sh
// runs it); empty when there are none, which the tests that use them fail on.
std::vector<std::string> Photographs() {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(TESSERA_PHOTO_DIR, ec))
    paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string NoPhotographs() {
  return std::string("no photographs in ") + TESSERA_PHOTO_DIR + ": scripts/fetch-photos.sh " +
         TESSERA_PHOTO_DIR + " fetches them (scripts/setup-deps.sh runs it)";
}

// A photograph as it is, premultiplied (they are opaque).
Image LoadPhoto(const std::string& path) {
  Image picture;
  std::string error;
  if (!tessera::hostkit::LoadImageFile(path, picture, error)) return {};
  for (std::size_t k = 3; k < picture.rgba.size(); k += 4) picture.rgba[k] = 255;
  return picture;
}

// A photograph, premultiplied (they are opaque), at most `longest` pixels on its long side
// (nearest pixel: the test compares the GPU with the CPU on the same input tensor, so the
// picture only has to be a real one).
Image ShrunkPhoto(const std::string& path, int longest) {
  Image straight;
  std::string error;
  if (!tessera::hostkit::LoadImageFile(path, straight, error)) return {};
  const float scale =
      std::min(1.0f, static_cast<float>(longest) /
                         static_cast<float>(std::max(straight.width, straight.height)));
  const int w =
      std::max(1, static_cast<int>(std::lround(static_cast<float>(straight.width) * scale)));
  const int h =
      std::max(1, static_cast<int>(std::lround(static_cast<float>(straight.height) * scale)));
  Image small(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* from = straight.Pixel(x * straight.width / w, y * straight.height / h);
      std::copy(from, from + 4, small.Pixel(x, y));
      small.Pixel(x, y)[3] = 255;
    }
  return small;
}

// Premultiplied noise, every texel unlike its neighbours, so that a texel read in the wrong
// place or with the wrong weight shows: a fifth of them transparent, a fifth partly
// transparent, the rest opaque.
Image NoisePicture(int width, int height) {
  Image picture(width, height);
  std::uint32_t state = 12345u + static_cast<std::uint32_t>(width * 7 + height);
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      const std::uint32_t kind = next() % 5;
      const int alpha = kind == 0 ? 0 : kind == 1 ? static_cast<int>(1 + next() % 254) : 255;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(
            alpha == 0 ? 0 : next() % static_cast<std::uint32_t>(alpha + 1));
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  return picture;
}

// The built-in walking figure over a soft opaque gradient: a picture with the shapes of a
// figure, made without files.
Image FigurePicture(int width, int height) {
  Image picture = tessera::hostkit::MakeGradientBackdrop(width, height);
  tessera::hostkit::CompositeOver(picture,
                                  tessera::hostkit::RenderSyntheticClip(width, height, 0.7));
  return picture;
}

// Fills the texture's allocation beyond the picture with opaque white, which no read of the
// picture may reach.
void PaintPadding(GLuint texture, int width, int height, int allocatedWidth, int allocatedHeight) {
  const std::vector<std::uint8_t> white(
      static_cast<std::size_t>(allocatedWidth) * allocatedHeight * 4, 255);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (allocatedWidth > width)
    glTexSubImage2D(GL_TEXTURE_2D, 0, width, 0, allocatedWidth - width, allocatedHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, white.data());
  if (allocatedHeight > height)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height, width, allocatedHeight - height, GL_RGBA,
                    GL_UNSIGNED_BYTE, white.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// 160x90, opaque grey on the right half and transparent on the left.
Image RightHalfOpaque() {
  Image picture(160, 90);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) {
      uint8_t* p = picture.Pixel(x, y);
      const bool on = x >= 80;
      p[0] = p[1] = p[2] = on ? 150 : 0;
      p[3] = on ? 255 : 0;
    }
  return picture;
}

const fx::net::Model& ModelOf(PersonSegmentation::ModelChoice choice) {
  static const fx::net::ReadResult landscape =
      fx::net::ReadTfliteModel(fx::net::LandscapeModel().data, fx::net::LandscapeModel().size);
  static const fx::net::ReadResult square =
      fx::net::ReadTfliteModel(fx::net::SquareModel().data, fx::net::SquareModel().size);
  return choice == PersonSegmentation::kLandscape ? landscape.model : square.model;
}

class SegmentationTest : public testgpu::GpuTest {
 protected:
  // One frame of `picture` with Find Person, the given extra settings applied first.
  void RunFrame(Instance& instance, HostSide& host, const Image& picture) {
    host.Upload(picture);
    ASSERT_EQ(instance.Process(host), FF_SUCCESS);
  }

  // Frames of `picture` until the network has made its programs (a few a frame) and run.
  void WarmUp(Instance& instance, HostSide& host, const Image& picture) {
    testgpu::RunNetwork(instance, host, picture);
  }

  static PersonSegmentation& Unit(Instance& instance) { return testgpu::SegmentationOf(instance); }

  // The buffer `index` of the network in use, as floats, rows as the network counts them.
  static std::vector<float> Buffer(Instance& instance, int index) {
    const fx::NetExecutor& net = testgpu::NetworkOf(instance);
    const fx::net::Buffer& b = net.Plan().buffers[static_cast<size_t>(index)];
    return testgpu::ReadTextureFloats(net.Buffer(index).Texture(), b.TextureWidth(), b.height);
  }
};

// The network cases of a suite share one instance (drawn at a small output size: the input
// pass reads the picture at its own size whatever the output's), so the network and its
// programs are made once a suite, not once a case (seconds each in the sanitizer build, where
// the renderer runs on one thread).
class SharedInstanceTest : public SegmentationTest {
 protected:
  struct Rig {
    HostSide host{160, 90};
    Instance instance{160, 90};
  };
  static void SetUpTestSuite() {
    testgpu::Context();
    rig = new Rig;
    rig->instance.Set("Mask_Source", kFindPerson);
  }
  static void TearDownTestSuite() {
    testgpu::Context();
    delete rig;
    rig = nullptr;
  }
  void SetUp() override {
    SegmentationTest::SetUp();
    ASSERT_TRUE(rig->instance.Ready());
    Unit(rig->instance).OverrideInputRect(std::nullopt);
  }

  // The network run on `picture` (drawn at a small output size: the input pass reads the
  // picture at its own size whatever the output's) against the CPU reference network fed the
  // reference input made from the same picture: every buffer that holds a model tensor holds
  // it as the reference computes it (a fault shows at the first pass that makes it, not only in
  // the mask), and the masks agree. Returns how the masks agree.
  testgpu::MaskAgreement ExpectNetworkMatchesTheReference(const Image& picture,
                                                          const std::string& label) {
    testgpu::MaskAgreement agreement;
    Instance& instance = rig->instance;
    // The landscape model on the pictures wider than 4:3, the square one (the picture fitted
    // into it) on the others.
    const bool landscape = picture.width * 3 > picture.height * 4;
    instance.Set("Person_Model", landscape ? fx::kPersonModelWide : fx::kPersonModelSquare);
    testgpu::RunNetwork(instance, rig->host, picture);
    if (testing::Test::HasFatalFailure()) return agreement;
    PersonSegmentation& unit = Unit(instance);
    EXPECT_EQ(unit.Choice(),
              landscape ? PersonSegmentation::kLandscape : PersonSegmentation::kSquare);
    const fx::NetExecutor& net = testgpu::NetworkOf(instance);
    const fx::net::Model& model = ModelOf(unit.Choice());
    const fx::net::Tensor& in = model.tensors[static_cast<size_t>(model.input)];
    const std::array<float, 4> r = unit.PictureRect();
    const std::vector<float> input =
        netref::NetInputReference(picture, in.width, in.height, {r[0], r[1], r[2], r[3]});
    const std::vector<std::vector<float>> tensors = netref::RunNetReference(model, input);
    for (size_t b = 0; b < net.Plan().buffers.size(); ++b) {
      const int t = net.Plan().buffers[b].tensor;
      if (t < 0) continue;
      const std::vector<float> gpu = testgpu::BufferAsTensor(net, static_cast<int>(b));
      const std::vector<float>& cpu = tensors[static_cast<size_t>(t)];
      EXPECT_EQ(gpu.size(), cpu.size()) << label << ": buffer " << b;
      if (gpu.size() != cpu.size()) return agreement;
      float worst = 0.0f;
      float scale = 1.0f;
      for (size_t k = 0; k < cpu.size(); ++k) {
        worst = std::max(worst, std::fabs(gpu[k] - cpu[k]));
        scale = std::max(scale, std::fabs(cpu[k]));
      }
      EXPECT_LE(worst, 1e-3f * scale) << label << ": buffer " << b << " (tensor " << t << ", "
                                      << model.tensors[static_cast<size_t>(t)].name << ")";
      if (worst > 1e-3f * scale) return agreement;
    }
    const std::vector<float> mask = testgpu::BufferAsTensor(net, net.Plan().output);
    agreement = testgpu::CompareMasks(tensors[static_cast<size_t>(model.output)], mask);
    std::printf("%-32s %s model, foreground %.3f, IoU %.4f, mean |difference| %.2e, largest %.2e\n",
                label.c_str(), landscape ? "landscape" : "square", agreement.shareA, agreement.iou,
                agreement.meanDifference, agreement.largestDifference);
    EXPECT_LE(agreement.meanDifference, 1e-4) << label;
    // Where the foreground is more than a sliver, its outline agrees too.
    if (agreement.shareA > 0.01) {
      EXPECT_GE(agreement.iou, 0.98) << label;
    }
    return agreement;
  }

  static Rig* rig;
};

SharedInstanceTest::Rig* SharedInstanceTest::rig = nullptr;

// The network's input is the picture as the model's runtime takes it, against the CPU rule
// (NetInputReference.h) on noise: at the model's size texel for texel; at 2x, 4x, 1920x1080 and
// uneven sizes the footprint average; smaller pictures bilinear; a footprint wider than 16
// texels read at 16 spread texels; a picture in a larger texture read only in its used part;
// and a picture that fills only part of the input, the rest black.
struct InputCase {
  const char* name;
  int width, height;                                  // the picture
  int allocatedWidth, allocatedHeight;                // its texture (0: the picture's size)
  std::optional<PersonSegmentation::InputRect> rect;  // none: the whole input
};

class NetworkInputTest : public SharedInstanceTest,
                         public testing::WithParamInterface<InputCase> {};

TEST_P(NetworkInputTest, IsTheReferenceInput) {
  const InputCase& c = GetParam();
  const Image picture = NoisePicture(c.width, c.height);
  HostSide& host = rig->host;
  Instance& instance = rig->instance;
  // The landscape model on the pictures wider than 4:3, the square one on the others.
  instance.Set("Person_Model",
               c.width * 3 > c.height * 4 ? fx::kPersonModelWide : fx::kPersonModelSquare);
  Unit(instance).OverrideInputRect(c.rect);
  host.Upload(picture, c.allocatedWidth, c.allocatedHeight);
  if (c.allocatedWidth > 0)
    PaintPadding(host.Input().Handle(), c.width, c.height, c.allocatedWidth, c.allocatedHeight);
  // At least one frame of this picture, then until the network (of the model it chose) ran.
  int frames = 0;
  do {
    ASSERT_EQ(instance.Process(host), FF_SUCCESS);
  } while (!Unit(instance).Ran() && ++frames < 200);
  ASSERT_TRUE(Unit(instance).Ran());

  const fx::NetExecutor& net = testgpu::NetworkOf(instance);
  const fx::net::Buffer& in = net.Plan().buffers[static_cast<size_t>(net.Plan().input)];
  const std::vector<float> gpu = testgpu::BufferAsTensor(net, net.Plan().input);
  // Without a rectangle of the test's, Person_Model's: the whole input, or the picture fitted.
  const std::array<float, 4> r = Unit(instance).PictureRect();
  const netref::InputRect rect =
      c.rect ? netref::InputRect{c.rect->x0, c.rect->y0, c.rect->x1, c.rect->y1}
             : netref::InputRect{r[0], r[1], r[2], r[3]};
  const std::vector<float> expected = netref::NetInputReference(picture, in.width, in.height, rect);
  ASSERT_EQ(gpu.size(), expected.size());
  double worst = 0.0;
  size_t at = 0;
  for (size_t k = 0; k < gpu.size(); ++k) {
    const double d = std::fabs(static_cast<double>(gpu[k]) - static_cast<double>(expected[k]));
    if (d > worst) {
      worst = d;
      at = k;
    }
  }
  const size_t texel = at / 3;
  std::printf("%-32s largest difference %.2e\n", c.name, worst);
  // The weights are floats on the GPU (llvmpipe's division is good to about 1e-5); a texel
  // read in the wrong place or weighed wrongly moves a value by a share of the noise's range.
  EXPECT_LE(worst, 5e-5) << "largest difference at input texel (" << texel % in.width << ", "
                         << texel / in.width << ") channel " << at % 3 << ": " << gpu[at]
                         << " instead of " << expected[at];
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NetworkInputTest,
    testing::Values(InputCase{"landscape_model_size", 256, 144, 0, 0, std::nullopt},
                    InputCase{"square_model_size", 256, 256, 0, 0, std::nullopt},
                    InputCase{"twice", 512, 288, 0, 0, std::nullopt},
                    InputCase{"four_times", 1024, 576, 0, 0, std::nullopt},
                    InputCase{"hd", 1920, 1080, 0, 0, std::nullopt},
                    InputCase{"square_uneven", 700, 500, 0, 0, std::nullopt},
                    InputCase{"smaller", 160, 90, 0, 0, std::nullopt},
                    InputCase{"wider_smaller_in_height", 400, 100, 0, 0, std::nullopt},
                    InputCase{"in_a_larger_texture", 600, 300, 1024, 512, std::nullopt},
                    InputCase{"wider_than_16_texels_a_texel", 5000, 200, 0, 0, std::nullopt},
                    InputCase{"in_part_of_the_input", 320, 180, 0, 0,
                              PersonSegmentation::InputRect{40.0f, 20.0f, 200.0f, 120.0f}},
                    InputCase{"in_a_band_of_the_input", 512, 200, 0, 0,
                              PersonSegmentation::InputRect{0.0f, 24.5f, 256.0f, 119.5f}}),
    CaseName());

// The GPU network against the CPU reference fed the reference input, on generated pictures (no
// files needed): at the models' sizes, 2x, 4x, 1920x1080 and a smaller picture.
struct GeneratedCase {
  const char* name;
  int width, height;
};

class GeneratedPictureTest : public SharedInstanceTest,
                             public testing::WithParamInterface<GeneratedCase> {};

TEST_P(GeneratedPictureTest, NetworkMatchesTheReference) {
  const GeneratedCase& c = GetParam();
  ExpectNetworkMatchesTheReference(FigurePicture(c.width, c.height), c.name);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeneratedPictureTest,
                         testing::Values(GeneratedCase{"landscape_model_size", 256, 144},
                                         GeneratedCase{"square_model_size", 256, 256},
                                         GeneratedCase{"twice", 512, 288},
                                         GeneratedCase{"four_times", 1024, 576},
                                         GeneratedCase{"hd", 1920, 1080},
                                         GeneratedCase{"smaller", 160, 90}),
                         CaseName());

// The same on every photograph, with and without people.
class PhotographTest : public SharedInstanceTest {};

TEST_F(PhotographTest, NetworkMatchesTheReferenceOnPhotographs) {
  const std::vector<std::string> photos = Photographs();
  ASSERT_FALSE(photos.empty()) << NoPhotographs();
  for (const std::string& path : photos) {
    SCOPED_TRACE(path);
    const Image picture = LoadPhoto(path);
    ASSERT_FALSE(picture.Empty());
    const std::string name = std::filesystem::path(path).filename().string();
    const testgpu::MaskAgreement agreement = ExpectNetworkMatchesTheReference(picture, name);
    // People fill a fair part of these photographs.
    if (name.rfind("person_", 0) == 0) {
      EXPECT_GT(agreement.shareA, 0.1) << name;
    }
  }
}

// Person_Model picks the network, and the rectangle of its input that the picture fills: all
// of it when stretched, the picture's own aspect, centred, when fitted. The shape is the
// visible picture's, not its texture's (a host may hand over a larger texture).
TEST_F(SegmentationTest, PersonModelPicksTheNetworkAndTheInputRectangle) {
  using Rect = std::array<float, 4>;
  struct Shape {
    const char* name;
    int width, height;
    int textureWidth, textureHeight;  // 0: the picture's size
    Rect fitted;                      // in the square model's 256x256
  };
  const Shape shapes[] = {
      {"16:9", 320, 180, 0, 0, {0.0f, 56.0f, 256.0f, 200.0f}},
      {"16:9 in a larger texture", 320, 180, 512, 256, {0.0f, 56.0f, 256.0f, 200.0f}},
      {"4:3", 240, 180, 0, 0, {0.0f, 32.0f, 256.0f, 224.0f}},
      {"square", 180, 180, 0, 0, {0.0f, 0.0f, 256.0f, 256.0f}},
      {"9:16", 180, 320, 0, 0, {56.0f, 0.0f, 200.0f, 256.0f}},
  };
  struct Element {
    const char* name;
    float value;
    PersonSegmentation::ModelChoice model;
    bool fitted;
  };
  const Element elements[] = {
      {"Auto", fx::kPersonModelAuto, PersonSegmentation::kSquare, true},
      {"Wide", fx::kPersonModelWide, PersonSegmentation::kLandscape, false},
      {"Square", fx::kPersonModelSquare, PersonSegmentation::kSquare, true},
  };
  for (const Shape& shape : shapes) {
    HostSide host(shape.width, shape.height);
    Instance instance(static_cast<GLuint>(shape.width), static_cast<GLuint>(shape.height));
    ASSERT_TRUE(instance.Ready());
    instance.Set("Mask_Source", kFindPerson);
    host.Upload(testgpu::SolidImage(shape.width, shape.height, 90, 120, 150, 255),
                shape.textureWidth, shape.textureHeight);
    for (const Element& element : elements) {
      SCOPED_TRACE(std::string(shape.name) + ", " + element.name);
      instance.Set("Person_Model", element.value);
      ASSERT_EQ(instance.Process(host), FF_SUCCESS);
      const PersonSegmentation& unit = Unit(instance);
      ASSERT_TRUE(unit.Wanted());
      EXPECT_EQ(unit.Choice(), element.model);
      EXPECT_EQ(unit.Fitted(), element.fitted);
      const Rect expected = element.fitted ? shape.fitted : Rect{0.0f, 0.0f, 256.0f, 144.0f};
      EXPECT_EQ(unit.PictureRect(), expected);
    }
  }
}

// On the 16:9 shot of two portraits side by side, Auto's mask covers both people on the GPU,
// as the CPU reference says it does (segmentation_model_test): the picture fitted into the
// square model's input, its mask read back from the picture's place in it. Seen in the mask
// view, at the picture's pixels, against the people's outlines.
TEST_F(SegmentationTest, AutoKeysBothPeopleOfAWideShot) {
  personscenes::Scene scene;
  std::string error;
  ASSERT_TRUE(personscenes::MakeScene(TESSERA_PHOTO_DIR, TESSERA_OUTLINES_FILE,
                                      "two_portraits_16x9", scene, error))
      << error;
  const personscenes::Picture& people = scene.picture;
  const Image picture = personscenes::ToImage(people);
  HostSide host(picture.width, picture.height);
  Instance instance(static_cast<GLuint>(picture.width), static_cast<GLuint>(picture.height));
  ASSERT_TRUE(instance.Ready());
  instance.Set("Mask_Source", kFindPerson);
  instance.Set("Edge_Smooth", 0.0f);
  instance.Set("Show_Mask", 1.0f);
  WarmUp(instance, host, picture);
  ASSERT_EQ(Unit(instance).Choice(), PersonSegmentation::kSquare);
  ASSERT_TRUE(Unit(instance).Fitted());
  RunFrame(instance, host, picture);
  const Image view = host.Frame().ReadImage();
  std::vector<float> mask(static_cast<size_t>(view.width) * view.height);
  for (int y = 0; y < view.height; ++y)
    for (int x = 0; x < view.width; ++x)
      mask[static_cast<size_t>(y) * view.width + x] = view.Pixel(x, y)[0] / 255.0f;
  const personscenes::Found found = personscenes::Measure(people, mask);
  ASSERT_EQ(found.people.size(), 2u);
  std::printf("two portraits, 16:9: %.0f %% and %.0f %% of the people keyed, %.0f %% of the rest\n",
              100.0 * found.people[0], 100.0 * found.people[1], 100.0 * found.ground);
  EXPECT_GT(found.people[0], 0.8) << "the left person";
  EXPECT_GT(found.people[1], 0.8) << "the right person";
  EXPECT_LT(found.ground, 0.1);
}

// Row 0 of the network's input is the top of the picture: a network fed upside down finds
// nobody. A picture white above and black below must arrive white in the first rows.
TEST_F(SegmentationTest, NetworkInputIsUprightStraightColour) {
  Image picture(320, 180);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = picture.Pixel(x, y);
      const uint8_t v = y < 90 ? 200 : 20;
      // Half-transparent, premultiplied: the network must see the straight colour.
      p[0] = p[1] = p[2] = static_cast<uint8_t>(v / 2);
      p[3] = 128;
    }
  HostSide host(320, 180);
  Instance instance(320, 180);
  ASSERT_TRUE(instance.Ready());
  instance.Set("Mask_Source", kFindPerson);
  // Stretched over the input, so that its first and last rows are the picture's.
  instance.Set("Person_Model", fx::kPersonModelWide);
  WarmUp(instance, host, picture);
  const fx::NetExecutor& net = Unit(instance).Network(Unit(instance).Choice()).executor;
  const fx::net::Buffer& in = net.Plan().buffers[static_cast<size_t>(net.Plan().input)];
  const std::vector<float> texels = Buffer(instance, net.Plan().input);
  const auto at = [&](int x, int y) { return texels[(static_cast<size_t>(y) * in.width + x) * 4]; };
  EXPECT_NEAR(at(10, 2), 200.0f / 255.0f, 0.02f);
  EXPECT_NEAR(at(10, in.height - 3), 20.0f / 255.0f, 0.02f);
}

// Show_Mask draws the mask the effect uses as opaque grey; Cut_Out keys the input by it.
TEST_F(SegmentationTest, MaskViewAndCutOut) {
  // With the alpha source the mask view is white on the right and black on the left, opaque
  // everywhere.
  const Image picture = RightHalfOpaque();
  HostSide host(160, 90);
  Instance instance(160, 90);
  ASSERT_TRUE(instance.Ready());
  instance.Set("Show_Mask", 1.0f);
  RunFrame(instance, host, picture);
  Image out = host.Frame().ReadImage();
  EXPECT_LT(out.Pixel(20, 45)[0], 10);
  EXPECT_GT(out.Pixel(140, 45)[0], 245);
  EXPECT_EQ(out.Pixel(20, 45)[3], 255);
  // Scope "Full Frame" wins over every source: all of it is the performer.
  instance.Set("Scope", 0.0f);
  RunFrame(instance, host, picture);
  out = host.Frame().ReadImage();
  EXPECT_GT(out.Pixel(20, 45)[0], 245);

  // Cut_Out with the alpha source changes nothing.
  instance.Set("Scope", 1.0f);
  instance.Set("Show_Mask", 0.0f);
  instance.PassThrough();
  RunFrame(instance, host, picture);
  const std::vector<uint8_t> before = host.Frame().ReadPixels();
  instance.Set("Cut_Out", 1.0f);
  RunFrame(instance, host, picture);
  EXPECT_EQ(host.Frame().ReadPixels(), before);
}

// The network's mask of the frame just drawn, as its texture holds it: row 0 is the top of the
// picture (the reverse of a picture's rows in GL).
Grid NetworkMask(Instance& instance) {
  PersonSegmentation& unit = instance.Effect().Unit<PersonSegmentation>();
  const fx::NetExecutor& net = unit.Network(unit.Choice()).executor;
  const int output = net.Plan().output;
  const fx::net::Buffer& b = net.Plan().buffers[static_cast<size_t>(output)];
  return fieldref::Read(net.Buffer(output).Texture(), b.TextureWidth(), b.height);
}

// The network's mask stretched to a picture, at the centre of its pixel (x, y) counted from
// the top, as the main pass reads it.
float PersonAt(const Grid& mask, int x, int y, int width, int height) {
  return mask.Sample(Centre(x, width), Centre(y, height))[0];
}

// The mask pass with Find Person: at each field texel, four taps a quarter texel apart, each
// the input's alpha there times the network's mask there, averaged. The field's rows count
// from the bottom, the mask's from the top; `upsideDown` reads the mask as if they did not.
Grid PersonMaskPass(const Grid& input, const Grid& mask, int fieldHeight, bool upsideDown) {
  Grid out(fieldref::kFieldWidth, fieldHeight);
  const float ox = fieldref::kFieldTexelX * 0.25f;
  const float oy = 0.25f / static_cast<float>(fieldHeight);
  const float taps[4][2] = {{-ox, -oy}, {ox, -oy}, {-ox, oy}, {ox, oy}};
  for (int y = 0; y < fieldHeight; ++y)
    for (int x = 0; x < fieldref::kFieldWidth; ++x) {
      float sum = 0.0f;
      for (const auto& tap : taps) {
        const float u = Centre(x, fieldref::kFieldWidth) + tap[0];
        const float v = Centre(y, fieldHeight) + tap[1];
        const float alpha = input.Sample(fieldref::InputCoord(u, 1.0f, input.width),
                                         fieldref::InputCoord(v, 1.0f, input.height))[3];
        const float row = std::clamp(v, 0.0f, 1.0f);
        sum += alpha * mask.Sample(std::clamp(u, 0.0f, 1.0f), upsideDown ? row : 1.0f - row)[0];
      }
      out.At(x, y, 0) = 0.25f * sum;
    }
  return out;
}

// With Find Person the mask the effect uses is the network's, stretched to the picture with
// row 0 at the top, times the input's alpha: in the mask pass's field (which the smear, the
// relief, Studio 3D and the debris read), in the mask view with and without Cut_Out, and in
// the cut-out, whose colour and alpha are both the input's times the mask. On a photograph of
// a person, whose mask upside down is far from the same; its right quarter at half alpha.
TEST_F(SegmentationTest, TheNetworksMaskUprightKeysTheFieldTheViewAndTheCutOut) {
  std::string path;
  for (const std::string& p : Photographs())
    if (p.find("person_grace_hopper") != std::string::npos) path = p;
  ASSERT_FALSE(path.empty()) << "no photograph of a person in " << TESSERA_PHOTO_DIR
                             << ": scripts/fetch-photos.sh (run by scripts/setup-deps.sh) "
                                "puts them there";
  Image picture = ShrunkPhoto(path, 256);
  ASSERT_FALSE(picture.Empty());
  const int w = picture.width;
  const int h = picture.height;
  for (int y = 0; y < h; ++y)
    for (int x = w * 3 / 4; x < w; ++x)
      for (int k = 0; k < 4; ++k)
        picture.Pixel(x, y)[k] = static_cast<uint8_t>(picture.Pixel(x, y)[k] / 2);
  HostSide host(w, h);
  Instance instance(static_cast<GLuint>(w), static_cast<GLuint>(h));
  ASSERT_TRUE(instance.Ready());
  instance.Set("Mask_Source", kFindPerson);
  // The picture stretched over the network's input, as the mask is stretched back here.
  instance.Set("Person_Model", fx::kPersonModelWide);
  // The network's own mask, not one steadied over frames.
  instance.Set("Edge_Smooth", 0.0f);
  instance.Set("Show_Mask", 1.0f);
  WarmUp(instance, host, picture);
  Grid mask = NetworkMask(instance);

  // The network found the person: a fair share of the picture in, a fair share out.
  int inside = 0;
  int outside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float m = PersonAt(mask, x, y, w, h);
      inside += m > 0.9f ? 1 : 0;
      outside += m < 0.1f ? 1 : 0;
    }
  EXPECT_GT(inside, w * h / 10);
  EXPECT_GT(outside, w * h / 10);

  // The field, and the photograph's mask is one whose orientation shows: upside down, a fair
  // share of the field would be far off.
  const Grid input = fieldref::UploadedTexels(picture);
  const int fieldHeight = instance.Effect().FieldHeightNow();
  const Grid expected = PersonMaskPass(input, mask, fieldHeight, false);
  const Grid upsideDown = PersonMaskPass(input, mask, fieldHeight, true);
  int farOff = 0;
  for (size_t i = 0; i < expected.rgba.size(); i += 4)
    farOff += std::fabs(expected.rgba[i] - upsideDown.rgba[i]) > 0.5f ? 1 : 0;
  EXPECT_GT(farOff, fieldref::kFieldWidth * fieldHeight / 10);
  const Grid raw = fieldref::Unpack16Pairs(
      fieldref::Read(instance.Effect().Unit<fx::MaskField>().gpu.rawTarget), 0, 3);
  EXPECT_TRUE(fieldref::ChannelNear(raw, expected, 0, [](float) { return 2.0f / 255.0f; }));

  // The mask view, without Cut_Out and with it (the input keyed once by the mask).
  const auto view = [&](int x, int y) {
    const float m =
        static_cast<float>(picture.Pixel(x, y)[3]) / 255.0f * PersonAt(mask, x, y, w, h);
    return fieldref::Vec4{m, m, m, 1.0f};
  };
  EXPECT_TRUE(fieldref::PixelsNear(host.Frame().ReadImage(), view, 1.0f));
  instance.Set("Cut_Out", 1.0f);
  RunFrame(instance, host, picture);
  mask = NetworkMask(instance);
  EXPECT_TRUE(fieldref::PixelsNear(host.Frame().ReadImage(), view, 1.0f)) << "with Cut_Out";

  // The cut-out passed through: colour and alpha both times the mask.
  instance.Set("Show_Mask", 0.0f);
  instance.PassThrough();
  RunFrame(instance, host, picture);
  mask = NetworkMask(instance);
  const Image cut = host.Frame().ReadImage();
  EXPECT_EQ(tessera::hostkit::ColourAboveAlpha(cut, 0), "");
  EXPECT_TRUE(fieldref::PixelsNear(
      cut,
      [&](int x, int y) {
        const float m = PersonAt(mask, x, y, w, h);
        fieldref::Vec4 keyed{};
        for (int k = 0; k < 4; ++k)
          keyed[k] = static_cast<float>(picture.Pixel(x, y)[k]) / 255.0f * m;
        return keyed;
      },
      1.0f));
}

// A model the reader refuses leaves the mask to the input's alpha: the frame draws, the mask
// view shows the alpha, and the reason is kept (and logged once).
TEST_F(SegmentationTest, ARefusedModelFallsBackToTheAlpha) {
  const fx::net::ModelBytes good = fx::net::LandscapeModel();
  const std::vector<unsigned char> truncated(good.data, good.data + good.size / 2);
  const Image picture = RightHalfOpaque();
  HostSide host(160, 90);
  Instance instance(160, 90);
  ASSERT_TRUE(instance.Ready());
  Unit(instance).OverrideModel(PersonSegmentation::kLandscape,
                               {truncated.data(), truncated.size()});
  instance.Set("Mask_Source", kFindPerson);
  instance.Set("Person_Model", fx::kPersonModelWide);
  instance.Set("Show_Mask", 1.0f);
  for (int k = 0; k < 2; ++k) RunFrame(instance, host, picture);
  const PersonSegmentation& unit = Unit(instance);
  EXPECT_FALSE(unit.Ran());
  const fx::SharedNetwork& net = unit.Network(PersonSegmentation::kLandscape);
  EXPECT_TRUE(net.tried);
  EXPECT_NE(net.error.find("refused"), std::string::npos) << net.error;
  EXPECT_FALSE(net.executor.Exists());
  const Image out = host.Frame().ReadImage();
  EXPECT_LT(out.Pixel(20, 45)[0], 10);
  EXPECT_GT(out.Pixel(140, 45)[0], 245);
}

// The network's programs are made a few a frame, so choosing Find Person never stalls the host
// for all of them at once; until the network has run, the mask is empty (not the input's
// alpha, which on camera footage is the whole frame). At one a frame, each frame makes exactly
// one.
TEST_F(SegmentationTest, MakesItsProgramsAFewAFrame) {
  const Image picture = RightHalfOpaque();
  HostSide host(160, 90);
  Instance instance(160, 90);
  ASSERT_TRUE(instance.Ready());
  PersonSegmentation& unit = Unit(instance);
  unit.SetProgramsPerFrame(1);
  instance.Set("Mask_Source", kFindPerson);
  instance.Set("Show_Mask", 1.0f);
  RunFrame(instance, host, picture);
  ASSERT_FALSE(unit.Ran());
  ASSERT_EQ(unit.ProgramCount(), 1u);
  const Image out = host.Frame().ReadImage();
  EXPECT_LT(out.Pixel(20, 45)[0], 10);
  EXPECT_LT(out.Pixel(140, 45)[0], 10);
  int frames = 1;
  for (std::size_t made = 1; !unit.Ran() && frames < 100; ++frames) {
    RunFrame(instance, host, picture);
    const std::size_t now = unit.ProgramCount();
    EXPECT_LE(now, made + 1) << "frame " << frames;
    made = now;
  }
  EXPECT_TRUE(unit.Ran());
  EXPECT_EQ(static_cast<std::size_t>(frames), unit.ProgramCount());
}

// The first frames with Find Person make the network's objects; later frames make none, and
// releasing the instance frees them all.
TEST_F(SegmentationTest, SteadyFramesMakeNoGlObjects) {
  {
    Image picture = testgpu::SolidImage(192, 108, 90, 120, 150, 255);
    HostSide host(192, 108);
    const testgpu::LiveObjects withHost = testgpu::CountLiveObjects();
    {
      Instance instance(192, 108);
      ASSERT_TRUE(instance.Ready());
      instance.Set("Mask_Source", kFindPerson);
      WarmUp(instance, host, picture);
      RunFrame(instance, host, picture);
      const testgpu::LiveObjects warm = testgpu::CountLiveObjects();
      for (int k = 0; k < 3; ++k) RunFrame(instance, host, picture);
      EXPECT_EQ(testgpu::CountLiveObjects(), warm) << testgpu::CountLiveObjects().Describe();
      instance.Release();
    }
    EXPECT_EQ(testgpu::CountLiveObjects().textures, withHost.textures);
    EXPECT_EQ(testgpu::CountLiveObjects().buffers, withHost.buffers);
  }
}

}  // namespace

namespace {

// A second instance with Find Person on the same context runs on the first one's network: its
// buffers, weights and programs are made once per context. Releasing one instance leaves the
// other running; releasing both frees them.
TEST_F(SegmentationTest, InstancesOnOneContextShareTheNetwork) {
  const Image picture = RightHalfOpaque();
  HostSide host(160, 90);
  const std::size_t setsBefore = fx::SharedNetworkSetCount();
  const testgpu::LiveObjects withHost = testgpu::CountLiveObjects();
  auto first = std::make_unique<Instance>(160, 90);
  Instance second(160, 90);
  ASSERT_TRUE(first->Ready());
  ASSERT_TRUE(second.Ready());
  first->Set("Mask_Source", kFindPerson);
  first->Set("Show_Mask", 1.0f);
  WarmUp(*first, host, picture);
  // The second runs frames of the alpha source first, so its own objects are made.
  second.Set("Show_Mask", 1.0f);
  RunFrame(second, host, picture);
  const testgpu::LiveObjects before = testgpu::CountLiveObjects();
  second.Set("Mask_Source", kFindPerson);
  RunFrame(second, host, picture);
  ASSERT_TRUE(Unit(second).Ran());
  const testgpu::LiveObjects after = testgpu::CountLiveObjects();
  const fx::NetExecutor& network = Unit(second).Network(Unit(second).Choice()).executor;
  ASSERT_EQ(Unit(*first).Choice(), Unit(second).Choice());
  EXPECT_EQ(&network, &Unit(*first).Network(Unit(*first).Choice()).executor);
  const int networkBuffers = static_cast<int>(network.Plan().buffers.size());
  EXPECT_LT(after.textures - before.textures, networkBuffers) << after.Describe();
  EXPECT_EQ(after.buffers, before.buffers);
  EXPECT_EQ(fx::SharedNetworkSetCount(), setsBefore + 1);
  const std::vector<uint8_t> view = host.Frame().ReadPixels();

  first->Release();
  first.reset();
  RunFrame(second, host, picture);
  EXPECT_TRUE(Unit(second).Ran());
  EXPECT_EQ(host.Frame().ReadPixels(), view);
  second.Release();
  EXPECT_EQ(fx::SharedNetworkSetCount(), setsBefore);
  EXPECT_EQ(testgpu::CountLiveObjects().textures, withHost.textures);
  EXPECT_EQ(testgpu::CountLiveObjects().buffers, withHost.buffers);
}

}  // namespace

namespace {

// A photograph the setup script fetches (scripts/fetch-photos.sh), at most `longest` pixels on
// its long side; an empty picture and a failure saying so when it is missing.
Image RequiredPhoto(const std::string& name, int longest) {
  const std::string path = std::string(TESSERA_PHOTO_DIR) + "/" + name;
  Image picture = ShrunkPhoto(path, longest);
  if (picture.Empty()) ADD_FAILURE() << path << " is missing: run scripts/setup-deps.sh";
  return picture;
}

// `picture` with camera noise: each colour channel moved by up to `amplitude` levels, from a
// seeded generator, so two runs see the same frames.
Image Noisy(const Image& picture, unsigned seed, int amplitude) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> noise(-amplitude, amplitude);
  Image out = picture;
  for (size_t k = 0; k < out.rgba.size(); ++k)
    if (k % 4 != 3)
      out.rgba[k] = static_cast<uint8_t>(std::clamp(out.rgba[k] + noise(generator), 0, 255));
  return out;
}

// The red channel of a texture's texels, row 0 first.
std::vector<float> RedOf(GLuint texture, int width, int height) {
  const std::vector<float> texels = testgpu::ReadTextureFloats(texture, width, height);
  std::vector<float> red(texels.size() / 4);
  for (size_t k = 0; k < red.size(); ++k) red[k] = texels[4 * k];
  return red;
}

// Share of a picture's pixels whose red is above half.
double WhiteShare(const Image& picture) {
  int white = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) white += picture.Pixel(x, y)[0] > 127;
  return static_cast<double>(white) / (picture.width * picture.height);
}

double ShareAbove(const std::vector<float>& values, float level) {
  return static_cast<double>(
             std::count_if(values.begin(), values.end(), [level](float v) { return v > level; })) /
         static_cast<double>(values.size());
}

class SteadyKeyTest : public SegmentationTest {
 protected:
  // The mask this frame published, and the network's own output (with the landscape model
  // the picture, 1.6:1, is stretched over the whole network input, so both have the output's
  // size).
  static std::vector<float> Published(Instance& instance) {
    const fx::SteadyMask& steady = Unit(instance).Steadied();
    return RedOf(steady.Texture(), steady.Width(), steady.Height());
  }
  static std::vector<float> NetworkMask(Instance& instance) {
    PersonSegmentation& unit = Unit(instance);
    const fx::NetExecutor& net = unit.Network(unit.Choice()).executor;
    const fx::net::Buffer& b = net.Plan().buffers[static_cast<size_t>(net.Plan().output)];
    return RedOf(net.Output(), b.TextureWidth(), b.height);
  }
  // One frame 1/60 s after the previous one.
  void Frame(Instance& instance, HostSide& host, const Image& picture) {
    time += 1.0 / 60.0;
    instance.SetTime(time);
    RunFrame(instance, host, picture);
  }

  double time = 1.0;
};

float LargestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float largest = 0.0f;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k)
    largest = std::max(largest, std::fabs(a[k] - b[k]));
  return largest;
}

// Edge_Smooth steadies the key itself: at 0 the published mask is the network's output; at
// 0.8, on a still photograph with camera noise, its edge band changes by at most half as much
// from frame to frame.
TEST_F(SteadyKeyTest, EdgeSmoothSteadiesTheNetworksMask) {
  const Image photo = RequiredPhoto("person_messi.jpg", 160);
  ASSERT_FALSE(photo.Empty());
  constexpr int kFrames = 10;
  std::vector<std::vector<float>> published[2];
  std::vector<float> networkMean;
  HostSide host(photo.width, photo.height);
  Instance instance(static_cast<GLuint>(photo.width), static_cast<GLuint>(photo.height));
  ASSERT_TRUE(instance.Ready());
  instance.Set("Person_Model", fx::kPersonModelWide);
  instance.Set("Mask_Source", kFindPerson);
  unsigned seed = 1;
  for (int k = 0; k < 200 && !Unit(instance).Ran(); ++k)
    Frame(instance, host, Noisy(photo, seed++, 4));
  ASSERT_TRUE(Unit(instance).Ran());
  const float smooths[2] = {0.0f, 0.8f};
  for (int run = 0; run < 2; ++run) {
    instance.Set("Edge_Smooth", smooths[run]);
    // Past the frames a restart shows the network's own mask.
    for (int k = 0; k < 2; ++k) Frame(instance, host, Noisy(photo, seed++, 4));
    float fromNetwork = 0.0f;
    for (int k = 0; k < kFrames; ++k) {
      // The same frames in both runs.
      Frame(instance, host, Noisy(photo, 100 + k, 4));
      ASSERT_TRUE(Unit(instance).Ran());
      published[run].push_back(Published(instance));
      const std::vector<float> network = NetworkMask(instance);
      ASSERT_EQ(network.size(), published[run].back().size());
      fromNetwork = std::max(fromNetwork, LargestDifference(published[run].back(), network));
      if (run == 0) {
        networkMean.resize(network.size());
        for (size_t t = 0; t < network.size(); ++t) networkMean[t] += network[t] / kFrames;
      }
    }
    if (run == 0) {
      // A half float holds the network's output to 2.5e-4.
      EXPECT_LE(fromNetwork, 1e-3f);
    } else {
      EXPECT_GT(fromNetwork, 0.01f);
    }
  }
  // The edge band: where the network is unsure on average.
  std::vector<size_t> band;
  for (size_t t = 0; t < networkMean.size(); ++t)
    if (networkMean[t] > 0.05f && networkMean[t] < 0.95f) band.push_back(t);
  ASSERT_GT(band.size(), networkMean.size() / 100);
  double change[2] = {0.0, 0.0};
  double unsteady[2] = {0.0, 0.0};
  for (int run = 0; run < 2; ++run) {
    for (int k = 1; k < kFrames; ++k)
      for (size_t t : band) {
        const double d = std::fabs(published[run][k][t] - published[run][k - 1][t]);
        change[run] += d;
        unsteady[run] += d > 0.05;
      }
    change[run] /= static_cast<double>(band.size()) * (kFrames - 1);
    unsteady[run] /= static_cast<double>(band.size()) * (kFrames - 1);
  }
  std::printf(
      "edge band of %zu texels: change a frame %.4f at Edge Smooth 0, %.4f at 0.8; "
      "changes above 0.05: %.1f %%, %.1f %%\n",
      band.size(), change[0], change[1], 100.0 * unsteady[0], 100.0 * unsteady[1]);
  EXPECT_GT(change[0], 0.0);
  EXPECT_LE(change[1], 0.5 * change[0]);
}

// Someone stepping into an empty frame is keyed at once: large changes pass the smoothing, so
// by the second frame of the person the mask view shows them as the network does.
TEST_F(SteadyKeyTest, APersonSteppingInIsKeyedWithinTwoFrames) {
  const Image photo = RequiredPhoto("person_messi.jpg", 160);
  ASSERT_FALSE(photo.Empty());
  const Image empty = testgpu::SolidImage(photo.width, photo.height, 128, 128, 128, 255);
  HostSide host(photo.width, photo.height);
  Instance instance(static_cast<GLuint>(photo.width), static_cast<GLuint>(photo.height));
  ASSERT_TRUE(instance.Ready());
  instance.Set("Person_Model", fx::kPersonModelWide);
  instance.Set("Mask_Source", kFindPerson);
  instance.Set("Show_Mask", 1.0f);
  for (int k = 0; k < 200 && !Unit(instance).Ran(); ++k) Frame(instance, host, empty);
  ASSERT_TRUE(Unit(instance).Ran());
  for (int k = 0; k < 5; ++k) Frame(instance, host, empty);
  ASSERT_TRUE(Unit(instance).Steadied().Warm());
  EXPECT_LT(WhiteShare(host.Frame().ReadImage()), 0.01);

  for (int k = 0; k < 2; ++k) Frame(instance, host, photo);
  const std::vector<float> network = NetworkMask(instance);
  const std::vector<float> published = Published(instance);
  ASSERT_GT(ShareAbove(network, 0.5f), 0.05);
  int sure = 0;
  int behind = 0;
  for (size_t t = 0; t < network.size(); ++t) {
    if (network[t] < 0.5f) continue;
    ++sure;
    behind += published[t] < network[t] - 0.05f;
  }
  EXPECT_LT(behind, sure / 100 + 1) << behind << " of " << sure;
  EXPECT_GT(WhiteShare(host.Frame().ReadImage()), 0.9 * ShareAbove(network, 0.5f));
}

// The network is prepared while another mask source is chosen, a few programs a frame after the
// instance's first frames; once it is, those frames draw none of its passes, and choosing Find
// Person shows its mask on the very first frame, making no GL object.
TEST_F(SteadyKeyTest, ChosenLaterItShowsTheNetworksMaskAtOnce) {
  const Image photo = RequiredPhoto("person_messi.jpg", 160);
  ASSERT_FALSE(photo.Empty());
  HostSide host(photo.width, photo.height);
  Instance instance(static_cast<GLuint>(photo.width), static_cast<GLuint>(photo.height));
  ASSERT_TRUE(instance.Ready());
  instance.Set("Person_Model", fx::kPersonModelWide);
  PersonSegmentation& unit = Unit(instance);
  int passes = 0;
  // Counts the observer's calls, whatever it is told about each pass.
  unit.SetPassObserver([&passes](auto&&...) { ++passes; });
  instance.Set("Show_Mask", 1.0f);
  int preparing = 0;
  for (int k = 0; k < 60; ++k) {
    const bool prepared = unit.Prepared(unit.Choice());
    passes = 0;
    Frame(instance, host, photo);
    EXPECT_FALSE(unit.Ran());
    // The instance's first frames leave it alone.
    if (prepared || k < PersonSegmentation::kBackgroundAfterFrames) {
      EXPECT_EQ(passes, 0) << "frame " << k;
    } else {
      EXPECT_GT(passes, 0) << "frame " << k;
      ++preparing;
    }
  }
  ASSERT_TRUE(unit.Prepared(unit.Choice()));
  EXPECT_GT(preparing, 1);
  EXPECT_LT(preparing, 60 - PersonSegmentation::kBackgroundAfterFrames);
  const std::size_t programs = unit.ProgramCount();
  const testgpu::LiveObjects before = testgpu::CountLiveObjects();

  instance.Set("Mask_Source", kFindPerson);
  Frame(instance, host, photo);
  ASSERT_TRUE(unit.Ran());
  EXPECT_EQ(unit.ProgramCount(), programs);
  EXPECT_EQ(testgpu::CountLiveObjects(), before) << testgpu::CountLiveObjects().Describe();
  const std::vector<float> network = NetworkMask(instance);
  EXPECT_GT(ShareAbove(network, 0.5f), 0.05);
  EXPECT_LE(LargestDifference(Published(instance), network), 1e-3f);
  EXPECT_NEAR(WhiteShare(host.Frame().ReadImage()), ShareAbove(network, 0.5f), 0.03);

  // Back after frames of another source, while the picture changed: the first frame is the
  // network's own mask again, not a blend with the one steadied before.
  for (int k = 0; k < 3; ++k) Frame(instance, host, photo);
  instance.Set("Mask_Source", 0.0f);
  const Image noisy = Noisy(photo, 7, 12);
  for (int k = 0; k < 2; ++k) Frame(instance, host, noisy);
  instance.Set("Mask_Source", kFindPerson);
  Frame(instance, host, noisy);
  ASSERT_TRUE(unit.Ran());
  EXPECT_LE(LargestDifference(Published(instance), NetworkMask(instance)), 1e-3f);
}

// A set that starts with Find Person: while the network is not ready nobody is the performer.
// The mask view is black, the cut-out transparent, the mask field empty, never the whole
// picture; then the person shows.
TEST_F(SteadyKeyTest, NobodyIsThePerformerUntilTheNetworkIsReady) {
  const Image photo = RequiredPhoto("person_messi.jpg", 160);
  ASSERT_FALSE(photo.Empty());
  HostSide host(photo.width, photo.height);
  Instance view(static_cast<GLuint>(photo.width), static_cast<GLuint>(photo.height));
  Instance cut(static_cast<GLuint>(photo.width), static_cast<GLuint>(photo.height));
  ASSERT_TRUE(view.Ready());
  ASSERT_TRUE(cut.Ready());
  view.Set("Person_Model", fx::kPersonModelWide);
  cut.Set("Person_Model", fx::kPersonModelWide);
  view.Set("Mask_Source", kFindPerson);
  view.Set("Show_Mask", 1.0f);
  cut.Set("Mask_Source", kFindPerson);
  cut.Set("Cut_Out", 1.0f);
  cut.PassThrough();
  int notReady = 0;
  for (int k = 0; k < 200 && !(Unit(view).Ran() && Unit(cut).Ran()); ++k) {
    Frame(view, host, photo);
    if (!Unit(view).Ran()) {
      ++notReady;
      const Image out = host.Frame().ReadImage();
      for (size_t p = 0; p < out.rgba.size(); p += 4) {
        ASSERT_LT(out.rgba[p], 8) << "mask view, frame " << k;
        ASSERT_EQ(out.rgba[p + 3], 255) << "mask view, frame " << k;
      }
      const auto& field = view.Effect().Unit<fx::MaskField>().gpu.maskFieldPair.Newest();
      const std::vector<float> mask = RedOf(field.Texture(), field.Width(), field.Height());
      ASSERT_LT(*std::max_element(mask.begin(), mask.end()), 0.01f) << "mask field, frame " << k;
    }
    Frame(cut, host, photo);
    if (!Unit(cut).Ran()) {
      const Image out = host.Frame().ReadImage();
      for (size_t p = 0; p < out.rgba.size(); p += 4)
        ASSERT_LT(out.rgba[p + 3], 3) << "cut-out, frame " << k;
    }
  }
  ASSERT_TRUE(Unit(view).Ran());
  ASSERT_TRUE(Unit(cut).Ran());
  EXPECT_GT(notReady, 2);
  const Image keyed = host.Frame().ReadImage();
  int opaque = 0;
  for (size_t p = 0; p < keyed.rgba.size(); p += 4) opaque += keyed.rgba[p + 3] > 200;
  EXPECT_GT(opaque, photo.width * photo.height / 20);
  Frame(view, host, photo);
  EXPECT_GT(WhiteShare(host.Frame().ReadImage()), 0.05);
}

// The smoothing rule on the CPU, one texel a frame, as the input stabilisation steadies the
// alpha: what the pass is checked against.
float SteadyStep(float previous, float mask, float minShare, bool warm) {
  if (!std::isfinite(mask)) mask = 0.0f;
  mask = std::clamp(mask, 0.0f, 1.0f);
  if (!warm) return mask;
  const float e = std::clamp((std::fabs(mask - previous) - 0.1f) / 0.35f, 0.0f, 1.0f);
  const float k = std::clamp(minShare + e * e * (3.0f - 2.0f * e), 0.0f, 1.0f);
  return previous + (mask - previous) * k;
}

// The steadied mask's pass alone, on a small float texture standing for the network's output.
class SteadyMaskTest : public testgpu::QuadGpuTest {
 protected:
  static constexpr int kWidth = 8;
  static constexpr int kHeight = 4;

  void SetUp() override {
    QuadGpuTest::SetUp();
    // Read texel by texel, so the non-finite texels stay their own: a filtered read at a
    // texel's centre still weighs its neighbours by 0, and 0 times infinity is NaN.
    ASSERT_TRUE(network.Create(ffglex::RenderTargetDesc{kWidth, kHeight, GL_RGBA32F, GL_NEAREST}));
  }
  void TearDown() override {
    network.Release();
    steady.Release();
    QuadGpuTest::TearDown();
  }
  // The network's output: these values in red, row 0 first.
  void Fill(const std::vector<float>& red) {
    std::vector<float> texels(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);
    for (size_t k = 0; k < red.size(); ++k) texels[4 * k] = red[k];
    glBindTexture(GL_TEXTURE_2D, network.Texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void Run(float minShare, const float (&source)[4] = kWhole) {
    steady.Run(network.Texture(), source, minShare, quad);
  }

  static constexpr float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  ffglex::RenderTarget network;
  fx::SteadyMask steady;
};

// The same time at 30 and at 60 frames a second steadies a small change as far, with the share
// Edge_Smooth gives at each step; large changes pass at once at either rate; changes between
// follow the rule frame by frame. Every texel agrees with the CPU's rule, non-finite masks
// counting as nobody.
TEST_F(SteadyMaskTest, SmallChangesSettleAtTheSameRateAtAnyFrameRate) {
  // How far a step goes: below 0.1 all the way (the rule's least share alone), from 0.45 up
  // (at once), or between.
  enum class Size { kSmall, kLarge, kBetween };
  struct Step {
    float from, to;
    Size size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Step> steps = {
      {0.0f, 0.05f, Size::kSmall},   {0.5f, 0.45f, Size::kSmall},  {0.3f, 0.38f, Size::kSmall},
      {1.0f, 0.92f, Size::kSmall},   {0.0f, 1.0f, Size::kLarge},   {1.0f, 0.0f, Size::kLarge},
      {0.2f, 0.8f, Size::kLarge},    {nan, 0.5f, Size::kLarge},    {0.6f, inf, Size::kLarge},
      {0.3f, 0.55f, Size::kBetween}, {0.6f, 0.4f, Size::kBetween},
  };
  std::vector<float> from, to;
  for (const Step& s : steps) {
    from.push_back(s.from);
    to.push_back(s.to);
  }
  Instance instance(16, 16);
  ASSERT_TRUE(instance.Ready());
  instance.Set("Edge_Smooth", 0.8f);
  const fx::FrameParams params(instance.Effect());
  std::vector<float> settled[2];
  const int rates[2] = {30, 60};
  for (int r = 0; r < 2; ++r) {
    const float step = 1.0f / static_cast<float>(rates[r]);
    const float minShare = fx::SteadyMask::MinShare(fx::ReadStabilisation(params, step));
    ASSERT_TRUE(steady.Ensure(kWidth, kHeight));
    steady.Restart();
    std::vector<float> cpu(steps.size(), 0.0f);
    const auto frame = [&](const std::vector<float>& mask) {
      const bool warm = steady.Warm();
      Fill(mask);
      Run(minShare);
      for (size_t t = 0; t < steps.size(); ++t)
        cpu[t] = SteadyStep(cpu[t], mask[t], minShare, warm);
    };
    for (int k = 0; k < 2; ++k) frame(from);
    ASSERT_TRUE(steady.Warm());
    // Half a second.
    for (int k = 0; k < rates[r] / 2; ++k) frame(to);
    const std::vector<float> gpu = RedOf(steady.Texture(), kWidth, kHeight);
    for (size_t t = 0; t < steps.size(); ++t) {
      EXPECT_NEAR(gpu[t], cpu[t], 2e-3f) << rates[r] << " fps, " << from[t] << " to " << to[t];
      settled[r].push_back(gpu[t]);
    }
  }
  for (size_t t = 0; t < steps.size(); ++t) {
    SCOPED_TRACE(std::to_string(from[t]) + " to " + std::to_string(to[t]));
    if (steps[t].size == Size::kSmall) {
      // 0.72 kept per 1/60 s: after half a second a small change has all but settled, so the
      // check is on the rest still to go.
      EXPECT_NEAR(settled[0][t], settled[1][t], 2e-3f);
      EXPECT_GT(std::fabs(settled[1][t] - from[t]), 0.5f * std::fabs(to[t] - from[t]));
    } else if (steps[t].size == Size::kLarge) {
      EXPECT_NEAR(settled[0][t], settled[1][t], 1e-3f);
    }
  }
}

// The steadied mask covers the picture's place in the network's input: the pass reads that
// rectangle of the output, row 0 the top in both. A new size restarts the chain; the empty
// mask is nobody.
TEST_F(SteadyMaskTest, ReadsThePicturesPlaceAndRestartsAtANewSize) {
  std::vector<float> coded(static_cast<size_t>(kWidth) * kHeight);
  for (size_t k = 0; k < coded.size(); ++k) coded[k] = static_cast<float>(k) / 32.0f;
  Fill(coded);
  ASSERT_TRUE(steady.Ensure(kWidth, kHeight));
  Run(1.0f);
  Run(1.0f);
  EXPECT_TRUE(steady.Warm());
  ASSERT_TRUE(steady.Ensure(4, 2));
  EXPECT_FALSE(steady.Warm());
  const float lowerRight[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  Run(0.28f, lowerRight);
  const std::vector<float> read = RedOf(steady.Texture(), 4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_NEAR(read[static_cast<size_t>(y) * 4 + x], coded[(2 + y) * kWidth + 4 + x], 1e-3f)
          << x << "," << y;
  steady.Empty();
  EXPECT_FALSE(steady.Warm());
  for (float v : RedOf(steady.Texture(), 4, 2)) EXPECT_EQ(v, 0.0f);
}

}  // namespace
