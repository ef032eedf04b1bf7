// The page's FFGL host: one WebGL2 context on the page's canvas, the plugin linked into the
// same module and driven through plugMain as any host drives it, one instance, and the input
// (the built-in walking clip, or a picture the page hands over). The canvas's own framebuffer
// is the host's framebuffer; the page composites it, premultiplied, over its backdrop.
#pragma once

#include <emscripten/html5.h>

#include <string>
#include <vector>

#include "kit/GLCaps.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostParams.h"
#include "tools/host/PluginLibrary.h"
#include "tools/media/ImageIO.h"

namespace tessera::web {

enum class StartResult { kOk = 0, kNoWebGL2 = 1, kNoFloatTargets = 2, kPluginFailed = 3 };

class WebSession {
 public:
  WebSession() = default;
  ~WebSession() = default;
  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  // Makes the context on the canvas found by `selector`, initialises the plugin and makes an
  // instance of width x height.
  StartResult Start(const char* selector, int width, int height);
  const std::string& Error() const { return error; }
  // What the context offered at the start (kit/GLCaps.h).
  const ffglex::GLCaps& Caps() const { return caps; }

  // The parameter table as the page offers it: the plugin's own.
  const std::vector<hostkit::ParamInfo>& Params() const { return params; }
  bool SetParam(int index, float value);
  float GetParam(int index) const;

  // New output size: the canvas's framebuffer and the instance follow.
  bool Resize(int width, int height);

  // Draws one frame at host time `seconds` from the built-in clip (useClip) or from the
  // picture last handed over with UploadPicture.
  bool Frame(double seconds, bool useClip);
  // The texture the page uploads its camera, video or picture frames into (rows bottom-up,
  // premultiplied), resized to width x height.
  GLuint PictureTexture(int width, int height);

  // The frame just drawn, RGBA8 premultiplied, rows bottom-up as GL stores them.
  const std::vector<uint8_t>& ReadFrame();
  // The first GL error since the last call (GL_NO_ERROR when none).
  GLenum TakeGLError() const;

  int Width() const { return width; }
  int Height() const { return height; }

 private:
  FFGLViewportStruct Viewport() const;

  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  hostkit::PluginLibrary plugin;
  std::vector<hostkit::ParamInfo> params;
  void* instance = nullptr;
  hostkit::InputTexture clipInput;
  FFGLTextureStruct picture{0, 0, 0, 0, 0};
  hostkit::Image clipFrame;
  std::vector<uint8_t> pixels;
  std::string error;
  std::string canvas;
  ffglex::GLCaps caps;
  int width = 0;
  int height = 0;
};

}  // namespace tessera::web
