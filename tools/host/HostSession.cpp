// Loading, initialising and calling a plugin as a host.
#include "tools/host/HostSession.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessera::hostkit {

// Takes a plugin through a host's calls. Open loads it, reads its information record, initialises
// it and names the host; Process draws and times a frame; Close undoes Open. The initialised flag
// carries the state between them. UseHostTimeClock has to run before Open for the loaded plugin to
// find the variable.
const GLfloat kHostClearColour[4] = {0.2f, 0.3f, 0.4f, 1.0f};

void UseHostTimeClock() {
  if (std::getenv("FX_DEMO_CLOCK") != nullptr) return;
#if defined(_WIN32)
  // Both the C runtime's copy (what getenv reads) and the process environment.
  _putenv_s("FX_DEMO_CLOCK", "1");
  SetEnvironmentVariableA("FX_DEMO_CLOCK", "1");
#else
  setenv("FX_DEMO_CLOCK", "1", 0);
#endif
}

bool HostSession::Open(const std::string& path, std::string& error) {
  Close();
  const auto step = [this](const char* what) {
    if (beforeStep) beforeStep(what);
  };
  step("loading the library");
  if (!plugin.Load(path)) {
    error = plugin.Error();
    return false;
  }
  if (logCallback != nullptr) {
    step("SetLogCallback");
    plugin.SetLogCallback(logCallback);
  }
  step("information (0)");
  info = plugin.GetInfo();
  if (info == nullptr) {
    error = "the plugin answered no information record";
    return false;
  }
  step("initialise (34)");
  if (plugin.Initialise() != FF_SUCCESS) {
    error = "initialise (34) failed";
    return false;
  }
  // Set only once code 34 succeeded, so a Close after an earlier failed step unloads without
  // de-initialising.
  initialised = true;
  step("host information (39)");
  plugin.SetHostInfo(host.c_str(), "1.0");
  return true;
}

void HostSession::Close() {
  // De-initialising runs plugin code, so it has to come before Unload.
  if (initialised) plugin.Deinitialise();
  initialised = false;
  info = nullptr;
  plugin.Unload();
}

FFResult HostSession::Process(void* instance, const HostFrame& frame, FFGLTextureStruct& input,
                              GLuint inputOnUnit0, std::vector<std::string>& leaks, double& ms) {
  FFGLTextureStruct* textures[1] = {&input};
  ProcessOpenGLStruct record{1, textures, frame.Fbo()};
  const auto begin = std::chrono::steady_clock::now();
  const FFResult result =
      Checked(frame, inputOnUnit0, leaks, [&] { return plugin.Process(instance, record); });
  // Outside Checked but inside the timed span: ms covers the finished drawing, not just its
  // submission, plus the state check when that is on.
  glFinish();
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  return result;
}

}  // namespace tessera::hostkit
