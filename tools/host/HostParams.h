// The plugin's parameter list as the host sees it, and turning "Name=value" settings typed by a
// user into (index, float) pairs: names with underscores or spaces, option labels by name.
#pragma once

#include <string>
#include <vector>

#include "tools/host/PluginLibrary.h"

namespace tessera::hostkit {

struct ParamOption {
  std::string label;
  float value = 0.0f;
};

// What a parameter's type code makes of it for a host: how its value travels and what it means.
enum class ParamKind {
  kSwitch,    // Boolean: 0 or 1
  kEvent,     // Event: 1 triggers it, and it falls back to 0 by itself
  kColour,    // Red, Green, Blue, Alpha, Hue, Saturation, Brightness: 0..1
  kPosition,  // X and Y position: 0..1 unless a range says otherwise
  kStandard,  // a number in its range (0..1 without one)
  kOption,    // one of its elements' values
  kInteger,   // a whole number in its range
  kText,      // Text and File: a string, as a char* in the value
  kBuffer,    // a block of host data
  kUnknown,   // no FFGL 2.x type
};
ParamKind KindOf(FFUInt32 type);

struct ParamInfo {
  FFUInt32 index = 0;
  std::string name;
  // Asked on an instance (ReadDisplayNames); empty until then, and when the plugin answers
  // none: hosts then show the name.
  std::string displayName;
  std::string group;  // the section hosts show it in (50); empty for none
  FFUInt32 type = 0;
  float defaultValue = 0.0f;
  std::string defaultText;  // text and file parameters: the default (6) as text
  bool hasRange = false;
  float min = 0.0f;
  float max = 1.0f;
  std::vector<ParamOption> options;  // option parameters only
};

struct ParamSetting {
  FFUInt32 index = 0;
  float value = 0.0f;
  std::string text;  // as typed, for messages
};

// Reads every parameter through the global metadata calls (no instance, no GL needed); the
// display names are left for ReadDisplayNames.
std::vector<ParamInfo> QueryParams(const PluginLibrary& plugin);
// Asks every parameter's display name (51) on a live instance, as hosts do.
void ReadDisplayNames(const PluginLibrary& plugin, void* instance, std::vector<ParamInfo>& params);

// "Standard", "Option", "Red", ... or "type N" for a code that is no FFGL 2.x type.
std::string ParamTypeName(FFUInt32 type);
// Every FFGL 2.x type as "Boolean 0, Event 1, ...", for messages.
std::string KnownParamTypes();
// Whether a host sets the parameter with a number (every type but text, file and buffer).
inline bool Settable(const ParamInfo& p) {
  const ParamKind kind = KindOf(p.type);
  return kind != ParamKind::kText && kind != ParamKind::kBuffer && kind != ParamKind::kUnknown;
}
// One line per parameter: index, name, display name, group, type, default, range or labels.
std::string FormatParamList(const std::vector<ParamInfo>& params);

// Parses "Name=value". Names match the name or the display name, case-insensitively, with
// underscores and spaces alike. An option's value is one of its labels (same matching) or one of
// its element values as a number; a standard parameter takes a number (outside the range is
// allowed: hosts send such values too). On failure, error lists the candidates.
bool ResolveSetting(const std::vector<ParamInfo>& params, const std::string& assignment,
                    ParamSetting& setting, std::string& error);

}  // namespace tessera::hostkit
