// tessera-check's checks: an FFGL 2.x plugin (an effect, a source or a mixer) loaded by path and
// driven only through plugMain, as a host does, held to the rules hosts rely on. Each check is
// one line of the report: passed, failed and why, warned (a fault only input outside the FFGL
// contract shows, failed with `strict`) or skipped and why.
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
  // Also time the process call against a pass-through draw of the same size (reported, never
  // failed).
  bool cost = false;
  // Faults shown only by input outside the FFGL contract fail the run instead of warning.
  bool strict = false;
  // A plugin call in a child process that has not returned after this many seconds has hung,
  // and its process is ended: 1 to 3600 (there is no "no limit", which would leave a hang
  // unbounded).
  int timeoutSeconds = 60;
  // The checker's own executable, run as a child process for every stage that runs plugin code;
  // empty runs them in this process (a crash then ends the run).
  std::string checkerPath;
  // FX_DEMO_CLOCK left as it is in the child processes too (see tessera-check --wall-clock).
  bool wallClock = false;
  // Parameters set on every instance right after it is made ("Name=value", as
  // tessera-render's --set takes them): checks a plugin in a mode its defaults leave off.
  std::vector<std::string> settings;
};

// The name of every check, in report order. Checks that need an option appear only with it.
//   "loads, answers its information record and initialises"
//   "API version 2.x", "four printable characters of ID", "a printable name of 1 to 16
//   characters", "a plugin type: effect, source or mixer", "input counts fit the plugin type,
//   minimum at most maximum"
//   "parameter names", "parameter types", "buffer parameters" (a skip, with any), "ranges",
//   "option elements", "defaults inside their ranges", "an index past the last refused"
//   "instantiates on GL", "display names, asked on an instance", "set then get returns the
//   value", "setting an index past the last refused", "processes a moving picture with
//   transparency", "premultiplied output" (--premultiplied)
//   "no GL objects left over instance cycles", "no memory growth over instance cycles"
//   "instances interleaved on one context give the same pixels as each alone"
//   "instances on two contexts that share nothing give the same pixels as each alone"
//   "cost per frame" (--cost)
//   "bad input: no input texture", "bad input: a zero-size texture", "bad input: a 1x1
//   viewport and resizes"; outside the contract "bad input: NaN and infinite parameter
//   values", "bad input: a null input list", "bad input: a deleted texture", "bad input: a
//   viewport larger than GL allows", "bad input: time going back" (a crash, a hang or a GL
//   error in a case fails that case)
//   "no GL objects left over refused frames"
//   "the default GL state after every call" (every call of every check above)

// Why the options cannot be run as given ("--timeout wants 1 to 3600 seconds"), or empty.
std::string OptionsProblem(const CheckOptions& options);

// Runs every check; a plugin that cannot be loaded fails the first, and options that cannot be
// run fail "the checker's options" without loading it. A crash or a hang in a stage fails the
// check under way ("crashed in one instance: signal 11 (Segmentation fault) during ..."), and
// the stages after it still run.
CheckReport RunPluginChecks(const CheckOptions& options);

// What a child process of the checker runs, each writing what it found to `resultPath` as it goes
// (and each call, before it is made, to `resultPath` with ".call" added); a crash ends the
// process, and its parent reports it with what the file holds. Both return the exit code.
// The stages from `from` on (0: loading, 1: one instance, 2: instance cycles, 3: instances side
// by side, 4: cost); 0.
int RunIsolatedStages(const CheckOptions& options, int from, const std::string& resultPath);
// One case of bad host input, by its check name, told what good calls left changed in the
// instance checks (a file the parent wrote, or empty); 0 passed, 1 failed.
int RunIsolatedCase(const CheckOptions& options, const std::string& caseName,
                    const std::string& resultPath, const std::string& baselinePath);

}  // namespace tessera::hostkit
