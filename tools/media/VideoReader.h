// Reading a video file's frames in order as straight-alpha RGBA8 pictures, with each frame's
// time, through FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/media/ImageIO.h"

namespace tessera::hostkit {

struct VideoInfo {
  int width = 0;
  int height = 0;
  double frameRate = 0.0;  // the stream's average (or guessed) rate; 0 when unknown
  int64_t frameCount =
      0;                  // as the container states it, else estimated from the duration; 0 unknown
  bool hasAlpha = false;  // the decoder gives a pixel format with alpha
  std::string codec;      // the decoder's name
};

class VideoReader {
 public:
  enum class Result { kFrame, kEnd, kError };

  VideoReader();
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // Opens the file's best video stream and its decoder. Fails with a message for a missing file,
  // a file that is not a video, or a file cut short (its index points past its end).
  bool Open(const std::string& path, std::string& error);
  const VideoInfo& Info() const;

  // Decodes the next frame: rows top-down, straight alpha (255 where the video has none), and
  // its presentation time in seconds after the first frame's. kEnd after the last frame.
  Result Next(Image& straight, double& seconds, std::string& error);
  // Frames handed out so far.
  int64_t FramesRead() const;
  // When the first frame shows, in seconds from the start of the file (its presentation time);
  // 0 until a frame has been read. A player starts the video there.
  double StartSeconds() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace tessera::hostkit
