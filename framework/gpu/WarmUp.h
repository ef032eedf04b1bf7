// Warm-up counter of a temporal pass. Set to 2 when the pass's targets are made or its chain
// restarts; the pass reads its history only once the counter is below 1, so the first two
// frames after a restart run cold.
#pragma once

namespace fx {

class WarmUp {
 public:
  void Restart() { count = 2; }
  bool Warm() const { return count < 1; }
  // The pass's `warm` uniform.
  float Uniform() const { return Warm() ? 1.0f : 0.0f; }
  // Called after each run of the pass.
  void Step() {
    if (count > 0) --count;
  }
  int Count() const { return count; }

 private:
  int count = 2;
};

}  // namespace fx
