// RGBA8 pictures on the CPU: PNG reading and writing, premultiplied/straight conversion, the
// backdrops demo frames are composited over, and contact sheets of several frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessera::hostkit {

// RGBA8 pixels, rows top-down as in image files. Whether colour is premultiplied is up to the
// caller; each function says which it expects.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
  bool Empty() const { return width <= 0 || height <= 0; }
  uint8_t* Pixel(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* Pixel(int x, int y) const {
    return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

// GL reads pictures bottom-up: turning the rows over makes them upright (and back).
void FlipRows(Image& image);

void Premultiply(Image& image);
void Unpremultiply(Image& image);
// Premultiplied colour is never above its alpha. Empty when no pixel's r, g or b exceeds its
// alpha by more than `tolerance`; otherwise how many pixels do, the first four listed as
// " (x,y)=r,g,b,a" from the top left.
std::string ColourAboveAlpha(const Image& premultiplied, int tolerance);

// True when the file's first bytes are those of a picture LoadImageFile reads (PNG, JPEG, BMP,
// TGA); looks at the header only.
bool IsStillPicture(const std::string& path);
// Reads any PNG (or other stb-readable file) as straight-alpha RGBA8.
bool LoadImageFile(const std::string& path, Image& straight, std::string& error);
// Writes the pixels as they are (straight alpha expected) into a PNG: into a temporary file
// beside it first, renamed into place once complete, so a failed write leaves no part file.
bool WritePng(const std::string& path, const Image& straight, std::string& error);

// What a premultiplied frame is shown over when it is written out.
struct Backdrop {
  enum class Kind { kNone, kSolid, kGradient };
  Kind kind = Kind::kNone;
  uint8_t r = 0, g = 0, b = 0;
};
// Accepts "none", "gradient", "RRGGBB" or "#RRGGBB".
bool ParseBackdrop(const std::string& text, Backdrop& backdrop);
// The host's own soft gradient, opaque.
Image MakeGradientBackdrop(int width, int height);
// Turns a premultiplied frame into what gets written: un-premultiplied RGBA for kNone, else the
// frame composited over the opaque backdrop.
Image PrepareForWriting(const Image& premultiplied, const Backdrop& backdrop);
// Premultiplied source over an opaque destination, in place.
void CompositeOver(Image& opaqueDestination, const Image& premultiplied);

// Nearest-neighbour scaling, for putting pictures of other sizes on a contact sheet.
Image ResizeNearest(const Image& image, int width, int height);

// Writes text (ASCII) in a small built-in bitmap font; scale is the pixel size of one font dot.
void DrawText(Image& image, int x, int y, const std::string& text, uint8_t r, uint8_t g, uint8_t b,
              int scale);

// Tiles equally sized frames (straight or opaque RGBA) into one picture: `columns` per row (0
// picks a near-square layout), `gap` pixels between and around tiles, each with its label in a
// strip above it when labels are given.
Image MakeContactSheet(const std::vector<Image>& tiles, const std::vector<std::string>& labels,
                       int columns, int gap);

}  // namespace tessera::hostkit
