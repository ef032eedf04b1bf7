// The video factory of a build without FFmpeg: still pictures only.
#include "tools/media/VideoIO.h"

namespace tessera::hostkit {

bool RenderSupportsVideo() {
  return false;
}

std::unique_ptr<VideoSource> OpenVideoSource(const std::string& /*path*/, std::string& error) {
  error = "this build reads no video";
  return nullptr;
}

std::unique_ptr<FrameSink> MakeVideoSink(const std::string& /*path*/, int /*width*/, int /*height*/,
                                         double /*fps*/, const Backdrop& /*backdrop*/,
                                         bool /*quiet*/, std::string& error) {
  error = "this build writes no video";
  return nullptr;
}

}  // namespace tessera::hostkit
