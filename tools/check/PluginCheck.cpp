// The checks, in the order a host meets a plugin: its identity and parameter list without GL,
// then an instance on a GL context through a few frames of a moving picture with transparency.
#include "tools/check/PluginCheck.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "tools/check/CheckHost.h"
#include "tools/check/ChildProcess.h"

namespace tessera::hostkit {
namespace {

bool Printable(char c) {
  return c >= 0x20 && c <= 0x7e;
}

// A fixed-size identity field up to its first zero.
std::string FixedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

bool AllPrintable(const std::string& text) {
  for (char c : text)
    if (!Printable(c)) return false;
  return true;
}

void CheckIdentity(const PluginLibrary& plugin, const PluginInfoStruct& info, CheckReport& report) {
  report.Add("API version 2.x", info.APIMajorVersion == 2,
             "reports " + std::to_string(info.APIMajorVersion) + "." +
                 std::to_string(info.APIMinorVersion));
  const std::string id(info.PluginUniqueID, sizeof info.PluginUniqueID);
  report.Add("four printable characters of ID", AllPrintable(id) && id != "    ",
             "ID bytes \"" + FixedText(info.PluginUniqueID, 4) + "\"");
  const std::string name = FixedText(info.PluginName, sizeof info.PluginName);
  report.Add("a printable name of 1 to 16 characters", !name.empty() && AllPrintable(name),
             "name \"" + name + "\"");
  report.Add("an effect", info.PluginType == FF_EFFECT, "type " + std::to_string(info.PluginType));
  const FFUInt32 minInputs = plugin.GetCapability(FF_CAP_MINIMUM_INPUT_FRAMES);
  const FFUInt32 maxInputs = plugin.GetCapability(FF_CAP_MAXIMUM_INPUT_FRAMES);
  report.Add("input counts from 1, minimum at most maximum",
             maxInputs >= 1 && maxInputs != FF_FAIL && minInputs <= maxInputs,
             "minimum " + std::to_string(minInputs) + ", maximum " + std::to_string(maxInputs));
}

void CheckParameters(const PluginLibrary& plugin, const std::vector<ParamInfo>& params,
                     CheckReport& report) {
  Findings names, types, defaults, ranges, options;
  std::set<std::string> seen;
  for (const ParamInfo& p : params) {
    const std::string which = "parameter " + std::to_string(p.index) + " \"" + p.name + "\"";
    if (p.name.empty() || !AllPrintable(p.name)) names.Add(which + ": no printable name");
    if (!seen.insert(p.name).second) names.Add(which + ": a second parameter of that name");
    if (p.displayName.empty() || !AllPrintable(p.displayName))
      names.Add(which + ": no printable display name");
    if (!Settable(p)) {
      types.Add(which + ": type " + std::to_string(p.type));
      continue;
    }
    if (p.type == FF_TYPE_BOOLEAN) {
      if (p.defaultValue != 0.0f && p.defaultValue != 1.0f)
        defaults.Add(which + ": switch default " + Number(p.defaultValue) + ", not 0 or 1");
      continue;
    }
    if (p.type == FF_TYPE_STANDARD) {
      const float min = p.hasRange ? p.min : 0.0f;
      const float max = p.hasRange ? p.max : 1.0f;
      if (!(min < max)) ranges.Add(which + ": range " + Number(min) + ".." + Number(max));
      if (!(p.defaultValue >= min && p.defaultValue <= max))
        defaults.Add(which + ": default " + Number(p.defaultValue) + " outside " + Number(min) +
                     ".." + Number(max));
      continue;
    }
    // Options: at least one element, each labelled, values distinct, the default one of them.
    if (p.options.empty()) {
      options.Add(which + ": no elements");
      continue;
    }
    std::set<float> values;
    bool defaultFound = false;
    for (const ParamOption& o : p.options) {
      if (o.label.empty() || !AllPrintable(o.label)) options.Add(which + ": an unlabelled element");
      if (!values.insert(o.value).second)
        options.Add(which + ": two elements of value " + Number(o.value));
      defaultFound = defaultFound || o.value == p.defaultValue;
    }
    if (!defaultFound)
      defaults.Add(which + ": default " + Number(p.defaultValue) + " is no element's value");
  }
  report.Add("parameter names and display names", names.None(), names.Text());
  report.Add("parameter types", types.None(), types.Text());
  report.Add("ranges", ranges.None(), ranges.Text());
  report.Add("option elements", options.None(), options.Text());
  report.Add("defaults inside their ranges", defaults.None(), defaults.Text());
  const FFUInt32 past = static_cast<FFUInt32>(params.size());
  const bool refused = plugin.Call(FF_GET_PARAMETER_NAME, past).UIntValue == FF_FAIL &&
                       plugin.Call(FF_GET_PARAMETER_DEFAULT, past).UIntValue == FF_FAIL;
  report.Add("an index past the last refused", refused,
             "name or default query for index " + std::to_string(past) + " answered");
}

// Between a case's problems and what its calls left changed, in the file a child writes.
constexpr char kStateSeparator = '\x1e';

// The bad-input cases, each in a child process of the checker when it can run one, so a crash
// ends only that case.
void CheckBadInput(HostSession& session, const std::vector<ParamInfo>& params,
                   const CheckOptions& options, Findings& state, CheckReport& report) {
  for (const std::string& name : BadInputCaseNames()) {
    if (options.checkerPath.empty()) {
      const std::string problem = RunBadInputCase(session, params, options, name, state);
      report.Add(name, problem.empty(), problem);
      continue;
    }
    static int counter = 0;
    const std::filesystem::path resultPath =
        std::filesystem::temp_directory_path() /
        ("tessera-check-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++counter) +
         ".txt");
    std::error_code ignored;
    std::filesystem::remove(resultPath, ignored);
    std::vector<std::string> arguments = {
        options.pluginPath,
        "--size",
        std::to_string(options.width) + "x" + std::to_string(options.height),
        "--frames",
        std::to_string(options.frames),
        "--case",
        name,
        "--case-result",
        resultPath.string()};
    for (const std::string& setting : options.settings) {
      arguments.push_back("--set");
      arguments.push_back(setting);
    }
    const ChildOutcome outcome = RunChild(options.checkerPath, arguments);
    std::string problem, stateText;
    {
      std::ifstream result(resultPath, std::ios::binary);
      std::getline(result, problem, kStateSeparator);
      std::getline(result, stateText, '\0');
    }
    if (!stateText.empty()) state.Add(stateText);
    std::filesystem::remove(resultPath, ignored);
    if (!outcome.started)
      report.Add(name, false, "the case's process: " + outcome.description);
    else if (outcome.crashed)
      report.Add(name, false, "crashed: " + outcome.description);
    else if (outcome.exitCode == 0)
      report.Add(name, true);
    else
      report.Add(
          name, false,
          problem.empty() ? "the case's process ended with " + outcome.description : problem);
  }
}

}  // namespace

CheckReport RunPluginChecks(const CheckOptions& options) {
  CheckReport report;
  HostSession session("tessera-check");
  std::string error;
  const bool opened = session.Open(options.pluginPath, error);
  report.Add("loads, answers its information record and initialises", opened, error);
  if (!opened) return report;
  CheckIdentity(session.Plugin(), *session.Info(), report);
  const std::vector<ParamInfo> params = QueryParams(session.Plugin());
  CheckParameters(session.Plugin(), params, report);
  if (!options.settings.empty()) {
    std::string problems;
    for (const std::string& text : options.settings) {
      ParamSetting setting;
      std::string why;
      if (!ResolveSetting(params, text, setting, why))
        problems += (problems.empty() ? "" : "; ") + why;
    }
    report.Add("the parameters given with --set", problems.empty(), problems);
    if (!problems.empty()) return report;
  }
  Findings state;  // what any call of any check left changed
  {
    CheckHost host(session, options);
    if (!host.Create(error)) {
      report.Add("an OpenGL context for the instance checks", false, error);
      return report;
    }
    report.SetRenderer(host.Context().Version() + ", " + host.Context().Renderer());
    host.LogStateTo(&state);
    CheckInstance(host, params, report);
    CheckInstanceCycles(host, report);
    CheckSharing(host, params, report);
    if (options.cost) CheckCost(host, report);
    host.Destroy();
  }
  CheckBadInput(session, params, options, state, report);
  report.Add("the default GL state after every call", state.None(), state.Text());
  session.Close();
  return report;
}

int RunIsolatedCase(const CheckOptions& options, const std::string& caseName,
                    const std::string& resultPath) {
  std::string problem;
  Findings state;
  HostSession session("tessera-check");
  if (!session.Open(options.pluginPath, problem)) {
    problem = "loading the plugin: " + problem;
  } else {
    problem = RunBadInputCase(session, QueryParams(session.Plugin()), options, caseName, state);
    session.Close();
  }
  std::ofstream result(resultPath, std::ios::binary);
  result << problem << kStateSeparator << state.Text();
  return problem.empty() ? 0 : 1;
}

}  // namespace tessera::hostkit
