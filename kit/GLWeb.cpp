// Per-buffer blending for the browser build: WebGL2 has it only through the
// OES_draw_buffers_indexed extension, which emscripten's GL layer does not bind, so these calls
// reach the extension object directly. Without it, buffer 0's state is applied to every buffer
// and the other buffers' calls are dropped: the layers still draw, blended as buffer 0.
#include "kit/GL.h"

#include <emscripten.h>

// clang-format off
// The extension's object, asked once for each context (a new module after a lost context asks
// again): null where the context has none.
EM_JS(int, tessera_web_indexed_blending, (), {
  GLctx.tesseraIndexed = GLctx.getExtension('OES_draw_buffers_indexed');
  return GLctx.tesseraIndexed ? 1 : 0;
});
EM_JS(void, tessera_web_enable_i, (int capability, int buffer, int on), {
  var ext = GLctx.tesseraIndexed;
  if (ext) { if (on) ext.enableiOES(capability, buffer); else ext.disableiOES(capability, buffer); }
  else if (buffer == 0) { if (on) GLctx.enable(capability); else GLctx.disable(capability); }
});
EM_JS(void, tessera_web_blend_func_i, (int buffer, int source, int destination), {
  var ext = GLctx.tesseraIndexed;
  if (ext) ext.blendFunciOES(buffer, source, destination);
  else if (buffer == 0) GLctx.blendFunc(source, destination);
});
EM_JS(void, tessera_web_blend_equation_i, (int buffer, int rgb, int alpha), {
  var ext = GLctx.tesseraIndexed;
  if (ext) ext.blendEquationSeparateiOES(buffer, rgb, alpha);
  else if (buffer == 0) GLctx.blendEquationSeparate(rgb, alpha);
});
// clang-format on

namespace ffglex::web {

GLuint& BoundProgram() {
  static GLuint bound = 0;  // a new context has none
  return bound;
}

bool FindIndexedBlending() {
  return tessera_web_indexed_blending() != 0;
}

void EnableIndexed(GLenum capability, GLuint buffer) {
  tessera_web_enable_i(static_cast<int>(capability), static_cast<int>(buffer), 1);
}

void DisableIndexed(GLenum capability, GLuint buffer) {
  tessera_web_enable_i(static_cast<int>(capability), static_cast<int>(buffer), 0);
}

void BlendFuncIndexed(GLuint buffer, GLenum source, GLenum destination) {
  tessera_web_blend_func_i(static_cast<int>(buffer), static_cast<int>(source),
                           static_cast<int>(destination));
}

void BlendEquationSeparateIndexed(GLuint buffer, GLenum rgb, GLenum alpha) {
  tessera_web_blend_equation_i(static_cast<int>(buffer), static_cast<int>(rgb),
                               static_cast<int>(alpha));
}

}  // namespace ffglex::web
