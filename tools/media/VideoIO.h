// Video files for tessera-render, behind one factory: the Linux build reads and writes them
// through FFmpeg (VideoIO.cpp), a build without FFmpeg (the Windows one) answers that it has no
// video (NoVideoIO.cpp). Nothing else in the tool differs between the two.
#pragma once

#include <memory>
#include <string>

#include "tools/media/FrameSink.h"
#include "tools/media/ImageIO.h"
#include "tools/media/VideoReader.h"

namespace tessera::hostkit {

// True when this build reads and writes video files.
bool RenderSupportsVideo();

// A video file's frames in order: straight alpha, rows top-down, each with its time in seconds
// after the first frame's.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  virtual const VideoInfo& Info() const = 0;
  // The next frame; false at the end, or on a failure with `error` set.
  virtual bool Next(Image& straight, double& seconds, std::string& error) = 0;
};

// Opens a video file; null with `error` set when it cannot (or the build has no video).
std::unique_ptr<VideoSource> OpenVideoSource(const std::string& path, std::string& error);

// A video file of every frame, shown over `backdrop` (a video has no alpha: "none" is black), at
// `fps`; null with `error` set when it cannot be opened. Unless `quiet`, says when the encoder
// pads the size.
std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, int width, int height, double fps,
                                         const Backdrop& backdrop, bool quiet, std::string& error);

}  // namespace tessera::hostkit
