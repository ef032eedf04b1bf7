// Prints the effect's complete fragment program as the kit compiles it (header, parameter
// uniforms, assembled text), so a reference GLSL compiler can check it apart from any driver.
#include <cstdio>

#include "effects/IMAG_TesseraMosaic.h"

int main() {
  IMAG_TesseraMosaic effect;
  const std::string program = effect.CreateFragmentShader(effect.GetFragmentShader());
  std::fwrite(program.data(), 1, program.size(), stdout);
  return 0;
}
