// The host framebuffer and input texture: creation, upload and read-back, each leaving the
// texture bindings it used at zero.
#include "tools/host/HostFrame.h"

#include <cstring>

namespace tessera::hostkit {

// Owns the GL side of a simulated host: a framebuffer that output is drawn into and read back
// from, and a texture that carries the input picture. HostFrame is used in the order Create, Bind,
// optional Clear, drawing, then ReadPixels or ReadImage; InputTexture is filled by Upload, which
// can be repeated. A name of 0 means nothing is allocated, and both Destroy methods return to that
// state, so they can be called twice. All of it except Viewport issues GL calls on the current
// context.
bool HostFrame::Create(int frameWidth, int frameHeight, std::string& error) {
  Destroy();
  if (frameWidth <= 0 || frameHeight <= 0) {
    error = "host frame size must be positive";
    return false;
  }
  // Read after Destroy on purpose: deleting a bound framebuffer makes GL fall back to binding 0,
  // so the names saved here cannot refer to the frame just deleted.
  GLint previousDraw = 0;
  GLint previousRead = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);

  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The texture has a single level, and GL's default minification filter expects mipmaps, so
  // without a plain filter it would be incomplete when sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);

  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Draw and read are restored separately because the caller may have had two different
  // framebuffers bound.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  width = frameWidth;
  height = frameHeight;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // Destroy comes after the bindings are restored and also zeroes the size, so a failed Create
    // leaves Valid() false and a 0 by 0 frame.
    Destroy();
    error = "host framebuffer incomplete (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

// The names must be deleted while their context is current; zeroing them afterwards is what makes
// a second call do nothing.
void HostFrame::Destroy() {
  if (fbo != 0) glDeleteFramebuffers(1, &fbo);
  if (texture != 0) glDeleteTextures(1, &texture);
  fbo = 0;
  texture = 0;
  width = 0;
  height = 0;
}

// Covers the whole frame from the origin; before Create it describes a 0 by 0 area.
FFGLViewportStruct HostFrame::Viewport() const {
  return FFGLViewportStruct{0, 0, static_cast<GLuint>(width), static_cast<GLuint>(height)};
}

void HostFrame::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, width, height);
}

// Works on whatever draw framebuffer is bound rather than on fbo, so Bind has to come first.
void HostFrame::Clear(float r, float g, float b, float a) const {
  GLfloat previous[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

// Changes just the read binding and puts it back, so drawing can go on undisturbed. A 3 by 2 frame
// gives 3 * 2 * 4 = 24 bytes.
std::vector<uint8_t> HostFrame::ReadPixels() const {
  // Rows of RGBA8 are always 4-byte aligned, so the default pack state reads them as they are.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  GLint previousRead = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  return pixels;
}

// ReadPixels delivers the bottom row first, so the rows are flipped to put the top row first.
Image HostFrame::ReadImage() const {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba = ReadPixels();
  FlipRows(image);
  return image;
}

bool InputTexture::Upload(const Image& premultiplied, int hardwareWidth, int hardwareHeight,
                          std::string& error) {
  if (premultiplied.Empty()) {
    error = "input picture is empty";
    return false;
  }
  // Each hardware dimension falls back on its own: a 100 by 50 picture with hardware size 128 by 0
  // gets a 128 by 50 texture. The checks return before any GL call, so a rejected picture leaves
  // the previous texture intact.
  const int hwW = hardwareWidth > 0 ? hardwareWidth : premultiplied.width;
  const int hwH = hardwareHeight > 0 ? hardwareHeight : premultiplied.height;
  if (hwW < premultiplied.width || hwH < premultiplied.height) {
    error = "hardware size " + std::to_string(hwW) + "x" + std::to_string(hwH) +
            " is smaller than the picture " + std::to_string(premultiplied.width) + "x" +
            std::to_string(premultiplied.height);
    return false;
  }

  // GL wants the bottom row first.
  const size_t stride = static_cast<size_t>(premultiplied.width) * 4;
  scratch.resize(stride * premultiplied.height);
  for (int y = 0; y < premultiplied.height; ++y) {
    // With 3 rows, picture row 0 is written to scratch row 2 and row 2 to row 0.
    std::memcpy(scratch.data() + stride * static_cast<size_t>(premultiplied.height - 1 - y),
                premultiplied.Pixel(0, y), stride);
  }

  // A new picture size re-clears the padding too, so no old picture shows beyond the new one.
  const bool reallocate = texture.Handle == 0 ||
                          texture.HardwareWidth != static_cast<FFUInt32>(hwW) ||
                          texture.HardwareHeight != static_cast<FFUInt32>(hwH) ||
                          texture.Width != static_cast<FFUInt32>(premultiplied.width) ||
                          texture.Height != static_cast<FFUInt32>(premultiplied.height);
  if (texture.Handle == 0) glGenTextures(1, &texture.Handle);
  glBindTexture(GL_TEXTURE_2D, texture.Handle);
  if (reallocate) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The padding beyond the picture is defined (transparent black), as a tidy host leaves it.
    const std::vector<uint8_t> zeros(static_cast<size_t>(hwW) * hwH * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hwW, hwH, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  }
  // Overwrites just the picture's rectangle at the origin. On the reuse path this is the only
  // pixel transfer, and the padding keeps its zeros from the last allocation.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, premultiplied.width, premultiplied.height, GL_RGBA,
                  GL_UNSIGNED_BYTE, scratch.data());
  glBindTexture(GL_TEXTURE_2D, 0);

  // These fields are also what the next Upload compares against to decide whether it must
  // reallocate.
  texture.Width = static_cast<FFUInt32>(premultiplied.width);
  texture.Height = static_cast<FFUInt32>(premultiplied.height);
  texture.HardwareWidth = static_cast<FFUInt32>(hwW);
  texture.HardwareHeight = static_cast<FFUInt32>(hwH);
  return true;
}

void InputTexture::Destroy() {
  if (texture.Handle != 0) glDeleteTextures(1, &texture.Handle);
  // Clearing the handle together with the sizes makes the next Upload generate a new name and
  // allocate storage again.
  texture = FFGLTextureStruct{0, 0, 0, 0, 0};
  scratch.clear();
}

}  // namespace tessera::hostkit
