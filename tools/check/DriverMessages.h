// What the GL driver says about the errors a plugin's calls raise, through debug output
// (KHR_debug, core since 4.3; Mesa's llvmpipe offers it on any context): a GL error finding can
// then quote which call it was and why, instead of only its code.
#pragma once

#include <string>
#include <vector>

#include "kit/GL.h"

namespace tessera::hostkit {

class DriverMessages {
 public:
  DriverMessages() = default;
  DriverMessages(const DriverMessages&) = delete;
  DriverMessages& operator=(const DriverMessages&) = delete;

  // Installs the callback on the current context, synchronous so that it runs inside the call
  // that raised the error; false when the context offers no debug output. The object must
  // outlive the context's use (the driver keeps its address).
  bool Install();
  bool Installed() const { return installed; }
  // Forgets what was said so far: done right before a plugin call.
  void Clear() { errors.clear(); }
  // The error messages since Clear, each once, in order.
  const std::vector<std::string>& Errors() const { return errors; }

 private:
  static void GLAPIENTRY Receive(GLenum source, GLenum type, GLuint id, GLenum severity,
                                 GLsizei length, const GLchar* message, const void* self);
  std::vector<std::string> errors;
  bool installed = false;
};

}  // namespace tessera::hostkit
