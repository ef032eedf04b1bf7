// tessera-render: parses the command line into RenderOptions and runs the headless host.
#include <cstdio>
#include <string>

#include "TesseraVersion.h"
#include "tools/render/RenderJob.h"

int main(int argc, char** argv) {
  using namespace tessera::hostkit;
  RenderOptions options;
  std::string error;
  if (!ParseRenderOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.version) {
    std::printf("tessera-render %s\n", TESSERA_VERSION);
    return kExitOk;
  }
  if (options.help) {
    std::fputs(RenderUsage().c_str(), stdout);
    return kExitOk;
  }
  return RunRender(options);
}
