// Encoding and muxing with libavcodec, libavformat and libswscale into a part file.
#include "tools/media/VideoWriter.h"

#include <cstring>

#include "tools/media/FFmpegHandles.h"
#include "tools/media/PartFile.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tessera::hostkit {

using namespace ffmpeg;

namespace {

// Each picture takes one path: it is padded to a size the pixel format can hold, converted from
// RGBA by swscale into a single reused frame, and sent to the encoder, whose packets go into the
// part file. State holds the FFmpeg objects for this; Open builds them step by step and sets
// headerWritten as its last act. Write and Finish refuse to work before that or after a successful
// Finish. Finish drains the encoder, writes the trailer, closes the file and only then moves it to
// its name, while a State destroyed unfinished discards the part file.
int RoundUpTo(int value, int step) {
  return (value + step - 1) / step * step;
}

// The picture in the top left of a larger one, its last column and row repeated into the rest.
Image PadByRepeating(const Image& picture, int width, int height) {
  // Sizes that already fit, as with formats of full-resolution colour, need no padding. The loops
  // below expect a target at least as large as the picture.
  if (picture.width == width && picture.height == height) return picture;
  Image padded(width, height);
  for (int y = 0; y < height; ++y) {
    // Rows past the picture read its last row. A 853x479 picture padded to 854x480 takes row 479
    // from row 478 and column 853 from column 852.
    const int sy = std::min(y, picture.height - 1);
    std::memcpy(padded.Pixel(0, y), picture.Pixel(0, sy), static_cast<size_t>(picture.width) * 4);
    for (int x = picture.width; x < width; ++x) {
      std::memcpy(padded.Pixel(x, y), picture.Pixel(picture.width - 1, sy), 4);
    }
  }
  return padded;
}

}  // namespace

// Everything one writer owns between Open and Finish. The two flags mark its phases: pictures are
// accepted only while headerWritten is true and finished is false.
struct VideoWriter::State {
  std::string path;
  std::string partPath;
  OutputContextPtr format;
  CodecContextPtr encoder;
  AVStream* stream = nullptr;  // owned by the format context
  // Allocation can fail here without a report, so Open checks both the frame and the packet for
  // null before anything else.
  FramePtr frame{av_frame_alloc()};
  PacketPtr packet{av_packet_alloc()};
  ScaleContextPtr scale;
  std::string encoderName;
  int pictureWidth = 0;  // what Write takes
  int pictureHeight = 0;
  int width = 0;  // what gets encoded
  int height = 0;
  // Counts the pictures encoded so far and is also the next frame's timestamp, so it may only grow
  // by one for each picture.
  int64_t framesWritten = 0;
  bool headerWritten = false;
  bool finished = false;

  ~State() {
    // The file is closed before its part file goes.
    format.reset();
    if (!finished && !partPath.empty()) DiscardPartFile(partPath);
  }

  std::string Failure(const std::string& what, int code) const {
    return "cannot write " + path + ": " + what + " (" + ErrorText(code) + ")";
  }

  // Sends a frame (null: the end) and writes every packet the encoder has ready.
  bool Encode(const AVFrame* picture, std::string& error) {
    // The encoder may hold frames back to reorder them or look ahead, so one call can yield no
    // packet, one or several.
    int result = avcodec_send_frame(encoder.get(), picture);
    if (result < 0) {
      error = Failure("cannot encode frame " + std::to_string(framesWritten + 1), result);
      return false;
    }
    for (;;) {
      result = avcodec_receive_packet(encoder.get(), packet.get());
      // EAGAIN means the encoder wants another frame before it gives more; EOF means it is fully
      // drained, which follows only a null frame. Both end the call successfully.
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) {
        error = Failure("cannot encode", result);
        return false;
      }
      // Encoder time counts frames, but the muxer may have chosen another unit when the header was
      // written. If it settled on 1/15360 at 30 frames per second, timestamp 1 in units of 1/30
      // becomes 512. Without this the video would play at the wrong speed.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format.get(), packet.get());
      if (result < 0) {
        error = Failure("cannot store a frame", result);
        return false;
      }
    }
  }
};

VideoWriter::VideoWriter() : state(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr cannot delete the type the header only
// declares.
VideoWriter::~VideoWriter() = default;

const std::string& VideoWriter::EncoderName() const {
  return state->encoderName;
}
int VideoWriter::EncodedWidth() const {
  return state->width;
}
int VideoWriter::EncodedHeight() const {
  return state->height;
}
int64_t VideoWriter::FramesWritten() const {
  return state->framesWritten;
}

bool VideoWriter::Open(const std::string& path, const VideoSettings& settings, std::string& error) {
  LogErrorsOnly();
  State& s = *state;
  s.path = path;
  if (s.frame == nullptr || s.packet == nullptr) {
    error = "out of memory";
    return false;
  }
  // Written as a negated comparison so that a NaN rate is refused as well.
  if (settings.width <= 0 || settings.height <= 0 || !(settings.fps > 0.0)) {
    error = "cannot write " + path + ": no picture size or frame rate";
    return false;
  }
  // The container is judged from the final name and passed on explicitly below, so the part file's
  // own name need not tell the format.
  const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
  if (container == nullptr) {
    error = "cannot write " + path +
            ": the name does not tell a video format (end it in .mp4, .mov or .mkv)";
    return false;
  }

  const AVCodec* codec = nullptr;
  if (!settings.encoder.empty()) {
    codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
  } else {
    codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  }
  if (codec == nullptr) {
    error = "cannot write " + path + ": this FFmpeg has no " +
            (settings.encoder.empty() ? std::string("H.264 or MPEG-4") : settings.encoder) +
            " encoder";
    return false;
  }
  // Only a definite yes passes: the query gives 0 for no and a negative code when the container
  // cannot tell.
  if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) != 1) {
    error = "cannot write " + path + ": a " + container->name + " file cannot hold " + codec->name;
    return false;
  }
  const std::string formatName = settings.pixelFormat.empty() ? "yuv420p" : settings.pixelFormat;
  const AVPixelFormat pixelFormat = av_get_pix_fmt(formatName.c_str());
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixelFormat);
  if (pixelFormat == AV_PIX_FMT_NONE || descriptor == nullptr) {
    error = "cannot write " + path + ": unknown pixel format " + formatName;
    return false;
  }
  s.encoderName = codec->name;
  s.pictureWidth = settings.width;
  s.pictureHeight = settings.height;
  // The descriptor gives the chroma reduction as a shift. For yuv420p it is 1, so the step is 2
  // and a width of 853 becomes 854; for yuv444p it is 0, so the step is 1 and the size stays.
  s.width = RoundUpTo(settings.width, 1 << descriptor->log2_chroma_w);
  s.height = RoundUpTo(settings.height, 1 << descriptor->log2_chroma_h);

  AVFormatContext* made = nullptr;
  // From here on, a writer destroyed before finishing calls DiscardPartFile on this path, even if
  // Open fails before creating the file.
  s.partPath = PartFilePath(path);
  int result = avformat_alloc_output_context2(&made, container, nullptr, s.partPath.c_str());
  if (result < 0 || made == nullptr) {
    error = s.Failure("cannot set up the container", result);
    return false;
  }
  s.format.reset(made);

  s.encoder.reset(avcodec_alloc_context3(codec));
  if (s.encoder == nullptr) {
    error = "out of memory";
    return false;
  }
  AVCodecContext& encoder = *s.encoder;
  // The bound on the fraction's terms leaves room for the broadcast rates: 30000.0 / 1001 comes
  // back as 30000/1001.
  const AVRational rate = av_d2q(settings.fps, 1001000);
  encoder.width = s.width;
  encoder.height = s.height;
  encoder.pix_fmt = pixelFormat;
  // One tick lasts one frame, which lets Write use the plain frame number as the timestamp.
  encoder.time_base = av_inv_q(rate);
  encoder.framerate = rate;
  encoder.sample_aspect_ratio = AVRational{1, 1};
  encoder.thread_count = 0;
  // Grey formats have fewer than three components and RGB formats carry the flag; neither gets the
  // colour tags here or the matrix set on the scaler further down.
  const bool yuv = (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 && descriptor->nb_components >= 3;
  if (yuv) {
    // BT.709 in video range, said so in the stream so players convert back the same way.
    encoder.colorspace = AVCOL_SPC_BT709;
    encoder.color_primaries = AVCOL_PRI_BT709;
    encoder.color_trc = AVCOL_TRC_BT709;
    encoder.color_range = AVCOL_RANGE_MPEG;
  }
  // Containers such as MP4 keep the codec's setup data once in their header rather than in the
  // stream. The encoder has to know before it is opened.
  if ((container->flags & AVFMT_GLOBALHEADER) != 0) {
    encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  Dictionary codecOptions;
  if (s.encoderName == "libx264") {
    codecOptions.Set("crf", "18");
    codecOptions.Set("preset", "medium");
  } else if (s.encoderName == "mpeg4") {
    // A fixed quantiser of 3, scaled to the lambda units FFmpeg expects, takes the place of a bit
    // rate target.
    encoder.flags |= AV_CODEC_FLAG_QSCALE;
    encoder.global_quality = FF_QP2LAMBDA * 3;
  }
  // Set after the defaults and before the encoder opens, so a caller's crf replaces the 18 above.
  for (const auto& [name, value] : settings.encoderOptions) {
    codecOptions.Set(name.c_str(), value.c_str());
  }
  result = avcodec_open2(&encoder, codec, codecOptions.Address());
  if (result < 0) {
    error = s.Failure("cannot start the " + s.encoderName + " encoder", result);
    return false;
  }

  s.stream = avformat_new_stream(s.format.get(), nullptr);
  if (s.stream == nullptr) {
    error = "out of memory";
    return false;
  }
  s.stream->time_base = encoder.time_base;
  s.stream->avg_frame_rate = rate;
  // Copied only after avcodec_open2, since opening the encoder is what fills in its setup data.
  result = avcodec_parameters_from_context(s.stream->codecpar, &encoder);
  if (result < 0) {
    error = s.Failure("cannot describe the stream", result);
    return false;
  }

  s.frame->format = pixelFormat;
  s.frame->width = s.width;
  s.frame->height = s.height;
  result = av_frame_get_buffer(s.frame.get(), 0);
  if (result < 0) {
    error = s.Failure("cannot make a frame", result);
    return false;
  }
  s.scale.reset(sws_getContext(s.width, s.height, AV_PIX_FMT_RGBA, s.width, s.height, pixelFormat,
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                               nullptr, nullptr));
  if (s.scale == nullptr) {
    error = "cannot write " + path + ": no conversion from RGBA to " + formatName;
    return false;
  }
  if (yuv) {
    // The source is full-range RGB (1) and the target video-range BT.709 (0), matching the tags on
    // the encoder. Brightness stays at 0, and contrast and saturation are 1.0 in 16.16 fixed
    // point.
    sws_setColorspaceDetails(s.scale.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  }

  if ((container->flags & AVFMT_NOFILE) == 0) {
    result = avio_open(&s.format->pb, s.partPath.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
      error = s.Failure("cannot create " + s.partPath, result);
      return false;
    }
  }
  Dictionary muxerOptions;
  // MP4 and MOV with their index first: players can start before the whole file is there.
  if (std::strcmp(container->name, "mp4") == 0 || std::strcmp(container->name, "mov") == 0) {
    muxerOptions.Set("movflags", "+faststart");
  }
  result = avformat_write_header(s.format.get(), muxerOptions.Address());
  if (result < 0) {
    error = s.Failure("cannot start the file", result);
    return false;
  }
  // Set last, so a writer whose Open failed at any step refuses Write and Finish.
  s.headerWritten = true;
  return true;
}

bool VideoWriter::Write(const Image& straight, std::string& error) {
  State& s = *state;
  if (!s.headerWritten || s.finished) {
    error = "cannot write " + s.path + ": the file is not open";
    return false;
  }
  if (straight.width != s.pictureWidth || straight.height != s.pictureHeight) {
    error = "cannot write " + s.path + ": a " + std::to_string(straight.width) + "x" +
            std::to_string(straight.height) + " picture in a " + std::to_string(s.pictureWidth) +
            "x" + std::to_string(s.pictureHeight) + " video";
    return false;
  }
  const Image padded = PadByRepeating(straight, s.width, s.height);
  // The encoder may still hold a reference to the previous picture's buffer. This gives the frame
  // a buffer of its own in that case, so the conversion below does not overwrite a picture waiting
  // to be encoded.
  int result = av_frame_make_writable(s.frame.get());
  if (result < 0) {
    error = s.Failure("cannot reuse the frame", result);
    return false;
  }
  // swscale reads four plane pointers and strides whatever the format uses.
  const uint8_t* planes[4] = {padded.rgba.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {padded.width * 4, 0, 0, 0};
  sws_scale(s.scale.get(), planes, strides, 0, s.height, s.frame->data, s.frame->linesize);
  s.frame->pts = s.framesWritten;
  if (!s.Encode(s.frame.get(), error)) return false;
  ++s.framesWritten;
  return true;
}

bool VideoWriter::Finish(std::string& error) {
  State& s = *state;
  if (!s.headerWritten || s.finished) {
    error = "cannot write " + s.path + ": the file is not open";
    return false;
  }
  // A video without frames is refused before the trailer, so nothing appears under the final name.
  if (s.framesWritten == 0) {
    error = "cannot write " + s.path + ": no frames";
    return false;
  }
  // The null frame starts the drain, and the pictures the encoder still held back are written
  // here. The trailer must follow them because it completes the index.
  if (!s.Encode(nullptr, error)) return false;
  const int result = av_write_trailer(s.format.get());
  if (result < 0) {
    error = s.Failure("cannot complete the file", result);
    return false;
  }
  int closed = 0;
  if (s.format->pb != nullptr && (s.format->oformat->flags & AVFMT_NOFILE) == 0) {
    // Closing flushes buffered bytes, so a full disk may show only now. It is done by hand to see
    // that result before the file is renamed.
    closed = avio_closep(&s.format->pb);
  }
  if (closed < 0) {
    error = s.Failure("cannot close the file", closed);
    return false;
  }
  s.format.reset();
  if (!CommitPartFile(s.partPath, s.path, error)) return false;
  // Set only after the move has succeeded; if it fails, the destructor still discards the part
  // file.
  s.finished = true;
  return true;
}

}  // namespace tessera::hostkit
