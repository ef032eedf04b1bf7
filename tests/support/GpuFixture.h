// GPU test support: one offscreen GL 4.1 core context per test program, a host framebuffer
// and input texture like a host hands over, and effect instances driven directly through
// the kit's instance interface (the same calls the entry dispatch makes).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/IMAG_TesseraMosaic.h"
#include "kit/FFGLScreenQuad.h"
#include "tools/host/GLStateCheck.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostGLContext.h"

namespace testgpu {

using tessera::hostkit::HostFrame;
using tessera::hostkit::HostGLContext;
using tessera::hostkit::Image;
using tessera::hostkit::InputTexture;

// The context shared by every test of the program; created on first use and current after.
HostGLContext& Context();

// Base of test fixtures that draw: makes the shared context current before each test.
class GpuTest : public testing::Test {
 protected:
  void SetUp() override { Context(); }
};

// A GPU test that draws through the kit's full-screen quad: made before each test, released
// after it, and no GL error left behind.
class QuadGpuTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(quad.Initialise());
  }
  void TearDown() override {
    quad.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  ffglex::FFGLScreenQuad quad;
};

// Reads level 0 of a texture as RGBA floats, rows bottom-up.
std::vector<float> ReadTextureFloats(GLuint texture, int width, int height);

// Number of live GL objects of each kind among the first `range` names.
using tessera::hostkit::CountLiveObjects;
using tessera::hostkit::LiveObjects;

// A solid premultiplied picture.
Image SolidImage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// The host side of a frame: its framebuffer and an input texture.
class HostSide {
 public:
  HostSide(int width, int height);
  ~HostSide();
  void Upload(const Image& premultiplied, int hardwareWidth = 0, int hardwareHeight = 0);
  HostFrame& Frame() { return frame; }
  InputTexture& Input() { return input; }

 private:
  HostFrame frame;
  InputTexture input;
};

// One effect instance on the current context, initialised like the entry dispatch does.
class Instance {
 public:
  Instance(GLuint width, GLuint height);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Ready() const { return ready; }
  IMAG_TesseraMosaic& Effect() { return *effect; }
  void Set(const std::string& name, float value);
  // All six treatment weights and the smear at 0: the effect passes the picture through.
  void PassThrough();
  void SetTime(double seconds) { effect->SetTime(seconds); }
  void Resize(GLuint width, GLuint height);
  // Processes one frame into the host side's framebuffer (bound for draw and read, viewport
  // the whole frame), the way a host calls. Every call here, initialisation and release
  // included, fails the test when it leaves the host's GL state changed.
  FFResult Process(HostSide& host);
  FFResult ProcessRecord(HostSide& host, ProcessOpenGLStruct& record);
  // Processes with whatever framebuffer and viewport are current.
  FFResult ProcessBound(ProcessOpenGLStruct& record);
  // Releases the GL resources now (the destructor does it otherwise).
  void Release();
  // Releases the GL resources and initialises again on the current context, as a host does
  // when it re-creates an instance's GL side.
  void Reinitialise(GLuint width, GLuint height);

 private:
  void Initialise(GLuint width, GLuint height);

  std::unique_ptr<IMAG_TesseraMosaic> effect;
  bool ready = false;
};

}  // namespace testgpu
