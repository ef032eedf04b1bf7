// Demuxing, decoding and RGBA conversion of a video's frames with libavformat, libavcodec and
// libswscale.
#include "tools/media/VideoReader.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "tools/media/FFmpegHandles.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tessera::hostkit {

using namespace ffmpeg;

namespace {

// FFmpeg's own decoders of VP8 and VP9 skip the alpha plane WebM stores beside the picture;
// libvpx's decoders read it and give yuva420p. A stream that says it has alpha gets those.
const AVCodec* DecoderFor(const AVStream& stream, const AVCodec* chosen) {
  // A stream without the tag, or with a value other than "1", keeps the decoder already chosen.
  const AVDictionaryEntry* alphaMode = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
  if (alphaMode == nullptr || std::strcmp(alphaMode->value, "1") != 0) return chosen;
  const char* name = stream.codecpar->codec_id == AV_CODEC_ID_VP9   ? "libvpx-vp9"
                     : stream.codecpar->codec_id == AV_CODEC_ID_VP8 ? "libvpx"
                                                                    : nullptr;
  // FFmpeg can be built without libvpx, and the lookup is then null. Falling back to the chosen
  // decoder still gives the picture, just without its alpha.
  const AVCodec* withAlpha = name != nullptr ? avcodec_find_decoder_by_name(name) : nullptr;
  return withAlpha != nullptr ? withAlpha : chosen;
}

// Containers with a whole index up front (MP4, MOV) tell where each frame's data lies; one that
// lies past the end of the file means the file was cut short.
bool IndexReachesPastEnd(AVFormatContext& format, AVStream& stream, int64_t& needed,
                         int64_t& size) {
  // Without a byte stream or a known size nothing can be compared, so the file is not reported as
  // cut short.
  size = format.pb != nullptr ? avio_size(format.pb) : -1;
  if (size <= 0) return false;
  needed = 0;
  const int entries = avformat_index_get_entries_count(&stream);
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
    // The furthest end counts, whatever the order of the entries. A frame at byte 9000 with 500
    // bytes needs 9500, so a file of 9200 bytes is cut short.
    if (entry != nullptr) needed = std::max<int64_t>(needed, entry->pos + entry->size);
  }
  return needed > size;
}

}  // namespace

// Everything belonging to one opened file. Open decodes the first frame into `frame` and marks it
// pending; Next converts that one, then calls Decode for each later one. The path is set before
// anything else because Failure quotes it.
struct VideoReader::State {
  std::string path;
  InputContextPtr format;
  CodecContextPtr decoder;
  PacketPtr packet{av_packet_alloc()};
  FramePtr frame{av_frame_alloc()};
  ScaleContextPtr scale;
  int streamIndex = -1;
  AVRational timeBase{0, 1};
  VideoInfo info;
  bool draining = false;  // the demuxer is at its end and the decoder has been told
  // Set at the end or after a failure in Next, and not cleared again, so later calls report the
  // end.
  bool finished = false;
  bool pending = false;  // `frame` holds the first frame, decoded by Open
  // Timestamp of the first frame handed out by Next, in timeBase units; the zero point of the
  // reported seconds.
  int64_t firstPts = AV_NOPTS_VALUE;
  int64_t lastPts = AV_NOPTS_VALUE;
  // Counts frames handed out, not decoded, so messages about the frame being decoded add one.
  int64_t framesRead = 0;

  std::string Failure(const std::string& what, int code) const {
    return "cannot read " + path + ": " + what + " (" + ErrorText(code) + ")";
  }

  // Hands the next decoded frame to `frame`: 1 for a frame, 0 at the end, -1 on an error.
  int Decode(std::string& error) {
    // One packet may yield no frame or several, so the decoder is asked for a frame first and fed
    // only when it answers EAGAIN. Feeding first could run into a decoder that is still full.
    for (;;) {
      const int received = avcodec_receive_frame(decoder.get(), frame.get());
      if (received == 0) return 1;
      if (received == AVERROR_EOF) return 0;
      if (received != AVERROR(EAGAIN)) {
        error = Failure("cannot decode frame " + std::to_string(framesRead + 1), received);
        return -1;
      }
      if (draining) return 0;  // EAGAIN after the flush: nothing more will come
      const int read = av_read_frame(format.get(), packet.get());
      if (read == AVERROR_EOF) {
        // The null packet tells the decoder that no more input follows. It may still hold delayed
        // frames, so the loop goes back to collect them until it reports its end.
        draining = true;
        const int flushed = avcodec_send_packet(decoder.get(), nullptr);
        if (flushed < 0 && flushed != AVERROR_EOF) {
          error = Failure("cannot finish decoding", flushed);
          return -1;
        }
        continue;
      }
      if (read < 0) {
        error = Failure("cannot read past frame " + std::to_string(framesRead), read);
        return -1;
      }
      // Audio and other streams share the file. Their packets must be released here, as the same
      // packet object is used for the next read.
      if (packet->stream_index != streamIndex) {
        av_packet_unref(packet.get());
        continue;
      }
      // Stops with an error rather than passing on a picture decoded from damaged data.
      if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
        av_packet_unref(packet.get());
        error = "cannot read " + path + ": the data after frame " + std::to_string(framesRead) +
                " is damaged or cut short";
        return -1;
      }
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      // The decoder keeps its own reference to data it accepts, so the packet is released before
      // the result is checked and the error path leaks nothing.
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        error = Failure("cannot decode frame " + std::to_string(framesRead + 1), sent);
        return -1;
      }
    }
  }

  bool Convert(Image& straight, std::string& error) {
    const auto source = static_cast<AVPixelFormat>(frame->format);
    // The call takes over the old context: it returns the same one if size and format are
    // unchanged, or frees it and makes another. Ownership is therefore released first; otherwise
    // the handle would free a context a second time.
    scale.reset(sws_getCachedContext(scale.release(), frame->width, frame->height, source,
                                     frame->width, frame->height, AV_PIX_FMT_RGBA,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr));
    if (scale == nullptr) {
      error =
          "cannot read " + path + ": no conversion from " +
          std::string(av_get_pix_fmt_name(source) != nullptr ? av_get_pix_fmt_name(source) : "?") +
          " to RGBA";
      return false;
    }
    // YUV to RGB with the matrix and range the frame is tagged with; untagged pictures are
    // taken as BT.709 from HD size on and BT.601 below, as players do.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
    // Grey pictures have fewer than three components, and RGB or palette ones carry no YUV matrix,
    // so these skip the colour setup.
    const bool yuv = descriptor != nullptr && descriptor->nb_components >= 3 &&
                     (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
    if (yuv) {
      int space = frame->colorspace;
      if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED) {
        space = frame->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
      }
      const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
      // The output is set to full range. The last three values are neutral brightness, contrast
      // and saturation, where 1 << 16 is 1.0 in 16.16 fixed point.
      sws_setColorspaceDetails(scale.get(), sws_getCoefficients(space), fullRange,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    straight = Image(frame->width, frame->height);
    uint8_t* planes[4] = {straight.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {straight.width * 4, 0, 0, 0};
    sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    // Without an alpha plane the picture is opaque, so every fourth byte from index 3 is set to
    // 255.
    if (descriptor == nullptr || (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) == 0) {
      for (size_t i = 3; i < straight.rgba.size(); i += 4) straight.rgba[i] = 255;
    }
    return true;
  }
};

VideoReader::VideoReader() : state(std::make_unique<State>()) {}
VideoReader::~VideoReader() = default;

const VideoInfo& VideoReader::Info() const {
  return state->info;
}

int64_t VideoReader::FramesRead() const {
  return state->framesRead;
}

bool VideoReader::Open(const std::string& path, std::string& error) {
  LogErrorsOnly();
  State& s = *state;
  s.path = path;
  // Both were allocated when State was built, where a failure could not be reported.
  if (s.packet == nullptr || s.frame == nullptr) {
    error = "out of memory";
    return false;
  }
  // Tells a missing file from a directory in plain words before FFmpeg is asked. The overloads
  // taking an error code do not throw.
  std::error_code fsError;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), fsError)) {
    error = "cannot read " + path + ": " +
            (std::filesystem::exists(std::filesystem::u8path(path), fsError) ? "not a file"
                                                                             : "no such file");
    return false;
  }

  // On failure avformat_open_input frees the context itself, so the handle takes ownership only
  // after success.
  AVFormatContext* opened = nullptr;
  int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    error = s.Failure("not a video or picture this program reads", result);
    return false;
  }
  s.format.reset(opened);
  result = avformat_find_stream_info(s.format.get(), nullptr);
  if (result < 0) {
    error = s.Failure("cannot make out its streams", result);
    return false;
  }
  const AVCodec* codec = nullptr;
  // The two -1 values leave the choice of stream to FFmpeg, which also fills in a decoder for it.
  s.streamIndex = av_find_best_stream(s.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (s.streamIndex < 0) {
    error = s.streamIndex == AVERROR_DECODER_NOT_FOUND
                ? "cannot read " + path + ": no decoder for its video"
                : "cannot read " + path + ": it holds no video";
    return false;
  }
  AVStream& stream = *s.format->streams[s.streamIndex];
  int64_t needed = 0;
  int64_t size = 0;
  if (IndexReachesPastEnd(*s.format, stream, needed, size)) {
    error = "cannot read " + path + ": the file is cut short (" + std::to_string(size) +
            " bytes, its frames reach to byte " + std::to_string(needed) + ")";
    return false;
  }

  codec = DecoderFor(stream, codec);
  s.decoder.reset(avcodec_alloc_context3(codec));
  if (s.decoder == nullptr) {
    error = "out of memory";
    return false;
  }
  result = avcodec_parameters_to_context(s.decoder.get(), stream.codecpar);
  if (result >= 0) {
    // These settings have to be in place before avcodec_open2, which starts the decoder and its
    // threads.
    s.decoder->pkt_timebase = stream.time_base;
    s.decoder->thread_count = 0;  // as many as the machine has
    result = avcodec_open2(s.decoder.get(), codec, nullptr);
  }
  if (result < 0) {
    error = s.Failure("cannot start the " + std::string(codec->name) + " decoder", result);
    return false;
  }
  s.timeBase = stream.time_base;

  VideoInfo& info = s.info;
  info.width = s.decoder->width;
  info.height = s.decoder->height;
  info.codec = codec->name;
  const AVRational rate = av_guess_frame_rate(s.format.get(), &stream, nullptr);
  info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
  // Zero means the container does not say. The count is then estimated from duration and rate: 10
  // seconds at 29.97 gives 299.7, rounded to 300. It stays zero if either is unknown, so it is a
  // hint and not a loop bound.
  info.frameCount = stream.nb_frames;
  if (info.frameCount <= 0 && info.frameRate > 0.0) {
    double seconds = 0.0;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
      seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    } else if (s.format->duration > 0) {
      // The container's duration is in units of AV_TIME_BASE, not in the stream's time base.
      seconds = static_cast<double>(s.format->duration) / AV_TIME_BASE;
    }
    info.frameCount = static_cast<int64_t>(std::llround(seconds * info.frameRate));
  }
  if (info.width <= 0 || info.height <= 0) {
    error = "cannot read " + path + ": its video has no picture size";
    return false;
  }
  // The first frame tells the pixel format for sure: a decoder chosen for alpha says it only
  // once it has decoded.
  const int decoded = s.Decode(error);
  if (decoded < 0) return false;
  if (decoded == 0) {
    error = "cannot read " + path + ": its video has no frames";
    return false;
  }
  // Keeps the frame just decoded for the first call of Next; without the flag that call would
  // decode over it and lose it.
  s.pending = true;
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(s.frame->format));
  info.hasAlpha = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  return true;
}

VideoReader::Result VideoReader::Next(Image& straight, double& seconds, std::string& error) {
  State& s = *state;
  // A reader that has no decoder yet also answers with the end instead of touching a null handle.
  if (s.decoder == nullptr || s.finished) return Result::kEnd;
  if (!s.pending) {
    const int decoded = s.Decode(error);
    if (decoded <= 0) {
      s.finished = true;
      return decoded == 0 ? Result::kEnd : Result::kError;
    }
  }
  s.pending = false;
  const bool converted = s.Convert(straight, error);
  // Frames without a timestamp follow the previous one at the stream's rate.
  int64_t pts = s.frame->best_effort_timestamp;
  // Unreferencing resets the frame's fields, so the pixels and the timestamp have to be taken
  // before it.
  av_frame_unref(s.frame.get());
  if (!converted) {
    s.finished = true;
    return Result::kError;
  }
  if (pts == AV_NOPTS_VALUE) {
    // With no known rate, 30 frames a second is assumed. At 25 frames a second and a time base of
    // 1/1000 the step is 40 ticks; the minimum of 1 keeps time moving when the base is coarser
    // than a frame.
    const double step = s.info.frameRate > 0.0 ? 1.0 / s.info.frameRate : 1.0 / 30.0;
    pts = s.lastPts == AV_NOPTS_VALUE
              ? 0
              : s.lastPts + std::max<int64_t>(1, std::llround(step / av_q2d(s.timeBase)));
  }
  if (s.firstPts == AV_NOPTS_VALUE) s.firstPts = pts;
  s.lastPts = pts;
  // Measured from the first frame, so a file starting at 9000 ticks of 1/90000 still begins at 0,
  // and a frame at 12600 is at 0.04 seconds.
  seconds = static_cast<double>(pts - s.firstPts) * av_q2d(s.timeBase);
  ++s.framesRead;
  return Result::kFrame;
}

// Gives 0 until Next has returned a frame, because Open decodes the first one without recording
// its timestamp. A first timestamp of 9000 in 1/90000 units gives 0.1.
double VideoReader::StartSeconds() const {
  const State& s = *state;
  if (s.firstPts == AV_NOPTS_VALUE) return 0.0;
  return static_cast<double>(s.firstPts) * av_q2d(s.timeBase);
}

}  // namespace tessera::hostkit
