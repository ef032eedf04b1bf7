// Counts the GL calls made in this process while a count is open, by entry point. The plugin
// reaches GL two ways and both are watched on Linux: the GL 1.1 functions it imports directly
// are defined again in the test program, which exports them, so the plugin's calls land there
// first and go on to the GL library; the later ones it calls through GLEW's function pointers,
// which an open count points at its own counting functions and puts back when it closes.
// Windows has neither hook (the plugin brings its own GLEW and imports from opengl32): there
// the count is not available.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testgl {

class GLCallCount {
 public:
  // Opens the count; one at a time.
  GLCallCount();
  ~GLCallCount();
  GLCallCount(const GLCallCount&) = delete;
  GLCallCount& operator=(const GLCallCount&) = delete;

  // Calls since the count opened, by entry point ("glIsTexture": 1); entry points not called are
  // not listed.
  const std::map<std::string, int>& Calls() const { return calls; }

  static bool Available();
  // The GL entry points the library at `path` imports that a count does not watch, or why the
  // library could not be read; empty when the count sees every GL call the library can make.
  static std::vector<std::string> Unwatched(const std::string& path);

 private:
  std::map<std::string, int> calls;
};

}  // namespace testgl
