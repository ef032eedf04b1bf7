// tessera-check: holds an FFGL 2.x effect plugin to the rules hosts rely on.
//   tessera-check PLUGIN [--frames N] [--size WxH] [--premultiplied] [--cost] [--strict]
//                 [--timeout S] [--wall-clock] [--set Name=value ...] [--json FILE]
// Prints one line per check and a summary; exits 0 when every check passed (warnings about input
// outside the FFGL contract included, unless --strict), 1 when one failed, 2 for a bad command
// line. Every stage that runs plugin code runs in a child process: this program again, with
// --stages-from or --case.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/check/ChildProcess.h"
#include "tools/check/PluginCheck.h"
#include "tools/host/HostSession.h"

namespace {

const char* const kUsage =
    "usage: tessera-check PLUGIN [options]\n"
    "  PLUGIN           the plugin's shared library (.so, or .dll on Windows)\n"
    "  --frames N       frames of a moving picture for the GL checks (default 4)\n"
    "  --size WxH       the host framebuffer and viewport (default 160x90)\n"
    "  --premultiplied  also require premultiplied output (no colour above alpha)\n"
    "  --cost           also time a frame against a pass-through copy\n"
    "  --strict         fail, instead of warn about, faults that only input outside the FFGL\n"
    "                   contract shows (NaN and infinite parameter values, a null input list, a\n"
    "                   deleted texture, a viewport larger than GL allows, time going back)\n"
    "  --timeout S      end a child process whose plugin call has not returned after S\n"
    "                   seconds as hung (1 to 3600, default 60)\n"
    "  --wall-clock     leave FX_DEMO_CLOCK unset: plugins that honour it otherwise follow the\n"
    "                   host's time instead of the wall clock, which makes their frames\n"
    "                   repeatable for the checks that compare instances\n"
    "  --set Name=value set a parameter on every instance right after it is made, as\n"
    "                   tessera-render's --set (repeatable): checks a mode the defaults leave off\n"
    "  --json FILE      also write the report as JSON\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tessera-check: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// A whole number and nothing after it; anything else leaves `value` at 0, which no option takes.
int WholeNumber(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  tessera::hostkit::CheckOptions options;
  std::string jsonPath, caseName, caseResult, baselinePath;
  int stagesFrom = -1;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    const bool hasValue = k + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--frames" && hasValue) {
      options.frames = WholeNumber(argv[++k]);
    } else if (arg == "--size" && hasValue) {
      char tail = 0;
      if (std::sscanf(argv[++k], "%dx%d%c", &options.width, &options.height, &tail) != 2)
        options.width = options.height = 0;
    } else if (arg == "--premultiplied") {
      options.premultiplied = true;
    } else if (arg == "--cost") {
      options.cost = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--timeout" && hasValue) {
      options.timeoutSeconds = WholeNumber(argv[++k]);
    } else if (arg == "--wall-clock") {
      options.wallClock = true;
    } else if (arg == "--set" && hasValue) {
      options.settings.push_back(argv[++k]);
    } else if (arg == "--json" && hasValue) {
      jsonPath = argv[++k];
    } else if (arg == "--case" && hasValue) {
      caseName = argv[++k];
    } else if (arg == "--case-result" && hasValue) {
      caseResult = argv[++k];
    } else if (arg == "--stages-from" && hasValue) {
      stagesFrom = std::atoi(argv[++k]);
    } else if (arg == "--baseline" && hasValue) {
      baselinePath = argv[++k];
    } else if (!arg.empty() && arg[0] != '-' && options.pluginPath.empty()) {
      options.pluginPath = arg;
    } else {
      return Usage("unexpected argument \"" + arg + "\"");
    }
  }
  if (options.pluginPath.empty()) return Usage("no plugin given");
  const std::string problem = tessera::hostkit::OptionsProblem(options);
  if (!problem.empty()) return Usage(problem);
  // Before the plugin is loaded: a plugin reads its clock's switch once.
  if (!options.wallClock) tessera::hostkit::UseHostTimeClock();
  if (!caseName.empty() || stagesFrom >= 0) {
    if (caseResult.empty()) return Usage("--case and --stages-from need --case-result");
    if (stagesFrom >= 0)
      return tessera::hostkit::RunIsolatedStages(options, stagesFrom, caseResult);
    return tessera::hostkit::RunIsolatedCase(options, caseName, caseResult, baselinePath);
  }
  options.checkerPath = tessera::hostkit::OwnExecutablePath();

  const tessera::hostkit::CheckReport report = tessera::hostkit::RunPluginChecks(options);
  std::fputs(report.Text().c_str(), stdout);
  if (!jsonPath.empty()) {
    std::ofstream json(jsonPath, std::ios::binary);
    json << report.Json();
    if (!json) {
      std::fprintf(stderr, "tessera-check: cannot write %s\n", jsonPath.c_str());
      return 1;
    }
  }
  return report.AllPassed() ? 0 : 1;
}
