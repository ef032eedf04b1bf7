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

// The plugin's pass timing as columns: its eight slots, in the order its report line gives
// them, then the person span (the network, timed inside the fields slot) from the line that
// follows with FX_PASS_SPANS.
constexpr int kTimingSlots = 8;
constexpr int kPersonColumn = kTimingSlots;
constexpr int kTimingColumns = kTimingSlots + 1;
using SlotTimes = std::array<double, kTimingColumns>;

// Reads one "passes ms: stab .. debris .." report into the slot columns; false when the line is
// not a whole one. A build that timed the network in a ninth slot ("person") at the end of that
// line gives its person column from there.
inline bool ParsePassReport(const std::string& line, SlotTimes& slots) {
  const int read = std::sscanf(line.c_str(),
                               "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf "
                               "blit %lf debris %lf person %lf",
                               &slots[0], &slots[1], &slots[2], &slots[3], &slots[4], &slots[5],
                               &slots[6], &slots[7], &slots[kPersonColumn]);
  return read == kTimingSlots || read == kTimingColumns;
}

// Reads one "spans ms: person .." line into the person column; false when it is not one.
inline bool ParseSpanReport(const std::string& line, SlotTimes& slots) {
  return std::sscanf(line.c_str(), "spans ms: person %lf", &slots[kPersonColumn]) == 1;
}

// Each column's median over several reports (each one the average of 30 frames), so one period
// slowed by the machine does not stand for the run. The lines are the plugin's report lines,
// slots and spans; lines that are neither whole are left out, and a column no line gives is 0.
inline SlotTimes SlotMedians(const std::vector<std::string>& reports) {
  std::array<std::vector<double>, kTimingColumns> byColumn;
  for (const std::string& line : reports) {
    SlotTimes slots{};
    slots.fill(-1.0);
    if (!ParsePassReport(line, slots) && !ParseSpanReport(line, slots)) continue;
    for (int k = 0; k < kTimingColumns; ++k)
      if (slots[k] >= 0.0) byColumn[k].push_back(slots[k]);
  }
  SlotTimes medians{};
  for (int k = 0; k < kTimingColumns; ++k) medians[k] = QuartilesOf(byColumn[k]).median;
  return medians;
}

}  // namespace tessera::bench
