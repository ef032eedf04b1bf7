// tessera-soak's work: a seeded random run of a plugin driven only through plugMain, the way a
// careless or hostile host drives it, stopping at the first fault with what it takes to replay it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessera::hostkit {

struct SoakOptions {
  std::string pluginPath;  // empty: the plugin next to the executable
  int frames = 3000;
  uint32_t seed = 20240607;
  bool help = false;
  // Parameters set on every instance when it is made and never changed at random
  // ("Name=value", as tessera-render's --set takes them).
  std::vector<std::string> settings;
};

enum SoakExit : int {
  kSoakPassed = 0,
  kSoakFault = 1,  // the plugin failed a check, or could not be loaded or started
  kSoakUsage = 2,  // bad command line or environment
};

std::string SoakUsage();
// Takes SOAK_FRAMES and SOAK_SEED from the environment, then the command line.
bool ParseSoakOptions(int argc, const char* const* argv, SoakOptions& options, std::string& error);
// Runs the soak: one summary line on stdout when every frame passed, otherwise the first fault
// on stderr. Returns the process exit code.
int RunSoak(const SoakOptions& options);

}  // namespace tessera::hostkit
