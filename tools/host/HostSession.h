// What a host does around a plugin, shared by tessera-render, tessera-soak and cost_bench: the
// plugin loaded and initialised, every plugMain call made with the host's framebuffer bound and
// the GL state in the default the FFGL contract hands over (and, with the state check on,
// compared afterwards), and frames processed and waited for as a presenting host does.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/GLStateCheck.h"
#include "tools/host/HostFrame.h"
#include "tools/host/PluginLibrary.h"

namespace tessera::hostkit {

// The host's own clear colour: distinctive, so a plugin that changes it and leaves it changed
// is caught by the state check.
extern const GLfloat kHostClearColour[4];

// Sets FX_DEMO_CLOCK=1 for plugins loaded after this call, unless the environment has it
// already. A plugin that honours it (ours) then runs its animation on the host's time instead
// of the wall clock, so a file rendered faster or slower than real time looks as the effect
// looks live, and the same frames come out on every run.
void UseHostTimeClock();

class HostSession {
 public:
  explicit HostSession(std::string hostName) : host(std::move(hostName)) {}
  ~HostSession() { Close(); }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Loads the plugin, checks that it answers its information record, initialises it (34) and
  // tells it the host's name; false with `error` set at the first step that fails.
  bool Open(const std::string& path, std::string& error);
  // A log callback handed to the plugin (SetLogCallback) as soon as it is loaded, before it is
  // initialised, by the next Open.
  void SetLogCallback(FFLogCallback callback) { logCallback = callback; }
  // Told each step of Open before it is made ("initialise (34)"): a host that runs the plugin in
  // a process of its own can then name the step it ended in.
  void BeforeEachStep(std::function<void(const std::string&)> hook) {
    beforeStep = std::move(hook);
  }
  // De-initialises the plugin when it was initialised, and unloads it.
  void Close();
  PluginLibrary& Plugin() { return plugin; }
  const PluginInfoStruct* Info() const { return info; }
  // The plugin was initialised by Open (a host may de-initialise and initialise again itself).
  void SetInitialised(bool on) { initialised = on; }

  // With the state check on, the default state is set again before every call and compared
  // after it.
  void SetStateCheck(bool on) { checkState = on; }
  bool StateCheck() const { return checkState; }

  // One plugMain call as a host makes it: `frame` bound for drawing and reading with its
  // viewport, and `inputOnUnit0` (when not 0) left bound on texture unit 0, as some hosts
  // leave their input. `leaks` gets what the call left changed (empty with the check off).
  template <typename Call>
  auto Checked(const HostFrame& frame, GLuint inputOnUnit0, std::vector<std::string>& leaks,
               Call&& call) {
    if (checkState) ResetDefaultState(kHostClearColour);
    frame.Bind();
    if (inputOnUnit0 != 0) glBindTexture(GL_TEXTURE_2D, inputOnUnit0);
    GLStateSnapshot before;
    if (checkState) before = TakeSnapshot();
    auto result = call();
    leaks.clear();
    if (checkState) leaks = CheckDefaultState(before);
    return result;
  }

  // Processes one frame of `instance` into `frame` from `input`, checked like any call, then
  // waits for it as a presenting host does before the next frame (glFinish). `ms` is the wall
  // time of both.
  FFResult Process(void* instance, const HostFrame& frame, FFGLTextureStruct& input,
                   GLuint inputOnUnit0, std::vector<std::string>& leaks, double& ms);

 private:
  std::string host;
  PluginLibrary plugin;
  const PluginInfoStruct* info = nullptr;
  bool initialised = false;
  bool checkState = false;
  FFLogCallback logCallback = nullptr;
  std::function<void(const std::string&)> beforeStep;
};

}  // namespace tessera::hostkit
