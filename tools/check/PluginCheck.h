// tessera-check's checks: an FFGL 2.x effect plugin loaded by path and driven only through
// plugMain, as a host does, held to the rules hosts rely on. Each check is one line of the
// report: passed, or failed and why.
#pragma once

#include <string>
#include <vector>

namespace tessera::hostkit {

struct CheckResult {
  std::string name;
  bool passed = false;
  std::string detail;  // why it failed (or what it saw)
};

class CheckReport {
 public:
  void Add(std::string name, bool passed, std::string detail = {});
  const std::vector<CheckResult>& Results() const { return results; }
  bool AllPassed() const;
  // One line per check and a summary line.
  std::string Text() const;
  // The same as a JSON document: {"plugin": ..., "passed": ..., "checks": [...]}.
  std::string Json(const std::string& pluginPath) const;

 private:
  std::vector<CheckResult> results;
};

struct CheckOptions {
  std::string pluginPath;
  int frames = 4;  // frames of the moving picture for the state checks
  int width = 160;
  int height = 90;
};

// Loads the plugin and runs every check; a plugin that cannot be loaded fails the first.
CheckReport RunPluginChecks(const CheckOptions& options);

}  // namespace tessera::hostkit
