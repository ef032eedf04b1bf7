// Parameter metadata from the plugin and matching of typed settings against it.
#include "tools/host/HostParams.h"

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
  // "Blend__Mode " becomes "blend mode": the second underscore folds to a space after a space and
  // is skipped, and the trailing blank is popped at the end. Tabs are not treated as blanks.
  std::string out;
  for (char c : text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    const char folded =
        c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folded == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(folded);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Writes `value` only on success, so a caller's earlier value survives a refused text.
bool ParseFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  // strtof sets errno on a range error but never clears it, so an old error would otherwise refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const float parsed = std::strtof(text.c_str(), &end);
  // The end pointer refuses trailing text such as "0.5x". The isfinite test is needed because
  // strtof itself accepts "nan" and "inf".
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string FormatFloat(float value) {
  // With %g there are at most six significant digits, so the text suits messages but may not read
  // back as the same float.
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

struct TypeEntry {
  FFUInt32 code;
  const char* name;
  ParamKind kind;
};

// KnownParamTypes lists the types in this order, and FindType returns the first entry with a
// matching code, so each code should appear once.
const TypeEntry kTypes[] = {
    {FF_TYPE_BOOLEAN, "Boolean", ParamKind::kSwitch},
    {FF_TYPE_EVENT, "Event", ParamKind::kEvent},
    {FF_TYPE_RED, "Red", ParamKind::kColour},
    {FF_TYPE_GREEN, "Green", ParamKind::kColour},
    {FF_TYPE_BLUE, "Blue", ParamKind::kColour},
    {FF_TYPE_XPOS, "X position", ParamKind::kPosition},
    {FF_TYPE_YPOS, "Y position", ParamKind::kPosition},
    {FF_TYPE_STANDARD, "Standard", ParamKind::kStandard},
    {FF_TYPE_OPTION, "Option", ParamKind::kOption},
    {FF_TYPE_BUFFER, "Buffer", ParamKind::kBuffer},
    {FF_TYPE_INTEGER, "Integer", ParamKind::kInteger},
    {FF_TYPE_FILE, "File", ParamKind::kText},
    {FF_TYPE_TEXT, "Text", ParamKind::kText},
    {FF_TYPE_HUE, "Hue", ParamKind::kColour},
    {FF_TYPE_SATURATION, "Saturation", ParamKind::kColour},
    {FF_TYPE_BRIGHTNESS, "Brightness", ParamKind::kColour},
    {FF_TYPE_ALPHA, "Alpha", ParamKind::kColour},
};

// The pointer is into a static table and stays valid; null means the code is not in it, which
// callers turn into kUnknown or "type N".
const TypeEntry* FindType(FFUInt32 code) {
  for (const TypeEntry& entry : kTypes)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace

ParamKind KindOf(FFUInt32 type) {
  const TypeEntry* entry = FindType(type);
  return entry != nullptr ? entry->kind : ParamKind::kUnknown;
}

std::string KnownParamTypes() {
  std::string list;
  for (const TypeEntry& entry : kTypes)
    list += (list.empty() ? "" : ", ") + std::string(entry.name) + " " + std::to_string(entry.code);
  return list;
}

// Needs no plugin instance, so the display names are not filled in here; ReadDisplayNames adds
// them once an instance exists.
std::vector<ParamInfo> QueryParams(const PluginLibrary& plugin) {
  std::vector<ParamInfo> params;
  const FFUInt32 count = plugin.NumParams();
  for (FFUInt32 i = 0; i < count; ++i) {
    ParamInfo info;
    info.index = i;
    info.name = plugin.ParamName(i);
    info.group = plugin.ParamGroup(i);
    info.type = plugin.ParamType(i);
    // Only one of the two defaults is asked for, depending on the kind, and the other field keeps
    // its initial value.
    if (KindOf(info.type) == ParamKind::kText)
      info.defaultText = plugin.ParamDefaultText(i);
    else
      info.defaultValue = plugin.ParamDefault(i);
    info.hasRange = plugin.ParamRange(i, info.min, info.max);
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

// Looks names up by the stored index, not the position in the vector, so a filtered or reordered
// list works too.
void ReadDisplayNames(const PluginLibrary& plugin, void* instance, std::vector<ParamInfo>& params) {
  for (ParamInfo& p : params) p.displayName = plugin.ParamDisplayName(p.index, instance);
}

std::string ParamTypeName(FFUInt32 type) {
  const TypeEntry* entry = FindType(type);
  return entry != nullptr ? entry->name : "type " + std::to_string(type);
}

std::string FormatParamList(const std::vector<ParamInfo>& params) {
  std::string out;
  for (const ParamInfo& p : params) {
    // snprintf cuts the fixed columns at 199 characters when names are long. Labels and ranges are
    // appended to the string afterwards and are not cut.
    char head[200];
    std::snprintf(head, sizeof head, "%3u  %-18s %-20s %-15s %-8s default %-8s", p.index,
                  p.name.c_str(), ("\"" + p.displayName + "\"").c_str(),
                  ("\"" + p.group + "\"").c_str(), ParamTypeName(p.type).c_str(),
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

// Use `setting` only when this returns true: its index and text are filled in before the value has
// been accepted.
bool ResolveSetting(const std::vector<ParamInfo>& params, const std::string& assignment,
                    ParamSetting& setting, std::string& error) {
  // The first equals sign splits the text, so "Title=a=b" gives the name "Title" and the value
  // "a=b". An empty name is refused here, while an empty value goes on to the value checks.
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) {
    error = "setting \"" + assignment + "\" is not of the form Name=value";
    return false;
  }
  const std::string name = assignment.substr(0, equals);
  const std::string valueText = assignment.substr(equals + 1);
  const std::string wanted = Normalise(name);

  const ParamInfo* found = nullptr;
  // The first parameter in plugin order wins, so an earlier display name is taken before a later
  // parameter's own name.
  for (const ParamInfo& p : params) {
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

  setting.index = found->index;
  setting.text = assignment;
  // An option parameter that reported no elements is handled as a plain number below.
  if (found->type == FF_TYPE_OPTION && !found->options.empty()) {
    const std::string label = Normalise(valueText);
    // Labels are tried before numbers. With a label "2" whose value is 0, typing "2" selects 0,
    // not the element whose value is 2.
    for (const ParamOption& option : found->options) {
      if (Normalise(option.label) == label) {
        setting.value = option.value;
        return true;
      }
    }
    float number = 0.0f;
    if (ParseFloat(valueText, number)) {
      for (const ParamOption& option : found->options) {
        // The comparison is exact, but "1" and "1.0" parse to the same float. A number between two
        // element values matches neither and is refused.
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
  // The range is only quoted when the text is not a number; a finite number outside it is accepted
  // and passed on unchanged.
  if (!ParseFloat(valueText, setting.value)) {
    error = "\"" + valueText + "\" is not a number for " + found->name;
    if (found->hasRange) {
      error += " (range " + FormatFloat(found->min) + ".." + FormatFloat(found->max) + ")";
    }
    return false;
  }
  return true;
}

}  // namespace tessera::hostkit
