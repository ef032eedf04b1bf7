// What the host hands a plugin: its framebuffer (an RGBA8 colour texture, no depth or stencil)
// bound for drawing and reading, and an input texture that may be allocated larger than the
// picture it holds.
#pragma once

#include <string>
#include <vector>

#include "kit/FFGL.h"
#include "tools/media/ImageIO.h"

namespace tessera::hostkit {

// The host's output framebuffer. Create and Destroy need the owning context current; the
// destructor only forgets the names, so call Destroy before the context goes.
class HostFrame {
 public:
  HostFrame() = default;
  ~HostFrame() = default;
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  bool Create(int width, int height, std::string& error);
  void Destroy();
  bool Valid() const { return fbo != 0; }

  GLuint Fbo() const { return fbo; }
  GLuint ColourTexture() const { return texture; }
  int Width() const { return width; }
  int Height() const { return height; }
  FFGLViewportStruct Viewport() const;

  // Binds the framebuffer for both draw and read and sets the viewport to all of it.
  void Bind() const;
  // Clears the bound frame with the given colour, then puts the previous clear colour back.
  void Clear(float r, float g, float b, float a) const;
  // Reads the frame back as RGBA8, rows bottom-up as GL stores them.
  std::vector<uint8_t> ReadPixels() const;
  // Reads the frame back as an upright Image.
  Image ReadImage() const;

 private:
  GLuint fbo = 0;
  GLuint texture = 0;
  int width = 0;
  int height = 0;
};

// An RGBA8 input texture filled with premultiplied pixels. The allocation may be larger than the
// picture (HardwareWidth/HardwareHeight); the picture sits at the origin and the rest is
// transparent black.
class InputTexture {
 public:
  InputTexture() = default;
  ~InputTexture() = default;
  InputTexture(const InputTexture&) = delete;
  InputTexture& operator=(const InputTexture&) = delete;

  // Uploads an upright premultiplied picture (turned bottom-up for GL on the way). A hardware
  // size of 0 means the picture's own size; a size smaller than the picture is an error. The
  // allocation is reused while the sizes stay the same. Leaves no texture bound.
  bool Upload(const Image& premultiplied, int hardwareWidth, int hardwareHeight,
              std::string& error);
  void Destroy();
  bool Valid() const { return texture.Handle != 0; }

  // The record handed to the plugin in the process call.
  FFGLTextureStruct& Texture() { return texture; }
  const FFGLTextureStruct& Texture() const { return texture; }
  GLuint Handle() const { return texture.Handle; }

 private:
  FFGLTextureStruct texture{0, 0, 0, 0, 0};
  std::vector<uint8_t> scratch;
};

}  // namespace tessera::hostkit
