// tessera-soak: reads SOAK_FRAMES, SOAK_SEED and the command line, then runs the soak.
#include <cstdio>
#include <string>

#include "tools/soak/Soak.h"

int main(int argc, char** argv) {
  using namespace tessera::hostkit;
  SoakOptions options;
  std::string error;
  if (!ParseSoakOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return kSoakUsage;
  }
  if (options.help) {
    std::fputs(SoakUsage().c_str(), stdout);
    return kSoakPassed;
  }
  return RunSoak(options);
}
