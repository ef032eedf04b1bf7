// The plugin's parameter table as JSON, for the page to build its controls from.
#pragma once

#include <string>
#include <vector>

#include "tools/host/HostParams.h"

namespace tessera::web {

// [{"index":0,"name":"Block","display":"Block","group":"Look","kind":"standard","default":0.06,
//   "min":0.02,"max":0.2,"options":[{"label":"None","value":0}]}, ...]; kinds: switch, event,
// standard, option, integer, colour, position, other. The group is empty for a parameter the
// plugin puts in none.
std::string ParamTableJson(const std::vector<hostkit::ParamInfo>& params);

}  // namespace tessera::web
