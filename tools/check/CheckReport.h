// The checker's report: one line per check (passed, failed and why, or skipped and why) and a
// summary, as text for a terminal and as JSON for scripts.
#pragma once

#include <string>
#include <vector>

namespace tessera::hostkit {

// A warning is a fault shown only by input outside the FFGL contract (no host sends it): it
// fails nothing unless the run is strict, when it is a failure like any other.
enum class CheckStatus { kPassed, kFailed, kSkipped, kWarned };

struct CheckResult {
  std::string name;
  CheckStatus status = CheckStatus::kFailed;
  std::string detail;  // why it failed or was skipped, or what a passing check measured
  bool Passed() const { return status != CheckStatus::kFailed; }
};

class CheckReport {
 public:
  // A check that passed or failed; `detail` says why it failed and is dropped when it passed.
  void Add(std::string name, bool passed, std::string detail = {});
  // A passing check with a figure worth showing (a cost, a growth).
  void Measured(std::string name, std::string detail);
  // A check that could not be made, and why; it fails nothing.
  void Skip(std::string name, std::string why);
  // A check of input outside the contract: a fault is a warning, or a failure when `strict`.
  void AddOutOfContract(std::string name, bool passed, std::string detail, bool strict);
  // The OpenGL the instance checks ran on, shown above the checks.
  void SetRenderer(std::string text) { renderer = std::move(text); }

  const std::vector<CheckResult>& Results() const { return results; }
  bool AllPassed() const;
  std::vector<std::string> FailedNames() const;
  size_t Count(CheckStatus status) const;
  // One line per check and a summary line.
  std::string Text() const;
  // The same as a JSON document: {"plugin": ..., "renderer": ..., "passed": ..., "checks": [...]}.
  std::string Json(const std::string& pluginPath) const;

 private:
  std::vector<CheckResult> results;
  std::string renderer;
};

}  // namespace tessera::hostkit
