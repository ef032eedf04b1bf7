/*
 * Compiles a program at most once between releases, whether the attempt succeeds or fails, by
 * latching the outcome.
 */
#include "framework/gpu/LazyProgram.h"

namespace fx {

bool LazyProgram::Ensure(const char* vertexText, const char* fragmentText) {
  if (program.IsReady()) return true;
  if (failed) return false;
  failed = !program.Compile(vertexText, fragmentText);
  return !failed;
}

void LazyProgram::Release() {
  program.FreeGLResources();
  failed = false;
}

}  // namespace fx
