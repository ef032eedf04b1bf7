#include "tests/support/NetInputReference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace netref {
namespace {

constexpr int kMaxTexels = 16;

// A picture texel and its weight in one input texel, along one axis.
struct Tap {
  int texel;
  double weight;
};

// What input texel `q` reads along an axis of `texels` picture texels that fill [lo, hi) of
// the input.
std::vector<Tap> Taps(int q, double lo, double hi, int texels) {
  const double n = texels;
  const double scale = n / (hi - lo);
  std::vector<Tap> taps;
  if (scale <= 1.0) {
    // The bilinear read at the texel's centre.
    const double s = std::clamp((q + 0.5 - lo) * scale - 0.5, 0.0, n - 1.0);
    const int i = static_cast<int>(std::floor(s));
    const double f = s - i;
    taps.push_back({i, 1.0 - f});
    taps.push_back({std::min(i + 1, texels - 1), f});
    return taps;
  }
  // The footprint, moved inside the picture where the rectangle's edge leaves part of it out.
  const double from = std::clamp((q - lo) * scale, 0.0, std::max(n - scale, 0.0));
  const double to = std::min(from + scale, n);
  const int first = static_cast<int>(std::floor(from));
  const int end = static_cast<int>(std::ceil(to));
  if (end - first > kMaxTexels) {
    for (int t = 0; t < kMaxTexels; ++t)
      taps.push_back(
          {static_cast<int>(from + (t + 0.5) * (to - from) / kMaxTexels), 1.0 / kMaxTexels});
    return taps;
  }
  for (int i = first; i < end; ++i) {
    const double covered = std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
    taps.push_back({i, covered / (to - from)});
  }
  return taps;
}

}  // namespace

std::vector<float> NetInputReference(const tessera::hostkit::Image& premultiplied, int width,
                                     int height) {
  return NetInputReference(premultiplied, width, height, {0.0, 0.0, 1.0 * width, 1.0 * height});
}

std::vector<float> NetInputReference(const tessera::hostkit::Image& premultiplied, int width,
                                     int height, InputRect rect) {
  std::vector<float> input(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3,
                           0.0f);
  for (int y = 0; y < height; ++y) {
    if (y + 0.5 < rect.y0 || y + 0.5 >= rect.y1) continue;
    const std::vector<Tap> rows = Taps(y, rect.y0, rect.y1, premultiplied.height);
    for (int x = 0; x < width; ++x) {
      if (x + 0.5 < rect.x0 || x + 0.5 >= rect.x1) continue;
      const std::vector<Tap> columns = Taps(x, rect.x0, rect.x1, premultiplied.width);
      double sum[3] = {0.0, 0.0, 0.0};
      for (const Tap& row : rows)
        for (const Tap& column : columns) {
          const std::uint8_t* p = premultiplied.Pixel(column.texel, row.texel);
          if (p[3] == 0) continue;
          for (int c = 0; c < 3; ++c)
            sum[c] += row.weight * column.weight * std::min(1.0, static_cast<double>(p[c]) / p[3]);
        }
      float* out = &input[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(sum[c]);
    }
  }
  return input;
}

}  // namespace netref
