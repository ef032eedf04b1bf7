// The checker's report: one line per check (passed, failed and why, warned and why, or skipped
// and why) and a summary, as text for a terminal and as JSON for scripts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/check/Findings.h"

namespace tessera::hostkit {

// A warning is a fault shown only by input outside the FFGL contract (no host sends it): it
// fails nothing unless the run is strict, when it is a failure like any other. A note tells
// what happened where nothing better can be asked of a plugin: it fails nothing, strict or not.
enum class CheckStatus { kPassed, kFailed, kSkipped, kWarned, kNoted };

// A number a check measured, kept as a number for the JSON report.
struct Figure {
  std::string name;  // "median_us", "growth_mb", ...
  double value = 0.0;
};

struct CheckResult {
  std::string name;
  CheckStatus status = CheckStatus::kFailed;
  std::string detail;                 // why it failed or was skipped, or what it measured
  std::vector<std::string> findings;  // every problem found, where the detail shortens them
  std::vector<Figure> figures;
  // What the driver said about the GL errors found, and the plugin's log lines that explain
  // the findings (both quoted in them as well).
  std::vector<std::string> driverMessages;
  std::vector<std::string> pluginLog;
  bool Passed() const { return status != CheckStatus::kFailed; }
};

// Who the plugin says it is.
struct PluginIdentity {
  std::string path;
  std::string id;       // the four ID characters
  std::string name;     // up to 16 characters
  std::string type;     // "effect", "source", "mixer" or "type N"
  std::string version;  // "1.0" from the extended information, or empty
};

class CheckReport {
 public:
  // A check that passed or failed; `detail` says why it failed and is dropped when it passed.
  void Add(std::string name, bool passed, std::string detail = {});
  // A check that passes when nothing was found.
  void Add(std::string name, const Findings& found);
  // A passing check with a figure worth showing (a cost, a growth).
  void Measured(std::string name, std::string detail, std::vector<Figure> figures = {});
  // A check that could not be made, and why; it fails nothing.
  void Skip(std::string name, std::string why);
  // A check of input outside the contract: a fault is a warning, or a failure when `strict`;
  // with no fault, what `notes` tell makes it a note.
  void AddOutOfContract(std::string name, const Findings& found, bool strict,
                        const Findings& notes = {});
  // A result as it stands (one a child process of the checker made).
  void Append(CheckResult result);
  // Told of every result before it is kept, and may add to it: a child process hands each one
  // over as it comes, and the plugin's log lines join the result they explain.
  void OnResult(std::function<void(CheckResult&)> hook) { onResult = std::move(hook); }
  // Says which check is about to make plugin calls, and in which stage of the run ("one
  // instance"): a crash is then charged to that check.
  void Begin(const std::string& stage, const std::string& check) {
    if (onBegin) onBegin(stage, check);
  }
  void OnBegin(std::function<void(const std::string&, const std::string&)> hook) {
    onBegin = std::move(hook);
  }
  const std::string& Renderer() const { return renderer; }
  const PluginIdentity& Plugin() const { return plugin; }
  // The OpenGL the instance checks ran on, shown above the checks.
  void SetRenderer(std::string text) { renderer = std::move(text); }
  void SetPlugin(PluginIdentity identity) { plugin = std::move(identity); }

  const std::vector<CheckResult>& Results() const { return results; }
  bool AllPassed() const;
  std::vector<std::string> FailedNames() const;
  size_t Count(CheckStatus status) const;
  // One line per check and a summary line.
  std::string Text() const;
  // The same as a JSON document: {"plugin": {...}, "renderer": ..., "passed": ..., "counts":
  // {"checks", "passed", "failed", "warned", "noted", "skipped"}, "checks": [{"name", "status",
  // "passed", "detail", "findings", "figures", "driver_messages", "plugin_log"}, ...]}.
  std::string Json() const;

 private:
  void Keep(CheckResult result);

  std::vector<CheckResult> results;
  std::function<void(CheckResult&)> onResult;
  std::function<void(const std::string&, const std::string&)> onBegin;
  std::string renderer;
  PluginIdentity plugin;
};

}  // namespace tessera::hostkit
