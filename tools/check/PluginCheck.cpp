// The checks, in the order a host meets a plugin: its identity and parameter list without GL,
// then an instance on a GL context through a few frames of a moving picture with transparency.
#include "tools/check/PluginCheck.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "tools/HostFrame.h"
#include "tools/HostGLContext.h"
#include "tools/HostParams.h"
#include "tools/HostSession.h"
#include "tools/SyntheticClip.h"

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

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Collects the problems one check finds; it passes when there are none.
class Findings {
 public:
  void Add(const std::string& problem) {
    if (!text.empty()) text += "; ";
    text += problem;
  }
  bool None() const { return text.empty(); }
  const std::string& Text() const { return text; }

 private:
  std::string text;
};

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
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
    if (p.type != FF_TYPE_STANDARD && p.type != FF_TYPE_OPTION) {
      types.Add(which + ": type " + std::to_string(p.type));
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

// A value inside the parameter's range other than its default, to set and read back.
float OtherValue(const ParamInfo& p) {
  if (p.type == FF_TYPE_OPTION) {
    for (const ParamOption& o : p.options)
      if (o.value != p.defaultValue) return o.value;
    return p.defaultValue;
  }
  const float min = p.hasRange ? p.min : 0.0f;
  const float max = p.hasRange ? p.max : 1.0f;
  const float value = min + 0.25f * (max - min);
  return value != p.defaultValue ? value : min + 0.75f * (max - min);
}

void CheckInstance(HostSession& session, const std::vector<ParamInfo>& params,
                   const CheckOptions& options, CheckReport& report) {
  HostGLContext context;
  if (!context.Create()) {
    report.Add("an OpenGL context for the instance checks", false, context.Error());
    return;
  }
  PluginLibrary& plugin = session.Plugin();
  HostFrame frame;
  InputTexture input;
  std::string error;
  if (!frame.Create(options.width, options.height, error)) {
    report.Add("a host framebuffer", false, error);
    return;
  }
  ResetDefaultState(kHostClearColour);
  session.SetStateCheck(true);
  Findings state;
  std::vector<std::string> leaks;
  const auto noteLeaks = [&](const std::string& call) {
    for (const std::string& leak : leaks) state.Add(call + ": " + leak);
  };

  const FFGLViewportStruct viewport = frame.Viewport();
  void* instance = session.Checked(frame, 0, leaks, [&] { return plugin.Instantiate(viewport); });
  noteLeaks("instantiate");
  report.Add("instantiates on GL", instance != nullptr, "instantiate (18) answered FF_FAIL");
  if (instance == nullptr) return;

  Findings setGet;
  for (const ParamInfo& p : params) {
    if (p.type != FF_TYPE_STANDARD && p.type != FF_TYPE_OPTION) continue;
    const float value = OtherValue(p);
    session.Checked(frame, 0, leaks, [&] { return plugin.SetParam(instance, p.index, value); });
    noteLeaks("set parameter " + p.name);
    const float got = plugin.GetParam(instance, p.index);
    if (!(std::fabs(got - value) <= 1e-6f * std::max(1.0f, std::fabs(value))))
      setGet.Add(p.name + ": set " + Number(value) + ", got " + Number(got));
    plugin.SetParam(instance, p.index, p.defaultValue);
  }
  report.Add("set then get returns the value", setGet.None(), setGet.Text());
  const FFUInt32 past = static_cast<FFUInt32>(params.size());
  report.Add("setting an index past the last refused",
             plugin.SetParam(instance, past, 0.5f) == FF_FAIL,
             "set parameter (8) for index " + std::to_string(past) + " answered FF_SUCCESS");

  Findings processing;
  for (int k = 0; k < options.frames; ++k) {
    const double seconds = 1.0 + k / 30.0;
    if (!input.Upload(RenderSyntheticClip(options.width, options.height, seconds), 0, 0, error)) {
      processing.Add("host: " + error);
      break;
    }
    plugin.SetTime(instance, seconds);
    double ms = 0.0;
    const FFResult result = session.Process(instance, frame, input.Texture(), 0, leaks, ms);
    noteLeaks("process, frame " + std::to_string(k + 1));
    if (result != FF_SUCCESS) processing.Add("frame " + std::to_string(k + 1) + " failed");
  }
  report.Add("processes a moving picture with transparency", processing.None(), processing.Text());
  session.Checked(frame, 0, leaks, [&] { return plugin.Deinstantiate(instance); });
  noteLeaks("de-instantiate");
  report.Add("the default GL state after every call", state.None(), state.Text());
  input.Destroy();
  frame.Destroy();
}

}  // namespace

void CheckReport::Add(std::string name, bool passed, std::string detail) {
  results.push_back(
      CheckResult{std::move(name), passed, passed ? std::string() : std::move(detail)});
}

bool CheckReport::AllPassed() const {
  for (const CheckResult& r : results)
    if (!r.passed) return false;
  return !results.empty();
}

std::string CheckReport::Text() const {
  std::string text;
  int failed = 0;
  for (const CheckResult& r : results) {
    text += (r.passed ? "pass  " : "FAIL  ") + r.name;
    if (!r.passed) {
      ++failed;
      if (!r.detail.empty()) text += ": " + r.detail;
    }
    text += "\n";
  }
  text += std::to_string(results.size() - static_cast<size_t>(failed)) + " of " +
          std::to_string(results.size()) + " checks passed\n";
  return text;
}

std::string CheckReport::Json(const std::string& pluginPath) const {
  std::string json = "{\n  \"plugin\": " + JsonText(pluginPath) +
                     ",\n  \"passed\": " + (AllPassed() ? "true" : "false") + ",\n  \"checks\": [";
  for (size_t k = 0; k < results.size(); ++k) {
    const CheckResult& r = results[k];
    json += (k == 0 ? "\n" : ",\n");
    json += "    {\"name\": " + JsonText(r.name) +
            ", \"passed\": " + (r.passed ? "true" : "false") +
            ", \"detail\": " + JsonText(r.detail) + "}";
  }
  return json + "\n  ]\n}\n";
}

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
  CheckInstance(session, params, options, report);
  session.Close();
  return report;
}

}  // namespace tessera::hostkit
