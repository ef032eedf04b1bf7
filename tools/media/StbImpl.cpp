// The one home of the stb implementations (image reading, PNG writing, the bitmap font). Built
// with warnings off: the code is third-party and kept exactly as shipped.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WINDOWS_UTF8
#define STBIW_WINDOWS_UTF8
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#endif
#include <stb_easy_font.h>
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <string>
#include <vector>

namespace tessera::hostkit::detail {

// The font's quads are axis-aligned: hand back each as x0, y0, x1, y1.
void TextRectangles(const std::string& text, std::vector<float>& rects) {
  std::vector<char> chars(text.begin(), text.end());
  chars.push_back('\0');
  std::vector<float> vertices(static_cast<size_t>(text.size() + 1) * 270 * 4);
  const int quads = stb_easy_font_print(0.0f, 0.0f, chars.data(), nullptr, vertices.data(),
                                        static_cast<int>(vertices.size() * sizeof(float)));
  rects.clear();
  for (int q = 0; q < quads; ++q) {
    const float* v = vertices.data() + static_cast<size_t>(q) * 16;  // 4 vertices of 4 floats
    rects.push_back(v[0]);
    rects.push_back(v[1]);
    rects.push_back(v[8]);
    rects.push_back(v[9]);
  }
}

}  // namespace tessera::hostkit::detail
