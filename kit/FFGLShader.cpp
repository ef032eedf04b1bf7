// Program compilation and the process-wide list of shared programs. The list is searched and
// changed under one mutex; compilation itself runs outside the lock.
#include "kit/FFGLShader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/Platform.h"

namespace ffglex {

// Builds GL programs from shader text and lets holders with identical text on the same context
// share one reference-counted record. Compile drops what the holder had, searches the process-wide
// list by context and key, and links a new program only on a miss. FreeGLResources gives the
// reference back, and the last one deletes the program and its record. Setters go through
// FindUniform, which caches locations per holder. Compiling, freeing and setting all need the
// program's context current.
struct SharedProgram {
  void* context;
  std::string key;
  GLuint program;
  // Number of holders pointing at this record. Once the record is listed, the count changes only
  // under the list's mutex.
  int references;
};

namespace {

struct ProgramList {
  std::mutex mutex;
  // Held by pointer so that a record keeps its address when the vector grows or erases a
  // neighbour; holders keep that raw address in `shared`.
  std::vector<std::unique_ptr<SharedProgram>> entries;
};

// Created on first use. A host may unload us after its context is gone: destroying the list
// then frees its records only, never a GL object.
ProgramList& Programs() {
  static ProgramList list;
  return list;
}

void Report(const char* prefix, const std::string& log) {
  const std::string text = std::string(prefix) + log + "\n";
  platform::DebugOutput(text.c_str());
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

std::string ShaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length includes the NUL and is 0 when there is no log; at least one byte is kept
  // so the result is still a valid empty string.
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  // Returning through c_str() cuts the text at the first NUL, so the terminator counted in the
  // length does not end up inside the string.
  return log.c_str();
}

std::string ProgramLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  return log.c_str();
}

// Returns 0 after reporting and deleting a shader that fails, so Link has only the earlier stages
// left to clean up.
GLuint CompileStage(GLenum stage, const std::string& text, const char* errorPrefix) {
  GLuint shader = glCreateShader(stage);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    Report(errorPrefix, ShaderLog(shader));
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint Link(const std::string& vertexText, const std::string& fragmentText,
            const std::string& geometryText, const std::vector<std::string>& varyings) {
  GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexText, "Vertex Shader error: ");
  if (!vs) return 0;
  GLuint gs = 0;
  if (!geometryText.empty()) {
#if TESSERA_GL_GEOMETRY_SHADERS
    gs = CompileStage(GL_GEOMETRY_SHADER, geometryText, "Geometry Shader error: ");
#else
    Report("Geometry Shader error: ", "this GL has no geometry shaders");
#endif
    // Where geometry shaders are not built in, gs is still 0 here, so the program is refused the
    // same way as after a failed compile.
    if (!gs) {
      glDeleteShader(vs);
      return 0;
    }
  }
  GLuint fs = 0;
  // An empty fragment text is allowed and links a program without that stage, as a transform
  // feedback pass can use.
  if (!fragmentText.empty()) {
    fs = CompileStage(GL_FRAGMENT_SHADER, fragmentText, "Fragment Shader error: ");
    if (!fs) {
      glDeleteShader(vs);
      if (gs) glDeleteShader(gs);
      return 0;
    }
  }
  GLuint program = glCreateProgram();
  for (GLuint shader : {vs, gs, fs})
    if (shader) glAttachShader(program, shader);
  // Varyings take effect at the next link, so they must be named before glLinkProgram. Their order
  // in the list is their order in the interleaved buffer.
  if (!varyings.empty()) {
    std::vector<const char*> names;
    for (const auto& v : varyings) names.push_back(v.c_str());
    glTransformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(),
                                GL_INTERLEAVED_ATTRIBS);
  }
  glLinkProgram(program);
  // The linked program no longer needs its shader objects. They are freed before the status check,
  // so the failure path has only the program to delete.
  for (GLuint shader : {vs, gs, fs}) {
    if (!shader) continue;
    glDetachShader(program, shader);
    glDeleteShader(shader);
  }
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    Report("Fragment Shader error: ", ProgramLog(program));
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// The key holds the full texts, not a hash, so two different programs cannot be mistaken for each
// other. The order of the varyings counts: {a, b} and {b, a} give two programs.
std::string MakeKey(const std::string& vertexText, const std::string& fragmentText,
                    const std::string& geometryText, const std::vector<std::string>& varyings) {
  // Separator characters that never occur in GLSL text keep distinct pieces distinct.
  std::string key = vertexText + '\x1f' + geometryText + '\x1f' + fragmentText + '\x1f';
  for (const auto& v : varyings) key += v + '\x1e';
  return key;
}

}  // namespace

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText,
                         const std::string& geometryText,
                         const std::vector<std::string>& feedbackVaryings) {
  // Runs before the search, so a sole holder compiling the same text again deletes its program and
  // links a new one. It also means a failed compile leaves the holder empty.
  FreeGLResources();
  void* context = platform::CurrentGLContext();
  std::string key = MakeKey(vertexText, fragmentText, geometryText, feedbackVaryings);
  ProgramList& list = Programs();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    for (auto& entry : list.entries) {
      // Program names mean something only within their context, so the context is compared first
      // and glIsProgram is asked only about entries recorded for the current one.
      if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
        ++entry->references;
        shared = entry.get();
        program = entry->program;
        return true;
      }
    }
  }
  GLuint linked = Link(vertexText, fragmentText, geometryText, feedbackVaryings);
  if (!linked) return false;
  auto entry = std::make_unique<SharedProgram>(SharedProgram{context, std::move(key), linked, 1});
  shared = entry.get();
  program = linked;
  std::lock_guard<std::mutex> lock(list.mutex);
  list.entries.push_back(std::move(entry));
  return true;
}

void FFGLShader::Swap(FFGLShader& other) noexcept {
  std::swap(program, other.program);
  std::swap(shared, other.shared);
  // The map's keys view elements of the deque, which a swap leaves where they are.
  locations.swap(other.locations);
  names.swap(other.names);
}

void FFGLShader::FreeGLResources() {
  // The map goes first because its keys view the strings in `names`. Locations belong to one
  // linked program and must not survive into the next.
  locations.clear();
  names.clear();
  if (!shared) return;
  ProgramList& list = Programs();
  std::lock_guard<std::mutex> lock(list.mutex);
  // With two holders the first release goes from 2 to 1 and keeps the program; the second reaches
  // 0, deletes it and erases the record, after which `shared` would dangle.
  if (--shared->references <= 0) {
    glDeleteProgram(shared->program);
    auto it = std::find_if(list.entries.begin(), list.entries.end(),
                           [this](const auto& e) { return e.get() == shared; });
    if (it != list.entries.end()) list.entries.erase(it);
  }
  shared = nullptr;
  program = 0;
}

GLint FFGLShader::FindUniform(const char* name) {
  if (!program) return -1;
  const auto it = locations.find(std::string_view(name));
  if (it != locations.end()) return it->second;
  const GLint location = glGetUniformLocation(program, name);
  // The key views the stored copy, not the caller's text, which may be gone by the next call. A
  // location of -1 is cached too, so a missing name is looked up in GL once.
  locations.emplace(std::string_view(names.emplace_back(name)), location);
  return location;
}

void FFGLShader::Set(const char* name, float value) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform1f(program, at, value);
}

void FFGLShader::Set(const char* name, float x, float y) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform2f(program, at, x, y);
}

void FFGLShader::Set(const char* name, float x, float y, float z) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform3f(program, at, x, y, z);
}

void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform4f(program, at, x, y, z, w);
}

// The argument type picks the GL call: Set(name, 1) writes an int and Set(name, 1.0f) a float.
// Samplers need the int form, and GL rejects an int written to a float uniform.
void FFGLShader::Set(const char* name, int value) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform1i(program, at, value);
}

void FFGLShader::Set(const char* name, int x, int y) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform2i(program, at, x, y);
}

void FFGLShader::Set(const char* name, int x, int y, int z) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform3i(program, at, x, y, z);
}

void FFGLShader::Set(const char* name, int x, int y, int z, int w) {
  if (GLint at = FindUniform(name); at >= 0) glProgramUniform4i(program, at, x, y, z, w);
}

// Counts records, not holders: three holders sharing one program count as 1.
size_t SharedProgramCount() {
  ProgramList& list = Programs();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.entries.size();
}

}  // namespace ffglex
