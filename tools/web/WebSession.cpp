// The page's host session: context, plugin, instance, input and frames.
#include "tools/web/WebSession.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit/FFGL.h"
#include "kit/GLCaps.h"
#include "tools/media/SyntheticClip.h"

namespace tessera::web {
namespace {

constexpr double kBpm = 120.0;

// The plugin's log goes to the page's console, as warnings.
void FFGL_CALL PrintPluginLog(char* message) {
  std::fprintf(stderr, "[plugin log] %s\n", message != nullptr ? message : "");
}

}  // namespace

StartResult WebSession::Start(const char* selector, int frameWidth, int frameHeight) {
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  // The effect's output is premultiplied: the page composites it as such over its backdrop.
  attributes.alpha = EM_TRUE;
  attributes.premultipliedAlpha = EM_TRUE;
  attributes.antialias = EM_FALSE;
  attributes.depth = EM_FALSE;
  attributes.stencil = EM_FALSE;
  attributes.preserveDrawingBuffer = EM_FALSE;
  attributes.enableExtensionsByDefault = EM_TRUE;
  canvas = selector;
  context = emscripten_webgl_create_context(selector, &attributes);
  if (context <= 0) {
    error = "this browser offers no WebGL2";
    return StartResult::kNoWebGL2;
  }
  emscripten_webgl_make_context_current(context);
  // What the context offers, asked once, before the plugin makes anything: the plugin reads
  // the record whenever it chooses a format, a filter or a blending path.
  caps.floatTargets = emscripten_webgl_enable_extension(context, "EXT_color_buffer_float");
  caps.floatLinear = emscripten_webgl_enable_extension(context, "OES_texture_float_linear");
  caps.indexedBlending = ffglex::web::FindIndexedBlending();  // OES_draw_buffers_indexed
  caps.timerQueries = emscripten_webgl_enable_extension(context, "EXT_disjoint_timer_query_webgl2");
  ffglex::SetCaps(caps);
  // The effect's fields are float targets: without them it cannot run at all. Everything else
  // has a way round (filtering in the shader or in half floats, all debris layers blended
  // alike, no pass timer).
  if (!caps.floatTargets) {
    error = "this browser's WebGL2 cannot render into float textures (EXT_color_buffer_float)";
    return StartResult::kNoFloatTargets;
  }

  // The page's host time is the effect's clock, as in tessera-render: a link with the same
  // settings shows the same layout at the same time.
  setenv("FX_DEMO_CLOCK", "1", 0);
  plugin.Bind(plugMain, SetLogCallback, "Zel_TesseraMosaic (linked)");
  plugin.SetLogCallback(PrintPluginLog);
  if (plugin.GetInfo() == nullptr || plugin.Initialise() != FF_SUCCESS) {
    error = "the effect did not initialise";
    return StartResult::kPluginFailed;
  }
  plugin.SetHostInfo("tessera-web", "1");
  params = hostkit::QueryParams(plugin);
  width = frameWidth;
  height = frameHeight;
  emscripten_set_canvas_element_size(selector, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  instance = plugin.Instantiate(Viewport());
  if (instance == nullptr) {
    error =
        "the effect refused an instance of " + std::to_string(width) + "x" + std::to_string(height);
    return StartResult::kPluginFailed;
  }
  // The controls' names, asked on the instance as hosts ask them.
  hostkit::ReadDisplayNames(plugin, instance, params);
  return StartResult::kOk;
}

FFGLViewportStruct WebSession::Viewport() const {
  return FFGLViewportStruct{0, 0, static_cast<GLuint>(width), static_cast<GLuint>(height)};
}

bool WebSession::SetParam(int index, float value) {
  if (instance == nullptr || index < 0 || static_cast<size_t>(index) >= params.size()) return false;
  return plugin.SetParam(instance, static_cast<FFUInt32>(index), value) == FF_SUCCESS;
}

float WebSession::GetParam(int index) const {
  if (instance == nullptr || index < 0 || static_cast<size_t>(index) >= params.size()) return 0.0f;
  return plugin.GetParam(instance, static_cast<FFUInt32>(index));
}

bool WebSession::Resize(int frameWidth, int frameHeight) {
  if (instance == nullptr || frameWidth <= 0 || frameHeight <= 0) return false;
  if (frameWidth == width && frameHeight == height) return true;
  width = frameWidth;
  height = frameHeight;
  emscripten_set_canvas_element_size(canvas.c_str(), width, height);
  return plugin.Resize(instance, Viewport()) == FF_SUCCESS;
}

GLuint WebSession::PictureTexture(int pictureWidth, int pictureHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0) return 0;
  if (picture.Handle == 0) {
    glGenTextures(1, &picture.Handle);
    glBindTexture(GL_TEXTURE_2D, picture.Handle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  picture.Width = picture.HardwareWidth = static_cast<FFUInt32>(pictureWidth);
  picture.Height = picture.HardwareHeight = static_cast<FFUInt32>(pictureHeight);
  return picture.Handle;
}

bool WebSession::Frame(double seconds, bool useClip) {
  if (instance == nullptr) return false;
  FFGLTextureStruct* input = nullptr;
  if (useClip) {
    hostkit::RenderSyntheticClip(width, height, seconds, clipFrame);
    if (!clipInput.Upload(clipFrame, 0, 0, error)) return false;
    input = &clipInput.Texture();
  } else {
    if (picture.Handle == 0) return false;
    input = &picture;
  }
  plugin.SetTime(instance, seconds);
  // The beat as tessera-render sends it: 120 beats a minute, four beats a bar.
  const double bars = seconds * kBpm / 240.0;
  plugin.SetBeat(instance, static_cast<float>(kBpm), static_cast<float>(bars - std::floor(bars)));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  FFGLTextureStruct* inputs[1] = {input};
  ProcessOpenGLStruct process{1, inputs, 0};
  return plugin.Process(instance, process) == FF_SUCCESS;
}

const std::vector<uint8_t>& WebSession::ReadFrame() {
  pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

GLenum WebSession::TakeGLError() const {
  return glGetError();
}

}  // namespace tessera::web
