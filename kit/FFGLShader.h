// Program helper: compiles and links a GL program, shares identical programs between holders
// on one GL context, and sets uniforms by name with cached locations.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/GL.h"

namespace ffglex {

struct SharedProgram;

class FFGLShader {
 public:
  FFGLShader() = default;
  ~FFGLShader() = default;  // CPU memory only; GL objects go in FreeGLResources
  FFGLShader(const FFGLShader&) = delete;
  FFGLShader& operator=(const FFGLShader&) = delete;
  // A move swaps the two holders' programs (see Swap), so moving into a holder that still
  // holds one hands it to the other instead of losing its reference.
  FFGLShader(FFGLShader&& other) noexcept { Swap(other); }
  FFGLShader& operator=(FFGLShader&& other) noexcept {
    Swap(other);
    return *this;
  }

  // Compiles and links, or takes a reference to an identical program already linked in the
  // current context. Errors go to the debugger output and standard output. A shader that
  // is already compiled is freed first.
  bool Compile(const std::string& vertexText, const std::string& fragmentText,
               const std::string& geometryText = {},
               const std::vector<std::string>& feedbackVaryings = {});
  bool IsReady() const { return program != 0; }
  GLuint GetGLID() const { return program; }

  // Drops this holder's reference; the last holder deletes the program.
  void FreeGLResources();
  // Exchanges the programs two holders hold (with their references and looked-up names).
  void Swap(FFGLShader& other) noexcept;

  // Uniform setters. They write to this program whatever program is current, so a value
  // never lands on another program (or on none). Names the program lacks are ignored.
  GLint FindUniform(const char* name);
  void Set(const char* name, float value);
  void Set(const char* name, float x, float y);
  void Set(const char* name, float x, float y, float z);
  void Set(const char* name, float x, float y, float z, float w);
  void Set(const char* name, int value);
  void Set(const char* name, int x, int y);
  void Set(const char* name, int x, int y, int z);
  void Set(const char* name, int x, int y, int z, int w);

 private:
  GLuint program = 0;
  SharedProgram* shared = nullptr;
  // Uniform locations by name, looked up without building a string: the keys view the
  // names kept in `names`, whose elements never move.
  std::unordered_map<std::string_view, GLint> locations;
  std::deque<std::string> names;
};

// Number of shared-program entries alive in the process (for leak checks).
size_t SharedProgramCount();

}  // namespace ffglex
