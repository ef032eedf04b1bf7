// GPU test support: context, read-back, live-object counting and directly driven instances.
#include "tests/support/GpuFixture.h"

#include <cstdlib>

namespace testgpu {

namespace {

// TESSERA_EXPECT_RENDERER names a piece of GL_RENDERER's text ("zink"). A run meant for another
// OpenGL implementation picks it through the environment (GALLIUM_DRIVER), far from the tests;
// with this set, a run that lands on another renderer (the driver variable lost or overridden on
// the way, a loader that falls back to its default driver) fails instead of passing there. The
// context is made before the first test, so the program fails even when its tests draw nothing.
class ExpectedRendererCheck : public testing::Environment {
 public:
  void SetUp() override {
    const char* expected = std::getenv("TESSERA_EXPECT_RENDERER");
    if (expected == nullptr || *expected == '\0') return;
    const std::string& renderer = Context().Renderer();
    if (renderer.find(expected) == std::string::npos) {
      FAIL() << "the context's renderer is \"" << renderer << "\", not one with \"" << expected
             << "\" in its name";
    }
  }
};

[[maybe_unused]] testing::Environment* const kExpectedRendererCheck =
    testing::AddGlobalTestEnvironment(new ExpectedRendererCheck);

}  // namespace

HostGLContext& Context() {
  static HostGLContext* context = [] {
    auto* made = new HostGLContext;
    if (!made->Create()) {
      std::fprintf(stderr, "no OpenGL 4.1 core context: %s\n", made->Error().c_str());
      std::abort();
    }
    return made;
  }();
  if (!context->IsCurrent()) context->MakeCurrent();
  return *context;
}

std::vector<float> ReadTextureFloats(GLuint texture, int width, int height) {
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return pixels;
}

Image SolidImage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Image image(width, height);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = r;
    image.rgba[i + 1] = g;
    image.rgba[i + 2] = b;
    image.rgba[i + 3] = a;
  }
  return image;
}

HostSide::HostSide(int width, int height) {
  std::string error;
  EXPECT_TRUE(frame.Create(width, height, error)) << error;
  Upload(SolidImage(width, height, 40, 80, 120, 255));
}

HostSide::~HostSide() {
  input.Destroy();
  frame.Destroy();
}

void HostSide::Upload(const Image& premultiplied, int hardwareWidth, int hardwareHeight) {
  std::string error;
  EXPECT_TRUE(input.Upload(premultiplied, hardwareWidth, hardwareHeight, error)) << error;
}

namespace {
// Every call that touches GL must hand the context back as the host left it.
void ExpectHostStateKept(const tessera::hostkit::GLStateSnapshot& before, const char* call) {
  EXPECT_EQ(tessera::hostkit::CheckDefaultState(before), std::vector<std::string>{})
      << "after " << call;
}
}  // namespace

Instance::Instance(GLuint width, GLuint height) : effect(std::make_unique<IMAG_TesseraMosaic>()) {
  Initialise(width, height);
}

void Instance::Initialise(GLuint width, GLuint height) {
  const FFGLViewportStruct viewport{0, 0, width, height};
  const auto before = tessera::hostkit::TakeSnapshot();
  ready = effect->InitGL(viewport) == FF_SUCCESS;
  ExpectHostStateKept(before, "GL initialisation");
}

void Instance::Reinitialise(GLuint width, GLuint height) {
  Release();
  Initialise(width, height);
}

Instance::~Instance() {
  Release();
}

void Instance::Release() {
  if (!ready) return;
  const auto before = tessera::hostkit::TakeSnapshot();
  effect->DeInitGL();
  ExpectHostStateKept(before, "GL release");
  ready = false;
}

void Instance::Set(const std::string& name, float value) {
  for (FFUInt32 i = 0; i < effect->GetNumParams(); ++i) {
    if (effect->GetParam(i)->GetName() == name) {
      EXPECT_EQ(effect->SetFloatParameter(i, value), FF_SUCCESS) << name;
      return;
    }
  }
  ADD_FAILURE() << "no parameter " << name;
}

void Instance::PassThrough() {
  for (const char* name : {"Dots", "Lines", "Blue", "Cream", "Orange", "Keep", "Smear"})
    Set(name, 0.0f);
}

void Instance::Resize(GLuint width, GLuint height) {
  const FFGLViewportStruct viewport{0, 0, width, height};
  effect->Resize(viewport);
}

FFResult Instance::Process(HostSide& host) {
  FFGLTextureStruct* inputs[] = {&host.Input().Texture()};
  ProcessOpenGLStruct record{1, inputs, host.Frame().Fbo()};
  return ProcessRecord(host, record);
}

FFResult Instance::ProcessRecord(HostSide& host, ProcessOpenGLStruct& record) {
  host.Frame().Bind();
  return ProcessBound(record);
}

FFResult Instance::ProcessBound(ProcessOpenGLStruct& record) {
  const auto before = tessera::hostkit::TakeSnapshot();
  const FFResult result = effect->ProcessOpenGL(record);
  glFinish();
  ExpectHostStateKept(before, "a frame");
  // Every texture a unit hands to the main pass found its own unit.
  if (result == FF_SUCCESS) {
    EXPECT_EQ(effect->LastFrame().samplerError, "");
  }
  return result;
}

}  // namespace testgpu
