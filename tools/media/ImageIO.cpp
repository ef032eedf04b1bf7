// PNG input/output through stb, alpha conversions, backdrops and contact sheets.
#include "tools/media/ImageIO.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/media/PartFile.h"

namespace tessera::hostkit {
namespace detail {
// DrawText reads the result in groups of four floats: the left, top, right and bottom edges of a
// filled rectangle, in unscaled font dots from the text's origin.
void TextRectangles(const std::string& text, std::vector<float>& rects);
}  // namespace detail

namespace {

// Multiplies two values of 0 to 255 as fractions of 255. The 127 rounds to nearest: 3 and 128 give
// 511 / 255 = 2, where plain division would give 1. A factor of 255 returns the other value
// unchanged.
uint8_t MulDiv255(int a, int b) {
  return static_cast<uint8_t>((a * b + 127) / 255);
}

}  // namespace

void FlipRows(Image& image) {
  const size_t stride = static_cast<size_t>(image.width) * 4;
  std::vector<uint8_t> row(stride);
  // Swaps rows from the outside in. Stopping at half the height matters, as going on would swap
  // them all back; the middle row of an odd height stays where it is.
  for (int y = 0; y < image.height / 2; ++y) {
    uint8_t* top = image.Pixel(0, y);
    uint8_t* bottom = image.Pixel(0, image.height - 1 - y);
    std::memcpy(row.data(), top, stride);
    std::memcpy(top, bottom, stride);
    std::memcpy(bottom, row.data(), stride);
  }
}

// Works in place and loses precision at low alpha. At alpha 0 the colour becomes 0 and
// Unpremultiply cannot bring it back.
void Premultiply(Image& image) {
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const int a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = MulDiv255(image.rgba[i + c], a);
  }
}

void Unpremultiply(Image& image) {
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const int a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Alpha 0 has no colour to recover and would divide by zero. Adding a / 2 rounds to nearest:
      // colour 64 at alpha 128 gives 16384 / 128 = 128. The cap handles colour above alpha, such
      // as 200 at alpha 100, which would otherwise wrap in the byte.
      image.rgba[i + c] =
          a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (image.rgba[i + c] * 255 + a / 2) / a));
    }
  }
}

std::string ColourAboveAlpha(const Image& premultiplied, int tolerance) {
  int bad = 0;
  std::string listing;
  for (int y = 0; y < premultiplied.height; ++y) {
    for (int x = 0; x < premultiplied.width; ++x) {
      const uint8_t* p = premultiplied.Pixel(x, y);
      // Kept as an int, so alpha 255 plus a tolerance does not wrap round.
      const int limit = p[3] + tolerance;
      if (p[0] <= limit && p[1] <= limit && p[2] <= limit) continue;
      // The count goes up for every bad pixel, while only the first four add to the listing.
      if (bad++ < 4) {
        listing += " (" + std::to_string(x) + "," + std::to_string(y) +
                   ")=" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                   std::to_string(p[2]) + "," + std::to_string(p[3]);
      }
    }
  }
  if (bad == 0) return {};
  return std::to_string(bad) + " of " + std::to_string(premultiplied.width * premultiplied.height) +
         " pixel(s) with colour above alpha:" + listing;
}

bool IsStillPicture(const std::string& path) {
  int width = 0;
  int height = 0;
  int channels = 0;
  return stbi_info(path.c_str(), &width, &height, &channels) != 0;
}

bool LoadImageFile(const std::string& path, Image& straight, std::string& error) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 asks stb for RGBA whatever the file holds, so the buffer matches Image's size; a
  // file without alpha comes back opaque.
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (pixels == nullptr) {
    const char* why = stbi_failure_reason();
    error = "cannot read " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  straight = Image(width, height);
  std::memcpy(straight.rgba.data(), pixels, straight.rgba.size());
  stbi_image_free(pixels);
  return true;
}

bool WritePng(const std::string& path, const Image& straight, std::string& error) {
  if (straight.Empty()) {
    error = "nothing to write to " + path;
    return false;
  }
  // The PNG is encoded in memory first, so a failed encode never touches the disk.
  std::vector<unsigned char> encoded;
  // stb takes a plain function pointer, so the lambda captures nothing and reaches the vector
  // through the context pointer. Chunks are appended in the order they arrive.
  const auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
  };
  if (stbi_write_png_to_func(append, &encoded, straight.width, straight.height, 4,
                             straight.rgba.data(), straight.width * 4) == 0) {
    error = "cannot encode " + path;
    return false;
  }
  const std::string partial = PartFilePath(path);
  {
    std::ofstream file(std::filesystem::u8path(partial), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(encoded.data()),
               static_cast<std::streamsize>(encoded.size()));
    // Closed by hand before the test, because buffered bytes may fail only when flushed. A failed
    // open or write also shows here, since the stream keeps its error state. The file must be
    // closed before it is removed or renamed, which Windows may refuse for an open file.
    file.close();
    if (!file) {
      DiscardPartFile(partial);
      error = "cannot write " + path;
      return false;
    }
  }
  return CommitPartFile(partial, path, error);
}

// Leaves `backdrop` untouched when it returns false.
bool ParseBackdrop(const std::string& text, Backdrop& backdrop) {
  if (text == "none") {
    backdrop = Backdrop{};
    return true;
  }
  if (text == "gradient") {
    backdrop = Backdrop{Backdrop::Kind::kGradient, 0, 0, 0};
    return true;
  }
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  // Checked before strtoul, which would otherwise accept signs, spaces, a "0x" prefix or a partly
  // valid number.
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
  // Each cast keeps the low eight bits: for FF8000, the shift by 8 leaves FF80, which is cut to 80
  // for green.
  backdrop = Backdrop{Backdrop::Kind::kSolid, static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return true;
}

Image MakeGradientBackdrop(int width, int height) {
  // A dusky stage: cool blue-grey at the top warming towards the floor, with a soft pool of
  // light behind the middle of the frame.
  Image image(width, height);
  const float top[3] = {34.0f, 46.0f, 74.0f};
  const float bottom[3] = {142.0f, 122.0f, 110.0f};
  for (int y = 0; y < height; ++y) {
    // Runs from 0 in the top row to 1 in the bottom row; a single row would divide by zero, so it
    // takes 0.
    const float v = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
    // Smoothstep eases the blend at both ends: v = 0.25 gives t of about 0.16, and v = 0.5 gives
    // 0.5.
    const float t = v * v * (3.0f - 2.0f * v);
    for (int x = 0; x < width; ++x) {
      const float u = width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
      const float dx = (u - 0.5f) * 1.6f;
      const float dy = (v - 0.45f) * 1.4f;
      // Adds up to 28 levels at the centre, just above mid-height, and about 4 at the left and
      // right edges of that height.
      const float glow = 28.0f * std::exp(-(dx * dx + dy * dy) * 3.0f);
      uint8_t* p = image.Pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        const float value = top[c] + (bottom[c] - top[c]) * t + glow;
        p[c] = static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
      }
      p[3] = 255;
    }
  }
  return image;
}

// Expects pictures of the same size: the smaller buffer bounds the loop, but pixels are paired by
// position in the buffer, so different widths would shear the picture. Colour 64 at alpha 128 over
// 200 gives 64 + 100 = 164.
void CompositeOver(Image& opaqueDestination, const Image& premultiplied) {
  const size_t size = std::min(opaqueDestination.rgba.size(), premultiplied.rgba.size());
  for (size_t i = 0; i + 3 < size; i += 4) {
    const int inverse = 255 - premultiplied.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      const int value =
          premultiplied.rgba[i + c] + MulDiv255(opaqueDestination.rgba[i + c], inverse);
      // Valid premultiplied colour stays within 255 here; the cap stops colour above alpha from
      // wrapping to dark.
      opaqueDestination.rgba[i + c] = static_cast<uint8_t>(std::min(255, value));
    }
    opaqueDestination.rgba[i + 3] = 255;
  }
}

Image PrepareForWriting(const Image& premultiplied, const Backdrop& backdrop) {
  if (backdrop.kind == Backdrop::Kind::kNone) {
    // Unpremultiply works in place, so it gets a copy and the caller's frame stays premultiplied
    // for other sinks.
    Image straight = premultiplied;
    Unpremultiply(straight);
    return straight;
  }
  Image result;
  if (backdrop.kind == Backdrop::Kind::kGradient) {
    result = MakeGradientBackdrop(premultiplied.width, premultiplied.height);
  } else {
    result = Image(premultiplied.width, premultiplied.height);
    for (size_t i = 0; i + 3 < result.rgba.size(); i += 4) {
      result.rgba[i] = backdrop.r;
      result.rgba[i + 1] = backdrop.g;
      result.rgba[i + 2] = backdrop.b;
      result.rgba[i + 3] = 255;
    }
  }
  CompositeOver(result, premultiplied);
  return result;
}

// An empty source gives a fully transparent picture of the requested size.
Image ResizeNearest(const Image& image, int width, int height) {
  Image out(width, height);
  if (image.Empty()) return out;
  for (int y = 0; y < height; ++y) {
    // The product is taken in 64 bits to avoid overflow, and rounding down keeps sy below
    // image.height. Shrinking 4 rows to 2 picks rows 0 and 2.
    const int sy = static_cast<int>(static_cast<int64_t>(y) * image.height / height);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(static_cast<int64_t>(x) * image.width / width);
      std::memcpy(out.Pixel(x, y), image.Pixel(sx, sy), 4);
    }
  }
  return out;
}

void DrawText(Image& image, int x, int y, const std::string& text, uint8_t r, uint8_t g, uint8_t b,
              int scale) {
  std::vector<float> rects;
  detail::TextRectangles(text, rects);
  for (size_t i = 0; i + 3 < rects.size(); i += 4) {
    // Edges are rounded rather than sizes, so rectangles that share an edge still meet. Clamping
    // all four edges to the image clips the text; a rectangle wholly outside leaves an empty range
    // and draws nothing.
    const int x0 =
        std::max(0, x + static_cast<int>(std::lround(rects[i] * static_cast<float>(scale))));
    const int y0 =
        std::max(0, y + static_cast<int>(std::lround(rects[i + 1] * static_cast<float>(scale))));
    const int x1 = std::min(
        image.width, x + static_cast<int>(std::lround(rects[i + 2] * static_cast<float>(scale))));
    const int y1 = std::min(
        image.height, y + static_cast<int>(std::lround(rects[i + 3] * static_cast<float>(scale))));
    for (int py = y0; py < y1; ++py) {
      for (int px = x0; px < x1; ++px) {
        uint8_t* p = image.Pixel(px, py);
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
      }
    }
  }
}

Image MakeContactSheet(const std::vector<Image>& tiles, const std::vector<std::string>& labels,
                       int columns, int gap) {
  if (tiles.empty()) return {};
  const int count = static_cast<int>(tiles.size());
  // Five tiles give ceil(2.24) = 3 columns and, rounding up below, 2 rows. Negative counts are
  // treated like 0.
  if (columns <= 0) columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  // More columns than tiles would only widen the sheet with empty cells.
  columns = std::min(columns, count);
  const int rows = (count + columns - 1) / columns;
  // The first tile sets the cell size for all. Larger tiles are cropped to it and smaller ones
  // show the background around them.
  const int tileW = tiles[0].width;
  const int tileH = tiles[0].height;
  const bool labelled = std::any_of(labels.begin(), labels.end(),
                                    [](const std::string& label) { return !label.empty(); });
  // The font is about 12 dots high; two pixels per dot reads well on 720p tiles.
  const int textScale = tileW >= 480 ? 2 : 1;
  // One non-empty label reserves the strip in every cell, 18 or 30 pixels high, so the rows stay
  // aligned.
  const int strip = labelled ? 12 * textScale + 6 : 0;
  const int cellW = tileW + gap;
  const int cellH = tileH + strip + gap;
  // Each cell includes the gap to its right and below; the extra gap supplies the left and top
  // margins.
  Image sheet(columns * cellW + gap, rows * cellH + gap);
  for (size_t i = 0; i + 3 < sheet.rgba.size(); i += 4) {
    sheet.rgba[i] = 22;
    sheet.rgba[i + 1] = 22;
    sheet.rgba[i + 2] = 26;
    sheet.rgba[i + 3] = 255;
  }
  for (int index = 0; index < count; ++index) {
    const Image& tile = tiles[static_cast<size_t>(index)];
    const int left = gap + (index % columns) * cellW;
    const int top = gap + (index / columns) * cellH;
    // The label list may be shorter than the tile list; tiles past its end go unlabelled.
    if (labelled && static_cast<size_t>(index) < labels.size()) {
      DrawText(sheet, left + 2, top + 3, labels[static_cast<size_t>(index)], 235, 235, 235,
               textScale);
    }
    const int copyW = std::min(tile.width, tileW);
    for (int y = 0; y < std::min(tile.height, tileH); ++y) {
      std::memcpy(sheet.Pixel(left, top + strip + y), tile.Pixel(0, y),
                  static_cast<size_t>(copyW) * 4);
    }
  }
  return sheet;
}

}  // namespace tessera::hostkit
