// Writing RGBA8 pictures as a video file through FFmpeg's libraries. The file appears under its
// name only once complete: frames go to a part file beside it, renamed into place by Finish; a
// writer destroyed before that removes the part file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/media/ImageIO.h"

namespace tessera::hostkit {

struct VideoSettings {
  int width = 0;  // the pictures' size
  int height = 0;
  double fps = 30.0;
  // An FFmpeg encoder by name and its pixel format by name. Empty encoder: H.264 (libx264) at
  // CRF 18, or MPEG-4 (mpeg4) where this FFmpeg has no libx264; empty format: yuv420p.
  std::string encoder;
  std::string pixelFormat;
  // Encoder options by name, e.g. {"crf", "23"}; applied over the defaults.
  std::vector<std::pair<std::string, std::string>> encoderOptions;
};

class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Picks the container from the name (.mp4, .mov, .mkv, .webm, ...), opens the encoder and the
  // part file. A format with half-resolution colour (yuv420p) needs even sizes: an odd width or
  // height is padded by repeating the last column or row (see EncodedWidth/EncodedHeight).
  bool Open(const std::string& path, const VideoSettings& settings, std::string& error);
  // Encodes one picture of the opened size: rows top-down, straight alpha. Formats without
  // alpha drop it, so composite first what should not show black.
  bool Write(const Image& straight, std::string& error);
  // Drains the encoder, completes the file and moves it to its name.
  bool Finish(std::string& error);

  const std::string& EncoderName() const;
  int EncodedWidth() const;
  int EncodedHeight() const;
  int64_t FramesWritten() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace tessera::hostkit
