// GPU test support for the segmentation network: an instance with Find Person on, run until the
// network has made its programs, and its buffers read back as the model lays out tensors.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "framework/segmentation/PersonSegmentation.h"
#include "tests/support/GpuFixture.h"

namespace testgpu {

inline fx::PersonSegmentation& SegmentationOf(Instance& instance) {
  return instance.Effect().Unit<fx::PersonSegmentation>();
}

// The network of the model the last frame chose.
inline const fx::NetExecutor& NetworkOf(Instance& instance) {
  fx::PersonSegmentation& unit = SegmentationOf(instance);
  return unit.Network(unit.Choice()).executor;
}

// Frames of `picture` (uploaded each frame) until the network has made its programs (a few a
// frame) and run this frame.
inline void RunNetwork(Instance& instance, HostSide& host, const Image& picture) {
  fx::PersonSegmentation& unit = SegmentationOf(instance);
  for (int k = 0; k < 200; ++k) {
    host.Upload(picture);
    ASSERT_EQ(instance.Process(host), FF_SUCCESS);
    if (unit.Ran()) return;
  }
  FAIL() << "the network did not run: " << unit.Network(unit.Choice()).error;
}

// Buffer `index` of a network as the model lays a tensor out: height x width x channels, row 0
// the top. Group g of a buffer is in attachment g % 4, column g / 4 (see NetPlan.h).
inline std::vector<float> BufferAsTensor(const fx::NetExecutor& net, int index) {
  const fx::net::Buffer& b = net.Plan().buffers[static_cast<std::size_t>(index)];
  const ffglex::RenderTarget& target = net.Buffer(index);
  std::vector<float> tensor(static_cast<std::size_t>(b.height) * b.width * b.channels);
  for (int k = 0; k < b.Attachments(); ++k) {
    const std::vector<float> texels =
        ReadTextureFloats(target.Texture(k), b.TextureWidth(), b.height);
    for (int column = 0; column < b.Columns(); ++column)
      for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
          for (int j = 0; j < 4; ++j) {
            const int channel = 4 * (4 * column + k) + j;
            if (channel >= b.channels) continue;
            tensor[(static_cast<std::size_t>(y) * b.width + x) * b.channels + channel] =
                texels[(static_cast<std::size_t>(y) * b.TextureWidth() + b.ColumnX(column) + x) *
                           4 +
                       j];
          }
  }
  return tensor;
}

// How two masks (foreground probabilities, the same size) agree.
struct MaskAgreement {
  double iou = 1.0;  // intersection over union of the foreground at 0.5 (1 when both have none)
  double meanDifference = 0.0;
  double largestDifference = 0.0;
  double shareA = 0.0;  // each one's foreground share
  double shareB = 0.0;
};

inline MaskAgreement CompareMasks(const std::vector<float>& a, const std::vector<float>& b) {
  MaskAgreement m;
  std::size_t both = 0, either = 0, inA = 0, inB = 0;
  double sum = 0.0;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const bool fa = a[k] >= 0.5f;
    const bool fb = b[k] >= 0.5f;
    both += fa && fb;
    either += fa || fb;
    inA += fa;
    inB += fb;
    const double d = std::fabs(static_cast<double>(a[k]) - static_cast<double>(b[k]));
    sum += d;
    m.largestDifference = std::max(m.largestDifference, d);
  }
  if (either > 0) m.iou = static_cast<double>(both) / static_cast<double>(either);
  if (n > 0) {
    m.meanDifference = sum / static_cast<double>(n);
    m.shareA = static_cast<double>(inA) / static_cast<double>(n);
    m.shareB = static_cast<double>(inB) / static_cast<double>(n);
  }
  return m;
}

}  // namespace testgpu
