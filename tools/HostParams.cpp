// Parameter metadata from the plugin and matching of typed settings against it.
#include "tools/HostParams.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tessera::hostkit {
namespace {

// Lower case, underscores as spaces, outer blanks and repeated blanks gone.
std::string Normalise(const std::string& text) {
  std::string out;
  for (char c : text) {
    const char folded =
        c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Drops a blank at the start or after another blank, so at most one is left at the end:
    // "_Mix__Rate " becomes "mix rate". Tabs are not folded.
    if (folded == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(folded);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Accepts only text that is a finite number up to its last character: "0.5x", "0.5 " and "inf" are
// refused. On failure the value is left as it was.
bool ParseFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  // strtof reports a range error through errno but does not clear it on success, so an old error
  // would otherwise be taken for a new one.
  errno = 0;
  char* end = nullptr;
  const float parsed = std::strtof(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string FormatFloat(float value) {
  char text[32];
  // Six significant digits at most, so 0.06f prints as 0.06 and not as the longer decimal it is
  // stored as.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

}  // namespace

std::vector<ParamInfo> QueryParams(const PluginLibrary& plugin) {
  std::vector<ParamInfo> params;
  const FFUInt32 count = plugin.NumParams();
  for (FFUInt32 i = 0; i < count; ++i) {
    ParamInfo info;
    info.index = i;
    info.name = plugin.ParamName(i);
    info.displayName = plugin.ParamDisplayName(i);
    info.type = plugin.ParamType(i);
    info.defaultValue = plugin.ParamDefault(i);
    info.hasRange = plugin.ParamRange(i, info.min, info.max);
    // Elements are asked for on option parameters only; for the other types the list stays empty,
    // which FormatParamList and ResolveSetting test for.
    if (info.type == FF_TYPE_OPTION) {
      const FFUInt32 elements = plugin.NumElements(i);
      for (FFUInt32 e = 0; e < elements; ++e) {
        info.options.push_back({plugin.ElementName(i, e), plugin.ElementValue(i, e)});
      }
    }
    params.push_back(std::move(info));
  }
  return params;
}

std::string ParamTypeName(FFUInt32 type) {
  if (type == FF_TYPE_STANDARD) return "Standard";
  if (type == FF_TYPE_BOOLEAN) return "Boolean";
  if (type == FF_TYPE_OPTION) return "Option";
  return "type " + std::to_string(type);
}

std::string FormatParamList(const std::vector<ParamInfo>& params) {
  std::string out;
  for (const ParamInfo& p : params) {
    char head[160];
    // Fixed columns keep the rows aligned. snprintf cuts a head that exceeds the buffer, while
    // labels and range go straight into the string and can be any length.
    std::snprintf(head, sizeof head, "%3u  %-18s %-20s %-8s default %-8s", p.index, p.name.c_str(),
                  ("\"" + p.displayName + "\"").c_str(), ParamTypeName(p.type).c_str(),
                  FormatFloat(p.defaultValue).c_str());
    out += head;
    if (!p.options.empty()) {
      out += " labels";
      for (const ParamOption& option : p.options) {
        out += " \"" + option.label + "\"=" + FormatFloat(option.value);
      }
    } else if (p.hasRange) {
      out += " range " + FormatFloat(p.min) + ".." + FormatFloat(p.max);
    }
    out += "\n";
  }
  return out;
}

bool ResolveSetting(const std::vector<ParamInfo>& params, const std::string& assignment,
                    ParamSetting& setting, std::string& error) {
  // Splits at the first equals sign, so any later one belongs to the value. An empty name is
  // refused here; an empty value goes on and is judged by the parameter's type.
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) {
    error = "setting \"" + assignment + "\" is not of the form Name=value";
    return false;
  }
  const std::string name = assignment.substr(0, equals);
  const std::string valueText = assignment.substr(equals + 1);
  const std::string wanted = Normalise(name);

  const ParamInfo* found = nullptr;
  for (const ParamInfo& p : params) {
    // The first parameter that matches by either name wins, so an earlier display name takes
    // precedence over a later parameter's name.
    if (Normalise(p.name) == wanted || Normalise(p.displayName) == wanted) {
      found = &p;
      break;
    }
  }
  if (found == nullptr) {
    error = "unknown parameter \"" + name + "\"; the plugin has:";
    for (const ParamInfo& p : params) error += " " + p.name;
    return false;
  }

  // Index and text are filled in before the value is checked, so after a failure the setting may
  // be partly written and only the return value tells whether it can be used.
  setting.index = found->index;
  setting.text = assignment;
  // An option parameter that reports no elements skips this branch and takes any number, like a
  // standard one.
  if (found->type == FF_TYPE_OPTION && !found->options.empty()) {
    const std::string label = Normalise(valueText);
    // Labels are tried before numbers. If the label "2" stands for element value 1, typing 2
    // selects that label and gives 1.
    for (const ParamOption& option : found->options) {
      if (Normalise(option.label) == label) {
        setting.value = option.value;
        return true;
      }
    }
    float number = 0.0f;
    if (ParseFloat(valueText, number)) {
      for (const ParamOption& option : found->options) {
        // Exact comparison: the number must be an element's own value, and one lying between two
        // elements is refused, not rounded.
        if (option.value == number) {
          setting.value = number;
          return true;
        }
      }
    }
    error = "\"" + valueText + "\" is not a label of " + found->name + "; its labels are:";
    for (const ParamOption& option : found->options) {
      error += " \"" + option.label + "\" (" + FormatFloat(option.value) + ")";
    }
    return false;
  }
  if (!ParseFloat(valueText, setting.value)) {
    error = "\"" + valueText + "\" is not a number for " + found->name;
    // The range is only a hint in the message; a number outside it does not lead here.
    if (found->hasRange) {
      error += " (range " + FormatFloat(found->min) + ".." + FormatFloat(found->max) + ")";
    }
    return false;
  }
  return true;
}

}  // namespace tessera::hostkit
