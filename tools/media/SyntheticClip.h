// The host's built-in clip: a figure walking back and forth across a transparent frame, so demos
// and tests need no video files. Deterministic in (width, height, time).
#pragma once

#include "tools/media/ImageIO.h"

namespace tessera::hostkit {

// Draws the clip at `seconds` into `frame` (resized to width x height): premultiplied RGBA8, rows
// top-down, alpha 1 inside the figure and 0 around it. The figure is about four fifths of the
// frame height, walks left to right and back with swinging arms and legs and a slight bounce.
void RenderSyntheticClip(int width, int height, double seconds, Image& frame);

inline Image RenderSyntheticClip(int width, int height, double seconds) {
  Image frame;
  RenderSyntheticClip(width, height, seconds, frame);
  return frame;
}

}  // namespace tessera::hostkit
