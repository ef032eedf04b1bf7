// PNG frames, and sinks taken together.
#include "tools/media/FrameSink.h"

#include <cstdio>
#include <filesystem>

namespace tessera::hostkit {
namespace {

class PngSink final : public FrameSink {
 public:
  PngSink(std::string outFolder, std::string namePrefix, int everyNth, bool onlyLast,
          const Backdrop& over)
      : folder(std::move(outFolder)),
        prefix(std::move(namePrefix)),
        every(everyNth),
        lastOnly(onlyLast),
        backdrop(over) {}

  // lastOnly takes precedence over every. An `every` of 0 or 1 takes all frames, and testing it
  // first keeps 0 out of the modulo. With every = 3, frames 3, 6 and 9 are taken, not frame 1.
  bool Wants(int number, bool last) const override {
    if (lastOnly) return last;
    return every <= 1 || number % every == 0;
  }

  bool Write(int number, const Image& premultiplied, std::string& error) override {
    char name[64];
    // Four digits are a minimum: 12 gives "_0012.png" and 12345 gives "_12345.png", so names sort
    // in frame order up to 9999.
    std::snprintf(name, sizeof name, "_%04d.png", number);
    const std::string path =
        (std::filesystem::u8path(folder) / std::filesystem::u8path(prefix + name)).u8string();
    if (!WritePng(path, PrepareForWriting(premultiplied, backdrop), error)) return false;
    // Counted only after success, so Summary never includes a failed frame.
    ++written;
    return true;
  }

  bool Finish(std::string& /*error*/) override { return true; }

  std::string Summary() const override {
    return "wrote " + std::to_string(written) + " PNG(s) to " + folder;
  }

 private:
  std::string folder;
  std::string prefix;
  int every;
  bool lastOnly;
  Backdrop backdrop;
  int written = 0;
};

}  // namespace

std::unique_ptr<FrameSink> MakePngSink(const std::string& folder, const std::string& prefix,
                                       int every, bool lastOnly, const Backdrop& backdrop) {
  return std::make_unique<PngSink>(folder, prefix, every, lastOnly, backdrop);
}

bool FrameSinks::Wants(int number, bool isLast) const {
  for (const auto& sink : sinks)
    if (sink->Wants(number, isLast)) return true;
  return false;
}

// Asks each sink again, since the combined Wants is true as soon as one sink takes the frame. The
// answer depends on the flag from SetLast, because Write is not told which frame is last. The
// first failure stops the loop, and later sinks do not get the frame.
bool FrameSinks::Write(int number, const Image& premultiplied, std::string& error) {
  for (const auto& sink : sinks)
    if (sink->Wants(number, last) && !sink->Write(number, premultiplied, error)) return false;
  return true;
}

bool FrameSinks::Finish(std::string& error) {
  for (const auto& sink : sinks)
    if (!sink->Finish(error)) return false;
  return true;
}

// Joins the lines with newlines between them; a sink with nothing to say leaves no blank line.
std::string FrameSinks::Summary() const {
  std::string text;
  for (const auto& sink : sinks) {
    const std::string line = sink->Summary();
    if (line.empty()) continue;
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

}  // namespace tessera::hostkit
