#include "framework/services/ServiceSize.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace fx {
namespace {

constexpr double kMinSide = 8.0;
constexpr double kHdPixels = 1920.0 * 1080.0;

// A side of at least 8 from a rounded or truncated product. Sides too large for an int
// saturate, so the target's creation fails instead of the conversion overflowing.
int Side(double value) {
  if (!(value >= kMinSide)) return static_cast<int>(kMinSide);  // also NaN
  return value >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// w x h scaled by round(side * scale), then both cut by the same factor (truncating) when the
// area exceeds `budget`.
ServiceSize ScaledWithin(int width, int height, double scale, double budget) {
  const double w = std::max(kMinSide, std::round(width * scale));
  const double h = std::max(kMinSide, std::round(height * scale));
  if (!(w * h > budget)) return {Side(w), Side(h)};
  const double cut = std::sqrt(budget / (w * h));
  return {Side(std::trunc(w * cut)), Side(std::trunc(h * cut))};
}

}  // namespace

ServiceSize ViewportServiceSize(int viewportWidth, int viewportHeight, float scale) {
  return ScaledWithin(viewportWidth, viewportHeight, static_cast<double>(scale), kHdPixels);
}

ServiceSize PreTargetSize(int internalWidth, int internalHeight, const ServiceSettings& settings) {
  if (settings.preCellWidth > 0) return {settings.preCellWidth, settings.preCellHeight};
  double scale = static_cast<double>(settings.preScale);
  const double least = static_cast<double>(settings.preMinHeight);
  if (internalHeight <= least) {
    if (scale < 1.0) scale = 1.0;  // small outputs draw the pre-pass at full size
  } else if (internalHeight * scale < least) {
    scale = least / internalHeight;  // never lower than the least height
  }
  const double budget = std::max(4096, settings.prePixelBudget);
  return ScaledWithin(internalWidth, internalHeight, scale, budget);
}

}  // namespace fx
