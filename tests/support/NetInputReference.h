// The segmentation network's input made from a picture on the CPU, as the input pass makes it
// on the GPU: the reference its input buffer is tested against, and what the CPU reference
// network (NetReference.h) is fed in the tests. Written from the rule, not from the shader.
//
// The picture fills a rectangle of the input (the whole input unless given): x0, y0, x1, y1
// in input texels, row 0 the top; input texels whose centre lies outside it are 0. Along each
// axis an input texel covers `scale` picture texels (the picture's size over the rectangle's):
//   - scale 1: the picture texel under it;
//   - scale above 1: the average of every picture texel its footprint covers, each weighted by
//     the share it covers; a footprint wider than 16 texels is read at 16 texels spread evenly
//     over it, equally weighted;
//   - scale below 1: the bilinear read at its centre, the edge texel repeated beyond the picture.
// Each picture texel is taken as straight colour (premultiplied colour over alpha, held to 0..1;
// 0 where the alpha is 0) before it is weighed.
#pragma once

#include <vector>

#include "tools/media/ImageIO.h"

namespace netref {

struct InputRect {
  double x0, y0, x1, y1;
};

// height x width x 3 RGB in 0..1, row 0 the top, from a premultiplied picture (rows top-down).
std::vector<float> NetInputReference(const tessera::hostkit::Image& premultiplied, int width,
                                     int height);
std::vector<float> NetInputReference(const tessera::hostkit::Image& premultiplied, int width,
                                     int height, InputRect rect);

}  // namespace netref
