// The plugin's own log (the callback hosts hand over with SetLogCallback): every line it sends is
// kept, so the first finding it explains can show it. One log per process: the callback carries
// no context of its own.
#pragma once

#include <string>
#include <vector>

#include "kit/FFGL.h"

namespace tessera::hostkit {

// The function handed to the plugin.
FFLogCallback PluginLogCallback();

// The lines logged since the last call, each piece between line feeds a line of its own,
// escaped, blank ones and ones shown before left out. Shown once, they are not given again.
std::vector<std::string> TakeNewPluginLogLines();

// " (the plugin logged: \"...\"; \"...\")", or empty for no lines.
std::string PluginLogQuote(const std::vector<std::string>& lines);

}  // namespace tessera::hostkit
