// The checks, in the order a host meets a plugin: its identity and parameter list without GL,
// then an instance on a GL context through a few frames of a moving picture with transparency.
#include "tools/check/PluginCheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "tools/check/CheckHost.h"
#include "tools/check/ChildProcess.h"
#include "tools/check/HostReads.h"
#include "tools/check/Records.h"

namespace tessera::hostkit {
namespace {

// A fixed-size identity field up to its first zero.
std::string FixedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

const char* PluginTypeName(FFUInt32 type) {
  switch (type) {
    case FF_EFFECT:
      return "an effect";
    case FF_SOURCE:
      return "a source";
    case FF_MIXER:
      return "a mixer";
    default:
      return nullptr;
  }
}

void CheckIdentity(const PluginLibrary& plugin, const PluginInfoStruct& info, CheckReport& report) {
  report.Add("API version 2.x", info.APIMajorVersion == 2,
             "reports " + std::to_string(info.APIMajorVersion) + "." +
                 std::to_string(info.APIMinorVersion));
  const std::string id(info.PluginUniqueID, sizeof info.PluginUniqueID);
  report.Add("four printable characters of ID", AllPrintable(id) && id != "    ",
             "ID bytes \"" + Escaped(id) + "\"");
  const std::string name = FixedText(info.PluginName, sizeof info.PluginName);
  report.Add("a printable name of 1 to 16 characters", !name.empty() && AllPrintable(name),
             "name \"" + Escaped(name) + "\"");
  const char* type = PluginTypeName(info.PluginType);
  report.Add("a plugin type: effect, source or mixer", type != nullptr,
             "type " + std::to_string(info.PluginType) +
                 ", not effect 0, source 1 or mixer 2; the instance checks are skipped");
  if (type == nullptr) return;
  const FFUInt32 minInputs = plugin.GetCapability(FF_CAP_MINIMUM_INPUT_FRAMES);
  const FFUInt32 maxInputs = plugin.GetCapability(FF_CAP_MAXIMUM_INPUT_FRAMES);
  // A source takes no input; an effect at least one and a mixer at least two.
  const FFUInt32 wanted = info.PluginType == FF_SOURCE ? 0 : info.PluginType == FF_MIXER ? 2 : 1;
  const auto count = [](FFUInt32 n) {
    return n == FF_FAIL ? std::string("FF_FAIL") : std::to_string(n);
  };
  const bool fits = minInputs != FF_FAIL && maxInputs != FF_FAIL && minInputs <= maxInputs &&
                    (info.PluginType == FF_SOURCE ? maxInputs == 0 : maxInputs >= wanted);
  report.Add("input counts fit the plugin type, minimum at most maximum", fits,
             std::string(type) + " with minimum " + count(minInputs) + ", maximum " +
                 count(maxInputs) + " (capabilities 10 and 11); " + type +
                 (info.PluginType == FF_SOURCE ? " takes no input"
                                               : " takes at least " + std::to_string(wanted)));
}

// The checks of one parameter's declaration that depend on its type.
void CheckDeclaration(const ParamInfo& p, const std::string& which, Findings& ranges,
                      Findings& options, Findings& defaults) {
  const std::string type = ParamTypeName(p.type);
  float min = 0.0f, max = 1.0f;
  RangeOf(p, min, max);
  switch (KindOf(p.type)) {
    case ParamKind::kSwitch:
    case ParamKind::kEvent:
      if (p.defaultValue != 0.0f && p.defaultValue != 1.0f)
        defaults.Add(which + ": " + type + " default " + Number(p.defaultValue) + ", not 0 or 1");
      return;
    case ParamKind::kColour:
      if (!(min >= 0.0f && max <= 1.0f && min < max))
        ranges.Add(which + ": " + type + " range " + Number(min) + ".." + Number(max) +
                   ", not inside 0..1");
      break;
    case ParamKind::kInteger:
      if (p.defaultValue != std::floor(p.defaultValue))
        defaults.Add(which + ": Integer default " + Number(p.defaultValue) + " is not whole");
      break;
    case ParamKind::kText:
      if (!AllPrintable(p.defaultText))
        defaults.Add(which + ": " + type + " default is not printable text");
      return;
    case ParamKind::kOption: {
      // At least one element, each labelled, values distinct, the default one of them.
      if (p.options.empty()) {
        options.Add(which + ": no elements");
        return;
      }
      std::set<float> values;
      bool defaultFound = false;
      for (const ParamOption& o : p.options) {
        if (o.label.empty() || !AllPrintable(o.label))
          options.Add(which + ": an unlabelled element");
        if (!values.insert(o.value).second)
          options.Add(which + ": two elements of value " + Number(o.value));
        defaultFound = defaultFound || o.value == p.defaultValue;
      }
      if (!defaultFound)
        defaults.Add(which + ": default " + Number(p.defaultValue) + " is no element's value");
      return;
    }
    case ParamKind::kBuffer:
    case ParamKind::kUnknown:
      return;
    case ParamKind::kPosition:
    case ParamKind::kStandard:
      break;
  }
  if (!(min < max)) ranges.Add(which + ": range " + Number(min) + ".." + Number(max));
  if (!(p.defaultValue >= min && p.defaultValue <= max))
    defaults.Add(which + ": default " + Number(p.defaultValue) + " outside " + Number(min) + ".." +
                 Number(max));
}

// What a query for the index past the last answered, when it did not refuse.
void CheckPastLast(const PluginLibrary& plugin, FFUInt32 past, Findings& found) {
  const std::string index = " for index " + std::to_string(past) + " answered ";
  const void* name = plugin.Call(FF_GET_PARAMETER_NAME, past).PointerValue;
  if (!IsRefusal(name)) {
    found.Add("parameter name (5)" + index + "\"" + Escaped(ParamNameAsHostsRead(plugin, past)) +
              "\", not FF_FAIL or a null pointer");
  }
  const FFUInt32 bits = plugin.Call(FF_GET_PARAMETER_DEFAULT, past).UIntValue;
  if (bits != FF_FAIL)
    found.Add("parameter default (6)" + index + Number(BitsFloat(bits)) + ", not FF_FAIL");
}

// `hostNames`: each name as hosts read it (p.name is the same, escaped).
void CheckParameters(const PluginLibrary& plugin, const std::vector<ParamInfo>& params,
                     const std::vector<std::string>& hostNames, CheckReport& report) {
  Findings names, types, defaults, ranges, options;
  std::string buffers;
  std::set<std::string> seen;
  for (const ParamInfo& p : params) {
    const std::string which = "parameter " + std::to_string(p.index) + " \"" + p.name + "\"";
    const std::string& name = hostNames[p.index];
    if (name.empty()) {
      names.Add(which + ": no name");
    } else if (!AllPrintable(name)) {
      std::string bytes;
      for (char c : name)
        if (!AllPrintable({c})) bytes += c;
      names.Add(which + ": " + Escaped(bytes) + " outside printable ASCII");
    }
    if (!seen.insert(name).second) names.Add(which + ": a second parameter of that name");
    const ParamKind kind = KindOf(p.type);
    if (kind == ParamKind::kUnknown)
      types.Add(which + ": type " + std::to_string(p.type) + " is no FFGL 2.x type");
    if (kind == ParamKind::kBuffer) buffers += (buffers.empty() ? "" : ", ") + which;
    CheckDeclaration(p, which, ranges, options, defaults);
  }
  report.Add("parameter names", names);
  if (!types.None()) types.Add("the FFGL 2.x types are " + KnownParamTypes());
  report.Add("parameter types", types);
  if (!buffers.empty())
    report.Skip("buffer parameters",
                buffers +
                    ": a Buffer holds host data the checker does not make, so these are "
                    "left out of every check that sets values");
  report.Add("ranges", ranges);
  report.Add("option elements", options);
  report.Add("defaults inside their ranges", defaults);
  Findings past;
  CheckPastLast(plugin, static_cast<FFUInt32>(params.size()), past);
  report.Add("an index past the last refused", past);
}

// A child writes the case's problems, its notes, what its calls left changed and the GL objects
// its refused frames left alive, as four fields; and, before each call, what the call is to a file
// of its own.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  std::getline(file, text, '\0');
  return text;
}

// One case in a child process of the checker.
CaseFindings RunCaseInChild(const CheckOptions& options, const std::string& name) {
  static int counter = 0;
  const std::filesystem::path resultPath = std::filesystem::temp_directory_path() /
                                           ("tessera-check-" + std::to_string(CurrentProcessId()) +
                                            "-" + std::to_string(++counter) + ".txt");
  std::filesystem::path callPath = resultPath;
  callPath += ".call";
  std::error_code ignored;
  std::filesystem::remove(resultPath, ignored);
  std::filesystem::remove(callPath, ignored);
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
  const ChildOutcome outcome = RunChild(options.checkerPath, arguments, options.timeoutSeconds);
  const std::string result = ReadFile(resultPath);
  const std::string lastCall = ReadFile(callPath);
  std::filesystem::remove(resultPath, ignored);
  std::filesystem::remove(callPath, ignored);
  std::vector<std::string> sections = DecodeFields(result);
  sections.resize(4);
  CaseFindings found;
  found.state = StateLog::Parse(sections[2]);
  found.objects = Findings::Parse(sections[3]);
  const std::string during = lastCall.empty() ? std::string() : " during " + lastCall;
  Findings& problems = found.problems;
  if (!outcome.started) {
    problems.Add("the case's process: " + outcome.description);
  } else if (outcome.hung) {
    problems.Add(outcome.description + during);
  } else if (outcome.crashed) {
    problems.Add("crashed (" + outcome.description + ")" + during);
  } else {
    problems = Findings::Parse(sections[0]);
    found.notes = Findings::Parse(sections[1]);
    if (outcome.exitCode != 0 && problems.None())
      problems.Add("the case's process ended with " + outcome.description);
  }
  return found;
}

// The bad-input cases, each in a child process of the checker when it can run one, so a crash
// or a hang ends only that case.
void CheckBadInput(HostSession& session, const std::vector<ParamInfo>& params,
                   const CheckOptions& options, StateLog& state, CheckReport& report) {
  const bool source = session.Info()->PluginType == FF_SOURCE;
  Findings objects;
  for (const std::string& name : BadInputCaseNames()) {
    if (source && AboutInputs(name)) {
      report.Skip(name, "a source takes no input");
      continue;
    }
    const CaseFindings found = options.checkerPath.empty()
                                   ? RunBadInputCase(session, params, options, name)
                                   : RunCaseInChild(options, name);
    state.Add(found.state);
    objects.Add(found.objects);
    if (TierOf(name) == BadInputTier::kOutOfContract)
      report.AddOutOfContract(name, found.problems, options.strict, found.notes);
    else
      report.Add(name, found.problems);
  }
  const char* const kObjects = "no GL objects left over refused frames";
  if (source)
    report.Skip(kObjects, "a source takes no input, so no frame is refused for it");
  else
    report.Add(kObjects, objects);
}

PluginIdentity Identify(const std::string& path, HostSession* session) {
  PluginIdentity identity;
  identity.path = path;
  if (session == nullptr) return identity;
  const PluginInfoStruct& info = *session->Info();
  identity.id = FixedText(info.PluginUniqueID, sizeof info.PluginUniqueID);
  identity.name = FixedText(info.PluginName, sizeof info.PluginName);
  const char* type = PluginTypeName(info.PluginType);
  // "an effect" -> "effect"
  identity.type = type != nullptr ? std::string(type).substr(std::string(type).find(' ') + 1)
                                  : "type " + std::to_string(info.PluginType);
  if (const PluginExtendedInfoStruct* extended = session->Plugin().GetExtendedInfo())
    identity.version = std::to_string(extended->PluginMajorVersion) + "." +
                       std::to_string(extended->PluginMinorVersion);
  return identity;
}

}  // namespace

std::string OptionsProblem(const CheckOptions& options) {
  if (options.frames < 1 || options.frames > 1000) return "--frames wants 1 to 1000";
  if (options.width < 1 || options.height < 1 || options.width > 8192 || options.height > 8192)
    return "--size wants WxH, each 1 to 8192";
  if (options.timeoutSeconds < 1 || options.timeoutSeconds > 3600)
    return "--timeout wants 1 to 3600 seconds";
  return {};
}

CheckReport RunPluginChecks(const CheckOptions& options) {
  CheckReport report;
  const std::string problem = OptionsProblem(options);
  if (!problem.empty()) {
    report.Add("the checker's options", false, problem);
    return report;
  }
  HostSession session("tessera-check");
  std::string error;
  const bool opened = session.Open(options.pluginPath, error);
  report.Add("loads, answers its information record and initialises", opened, error);
  report.SetPlugin(Identify(options.pluginPath, opened ? &session : nullptr));
  if (!opened) return report;
  CheckIdentity(session.Plugin(), *session.Info(), report);
  std::vector<std::string> hostNames;
  const std::vector<ParamInfo> params = QueryParamsAsHosts(session.Plugin(), &hostNames);
  CheckParameters(session.Plugin(), params, hostNames, report);
  if (PluginTypeName(session.Info()->PluginType) == nullptr) {
    report.Skip("the instance checks", "not an effect, source or mixer: nothing to draw it as");
    return report;
  }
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
  StateLog state;  // what any call of any check left changed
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
  report.Add("the default GL state after every call", state.Report());
  session.Close();
  return report;
}

int RunIsolatedCase(const CheckOptions& options, const std::string& caseName,
                    const std::string& resultPath) {
  CaseFindings found;
  HostSession session("tessera-check");
  // What the call about to be made is, for the parent to name should this process crash or hang.
  const std::string callPath = resultPath + ".call";
  const auto beforeCall = [&callPath](const std::string& what) {
    std::ofstream call(callPath, std::ios::binary | std::ios::trunc);
    call << what;
  };
  std::string error;
  if (!session.Open(options.pluginPath, error)) {
    found.problems.Add("loading the plugin: " + error);
  } else {
    found = RunBadInputCase(session, QueryParamsAsHosts(session.Plugin()), options, caseName, {},
                            beforeCall);
    session.Close();
  }
  std::ofstream result(resultPath, std::ios::binary);
  result << EncodeFields({found.problems.Serialise(), found.notes.Serialise(),
                          found.state.Serialise(), found.objects.Serialise()});
  return found.problems.None() ? 0 : 1;
}

}  // namespace tessera::hostkit
