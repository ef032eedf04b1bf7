// What the GL context offers beyond the core of the GL the plugin is built for: one record,
// filled once when the host's context is known, read wherever a choice depends on it.
// Desktop GL 4.1 core has all of it (float targets, linear filtering of 32-bit float textures,
// per-buffer blending, timer queries), so the native build never changes the record. WebGL2
// has each only as an extension: the page's host (tools/web/WebSession.cpp) enables what the
// browser offers and writes the answers here before the plugin makes any GL object.
#pragma once

#include "kit/GL.h"

namespace ffglex {

struct GLCaps {
  bool floatTargets = true;     // rendering into RGBA16F/RGBA32F (EXT_color_buffer_float)
  bool floatLinear = true;      // 32-bit float textures read filtered (OES_texture_float_linear)
  bool indexedBlending = true;  // blending per colour buffer (OES_draw_buffers_indexed)
  bool timerQueries = true;     // GPU timer queries (EXT_disjoint_timer_query_webgl2)
};

const GLCaps& Caps();
// Replaces the record. The host's start-up calls it once, before the first instance; tests
// use it to run native GL as a context without one of the capabilities.
void SetCaps(const GLCaps& caps);

// The format to make a float texture in that is read through a linear sampler: the format
// asked for, or its half float form where 32-bit floats cannot be filtered (half floats can
// be in every WebGL2 context). Other formats pass unchanged.
inline GLenum FilterableFloat(GLenum format) {
  if (Caps().floatLinear) return format;
  if (format == GL_RGBA32F) return GL_RGBA16F;
  if (format == GL_R32F) return GL_R16F;
  return format;
}

}  // namespace ffglex
