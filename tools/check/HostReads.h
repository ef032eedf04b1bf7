// What hosts read of a plugin, read the way they read it, and its text made fit for one line of
// the report.
#pragma once

#include <string>
#include <vector>

#include "tools/host/HostParams.h"
#include "tools/host/PluginLibrary.h"

namespace tessera::hostkit {

// Printable ASCII as it is, every other byte as \xNN: one line, whatever the plugin sent.
std::string Escaped(const std::string& text);

// Hosts read a parameter name (5) as at most 16 bytes, up to a terminator when there is one
// within them: plugins built on older versions of the published helper layer keep each name in
// a 16-character field without one. Empty when the query is refused.
constexpr size_t kParamNameBytes = 16;
std::string ParamNameAsHostsRead(const PluginLibrary& plugin, FFUInt32 index);

// Every parameter through the global metadata calls, with each name read as hosts read it and
// escaped for messages. `hostNames`, when given, gets the names as read, before escaping.
std::vector<ParamInfo> QueryParamsAsHosts(const PluginLibrary& plugin,
                                          std::vector<std::string>* hostNames = nullptr);

}  // namespace tessera::hostkit
