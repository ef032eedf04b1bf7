// Probes and restores the host default state: bindings on every texture unit, buffer binding
// points, fixed-function switches, blend, masks and pixel-store settings; counts live objects.
#include "tools/host/GLStateCheck.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace tessera::hostkit {
namespace {

// The check reads through the binding name, the reset unbinds through the target, and the text is
// for messages.
struct TextureTarget {
  GLenum target;
  GLenum binding;
  const char* name;
};

// Both the check and the reset walk this table on every texture unit, so a target added here is
// covered by both.
const TextureTarget kTextureTargets[] = {
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, "GL_TEXTURE_1D"},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, "GL_TEXTURE_2D"},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, "GL_TEXTURE_3D"},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_1D_ARRAY"},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_2D_ARRAY"},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_CUBE_MAP"},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BUFFER"},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE"},
};

// Split as for textures: one enum to bind with, another to query with. These bindings belong to
// the context and not to a texture unit, so one pass over them is enough.
struct BufferTarget {
  GLenum target;
  GLenum binding;
  const char* name;
};

// The element binding belongs to the vertex array and is probed separately, on array 0.
const BufferTarget kBufferTargets[] = {
    {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER"},
    {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER"},
    {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER"},
    {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER"},
    {GL_DRAW_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER"},
    {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
     "GL_TRANSFORM_FEEDBACK_BUFFER"},
    {GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER_BINDING, "GL_COPY_READ_BUFFER"},
    {GL_COPY_WRITE_BUFFER, GL_COPY_WRITE_BUFFER_BINDING, "GL_COPY_WRITE_BUFFER"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BUFFER, "GL_TEXTURE_BUFFER (buffer binding point)"},
};

struct Switch {
  GLenum capability;
  const char* name;
  bool enabled;  // its default
};

// Dithering is the one switch in this table that GL starts enabled. The reset puts each one back
// to the value given here.
const Switch kSwitches[] = {
    {GL_CULL_FACE, "GL_CULL_FACE", false},
    {GL_BLEND, "GL_BLEND", false},
    {GL_DEPTH_TEST, "GL_DEPTH_TEST", false},
    {GL_SCISSOR_TEST, "GL_SCISSOR_TEST", false},
    {GL_STENCIL_TEST, "GL_STENCIL_TEST", false},
    {GL_RASTERIZER_DISCARD, "GL_RASTERIZER_DISCARD", false},
    {GL_POLYGON_OFFSET_FILL, "GL_POLYGON_OFFSET_FILL", false},
    {GL_COLOR_LOGIC_OP, "GL_COLOR_LOGIC_OP", false},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, "GL_SAMPLE_ALPHA_TO_COVERAGE", false},
    {GL_SAMPLE_COVERAGE, "GL_SAMPLE_COVERAGE", false},
    {GL_FRAMEBUFFER_SRGB, "GL_FRAMEBUFFER_SRGB", false},
    {GL_PRIMITIVE_RESTART, "GL_PRIMITIVE_RESTART", false},
    {GL_DEPTH_CLAMP, "GL_DEPTH_CLAMP", false},
    {GL_PROGRAM_POINT_SIZE, "GL_PROGRAM_POINT_SIZE", false},
    {GL_DITHER, "GL_DITHER", true},
};

struct IntegerDefault {
  GLenum pname;
  const char* name;
  GLint value;
  bool isEnum;  // shown in hex; names and counts in decimal
};

// Only the check reads this table. ResetDefaultState sets the same values through calls of its
// own, so an entry added here needs a matching call there, or the state will go on being reported
// after a reset.
const IntegerDefault kIntegerDefaults[] = {
    {GL_CURRENT_PROGRAM, "GL_CURRENT_PROGRAM", 0, false},
    {GL_PROGRAM_PIPELINE_BINDING, "GL_PROGRAM_PIPELINE_BINDING", 0, false},
    {GL_VERTEX_ARRAY_BINDING, "GL_VERTEX_ARRAY_BINDING", 0, false},
    {GL_TRANSFORM_FEEDBACK_BINDING, "GL_TRANSFORM_FEEDBACK_BINDING", 0, false},
    {GL_BLEND_EQUATION_RGB, "GL_BLEND_EQUATION_RGB", GL_FUNC_ADD, true},
    {GL_BLEND_EQUATION_ALPHA, "GL_BLEND_EQUATION_ALPHA", GL_FUNC_ADD, true},
    {GL_BLEND_SRC_RGB, "GL_BLEND_SRC_RGB", GL_ONE, true},
    {GL_BLEND_SRC_ALPHA, "GL_BLEND_SRC_ALPHA", GL_ONE, true},
    {GL_BLEND_DST_RGB, "GL_BLEND_DST_RGB", GL_ZERO, true},
    {GL_BLEND_DST_ALPHA, "GL_BLEND_DST_ALPHA", GL_ZERO, true},
    {GL_PACK_ALIGNMENT, "GL_PACK_ALIGNMENT", 4, false},
    {GL_UNPACK_ALIGNMENT, "GL_UNPACK_ALIGNMENT", 4, false},
    {GL_PACK_ROW_LENGTH, "GL_PACK_ROW_LENGTH", 0, false},
    {GL_UNPACK_ROW_LENGTH, "GL_UNPACK_ROW_LENGTH", 0, false},
    {GL_PACK_SKIP_ROWS, "GL_PACK_SKIP_ROWS", 0, false},
    {GL_UNPACK_SKIP_ROWS, "GL_UNPACK_SKIP_ROWS", 0, false},
    {GL_PACK_SKIP_PIXELS, "GL_PACK_SKIP_PIXELS", 0, false},
    {GL_UNPACK_SKIP_PIXELS, "GL_UNPACK_SKIP_PIXELS", 0, false},
    {GL_PACK_IMAGE_HEIGHT, "GL_PACK_IMAGE_HEIGHT", 0, false},
    {GL_UNPACK_IMAGE_HEIGHT, "GL_UNPACK_IMAGE_HEIGHT", 0, false},
    {GL_PACK_SKIP_IMAGES, "GL_PACK_SKIP_IMAGES", 0, false},
    {GL_UNPACK_SKIP_IMAGES, "GL_UNPACK_SKIP_IMAGES", 0, false},
    {GL_PACK_SWAP_BYTES, "GL_PACK_SWAP_BYTES", GL_FALSE, false},
    {GL_UNPACK_SWAP_BYTES, "GL_UNPACK_SWAP_BYTES", GL_FALSE, false},
    {GL_PACK_LSB_FIRST, "GL_PACK_LSB_FIRST", GL_FALSE, false},
    {GL_UNPACK_LSB_FIRST, "GL_UNPACK_LSB_FIRST", GL_FALSE, false},
};

// The pixel-store settings whose default is 0. The two alignments are left out because theirs is
// 4, and 0 is not a legal alignment.
const GLenum kPixelStoreNames[] = {
    GL_PACK_ROW_LENGTH,  GL_UNPACK_ROW_LENGTH,  GL_PACK_SKIP_ROWS,    GL_UNPACK_SKIP_ROWS,
    GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_PIXELS, GL_PACK_IMAGE_HEIGHT, GL_UNPACK_IMAGE_HEIGHT,
    GL_PACK_SKIP_IMAGES, GL_UNPACK_SKIP_IMAGES, GL_PACK_SWAP_BYTES,   GL_UNPACK_SWAP_BYTES,
    GL_PACK_LSB_FIRST,   GL_UNPACK_LSB_FIRST,
};

std::string Hex(GLint value) {
  char text[16];
  // Pads to four digits, the usual width of GL enums: GL_ONE shows as 0x0001 and GL_FUNC_ADD as
  // 0x8006. A full 32-bit value takes 10 characters and still fits.
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

std::string ErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW:
      return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW:
      return "GL_STACK_OVERFLOW";
    default:
      return "an unknown GL error";
  }
}

GLint GetInt(GLenum pname) {
  // A query that GL rejects writes nothing, so the starting 0 is what comes back. For a binding
  // the driver does not know, that reads as nothing bound.
  GLint value = 0;
  glGetIntegerv(pname, &value);
  return value;
}

GLint TextureUnits() {
  // The combined limit covers the units of all shader stages together, not just the fragment
  // shader's, so a texture left on a high unit is found too.
  return GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
}

}  // namespace

GLStateSnapshot TakeSnapshot() {
  // Holds only what a host sets to values of its own, for which no fixed default exists.
  // Everything else is compared with constants by CheckDefaultState.
  GLStateSnapshot snapshot;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &snapshot.drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &snapshot.readFramebuffer);
  glGetIntegerv(GL_VIEWPORT, snapshot.viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, snapshot.clearColour);
  return snapshot;
}

// Takes the snapshot made before the plugin's call and returns one sentence per difference, or an
// empty list when nothing changed. Leftover bindings and switches are reported and not undone;
// ResetDefaultState does that. The check itself does alter two things: it empties the error queue
// and leaves unit 0 active.
std::vector<std::string> CheckDefaultState(const GLStateSnapshot& before) {
  std::vector<std::string> diffs;
  // Errors are read before any probe, because the probes may raise errors of their own that could
  // not be told apart afterwards. Each call returns and clears one flag, hence the loop.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    diffs.push_back("GL error left pending: " + ErrorName(error) + " (" +
                    Hex(static_cast<GLint>(error)) + ")");
    // The list holds nothing but errors at this point, so this stops after the ninth. A context
    // that answers with an error every time would otherwise keep the loop going for ever.
    if (diffs.size() > 8) break;
  }

  const GLStateSnapshot after = TakeSnapshot();
  // Compared with the earlier binding and not with 0, since the host may be drawing into a
  // framebuffer of its own.
  if (after.drawFramebuffer != before.drawFramebuffer) {
    diffs.push_back("draw framebuffer is " + std::to_string(after.drawFramebuffer) + ", was " +
                    std::to_string(before.drawFramebuffer));
  }
  if (after.readFramebuffer != before.readFramebuffer) {
    diffs.push_back("read framebuffer is " + std::to_string(after.readFramebuffer) + ", was " +
                    std::to_string(before.readFramebuffer));
  }
  for (int i = 0; i < 4; ++i) {
    if (after.viewport[i] != before.viewport[i]) {
      diffs.push_back(
          "viewport is " + std::to_string(after.viewport[0]) + "," +
          std::to_string(after.viewport[1]) + " " + std::to_string(after.viewport[2]) + "x" +
          std::to_string(after.viewport[3]) + ", was " + std::to_string(before.viewport[0]) + "," +
          std::to_string(before.viewport[1]) + " " + std::to_string(before.viewport[2]) + "x" +
          std::to_string(before.viewport[3]));
      // The message already gives all four numbers, so one differing component is enough and a
      // second would only repeat it.
      break;
    }
  }
  for (int i = 0; i < 4; ++i) {
    // Exact comparison is right here: a colour nobody touched comes back with the same floats.
    if (after.clearColour[i] != before.clearColour[i]) {
      char text[160];
      std::snprintf(
          text, sizeof text, "clear colour is (%g, %g, %g, %g), was (%g, %g, %g, %g)",
          static_cast<double>(after.clearColour[0]), static_cast<double>(after.clearColour[1]),
          static_cast<double>(after.clearColour[2]), static_cast<double>(after.clearColour[3]),
          static_cast<double>(before.clearColour[0]), static_cast<double>(before.clearColour[1]),
          static_cast<double>(before.clearColour[2]), static_cast<double>(before.clearColour[3]));
      diffs.push_back(text);
      break;
    }
  }

  // This has to be read before the loop below, which changes the active unit itself. Units are
  // numbered from GL_TEXTURE0, so GL_TEXTURE0 + 3 is reported as 3.
  const GLint activeUnit = GetInt(GL_ACTIVE_TEXTURE);
  if (activeUnit != GL_TEXTURE0) {
    diffs.push_back("active texture unit is " + std::to_string(activeUnit - GL_TEXTURE0) +
                    ", not 0");
  }
  const GLint units = TextureUnits();
  for (GLint unit = 0; unit < units; ++unit) {
    // GL answers texture and sampler binding queries for the active unit only, so each unit is
    // made active in turn. That makes ten queries a unit: nine targets and the sampler.
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    for (const TextureTarget& target : kTextureTargets) {
      const GLint bound = GetInt(target.binding);
      if (bound != 0) {
        diffs.push_back("texture " + std::to_string(bound) + " bound to " + target.name +
                        " on unit " + std::to_string(unit));
      }
    }
    // A sampler is bound to the unit as a whole and not to a target, so it is asked for once per
    // unit.
    const GLint sampler = GetInt(GL_SAMPLER_BINDING);
    if (sampler != 0) {
      diffs.push_back("sampler " + std::to_string(sampler) + " bound on unit " +
                      std::to_string(unit));
    }
  }
  // The loop ends on the last unit; the calls that follow a check should start from the default
  // one.
  glActiveTexture(GL_TEXTURE0);

  for (const BufferTarget& target : kBufferTargets) {
    const GLint bound = GetInt(target.binding);
    if (bound != 0) {
      diffs.push_back("buffer " + std::to_string(bound) + " bound to " + target.name);
    }
  }
  // The element binding lives in the vertex array: look at vertex array 0's own.
  const GLint vertexArray = GetInt(GL_VERTEX_ARRAY_BINDING);
  // While another vertex array is bound, the query below would answer with that array's element
  // buffer.
  if (vertexArray != 0) glBindVertexArray(0);
  const GLint elements = GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING);
  if (elements != 0) {
    diffs.push_back("buffer " + std::to_string(elements) +
                    " bound to GL_ELEMENT_ARRAY_BUFFER of vertex array 0");
  }
  // The binding is put back so that the loop below still sees a vertex array left bound and
  // reports it.
  if (vertexArray != 0) glBindVertexArray(static_cast<GLuint>(vertexArray));

  for (const IntegerDefault& value : kIntegerDefaults) {
    const GLint current = GetInt(value.pname);
    if (current != value.value) {
      // Enums are shown in hex and counts in decimal: a changed source factor reads
      // "GL_BLEND_SRC_RGB is 0x0302, not 0x0001", an alignment "GL_PACK_ALIGNMENT is 1, not 4".
      diffs.push_back(std::string(value.name) + " is " +
                      (value.isEnum ? Hex(current) : std::to_string(current)) + ", not " +
                      (value.isEnum ? Hex(value.value) : std::to_string(value.value)));
    }
  }
  for (const Switch& item : kSwitches) {
    const bool enabled = glIsEnabled(item.capability) == GL_TRUE;
    // Compared with the switch's own default, so an enabled GL_BLEND and a disabled GL_DITHER are
    // both reported.
    if (enabled != item.enabled) {
      diffs.push_back(std::string(item.name) + (enabled ? " is enabled" : " is disabled"));
    }
  }

  // Both entries start at the default because some drivers write two values, front and back, and
  // others just one; an entry that is not written then raises no false report.
  GLint polygonMode[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  if (polygonMode[0] != GL_FILL || polygonMode[1] != GL_FILL) {
    diffs.push_back("polygon mode is " + Hex(polygonMode[0]) + "/" + Hex(polygonMode[1]) +
                    ", not GL_FILL");
  }
  GLboolean depthMask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  if (depthMask != GL_TRUE) diffs.push_back("depth writes are off");
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  if (!colourMask[0] || !colourMask[1] || !colourMask[2] || !colourMask[3]) {
    // A dash marks a channel that is not written: with alpha writes off the text is "RGB-".
    diffs.push_back(std::string("colour mask is ") + (colourMask[0] ? "R" : "-") +
                    (colourMask[1] ? "G" : "-") + (colourMask[2] ? "B" : "-") +
                    (colourMask[3] ? "A" : "-") + ", not RGBA");
  }
  GLfloat blendColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glGetFloatv(GL_BLEND_COLOR, blendColour);
  if (blendColour[0] != 0.0f || blendColour[1] != 0.0f || blendColour[2] != 0.0f ||
      blendColour[3] != 0.0f) {
    diffs.push_back("blend colour is not (0, 0, 0, 0)");
  }

  // Probing may itself have failed on a driver without some target; that is not the plugin's.
  while (glGetError() != GL_NO_ERROR) {
  }
  return diffs;
}

// Meant as later minus earlier, so objects gained are positive and objects deleted are negative. A
// field added to the type has to be added here, in DividedBy, in DescribeCounts and in
// CountLiveObjects, or it drops out of the comparison unnoticed.
LiveObjects LiveObjects::operator-(const LiveObjects& o) const {
  LiveObjects d;
  d.textures = textures - o.textures;
  d.framebuffers = framebuffers - o.framebuffers;
  d.buffers = buffers - o.buffers;
  d.programs = programs - o.programs;
  d.shaders = shaders - o.shaders;
  d.vertexArrays = vertexArrays - o.vertexArrays;
  d.renderbuffers = renderbuffers - o.renderbuffers;
  d.samplers = samplers - o.samplers;
  d.queries = queries - o.queries;
  d.transformFeedbacks = transformFeedbacks - o.transformFeedbacks;
  d.programPipelines = programPipelines - o.programPipelines;
  return d;
}

// Turns a total over n rounds into a count per round; n must not be 0. Integer division drops the
// remainder towards zero: 7 textures over 3 rounds give 2, and 2 over 3 give 0, so a gain smaller
// than n disappears.
LiveObjects LiveObjects::DividedBy(int n) const {
  LiveObjects d = *this;
  // The pointers lead into the copy d, so the object the method is called on keeps its counts.
  for (int* count :
       {&d.textures, &d.framebuffers, &d.buffers, &d.programs, &d.shaders, &d.vertexArrays,
        &d.renderbuffers, &d.samplers, &d.queries, &d.transformFeedbacks, &d.programPipelines})
    *count /= n;
  return d;
}

namespace {

// Lists the kinds that are not zero, in the order of the table. With signs, 2 textures and -1
// buffer give "+2 textures, -1 buffer".
std::string DescribeCounts(const LiveObjects& o, bool withSign) {
  struct Kind {
    int count;
    const char* one;
    const char* many;
  };
  const Kind kinds[] = {{o.textures, "texture", "textures"},
                        {o.framebuffers, "framebuffer", "framebuffers"},
                        {o.renderbuffers, "renderbuffer", "renderbuffers"},
                        {o.buffers, "buffer", "buffers"},
                        {o.programs, "program", "programs"},
                        {o.shaders, "shader", "shaders"},
                        {o.vertexArrays, "vertex array", "vertex arrays"},
                        {o.samplers, "sampler", "samplers"},
                        {o.queries, "query", "queries"},
                        {o.transformFeedbacks, "transform feedback", "transform feedbacks"},
                        {o.programPipelines, "program pipeline", "program pipelines"}};
  std::string text;
  for (const Kind& kind : kinds) {
    if (kind.count == 0) continue;
    if (!text.empty()) text += ", ";
    // Only the plus needs adding, as to_string writes the minus itself.
    if (withSign && kind.count > 0) text += "+";
    text += std::to_string(kind.count) + " " +
            (kind.count == 1 || kind.count == -1 ? kind.one : kind.many);
  }
  // An empty list still gets a word to print, suited to a change or to a plain count.
  return text.empty() ? (withSign ? "no change" : "nothing") : text;
}

}  // namespace

std::string LiveObjects::Describe() const {
  return DescribeCounts(*this, false);
}

std::string LiveObjects::DescribeChange() const {
  return DescribeCounts(*this, true);
}

// GL has no call that lists its objects, so each name from 1 to the range is tried against every
// kind, eleven calls a name. Objects with names above the range are missed, so two counts compare
// fairly only with the same range. The kinds mostly number their objects separately, so name 1 may
// count as a texture and as a buffer too.
LiveObjects CountLiveObjects(GLuint range) {
  LiveObjects live;
  for (GLuint name = 1; name <= range; ++name) {
    // A texture name that was generated but never bound is not yet a texture to GL and is not
    // counted.
    live.textures += glIsTexture(name) ? 1 : 0;
    live.framebuffers += glIsFramebuffer(name) ? 1 : 0;
    live.buffers += glIsBuffer(name) ? 1 : 0;
    live.programs += glIsProgram(name) ? 1 : 0;
    live.shaders += glIsShader(name) ? 1 : 0;
    live.vertexArrays += glIsVertexArray(name) ? 1 : 0;
    live.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
    live.samplers += glIsSampler(name) ? 1 : 0;
    live.queries += glIsQuery(name) ? 1 : 0;
    live.transformFeedbacks += glIsTransformFeedback(name) ? 1 : 0;
    live.programPipelines += glIsProgramPipeline(name) ? 1 : 0;
  }
  return live;
}

// Puts back what CheckDefaultState compares with constants, so that one fault is not found again
// after the next call. The clear colour has no fixed default and comes from the caller.
// Framebuffer bindings and the viewport are left alone and remain the caller's to set.
void ResetDefaultState(const GLfloat clearColour[4]) {
  glUseProgram(0);
  glBindProgramPipeline(0);
  glBindVertexArray(0);
  // Vertex array 0 must be bound first: the element binding is stored in the bound array, and the
  // other order would strip the buffer from a plugin's own array.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  for (const BufferTarget& target : kBufferTargets) glBindBuffer(target.target, 0);

  const GLint units = TextureUnits();
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    // Binding 0 acts on the active unit only, so the whole table is gone through again for each
    // unit.
    for (const TextureTarget& target : kTextureTargets) glBindTexture(target.target, 0);
    // Unlike glActiveTexture, this takes the plain unit number, without GL_TEXTURE0 added.
    glBindSampler(static_cast<GLuint>(unit), 0);
  }
  glActiveTexture(GL_TEXTURE0);

  for (const Switch& item : kSwitches) {
    if (item.enabled) {
      glEnable(item.capability);
    } else {
      glDisable(item.capability);
    }
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // The arguments are source and destination for colour, then source and destination for alpha.
  // One and zero mean that the new pixel replaces the old.
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The 0 also serves as GL_FALSE for the byte-swap and bit-order settings in the list.
  for (GLenum name : kPixelStoreNames) glPixelStorei(name, 0);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  // A driver may reject some target or switch above. Those errors are dropped here so that the
  // next CheckDefaultState does not report them as the plugin's.
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace tessera::hostkit
