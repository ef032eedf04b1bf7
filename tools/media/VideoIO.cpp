// The video factory of the FFmpeg build.
#include "tools/media/VideoIO.h"

#include <cstdio>

#include "tools/media/VideoWriter.h"

namespace tessera::hostkit {
namespace {

// Puts video files behind the VideoSource and FrameSink interfaces by wrapping a reader and a
// writer. Each factory builds its wrapper, opens it and returns null if that fails, so a caller
// only ever receives an opened object. Frames read pass straight through, while frames written are
// first prepared with the backdrop and then handed to the writer. Finish has to succeed before
// Summary has anything to report.
std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

class ReaderSource final : public VideoSource {
 public:
  bool Open(const std::string& path, std::string& error) { return reader.Open(path, error); }
  const VideoInfo& Info() const override { return reader.Info(); }
  bool Next(Image& straight, double& seconds, std::string& error) override {
    // The end and a failure both come back as false. The reader leaves error untouched at the end,
    // so the caller must pass it in empty to tell the two apart.
    return reader.Next(straight, seconds, error) == VideoReader::Result::kFrame;
  }

 private:
  VideoReader reader;
};

class VideoSink final : public FrameSink {
 public:
  VideoSink(std::string videoPath, double framesPerSecond, const Backdrop& over)
      : path(std::move(videoPath)), fps(framesPerSecond), backdrop(over) {}

  bool Open(int width, int height, bool quiet, std::string& error) {
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    if (!writer.Open(path, settings, error)) return false;
    if (!quiet && (writer.EncodedWidth() != width || writer.EncodedHeight() != height)) {
      std::printf(
          "video %s: %s, padded to %s (the last column or row repeated): %s needs even sizes\n",
          path.c_str(), SizeText(width, height).c_str(),
          SizeText(writer.EncodedWidth(), writer.EncodedHeight()).c_str(),
          writer.EncoderName().c_str());
    }
    return true;
  }

  // Write ignores the frame number and appends in call order, so leaving a frame out would shift
  // all later ones.
  bool Wants(int /*number*/, bool /*last*/) const override { return true; }

  bool Write(int /*number*/, const Image& premultiplied, std::string& error) override {
    return writer.Write(PrepareForWriting(premultiplied, backdrop), error);
  }

  bool Finish(std::string& error) override {
    // Remembered so that Summary stays empty when closing the file failed or has not happened.
    finished = writer.Finish(error);
    return finished;
  }

  std::string Summary() const override {
    if (!finished) return {};
    // A very long path cuts the text short at the buffer's size instead of running past it.
    char text[512];
    std::snprintf(text, sizeof text, "wrote video %s: %lld frames %s at %.3g frames/s (%s)",
                  path.c_str(), static_cast<long long>(writer.FramesWritten()),
                  SizeText(writer.EncodedWidth(), writer.EncodedHeight()).c_str(), fps,
                  writer.EncoderName().c_str());
    return text;
  }

 private:
  std::string path;
  double fps;
  Backdrop backdrop;
  VideoWriter writer;
  bool finished = false;
};

}  // namespace

bool RenderSupportsVideo() {
  return true;
}

std::unique_ptr<VideoSource> OpenVideoSource(const std::string& path, std::string& error) {
  auto source = std::make_unique<ReaderSource>();
  if (!source->Open(path, error)) return nullptr;
  return source;
}

std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, int width, int height, double fps,
                                         const Backdrop& backdrop, bool quiet, std::string& error) {
  // A video has no alpha: frames are shown over the backdrop, black for "none".
  const Backdrop over =
      backdrop.kind == Backdrop::Kind::kNone ? Backdrop{Backdrop::Kind::kSolid, 0, 0, 0} : backdrop;
  auto sink = std::make_unique<VideoSink>(path, fps, over);
  if (!sink->Open(width, height, quiet, error)) return nullptr;
  return sink;
}

}  // namespace tessera::hostkit
