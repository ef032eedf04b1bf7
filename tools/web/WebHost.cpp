// The calls the page makes into the module (tessera.js): a thin C interface over one
// WebSession. Every call checks that the session has started; numbers from the page are
// checked before they reach the plugin.
#include <emscripten.h>

#include <cmath>
#include <string>

#include "tools/web/ParamJson.h"
#include "tools/web/WebSession.h"

namespace {

tessera::web::WebSession& Session() {
  static tessera::web::WebSession session;
  return session;
}

bool started = false;
std::string paramJson;
std::string capsJson;
std::string lastError;

bool SaneSize(int width, int height) {
  return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

}  // namespace

extern "C" {

// 0 when the effect runs; otherwise 1 (no WebGL2), 2 (no float targets) or 3 (the effect
// failed), with tessera_error() saying why.
EMSCRIPTEN_KEEPALIVE int tessera_start(const char* selector, int width, int height) {
  if (started) return 0;
  if (selector == nullptr || !SaneSize(width, height)) {
    lastError = "bad canvas or size";
    return 3;
  }
  const auto result = Session().Start(selector, width, height);
  started = result == tessera::web::StartResult::kOk;
  if (!started) lastError = Session().Error();
  return static_cast<int>(result);
}

EMSCRIPTEN_KEEPALIVE const char* tessera_error() {
  return lastError.c_str();
}

// What the context offered at the start, as JSON: {"floatTargets":true,...}. Read by the page
// to say what it does without, and by the page test to see what a case hid.
EMSCRIPTEN_KEEPALIVE const char* tessera_caps() {
  const ffglex::GLCaps& caps = Session().Caps();
  const auto flag = [](const char* name, bool on) {
    return std::string("\"") + name + "\":" + (on ? "true" : "false");
  };
  capsJson = "{" + flag("floatTargets", caps.floatTargets) + "," +
             flag("floatLinear", caps.floatLinear) + "," +
             flag("indexedBlending", caps.indexedBlending) + "," +
             flag("timerQueries", caps.timerQueries) + "}";
  return capsJson.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tessera_params() {
  paramJson = tessera::web::ParamTableJson(Session().Params());
  return paramJson.c_str();
}

EMSCRIPTEN_KEEPALIVE int tessera_set_param(int index, float value) {
  if (!started || !std::isfinite(value)) return 0;
  return Session().SetParam(index, value) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE float tessera_get_param(int index) {
  return started ? Session().GetParam(index) : 0.0f;
}

EMSCRIPTEN_KEEPALIVE int tessera_resize(int width, int height) {
  if (!started || !SaneSize(width, height)) return 0;
  return Session().Resize(width, height) ? 1 : 0;
}

// The texture to upload the page's own picture into (see web/app.js), 0 when not started.
EMSCRIPTEN_KEEPALIVE unsigned tessera_picture_texture(int width, int height) {
  if (!started || !SaneSize(width, height)) return 0;
  return Session().PictureTexture(width, height);
}

// One frame at host time `seconds`; source 0 is the built-in clip, 1 the page's picture.
EMSCRIPTEN_KEEPALIVE int tessera_frame(double seconds, int source) {
  if (!started || !std::isfinite(seconds)) return 0;
  return Session().Frame(seconds, source == 0) ? 1 : 0;
}

// The frame just drawn (width x height RGBA8, premultiplied, rows bottom-up), in the module's
// memory until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* tessera_read_frame() {
  if (!started) return nullptr;
  return Session().ReadFrame().data();
}

EMSCRIPTEN_KEEPALIVE unsigned tessera_gl_error() {
  return started ? Session().TakeGLError() : 0;
}

}  // extern "C"
