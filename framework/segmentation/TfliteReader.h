// Reads a TensorFlow Lite model (a flatbuffer) into a Model. Every offset is checked against
// the file's size before it is followed, so a truncated or corrupted file is refused with a
// reason, never read past its end. Only what a small segmentation network needs is accepted:
// the operators of OpKind (and DEQUANTIZE of constant half-float weights), float tensors,
// batch 1, and shapes that agree with what each operator makes of its inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/segmentation/NetModel.h"

namespace fx::net {

struct ReadResult {
  bool ok = false;
  std::string error;  // why the model was refused; empty when ok
  Model model;
};

ReadResult ReadTfliteModel(const std::uint8_t* bytes, std::size_t size);

}  // namespace fx::net
