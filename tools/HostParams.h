// The plugin's parameter list as the host sees it, and turning "Name=value" settings typed by a
// user into (index, float) pairs: names with underscores or spaces, option labels by name.
#pragma once

#include <string>
#include <vector>

#include "tools/PluginLibrary.h"

namespace tessera::hostkit {

struct ParamOption {
  std::string label;
  float value = 0.0f;
};

struct ParamInfo {
  FFUInt32 index = 0;
  std::string name;
  std::string displayName;
  FFUInt32 type = 0;
  float defaultValue = 0.0f;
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

// Reads every parameter through the global metadata calls (no instance, no GL needed).
std::vector<ParamInfo> QueryParams(const PluginLibrary& plugin);

// "Standard", "Option" or the number.
std::string ParamTypeName(FFUInt32 type);
// Whether a host sets the parameter with a number: ranges ("standard"), options and switches.
inline bool Settable(const ParamInfo& p) {
  return p.type == FF_TYPE_STANDARD || p.type == FF_TYPE_OPTION || p.type == FF_TYPE_BOOLEAN;
}
// One line per parameter: index, name, display name, type, default, range or labels.
std::string FormatParamList(const std::vector<ParamInfo>& params);

// Parses "Name=value". Names match the name or the display name, case-insensitively, with
// underscores and spaces alike. An option's value is one of its labels (same matching) or one of
// its element values as a number; a standard parameter takes a number (outside the range is
// allowed: hosts send such values too). On failure, error lists the candidates.
bool ResolveSetting(const std::vector<ParamInfo>& params, const std::string& assignment,
                    ParamSetting& setting, std::string& error);

}  // namespace tessera::hostkit
