// A program compiled the first time a frame needs it. A failed compile is remembered until
// the GPU release, so a broken driver costs one compile log, not one per frame.
#pragma once

#include "kit/FFGLShader.h"

namespace fx {

class LazyProgram {
 public:
  // True when the program is ready; compiles it on the first call after a release.
  bool Ensure(const char* vertexText, const char* fragmentText);
  bool Failed() const { return failed; }
  ffglex::FFGLShader& Program() { return program; }
  // Frees the program and forgets a failure.
  void Release();

 private:
  ffglex::FFGLShader program;
  bool failed = false;
};

}  // namespace fx
