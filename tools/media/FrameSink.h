// Where tessera-render's frames go: numbered PNG files, a video file, or both. Every sink takes
// the plugin's premultiplied frames in order and writes them as its format wants. A video sink
// exists only where the build has video (VideoIO.h); the job never asks which.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/media/ImageIO.h"

namespace tessera::hostkit {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether the sink takes frame `number` (from 1; `last` for the run's final frame).
  virtual bool Wants(int number, bool last) const = 0;
  // Writes one premultiplied frame it wants; false with `error` set when it cannot.
  virtual bool Write(int number, const Image& premultiplied, std::string& error) = 0;
  // Completes the files after the last frame; false with `error` set when it cannot.
  virtual bool Finish(std::string& error) = 0;
  // One line for the user about what was written.
  virtual std::string Summary() const = 0;
};

// PNG files `<folder>/<prefix>_NNNN.png` over `backdrop`: every `every`-th frame, or only the
// last one.
std::unique_ptr<FrameSink> MakePngSink(const std::string& folder, const std::string& prefix,
                                       int every, bool lastOnly, const Backdrop& backdrop);

// Several sinks as one: a frame goes to each sink that wants it.
class FrameSinks final : public FrameSink {
 public:
  void Add(std::unique_ptr<FrameSink> sink) { sinks.push_back(std::move(sink)); }
  bool Wants(int number, bool last) const override;
  bool Write(int number, const Image& premultiplied, std::string& error) override;
  bool Finish(std::string& error) override;
  std::string Summary() const override;
  // Set before Write: whether the frame written is the run's last.
  void SetLast(bool isLast) { last = isLast; }

 private:
  std::vector<std::unique_ptr<FrameSink>> sinks;
  bool last = false;
};

}  // namespace tessera::hostkit
