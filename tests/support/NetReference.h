// The segmentation network evaluated on the CPU in float, operator by operator as TensorFlow
// Lite defines them: the ground truth the GPU passes are tested and benchmarked against. It
// shares no code with the GPU side and is written to be read, not to be fast.
//
// Activations are laid out height x width x channels, row 0 the top row of the picture.
#pragma once

#include <vector>

#include "framework/segmentation/NetModel.h"

namespace netref {

// Every tensor's values after one evaluation, indexed by tensor index: the input as given,
// each operator's output; constants and tensors no operator makes stay empty. `input` is the
// model input, height x width x 3, RGB in 0..1. Throws std::invalid_argument when its size is
// not the input tensor's.
std::vector<std::vector<float>> RunNetReference(const fx::net::Model& model,
                                                const std::vector<float>& input);

// The output tensor alone: height x width foreground probabilities.
std::vector<float> NetReferenceMask(const fx::net::Model& model, const std::vector<float>& input);

}  // namespace netref
