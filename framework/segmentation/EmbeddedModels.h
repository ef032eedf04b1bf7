// The segmentation models built into the library: MediaPipe's selfie segmentation networks as
// TensorFlow Lite files, to be read with ReadTfliteModel (TfliteReader.h).
#pragma once

#include <cstddef>

namespace fx::net {

struct ModelBytes {
  const unsigned char* data;
  std::size_t size;
};

// Input 144x256 (height x width), for landscape pictures.
ModelBytes LandscapeModel();
// Input 256x256.
ModelBytes SquareModel();

}  // namespace fx::net
