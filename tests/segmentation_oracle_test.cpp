// The plugin's mask against the model's own runtime (npm's @mediapipe/selfie_segmentation, run
// in chromium by tests/segmentation_oracle.py, the ctest fixture this test requires), at each
// model's own input size, on every test photograph, with people or without: both are given the
// same PNG (oracle_pictures), and the masks must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/segmentation/PersonSegmentation.h"
#include "support/GpuFixture.h"
#include "support/NetRun.h"
#include "tools/media/ImageIO.h"

namespace {

using fx::PersonSegmentation;
using testgpu::HostSide;
using testgpu::Image;
using testgpu::Instance;

// The runtime's masks hold to the plugin's this closely: the foreground at 0.5 (intersection
// over union) and the mean of the probabilities' difference (the runtime's are 8-bit).
constexpr double kMinIoU = 0.98;
constexpr double kMaxMeanDifference = 0.02;

std::vector<std::string> PhotoStems() {
  std::vector<std::string> stems;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(TESSERA_PHOTO_DIR, ec))
    if (tessera::hostkit::IsStillPicture(entry.path().string()))
      stems.push_back(entry.path().stem().string());
  std::sort(stems.begin(), stems.end());
  return stems;
}

class RuntimeOracleTest : public testgpu::GpuTest {};

TEST_F(RuntimeOracleTest, MaskAgreesWithTheModelsRuntimeAtTheModelsSize) {
  const std::vector<std::string> stems = PhotoStems();
  ASSERT_FALSE(stems.empty()) << "no photographs in " << TESSERA_PHOTO_DIR
                              << ": scripts/fetch-photos.sh " << TESSERA_PHOTO_DIR
                              << " fetches them (scripts/setup-deps.sh runs it)";
  HostSide host(160, 90);
  Instance instance(160, 90);
  ASSERT_TRUE(instance.Ready());
  instance.Set("Mask_Source", 2.0f);
  std::printf("%-32s %-9s %9s %9s %7s %9s\n", "picture", "model", "runtime", "plugin", "IoU",
              "mean diff");
  for (const std::string& stem : stems) {
    for (const int height : {144, 256}) {
      const std::string name = stem + "_256x" + std::to_string(height) + ".png";
      SCOPED_TRACE(name);
      const std::string picturePath = std::string(TESSERA_ORACLE_DIR) + "/pictures/" + name;
      const std::string maskPath = std::string(TESSERA_ORACLE_DIR) + "/masks/" + name;
      Image picture;
      Image mask;
      std::string error;
      ASSERT_TRUE(tessera::hostkit::LoadImageFile(picturePath, picture, error) &&
                  tessera::hostkit::LoadImageFile(maskPath, mask, error))
          << error << ": the ctest fixture segmentation_oracle (tests/segmentation_oracle.py) "
          << "makes the pictures and the runtime's masks in " << TESSERA_ORACLE_DIR;
      ASSERT_EQ(mask.width, picture.width);
      ASSERT_EQ(mask.height, picture.height);

      // Each model on a picture of its own input size, which fills its input either way.
      instance.Set("Person_Model", height == 144 ? fx::kPersonModelWide : fx::kPersonModelSquare);
      testgpu::RunNetwork(instance, host, picture);
      ASSERT_FALSE(HasFatalFailure());
      PersonSegmentation& unit = testgpu::SegmentationOf(instance);
      ASSERT_EQ(unit.Choice(),
                height == 144 ? PersonSegmentation::kLandscape : PersonSegmentation::kSquare);
      const fx::NetExecutor& net = testgpu::NetworkOf(instance);
      const std::vector<float> plugin = testgpu::BufferAsTensor(net, net.Plan().output);
      ASSERT_EQ(plugin.size(), static_cast<size_t>(mask.width) * mask.height);
      std::vector<float> runtime(plugin.size());
      for (size_t k = 0; k < runtime.size(); ++k)
        runtime[k] = static_cast<float>(mask.rgba[4 * k]) / 255.0f;

      const testgpu::MaskAgreement agreement = testgpu::CompareMasks(runtime, plugin);
      std::printf("%-32s %-9s %9.3f %9.3f %7.4f %9.4f\n", name.c_str(),
                  height == 144 ? "landscape" : "square", agreement.shareA, agreement.shareB,
                  agreement.iou, agreement.meanDifference);
      EXPECT_GE(agreement.iou, kMinIoU);
      EXPECT_LE(agreement.meanDifference, kMaxMeanDifference);
    }
  }
}

}  // namespace
