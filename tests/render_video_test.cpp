// Video files in and out: the reader and writer on their own (frame count, size, times, pixels
// within the codec's loss, alpha), and tessera-render run as a program on short clips the test
// makes: a video through the effect into a video matches the PNG frames of the same run, a keyed
// video gives what the built-in clip gives when it carries the clip's frames, broken inputs and
// an interrupted run fail with a message and leave no file, and the progress line shows on a
// terminal only. The effect runs on the demo clock (FX_DEMO_CLOCK=1): its time is the host time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaseName.h"
#include "tools/media/ImageIO.h"
#include "tools/media/SyntheticClip.h"
#include "tools/media/VideoReader.h"
#include "tools/media/VideoWriter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tessera::hostkit::Backdrop;
using tessera::hostkit::Image;
using tessera::hostkit::LoadImageFile;
using tessera::hostkit::PrepareForWriting;
using tessera::hostkit::RenderSyntheticClip;
using tessera::hostkit::Unpremultiply;
using tessera::hostkit::VideoReader;
using tessera::hostkit::VideoSettings;
using tessera::hostkit::VideoWriter;

constexpr double kFps = 10.0;

// A fresh empty folder per test, in the build tree's test folder (each build its own).
fs::path MakeFolder(const std::string& name) {
  const fs::path folder = fs::current_path() / "render_video_test_files" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::vector<std::string> FolderListing(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

// The built-in clip's frame k of a run at kFps starting at `start`, straight alpha.
Image ClipFrame(int width, int height, double start, int k) {
  Image picture = RenderSyntheticClip(width, height, start + k / kFps);
  Unpremultiply(picture);
  return picture;
}

// The same over the host's gradient: an opaque picture with detail everywhere.
Image OpaqueClipFrame(int width, int height, int k) {
  const Backdrop gradient{Backdrop::Kind::kGradient, 0, 0, 0};
  return PrepareForWriting(RenderSyntheticClip(width, height, k / kFps), gradient);
}

VideoSettings Settings(int width, int height, const std::string& encoder = {},
                       const std::string& format = {}) {
  VideoSettings settings;
  settings.width = width;
  settings.height = height;
  settings.fps = kFps;
  settings.encoder = encoder;
  settings.pixelFormat = format;
  return settings;
}

VideoSettings Vp9WithAlpha() {
  VideoSettings settings = Settings(64, 48, "libvpx-vp9", "yuva420p");
  settings.encoderOptions = {{"lossless", "1"}, {"deadline", "realtime"}};
  return settings;
}

void WriteClip(const fs::path& path, const VideoSettings& settings,
               const std::vector<Image>& frames) {
  VideoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path.string(), settings, error)) << error;
  for (const Image& frame : frames) ASSERT_TRUE(writer.Write(frame, error)) << error;
  ASSERT_TRUE(writer.Finish(error)) << error;
}

struct Decoded {
  std::vector<Image> frames;
  std::vector<double> seconds;  // after the first frame's
  double start = 0.0;           // the first frame's presentation time in the file
  tessera::hostkit::VideoInfo info;
};

Decoded ReadClip(const fs::path& path) {
  Decoded decoded;
  VideoReader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(path.string(), error)) << error;
  decoded.info = reader.Info();
  Image frame;
  double seconds = 0.0;
  VideoReader::Result result;
  while ((result = reader.Next(frame, seconds, error)) == VideoReader::Result::kFrame) {
    decoded.frames.push_back(frame);
    decoded.seconds.push_back(seconds);
  }
  EXPECT_EQ(result, VideoReader::Result::kEnd) << error;
  decoded.start = reader.StartSeconds();
  return decoded;
}

struct Difference {
  double mean = 0.0;  // per channel compared
  int max = 0;
  double lumaMean = 0.0;  // of BT.709 luma, which 4:2:0 keeps at full resolution
};

// Over the top-left width x height of both pictures, in the given channels.
Difference Compare(const Image& a, const Image& b, int width, int height, int firstChannel,
                   int channels) {
  Difference d;
  double sum = 0.0;
  double lumaSum = 0.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* pa = a.Pixel(x, y);
      const uint8_t* pb = b.Pixel(x, y);
      for (int c = firstChannel; c < firstChannel + channels; ++c) {
        const int delta = std::abs(pa[c] - pb[c]);
        sum += delta;
        d.max = std::max(d.max, delta);
      }
      lumaSum +=
          std::abs(0.2126 * (pa[0] - pb[0]) + 0.7152 * (pa[1] - pb[1]) + 0.0722 * (pa[2] - pb[2]));
    }
  }
  const double pixels = static_cast<double>(width) * height;
  d.mean = sum / (pixels * channels);
  d.lumaMean = lumaSum / pixels;
  return d;
}

// ---------------------------------------------------------------------------------------------
// The reader and writer on their own.

struct CodecCase {
  std::string name;
  std::string file;  // the container goes by the name
  VideoSettings settings;
  bool alpha;        // frames carry the clip's transparency, and the file keeps it
  int encodedWidth;  // what the file holds
  int encodedHeight;
  double meanTolerance;  // per channel, 0-255
  int maxTolerance;
  double lumaTolerance;
};

void PrintTo(const CodecCase& c, std::ostream* out) {
  *out << c.name;
}

class VideoCodecTest : public testing::TestWithParam<CodecCase> {};

TEST_P(VideoCodecTest, FramesComeBackInOrderWithTheirTimesWithinTheCodecsLoss) {
  const CodecCase& c = GetParam();
  const fs::path folder = MakeFolder("codec_" + c.name);
  std::vector<Image> frames;
  for (int k = 0; k < 6; ++k) {
    frames.push_back(c.alpha ? ClipFrame(c.settings.width, c.settings.height, 0.0, k)
                             : OpaqueClipFrame(c.settings.width, c.settings.height, k));
  }
  WriteClip(folder / c.file, c.settings, frames);
  EXPECT_EQ(FolderListing(folder), std::vector<std::string>{c.file}) << "no part file stays";

  const Decoded decoded = ReadClip(folder / c.file);
  EXPECT_EQ(decoded.info.width, c.encodedWidth);
  EXPECT_EQ(decoded.info.height, c.encodedHeight);
  EXPECT_NEAR(decoded.info.frameRate, kFps, 1e-6);
  EXPECT_EQ(decoded.info.hasAlpha, c.alpha);
  ASSERT_EQ(decoded.frames.size(), frames.size());
  // The first frame shows when the file starts: a player shows frame k at k / fps, not a frame
  // late.
  EXPECT_NEAR(decoded.start, 0.0, 1e-6);
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_NEAR(decoded.seconds[k], static_cast<double>(k) / kFps, 1e-6);
    const Image& got = decoded.frames[k];
    // With alpha: colour as shown over grey (straight colour under alpha 0 means nothing) and
    // alpha itself.
    Image shown = frames[k];
    Image back = got;
    if (c.alpha) {
      const Backdrop grey{Backdrop::Kind::kSolid, 128, 128, 128};
      tessera::hostkit::Premultiply(shown);
      tessera::hostkit::Premultiply(back);
      shown = PrepareForWriting(shown, grey);
      back = PrepareForWriting(back, grey);
      const Difference alpha = Compare(frames[k], got, c.settings.width, c.settings.height, 3, 1);
      EXPECT_LE(alpha.mean, c.meanTolerance);
      EXPECT_LE(alpha.max, c.maxTolerance);
    }
    const Difference colour = Compare(shown, back, c.settings.width, c.settings.height, 0, 3);
    EXPECT_LE(colour.mean, c.meanTolerance);
    EXPECT_LE(colour.max, c.maxTolerance);
    EXPECT_LE(colour.lumaMean, c.lumaTolerance);
    // Padding repeats the last column and row.
    for (int y = 0; y < c.encodedHeight && c.encodedWidth > c.settings.width; ++y) {
      const int sy = std::min(y, c.settings.height - 1);
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got.Pixel(c.encodedWidth - 1, y)[ch], got.Pixel(c.settings.width - 1, sy)[ch],
                    c.maxTolerance);
      }
    }
    for (int x = 0; x < c.encodedWidth && c.encodedHeight > c.settings.height; ++x) {
      const int sx = std::min(x, c.settings.width - 1);
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got.Pixel(x, c.encodedHeight - 1)[ch], got.Pixel(sx, c.settings.height - 1)[ch],
                    c.maxTolerance);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoCodecTest,
    testing::Values(
        // Lossy and 4:2:0: the figure's coloured edges lose most.
        CodecCase{"h264", "clip.mp4", Settings(64, 48), false, 64, 48, 3.0, 80, 1.5},
        CodecCase{"h264_odd_size_padded", "clip.mp4", Settings(63, 47), false, 64, 48, 3.0, 80,
                  1.5},
        CodecCase{"mpeg4", "clip.mp4", Settings(64, 48, "mpeg4"), false, 64, 48, 3.0, 80, 1.5},
        // Lossless RGB with alpha.
        CodecCase{"png_rgba_in_mov", "clip.mov", Settings(64, 48, "png", "rgba"), true, 64, 48, 0.0,
                  0, 0.0},
        CodecCase{"qtrle_argb_in_mov", "clip.mov", Settings(64, 48, "qtrle", "argb"), true, 64, 48,
                  0.0, 0, 0.0},
        // Lossless VP9 still has 4:2:0 colour; its alpha plane is whole.
        CodecCase{"vp9_with_alpha_in_webm", "clip.webm", Vp9WithAlpha(), true, 64, 48, 1.0, 64,
                  0.2}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// tessera-render as a program.

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;  // on a terminal: everything the terminal showed
};

std::string ToolPath() {
  const char* path = std::getenv("TESSERA_RENDER");
  return path != nullptr ? path : "tessera-render";
}

std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& storage) {
  storage = {ToolPath()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Whether a run reaches GL, which decides the child's leak check in a sanitizer build: Mesa's
// software driver is unloaded when the tool's EGL display ends, and what it leaves then has no
// module LeakSanitizer can name, so no suppression matches it. Runs that fail before GL keep
// the check.
enum class Gl { kReached, kNotReached };

class ChildEnvironment {
 public:
  explicit ChildEnvironment(Gl gl) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      if (gl == Gl::kReached && text.rfind("ASAN_OPTIONS=", 0) == 0) text += ":detect_leaks=0";
      entries.push_back(text);
    }
    for (std::string& text : entries) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
  char* const* Get() { return pointers.data(); }

 private:
  std::vector<std::string> entries;
  std::vector<char*> pointers;
};

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the tool with stdout and stderr into files of `logs`; its process id, -1 on failure.
pid_t StartTool(const std::vector<std::string>& args, const fs::path& logs, Gl gl) {
  ChildEnvironment environment(gl);
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(args, storage);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (logs / "stdout.txt").string();
  const std::string err = (logs / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.Get());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

ToolRun FinishTool(pid_t pid, const fs::path& logs) {
  ToolRun run;
  run.exitCode = pid > 0 ? ExitCodeOf(pid) : -1;
  run.out = ReadFile(logs / "stdout.txt");
  run.err = ReadFile(logs / "stderr.txt");
  return run;
}

ToolRun RunTool(const std::vector<std::string>& args, const fs::path& logs, Gl gl = Gl::kReached) {
  fs::create_directories(logs);
  return FinishTool(StartTool(args, logs, gl), logs);
}

// Runs the tool with stderr on a terminal (stdout into a file): returns what the terminal got.
ToolRun RunToolOnTerminal(const std::vector<std::string>& args, const fs::path& logs) {
  fs::create_directories(logs);
  ToolRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  ChildEnvironment environment(Gl::kReached);
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(args, storage);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (logs / "stdout.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addclose(&actions, slave);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.Get());
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {  // until the tool's end closes the terminal (EIO)
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      run.err.append(buffer, static_cast<size_t>(got));
    }
    run.exitCode = ExitCodeOf(pid);
  }
  close(master);
  run.out = ReadFile(logs / "stdout.txt");
  return run;
}

std::vector<Image> LoadFrames(const fs::path& folder, int count) {
  std::vector<Image> frames;
  for (int k = 1; k <= count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", k);
    Image picture;
    std::string error;
    EXPECT_TRUE(LoadImageFile((folder / name).string(), picture, error)) << error;
    frames.push_back(picture);
  }
  return frames;
}

Image Over(const Image& straight, uint8_t level) {
  Image premultiplied = straight;
  tessera::hostkit::Premultiply(premultiplied);
  return PrepareForWriting(premultiplied, Backdrop{Backdrop::Kind::kSolid, level, level, level});
}
// Straight-alpha PNG frames as the video shows them.
Image OverBlack(const Image& straight) {
  return Over(straight, 0);
}
Image OverGrey(const Image& straight) {
  return Over(straight, 128);
}

struct VideoRunCase {
  std::string name;
  std::vector<std::string> extraArgs;
  int width;  // the frames rendered
  int height;
  int frames;
  int videoWidth;  // the video written
  int videoHeight;
};

void PrintTo(const VideoRunCase& c, std::ostream* out) {
  *out << c.name;
}

class VideoRunTest : public testing::TestWithParam<VideoRunCase> {};

// A 6-frame H.264 clip through the effect into a video: the video holds the rendered frames
// (those the same run writes as PNGs), at the input's rate.
TEST_P(VideoRunTest, VideoOutHoldsThePngFramesOfTheSameRun) {
  const VideoRunCase& c = GetParam();
  const fs::path folder = MakeFolder("run_" + c.name);
  std::vector<Image> source;
  for (int k = 0; k < 6; ++k) source.push_back(OpaqueClipFrame(64, 48, k));
  WriteClip(folder / "clip.mp4", Settings(64, 48), source);

  std::vector<std::string> args = {
      "--input", (folder / "clip.mp4").string(), "--video", (folder / "out" / "fx.mp4").string(),
      "--out",   (folder / "frames").string(),   "--quiet"};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  const ToolRun run = RunTool(args, folder / "logs");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress line when stderr is a file";
  EXPECT_EQ(FolderListing(folder / "out"), std::vector<std::string>{"fx.mp4"});

  const Decoded video = ReadClip(folder / "out" / "fx.mp4");
  EXPECT_EQ(video.info.width, c.videoWidth);
  EXPECT_EQ(video.info.height, c.videoHeight);
  EXPECT_NEAR(video.info.frameRate, kFps, 1e-6);
  const std::vector<Image> pngs = LoadFrames(folder / "frames", c.frames);
  ASSERT_EQ(video.frames.size(), static_cast<size_t>(c.frames));
  EXPECT_FALSE(fs::exists(folder / "frames" / "frame_0007.png"));
  for (int k = 0; k < c.frames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    ASSERT_EQ(pngs[k].width, c.width);
    ASSERT_EQ(pngs[k].height, c.height);
    const Difference d = Compare(OverBlack(pngs[k]), video.frames[k], c.width, c.height, 0, 3);
    // The effect's halftone detail at pixel size is where H.264's 4:2:0 colour loses most:
    // colour as a whole a few levels off, luma within two or so (a frame off by one in the
    // order is twice that and more).
    EXPECT_LE(d.mean, 9.0);
    EXPECT_LE(d.lumaMean, 3.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, VideoRunTest,
    testing::Values(VideoRunCase{"all_frames", {}, 64, 48, 6, 64, 48},
                    VideoRunCase{"frames_limit", {"--frames", "4"}, 64, 48, 4, 64, 48},
                    VideoRunCase{"odd_size_padded", {"--size", "63x47"}, 63, 47, 6, 64, 48}),
    CaseName());

struct KeyedCase {
  std::string name;
  std::string file;
  VideoSettings settings;
  double meanTolerance;
  int maxTolerance;
};

void PrintTo(const KeyedCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyedInputTest : public testing::TestWithParam<KeyedCase> {};

// A video carrying the built-in clip's frames (transparent around the figure) renders as the
// built-in clip does: alpha kept and premultiplied as for a PNG, the host time the frame's
// timestamp plus --start, every frame of the file.
TEST_P(KeyedInputTest, RendersAsTheBuiltInClip) {
  const KeyedCase& c = GetParam();
  const fs::path folder = MakeFolder("keyed_" + c.name);
  const double start = 0.5;
  std::vector<Image> frames;
  for (int k = 0; k < 6; ++k) frames.push_back(ClipFrame(64, 48, start, k));
  WriteClip(folder / c.file, c.settings, frames);

  const ToolRun fromVideo = RunTool({"--input", (folder / c.file).string(), "--start", "0.5",
                                     "--out", (folder / "video").string(), "--quiet"},
                                    folder / "logs");
  ASSERT_EQ(fromVideo.exitCode, 0) << fromVideo.err;
  const ToolRun builtIn =
      RunTool({"--size", "64x48", "--fps", "10", "--frames", "6", "--start", "0.5", "--backdrop",
               "none", "--out", (folder / "clip").string(), "--quiet"},
              folder / "logs");
  ASSERT_EQ(builtIn.exitCode, 0) << builtIn.err;

  EXPECT_FALSE(fs::exists(folder / "video" / "frame_0007.png"));
  const std::vector<Image> got = LoadFrames(folder / "video", 6);
  const std::vector<Image> want = LoadFrames(folder / "clip", 6);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    // Colour as shown over grey (straight colour where alpha is near 0 means little), and alpha.
    const Difference colour = Compare(OverGrey(got[k]), OverGrey(want[k]), 64, 48, 0, 3);
    const Difference alpha = Compare(got[k], want[k], 64, 48, 3, 1);
    EXPECT_LE(colour.mean, c.meanTolerance);
    EXPECT_LE(colour.max, c.maxTolerance);
    EXPECT_LE(alpha.mean, c.meanTolerance);
    EXPECT_LE(alpha.max, c.maxTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, KeyedInputTest,
                         testing::Values(KeyedCase{"png_rgba_in_mov", "keyed.mov",
                                                   Settings(64, 48, "png", "rgba"), 0.01, 1},
                                         KeyedCase{"vp9_with_alpha_in_webm", "keyed.webm",
                                                   Vp9WithAlpha(), 0.5, 48}),
                         CaseName());

struct BrokenCase {
  std::string name;
  // Makes the input in the folder and returns its path.
  std::function<fs::path(const fs::path&)> make;
  std::string reason;  // in the message after "cannot read <file>: "
  bool midRun;         // the failure comes after frames went out (PNGs written, video begun)
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.name;
}

class BrokenInputTest : public testing::TestWithParam<BrokenCase> {};

fs::path ValidClip(const fs::path& folder, int frameCount) {
  std::vector<Image> frames;
  for (int k = 0; k < frameCount; ++k) frames.push_back(OpaqueClipFrame(64, 48, k));
  const fs::path path = folder / "valid.mp4";
  WriteClip(path, Settings(64, 48), frames);
  return path;
}

fs::path WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST_P(BrokenInputTest, FailsWithAMessageAndLeavesNoVideo) {
  const BrokenCase& c = GetParam();
  const fs::path folder = MakeFolder("broken_" + c.name);
  fs::create_directories(folder / "inputs");
  const fs::path input = c.make(folder / "inputs");
  const ToolRun run =
      RunTool({"--input", input.string(), "--video", (folder / "out" / "fx.mp4").string(), "--out",
               (folder / "frames").string(), "--quiet"},
              folder / "logs", c.midRun ? Gl::kReached : Gl::kNotReached);
  EXPECT_EQ(run.exitCode, 1);
  const std::string expected = "error: cannot read " + input.string() + ": " + c.reason;
  EXPECT_NE(run.err.find(expected), std::string::npos) << "wanted \"" << expected << "\" in\n"
                                                       << run.err;
  EXPECT_EQ(FolderListing(folder / "out"), std::vector<std::string>{}) << "no video, no part file";
  // Frames rendered before the failure are whole PNGs; none has a part file beside it.
  const std::vector<std::string> frames = FolderListing(folder / "frames");
  EXPECT_EQ(!frames.empty(), c.midRun);
  for (const std::string& name : frames) {
    EXPECT_EQ(fs::path(name).extension(), ".png") << name;
    Image picture;
    std::string error;
    EXPECT_TRUE(LoadImageFile((folder / "frames" / name).string(), picture, error)) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BrokenInputTest,
    testing::Values(
        BrokenCase{"text_named_mp4",
                   [](const fs::path& dir) {
                     return WriteBytes(dir / "notes.mp4", "These are notes, not a video.\n");
                   },
                   "not a video", false},
        BrokenCase{"first_half_of_a_clip",
                   [](const fs::path& dir) {
                     const std::string whole = ReadFile(ValidClip(dir, 6));
                     return WriteBytes(dir / "half.mp4", whole.substr(0, whole.size() / 2));
                   },
                   "the file is cut short", false},
        // The index is whole but the last third of the frames' data is garbage: the failure
        // comes in the middle of the run, and the video's part file must go too.
        BrokenCase{"damaged_frames",
                   [](const fs::path& dir) {
                     std::string bytes = ReadFile(ValidClip(dir, 24));
                     std::fill(bytes.begin() + static_cast<long>(bytes.size() * 2 / 3),
                               bytes.end() - 16, '\xAB');
                     return WriteBytes(dir / "damaged.mp4", bytes);
                   },
                   "cannot decode frame", true},
        BrokenCase{"missing", [](const fs::path& dir) { return dir / "missing.mp4"; },
                   "no such file", false}),
    CaseName());

// Ctrl-C in the middle of a long render ends it as a failure and removes the unfinished video.
TEST(RenderInterruptTest, StopsAndRemovesTheUnfinishedVideo) {
  const fs::path folder = MakeFolder("interrupt");
  fs::create_directories(folder / "out");
  fs::create_directories(folder / "logs");
  const pid_t pid = StartTool({"--size", "32x24", "--frames", "100000", "--video",
                               (folder / "out" / "long.mp4").string(), "--quiet"},
                              folder / "logs", Gl::kReached);
  ASSERT_GT(pid, 0);
  // The part file appears once the video is open, before the first frame.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (FolderListing(folder / "out").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(FolderListing(folder / "out").empty()) << "no part file appeared";
  kill(pid, SIGINT);
  const ToolRun run = FinishTool(pid, folder / "logs");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("error: interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(FolderListing(folder / "out"), std::vector<std::string>{});
}

struct TerminalCase {
  std::string name;
  std::vector<std::string> extraArgs;
  bool progress;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgressLineTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(ProgressLineTest, ShowsOnATerminalUnlessQuiet) {
  const TerminalCase& c = GetParam();
  const fs::path folder = MakeFolder("terminal_" + c.name);
  std::vector<std::string> args = {"--size", "32x24", "--frames",
                                   "3",      "--out", (folder / "frames").string()};
  args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
  const ToolRun run = RunToolOnTerminal(args, folder / "logs");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  if (c.progress) {
    EXPECT_NE(run.err.find("\rframe 1/3  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" frames/s  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" left"), std::string::npos) << run.err;
    // The line is erased at the end: the last thing on the terminal is a carriage return.
    EXPECT_EQ(run.err.back(), '\r') << run.err;
  } else {
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "progress goes to stderr only";
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgressLineTest,
                         testing::Values(TerminalCase{"plain", {}, true},
                                         TerminalCase{"quiet", {"--quiet"}, false}),
                         CaseName());

}  // namespace
