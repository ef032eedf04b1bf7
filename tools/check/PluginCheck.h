// tessera-check's checks: an FFGL 2.x effect plugin loaded by path and driven only through
// plugMain, as a host does, held to the rules hosts rely on. Each check is one line of the
// report: passed, or failed and why.
#pragma once

#include <string>
#include <vector>

#include "tools/check/CheckReport.h"

namespace tessera::hostkit {

struct CheckOptions {
  std::string pluginPath;
  int frames = 4;  // frames of the moving picture for the state checks
  int width = 160;
  int height = 90;
  // Also hold every output pixel to premultiplied alpha (colour at most alpha).
  bool premultiplied = false;
  // Also time a frame against a pass-through copy of the same size (reported, never failed).
  bool cost = false;
  // Faults shown only by input outside the FFGL contract fail the run instead of warning.
  bool strict = false;
  // A case in a child process that takes longer has hung, and is ended.
  int timeoutSeconds = 60;
  // The checker's own executable, run as a child process for the cases that may crash the
  // plugin; empty runs those cases in this process (a crash then ends the run).
  std::string checkerPath;
  // Parameters set on every instance right after it is made ("Name=value", as
  // tessera-render's --set takes them): checks a plugin in a mode its defaults leave off.
  std::vector<std::string> settings;
};

// The name of every check, in report order. Checks that need an option appear only with it.
//   "loads, answers its information record and initialises"
//   "API version 2.x", "four printable characters of ID", "a printable name of 1 to 16
//   characters", "an effect", "input counts from 1, minimum at most maximum"
//   "parameter names and display names", "parameter types", "ranges", "option elements",
//   "defaults inside their ranges", "an index past the last refused"
//   "instantiates on GL", "set then get returns the value", "setting an index past the last
//   refused", "processes a moving picture with transparency", "premultiplied output"
//   (--premultiplied)
//   "no GL objects left over instance cycles", "no memory growth over instance cycles"
//   "instances interleaved on one context give the same pixels as each alone"
//   "instances on two contexts that share nothing give the same pixels as each alone"
//   "cost per frame" (--cost)
//   "bad input: no input texture", "bad input: a null input list", "bad input: a zero-size
//   texture", "bad input: a deleted texture", "bad input: NaN and infinite parameter values",
//   "bad input: huge and tiny viewports", "bad input: time going back" (a GL error in a
//   case fails that case)
//   "the default GL state after every call" (every call of every check above)

// Loads the plugin and runs every check; a plugin that cannot be loaded fails the first.
CheckReport RunPluginChecks(const CheckOptions& options);

// What a child process of the checker runs: one case of bad host input, by its check name,
// with why it failed written to `resultPath` (empty when it passed). Returns the exit code:
// 0 passed, 1 failed; a crash ends the process.
int RunIsolatedCase(const CheckOptions& options, const std::string& caseName,
                    const std::string& resultPath);

}  // namespace tessera::hostkit
