// The pictures the model's own runtime and the plugin are both given in the oracle test: every
// photograph in PHOTO_DIR averaged down to each model's input size (256x144 and 256x256,
// stretched, by the footprint average the plugin's input pass makes), opaque, written as PNG
// into OUT_DIR as <photo>_<width>x<height>.png. Both sides then read the same bytes. Each line
// printed names a picture and the FNV-1a hash of its RGBA bytes (rows top-down), which the
// oracle script checks against the pixels the browser decoded.
//   oracle_pictures PHOTO_DIR OUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/NetInputReference.h"
#include "tools/media/ImageIO.h"

namespace {

using tessera::hostkit::Image;

std::uint32_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

Image Averaged(const Image& photo, int width, int height) {
  const std::vector<float> rgb = netref::NetInputReference(photo, width, height);
  Image out(width, height);
  for (std::size_t k = 0; k < rgb.size() / 3; ++k) {
    for (int c = 0; c < 3; ++c)
      out.rgba[4 * k + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
          std::lround(std::clamp(rgb[3 * k + static_cast<std::size_t>(c)], 0.0f, 1.0f) * 255.0f));
    out.rgba[4 * k + 3] = 255;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PHOTO_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path photos = argv[1];
  const std::filesystem::path out = argv[2];
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(photos, ec))
    if (tessera::hostkit::IsStillPicture(entry.path().string())) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr,
                 "no photographs in %s: scripts/fetch-photos.sh %s fetches them "
                 "(scripts/setup-deps.sh runs it)\n",
                 photos.string().c_str(), photos.string().c_str());
    return 1;
  }
  std::filesystem::create_directories(out, ec);
  for (const std::filesystem::path& path : paths) {
    Image photo;
    std::string error;
    if (!tessera::hostkit::LoadImageFile(path.string(), photo, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // The photographs are opaque; as premultiplied pictures they are what they are.
    for (std::size_t k = 3; k < photo.rgba.size(); k += 4) photo.rgba[k] = 255;
    for (const int height : {144, 256}) {
      const Image picture = Averaged(photo, 256, height);
      const std::string name = path.stem().string() + "_256x" + std::to_string(height) + ".png";
      if (!tessera::hostkit::WritePng((out / name).string(), picture, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      std::printf("%s %08x\n", name.c_str(), Fnv1a(picture.rgba));
    }
  }
  return 0;
}
