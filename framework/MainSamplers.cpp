/*
 * Fills a fixed array of texture bindings; since a unit is accepted only once, count cannot pass
 * kUnits.
 */
#include "framework/MainSamplers.h"

namespace fx {

bool MainSamplers::Add(const char* name, GLuint unit, GLuint texture) {
  const char* refusal = nullptr;
  // Tested first, so taken is never indexed out of range.
  if (unit >= kUnits)
    refusal = "is past the last texture unit";
  else if (taken[unit])
    refusal = "is already taken";
  if (refusal) {
    if (error.empty())
      error =
          std::string("main pass: unit ") + std::to_string(unit) + " for " + name + " " + refusal;
    return false;
  }
  taken[unit] = true;
  samplers[count++] = PassSampler{name, unit, texture};
  return true;
}

}  // namespace fx
