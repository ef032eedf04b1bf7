// The figures cost_bench prints from a run of per-frame times: the median and the quartiles
// around it, and the plugin's pass-timing reports reduced to one value per slot.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tessera::bench {

// The median and quartiles of a run, each between the two nearest values when it falls
// between them (p25 of 1, 2, 3, 4 is 1.75). An empty run gives zeros.
struct Quartiles {
  double p25 = 0.0;
  double median = 0.0;
  double p75 = 0.0;
  // p25 to p75 as a percentage of the median: how far apart the middle half of the frames
  // lie, which a slow frame now and then hardly moves.
  double SpreadPercent() const { return median > 0.0 ? 100.0 * (p75 - p25) / median : 0.0; }
};

inline double SortedQuantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const size_t below = static_cast<size_t>(std::floor(position));
  const size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

inline Quartiles QuartilesOf(std::vector<double> values) {
  Quartiles result;
  if (values.empty()) return result;
  std::sort(values.begin(), values.end());
  result.p25 = SortedQuantile(values, 0.25);
  result.median = SortedQuantile(values, 0.5);
  result.p75 = SortedQuantile(values, 0.75);
  return result;
}

// The plugin's pass-timing slots, in the order its report line gives them.
constexpr int kTimingSlots = 9;
using SlotTimes = std::array<double, kTimingSlots>;

// Reads one "passes ms: stab .. person .." report; false when the line is not a whole one.
inline bool ParsePassReport(const std::string& line, SlotTimes& slots) {
  return std::sscanf(line.c_str(),
                     "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf blit "
                     "%lf debris %lf person %lf",
                     &slots[0], &slots[1], &slots[2], &slots[3], &slots[4], &slots[5], &slots[6],
                     &slots[7], &slots[8]) == kTimingSlots;
}

// Each slot's median over several reports (each one the average of 30 frames), so one period
// slowed by the machine does not stand for the run. Lines that are not whole reports are left
// out; none at all gives zeros.
inline SlotTimes SlotMedians(const std::vector<std::string>& reports) {
  std::array<std::vector<double>, kTimingSlots> bySlot;
  for (const std::string& line : reports) {
    SlotTimes slots{};
    if (!ParsePassReport(line, slots)) continue;
    for (int k = 0; k < kTimingSlots; ++k) bySlot[k].push_back(slots[k]);
  }
  SlotTimes medians{};
  for (int k = 0; k < kTimingSlots; ++k) medians[k] = QuartilesOf(bySlot[k]).median;
  return medians;
}

}  // namespace tessera::bench
