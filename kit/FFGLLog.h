// One line for the host's log (the callback a host hands over with SetLogCallback), the
// debugger's output and standard error: what a VJ or a support engineer reads when the plugin
// had to fall back from something it was asked for.
#pragma once

#include <string>

namespace ffglqs {

void HostLog(const std::string& line);

}  // namespace ffglqs
