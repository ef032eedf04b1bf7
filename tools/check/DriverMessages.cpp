#include "tools/check/DriverMessages.h"

#include <algorithm>
#include <cstring>

namespace tessera::hostkit {
namespace {

bool OffersDebugOutput() {
  if (glDebugMessageCallback == nullptr) return false;
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major > 4 || (major == 4 && minor >= 3)) return true;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint k = 0; k < count; ++k) {
    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, k));
    if (name != nullptr && std::strcmp(name, "GL_KHR_debug") == 0) return true;
  }
  return false;
}

// A message long enough to say which call and why, short enough for one finding.
constexpr size_t kLongestMessage = 400;

}  // namespace

bool DriverMessages::Install() {
  installed = OffersDebugOutput();
  if (!installed) return false;
  glDebugMessageCallback(Receive, this);
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  // Only errors are quoted; the rest would cost the driver time for nothing.
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
  glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  // What the checker's own setup raised, if anything, is no plugin's.
  while (glGetError() != GL_NO_ERROR) {
  }
  return true;
}

void GLAPIENTRY DriverMessages::Receive(GLenum, GLenum type, GLuint, GLenum, GLsizei length,
                                        const GLchar* message, const void* self) {
  if (type != GL_DEBUG_TYPE_ERROR || message == nullptr || self == nullptr) return;
  auto& errors = static_cast<DriverMessages*>(const_cast<void*>(self))->errors;
  std::string text =
      length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  if (text.size() > kLongestMessage) text = text.substr(0, kLongestMessage) + "...";
  if (std::find(errors.begin(), errors.end(), text) == errors.end()) errors.push_back(text);
}

}  // namespace tessera::hostkit
