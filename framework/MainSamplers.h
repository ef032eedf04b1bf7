// The main pass's texture units, filled from the units' registrations. Each unit number
// is given once: a second texture for a taken unit, or a unit past the last, is refused and
// recorded, never dropped in silence.
#pragma once

#include <string>

#include "framework/gpu/Pass.h"

namespace fx {

class MainSamplers {
 public:
  static constexpr GLuint kUnits = BoundSamplers::kMaxUnits;

  // Gives `unit` to the sampler uniform `name`, bound to `texture` (0: nothing bound this
  // frame, the unit still counts as taken). False when the unit is taken or out of range.
  bool Add(const char* name, GLuint unit, GLuint texture);

  const PassSampler* begin() const { return samplers; }
  const PassSampler* end() const { return samplers + count; }
  // The first refusal of this frame, empty when every request was met.
  const std::string& Error() const { return error; }

 private:
  PassSampler samplers[kUnits] = {};
  int count = 0;
  bool taken[kUnits] = {};
  std::string error;
};

}  // namespace fx
