// The headless host run: load, query and instantiate the plugin, feed it time, beat, parameters
// and one input per frame, process into the host framebuffer, read back and write PNGs or a
// video.
#include "tools/render/RenderJob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "tools/host/GLStateCheck.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostGLContext.h"
#include "tools/host/HostParams.h"
#include "tools/host/HostSession.h"
#include "tools/host/PluginLibrary.h"
#include "tools/media/ImageIO.h"
#include "tools/media/Progress.h"
#include "tools/media/SyntheticClip.h"
#include "tools/media/VideoIO.h"

namespace tessera::hostkit {
namespace {

// Set by Ctrl-C or SIGTERM; the frame loop stops at the next frame. A second signal ends the
// process at once.
volatile std::sig_atomic_t gStopRequested = 0;

// A run goes from plugin to files: load the plugin, resolve parameters and input, create the GL
// context and framebuffer, then push each input frame through the plugin and hand the results to
// PNG and video sinks or a contact sheet. RenderRun holds all of that state, and RenderClip is the
// frame loop both outputs share, with callbacks deciding which pictures are read back and kept.
// The signal handler only sets a flag that this loop polls, so an interrupted run still releases
// its instance and GL objects. RunRender installs the handlers around a single run and returns its
// exit code.
void RequestStop(int signalNumber) {
  gStopRequested = 1;
  std::signal(signalNumber, SIG_DFL);
}

// Called by the plugin through the FFGL calling convention. It writes to stderr so that log lines
// stay out of the parameter list and results on stdout.
void FFGL_CALL PrintPluginLog(char* message) {
  std::fprintf(stderr, "[plugin log] %s\n", message != nullptr ? message : "");
}

// Plugin identity fields are fixed-size and not terminated.
std::string FixedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

// A bare file name has no parent and needs nothing. Folders that already exist are not an error
// for create_directories.
bool MakeParentFolder(const std::string& path) {
  const std::filesystem::path file = std::filesystem::u8path(path);
  if (!file.has_parent_path()) return true;
  std::error_code fsError;
  std::filesystem::create_directories(file.parent_path(), fsError);
  if (fsError) {
    std::fprintf(stderr, "error: cannot create %s: %s\n", file.parent_path().u8string().c_str(),
                 fsError.message().c_str());
    return false;
  }
  return true;
}

class RenderRun {
 public:
  explicit RenderRun(const RenderOptions& runOptions) : options(runOptions) {}

  int Run() {
    const std::string path = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
    std::string error;
    // Before the plugin is loaded: it reads its clock's switch once.
    if (!options.wallClock) UseHostTimeClock();
    if (!session.Open(path, error)) return Fail(error);
    plugin.SetLogCallback(PrintPluginLog);
    session.SetStateCheck(options.checkState);
    const PluginInfoStruct* info = session.Info();
    if (!options.quiet) {
      std::printf("plugin %s: ID \"%s\", name \"%s\", API %u.%u, type %u\n", path.c_str(),
                  FixedText(info->PluginUniqueID, sizeof info->PluginUniqueID).c_str(),
                  FixedText(info->PluginName, sizeof info->PluginName).c_str(),
                  info->APIMajorVersion, info->APIMinorVersion, info->PluginType);
    }
    params = QueryParams(plugin);
    if (options.listParams) return ListParams();

    std::vector<ParamSetting> common;
    if (!Resolve(options.settings, common)) return Finish(kExitUsage);
    std::vector<std::vector<ParamSetting>> tileSettings;
    for (const TileSpec& tile : options.tiles) {
      tileSettings.emplace_back();
      if (!Resolve(tile.settings, tileSettings.back())) return Finish(kExitUsage);
    }
    const std::string backdropText = !options.backdrop.empty()
                                         ? options.backdrop
                                         : (options.inputPath.empty() ? "gradient" : "none");
    if (!ParseBackdrop(backdropText, backdrop)) {
      std::fprintf(stderr, "error: --backdrop wants RRGGBB, gradient or none, not \"%s\"\n",
                   backdropText.c_str());
      return Finish(kExitUsage);
    }

    if (!OpenInput(error)) return Fail(error);
    ResolveFromInput();

    if (!context.Create()) return Fail("no OpenGL context: " + context.Error());
    if (!options.quiet) {
      std::printf("context: OpenGL %s (%s)\n", context.Version().c_str(),
                  context.Renderer().c_str());
    }
    if (!frame.Create(options.width, options.height, error)) return Fail(error);
    ResetDefaultState(kHostClearColour);
    if (inputKind == InputKind::kStill &&
        !input.Upload(still, options.hardwareWidth, options.hardwareHeight, error)) {
      return Fail(error);
    }

    const bool ok =
        options.contactSheet.empty() ? RenderFrames(common) : RenderSheet(common, tileSettings);
    return Finish(!ok ? kExitFailure : (stateLeaks > 0 ? kExitStateLeak : kExitOk));
  }

 private:
  enum class InputKind { kBuiltIn, kStill, kVideo };

  // One frame of input: its premultiplied picture (the still is uploaded once and not kept
  // here) and its host time.
  struct InputFrame {
    Image picture;
    double time = 0.0;
  };

  int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return Finish(kExitFailure);
  }

  // The parameter list as a host shows it: display names are asked on an instance, so a small
  // one is made for them.
  int ListParams() {
    if (!context.Create()) return Fail("no OpenGL context: " + context.Error());
    std::string error;
    if (!frame.Create(64, 36, error)) return Fail(error);
    ResetDefaultState(kHostClearColour);
    void* instance = Instantiate();
    if (instance == nullptr) return Fail("instantiate (18) failed, so no display names");
    ReadDisplayNames(plugin, instance, params);
    Deinstantiate(instance);
    std::fputs(FormatParamList(params).c_str(), stdout);
    return Finish(stateLeaks > 0 ? kExitStateLeak : kExitOk);
  }

  // Texture and framebuffer go first because deleting them needs the context, and the plugin's
  // session closes last. It is also called when the run stopped before some of these were created,
  // as with --list-params.
  int Finish(int code) {
    input.Destroy();
    frame.Destroy();
    context.Destroy();
    session.Close();
    if (options.checkState && stateLeaks > 0) {
      std::fprintf(stderr, "state check: %d call(s) left the GL state changed\n", stateLeaks);
    }
    return code;
  }

  // Stops at the first text that does not resolve, with its error already printed, so the caller
  // only has to choose the exit code.
  bool Resolve(const std::vector<std::string>& texts, std::vector<ParamSetting>& settings) {
    for (const std::string& text : texts) {
      ParamSetting setting;
      std::string error;
      if (!ResolveSetting(params, text, setting, error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return false;
      }
      settings.push_back(setting);
    }
    return true;
  }

  // A picture file is a still; anything else is read as a video where this build has video.
  bool OpenInput(std::string& error) {
    if (options.inputPath.empty()) {
      inputKind = InputKind::kBuiltIn;
      return true;
    }
    // Without video support every input file takes this branch, and a file the loader rejects gets
    // the list of readable formats added to its message.
    if (IsStillPicture(options.inputPath) || !RenderSupportsVideo()) {
      inputKind = InputKind::kStill;
      if (!LoadImageFile(options.inputPath, still, error)) {
        if (!RenderSupportsVideo()) {
          error += " (this build reads still pictures only: PNG, JPEG, BMP or TGA)";
        }
        return false;
      }
      // The plugin is fed premultiplied pictures, and frames from a video are converted the same
      // way in ReadInput.
      Premultiply(still);
      return true;
    }
    inputKind = InputKind::kVideo;
    // This reader also serves the first run. RenderClip drops it afterwards, and ReadInput opens a
    // new one when another tile needs it.
    reader = OpenVideoSource(options.inputPath, error);
    if (reader == nullptr) return false;
    const VideoInfo& info = reader->Info();
    videoInfo = VideoSummary{info.width, info.height, info.frameRate, info.frameCount};
    if (!options.quiet) {
      std::printf("input %s: %s video %dx%d, %.3g frames/s, %s\n", options.inputPath.c_str(),
                  info.codec.c_str(), info.width, info.height, info.frameRate,
                  info.frameCount > 0 ? (std::to_string(info.frameCount) + " frames").c_str()
                                      : "length unknown");
    }
    return true;
  }

  // Sizes, rate and length not given on the command line come from an input video, else from
  // the defaults.
  void ResolveFromInput() {
    const bool video = inputKind == InputKind::kVideo;
    // Width and height are replaced as a pair if either is not set.
    if (options.width <= 0 || options.height <= 0) {
      options.width = video ? videoInfo.width : RenderOptions::kDefaultWidth;
      options.height = video ? videoInfo.height : RenderOptions::kDefaultHeight;
    }
    if (!(options.fps > 0.0)) {
      // A video whose container states no rate is taken as 30 frames per second. The plugin's
      // clock does not depend on it, as a video's frames bring their own times.
      options.fps = !video ? RenderOptions::kDefaultFps
                           : (videoInfo.frameRate > 0.0 ? videoInfo.frameRate : 30.0);
    }
    // For a video, 0 or less stays and means all its frames; the loop and ExpectedFrames both rely
    // on that.
    if (options.frames <= 0 && !video) options.frames = RenderOptions::kDefaultFrames;
  }

  // How many frames a run renders, 0 when only the end of the input tells.
  int64_t ExpectedFrames() const {
    // Used for the progress line only. With --frames 100, a video of 48 frames gives 48 and one of
    // unknown length gives 100; without --frames these become 48 and 0.
    if (inputKind != InputKind::kVideo) return options.frames;
    if (options.frames > 0 && videoInfo.frameCount > 0) {
      return std::min<int64_t>(options.frames, videoInfo.frameCount);
    }
    return options.frames > 0 ? options.frames : videoInfo.frameCount;
  }

  // Input frame `index` (from 0) of a run: false at the end of the input, or on a failure with
  // `error` set.
  bool ReadInput(int index, InputFrame& next, std::string& error) {
    // Computed from the index rather than by adding up steps, so rounding errors do not build up.
    // Starting at 2 s with 60 frames per second, index 30 falls at 2.5 s.
    const double clockTime = options.start + static_cast<double>(index) / options.fps;
    switch (inputKind) {
      case InputKind::kBuiltIn:
        RenderSyntheticClip(options.width, options.height, clockTime, next.picture);
        next.time = clockTime;
        return true;
      case InputKind::kStill:
        next.time = clockTime;
        // Without a pan, next.picture stays empty and the texture uploaded in Run is used. The
        // start time is taken off so the sweep begins at the same place whatever --start says.
        if (options.pan > 0.0) next.picture = PannedStill(clockTime - options.start);
        return true;
      case InputKind::kVideo:
        break;
    }
    if (reader == nullptr && (reader = OpenVideoSource(options.inputPath, error)) == nullptr)
      return false;
    double seconds = 0.0;
    // False stands for both the end and a failure; only a filled `error` tells the caller which.
    if (!reader->Next(next.picture, seconds, error)) return false;
    Premultiply(next.picture);
    // The host time follows the video's own timestamps, so footage with uneven frame spacing keeps
    // its timing whatever --fps says.
    next.time = options.start + seconds;
    return true;
  }

  // The still moved sideways for a pan `seconds` in: a triangle sweep between a quarter of its
  // width to the left and to the right, at options.pan widths per second; the columns it
  // uncovers repeat its edge.
  Image PannedStill(double seconds) const {
    const double quarter = 0.25;
    // One full sweep covers one picture width of travel. At 1 width per second the shift is -0.25
    // at 0 s, 0 at 0.25 s, 0.25 at 0.5 s and back to 0 at 0.75 s. For a picture 400 wide that is a
    // dx from -100 to 100.
    const double travel = std::fmod(seconds * options.pan, 4.0 * quarter);
    const double shift = travel < 2.0 * quarter ? travel - quarter : 3.0 * quarter - travel;
    const int dx = static_cast<int>(std::lround(shift * still.width));
    Image moved(still.width, still.height);
    for (int y = 0; y < still.height; ++y)
      for (int x = 0; x < still.width; ++x) {
        // A positive dx moves the picture right. With dx at 100, columns 0 to 99 would read from
        // before the left edge and take column 0 instead.
        const int from = std::clamp(x - dx, 0, still.width - 1);
        std::copy_n(still.Pixel(from, y), 4, moved.Pixel(x, y));
      }
    return moved;
  }

  // Reports what a call left changed (with --check-state; the first ten calls that did).
  void ReportLeaks(const std::string& what, const std::vector<std::string>& leaks) {
    if (leaks.empty()) return;
    // Counted before the limit on printing, so the total and the exit code include calls whose
    // details are not shown.
    ++stateLeaks;
    if (stateLeaks > 10) return;
    // Removes the unfinished progress line from the terminal so the messages do not run into it.
    if (progress != nullptr) progress->Clear();
    for (const std::string& leak : leaks)
      std::fprintf(stderr, "state after %s: %s\n", what.c_str(), leak.c_str());
  }

  // Needs the framebuffer, whose viewport the plugin receives. Null means the plugin refused; any
  // other result must go back through Deinstantiate.
  void* Instantiate() {
    const FFGLViewportStruct viewport = frame.Viewport();
    std::vector<std::string> leaks;
    void* instance = session.Checked(frame, 0, leaks, [&] { return plugin.Instantiate(viewport); });
    ReportLeaks("instantiate", leaks);
    return instance;
  }

  void Deinstantiate(void* instance) {
    std::vector<std::string> leaks;
    session.Checked(frame, 0, leaks, [&] { return plugin.Deinstantiate(instance); });
    ReportLeaks("de-instantiate", leaks);
  }

  // Renders the input's frames (all of them, or --frames at most) with one instance.
  // wantsFrame gets each frame number (from 1) and whether it is the run's last, and says
  // whether onFrame gets the picture; onFrame returns false to stop.
  bool RenderClip(const std::vector<ParamSetting>& settings,
                  const std::function<bool(int, bool)>& wantsFrame,
                  const std::function<bool(int, bool, const Image&)>& onFrame,
                  const std::string& progressLabel) {
    void* instance = Instantiate();
    if (instance == nullptr) {
      std::fprintf(stderr, "error: instantiate (18) failed\n");
      return false;
    }
    for (const ParamSetting& setting : settings) {
      // A refused value is only a warning and the run goes on. Settings are applied in order, so a
      // later one for the same parameter comes after an earlier one.
      if (plugin.SetParam(instance, setting.index, setting.value) == FF_FAIL) {
        std::fprintf(stderr, "warning: the plugin refused %s\n", setting.text.c_str());
      }
    }

    ProgressLine line(!options.quiet && StderrIsTerminal(), ExpectedFrames(), progressLabel);
    // Points at a local object so that ReportLeaks can reach it; it is set back to null before
    // this method returns.
    progress = &line;
    bool ok = true;
    int rendered = 0;
    double totalMs = 0.0;
    double worstMs = 0.0;
    std::string error;
    // One input frame ahead, so a frame is known to be the last before it is rendered.
    InputFrame current;
    InputFrame next;
    bool haveNext = ReadInput(0, next, error);
    // An input that yields no first frame counts as a failed run.
    if (!haveNext) ok = false;
    for (int i = 0; haveNext && ok; ++i) {
      // Moves the frame read ahead into place without copying its pixels and leaves the old
      // picture to be replaced by the next read.
      std::swap(current, next);
      // With --frames 3, index 2 reaches the limit. Nothing more is read then, and haveNext turns
      // false, which marks that frame as the last.
      const bool limitReached = options.frames > 0 && i + 1 >= options.frames;
      haveNext = !limitReached && ReadInput(i + 1, next, error);
      // The ordinary end of the input leaves `error` empty, so only a real failure stops the loop
      // here.
      if (!error.empty()) {
        ok = false;
        break;
      }
      // Treated as a failure, so RenderFrames does not finish its sinks and RenderSheet writes no
      // sheet.
      if (gStopRequested != 0) {
        error = "interrupted after " + std::to_string(i) + " frame(s)";
        ok = false;
        break;
      }
      // The built-in figure, video frames and a panned still change with each frame. An unpanned
      // still is already in the texture.
      if (inputKind != InputKind::kStill || options.pan > 0.0) {
        if (options.checkState) ResetDefaultState(kHostClearColour);
        const int hwW = inputKind != InputKind::kBuiltIn ? options.hardwareWidth : 0;
        const int hwH = inputKind != InputKind::kBuiltIn ? options.hardwareHeight : 0;
        if (!input.Upload(current.picture, hwW, hwH, error)) {
          ok = false;
          break;
        }
      }
      const double time = current.time;
      plugin.SetTime(instance, time);
      // Bars of four beats: beats per minute divided by 60 and then by 4. At 120 bpm, 3.25 s is
      // 1.625 bars, so the phase sent is 0.625. Using floor keeps it between 0 and 1 for negative
      // times too: -0.25 bars gives 0.75.
      const double bars = time * options.bpm / 240.0;
      plugin.SetBeat(instance, static_cast<float>(options.bpm),
                     static_cast<float>(bars - std::floor(bars)));

      frame.Bind();
      // Cleared to transparent each time, so nothing of the previous frame shows through where the
      // plugin does not draw.
      frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
      // With --bind-input-on-entry the input stays bound on unit 0, as some hosts leave it:
      // the plugin must unbind what it samples.
      const GLuint onUnit0 = options.bindInputOnEntry && input.Valid() ? input.Handle() : 0;
      std::vector<std::string> leaks;
      double ms = 0.0;
      const FFResult result = session.Process(instance, frame, input.Texture(), onUnit0, leaks, ms);
      ReportLeaks("process, frame " + std::to_string(i + 1), leaks);
      if (result == FF_FAIL) {
        error = "process (17) failed on frame " + std::to_string(i + 1);
        ok = false;
        break;
      }
      totalMs += ms;
      worstMs = std::max(worstMs, ms);
      ++rendered;
      const bool last = !haveNext;
      // Kept for --sheet-with-input, since the reader is gone by the time the sheet is put
      // together.
      if (last && inputKind == InputKind::kVideo) lastVideoInput = current.picture;
      // The framebuffer is read back only for frames somebody wants, which spares the transfer for
      // the others. A false result ends the loop at its next test.
      if (wantsFrame(i + 1, last)) ok = onFrame(i + 1, last, frame.ReadImage());
      line.Update(rendered);
    }
    // The loop is left with break rather than return, so that each way out passes through here:
    // the line is cleared before anything is printed and the instance is released.
    line.Clear();
    progress = nullptr;
    Deinstantiate(instance);
    reader.reset();  // the next run reads the video from its start
    // Holds failures of the loop itself. A failing onFrame reports its own error and leaves this
    // empty.
    if (!error.empty()) std::fprintf(stderr, "error: %s\n", error.c_str());
    if (ok && !options.quiet && rendered > 0) {
      std::printf("%d frames %dx%d, process + finish: mean %.2f ms, worst %.2f ms\n", rendered,
                  options.width, options.height, totalMs / rendered, worstMs);
    }
    return ok;
  }

  // PNG frames into --out, and the video with --video.
  bool RenderFrames(const std::vector<ParamSetting>& settings) {
    const bool video = !options.videoPath.empty();
    // The folder defaults to "out" only when no video is asked for. With --video alone it stays
    // empty and no PNG sink is added.
    const std::string outDir = options.outDir.empty() && !video ? "out" : options.outDir;
    FrameSinks sinks;
    std::string error;
    if (!outDir.empty()) {
      std::error_code fsError;
      std::filesystem::create_directories(std::filesystem::u8path(outDir), fsError);
      if (fsError) {
        std::fprintf(stderr, "error: cannot create %s: %s\n", outDir.c_str(),
                     fsError.message().c_str());
        return false;
      }
      sinks.Add(MakePngSink(outDir, options.prefix, options.every, options.lastOnly, backdrop));
    }
    if (video) {
      if (!MakeParentFolder(options.videoPath)) return false;
      // Made before the clip runs, so a video that cannot be set up ends the run before any frame
      // is rendered.
      std::unique_ptr<FrameSink> videoSink =
          MakeVideoSink(options.videoPath, options.width, options.height, options.fps, backdrop,
                        options.quiet, error);
      if (videoSink == nullptr) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return false;
      }
      sinks.Add(std::move(videoSink));
    }
    const auto write = [&](int number, bool last, const Image& picture) {
      // The sinks learn whether this is the last frame before they receive its picture.
      sinks.SetLast(last);
      if (sinks.Write(number, picture, error)) return true;
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return false;
    };
    bool ok = RenderClip(settings, [&](int number, bool last) { return sinks.Wants(number, last); },
                         write, {});
    // Finishing is left to runs that rendered all their frames; after a failure or an interrupt
    // the sinks are destroyed without it.
    if (ok && !sinks.Finish(error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      ok = false;
    }
    if (!options.quiet) {
      const std::string summary = sinks.Summary();
      if (!summary.empty()) std::printf("%s\n", summary.c_str());
    }
    return ok;
  }

  // Renders the clip once for each tile and keeps only its last picture. The first failing tile
  // ends the whole sheet, and nothing is written.
  bool RenderSheet(const std::vector<ParamSetting>& common,
                   const std::vector<std::vector<ParamSetting>>& tileSettings) {
    std::vector<Image> tiles;
    std::vector<std::string> labels;
    // With no --tile there is still one run, with the common settings alone, and so a sheet with a
    // single picture.
    const std::vector<std::vector<ParamSetting>> runs =
        tileSettings.empty() ? std::vector<std::vector<ParamSetting>>(1) : tileSettings;
    for (size_t t = 0; t < runs.size(); ++t) {
      std::vector<ParamSetting> settings = common;
      // A tile's own settings go after the common ones, so for a parameter named in both the
      // tile's value is sent last.
      settings.insert(settings.end(), runs[t].begin(), runs[t].end());
      Image last;
      const auto keep = [&](int, bool, const Image& picture) {
        last = picture;
        return true;
      };
      const auto lastOnly = [](int, bool isLast) { return isLast; };
      std::string label;
      // The single run made when no tiles were given has no entry in options.tiles, hence this
      // check here and for the label below.
      if (t < options.tiles.size()) {
        label = "tile " + std::to_string(t + 1) + "/" + std::to_string(runs.size()) + "  ";
        if (!options.quiet) std::printf("tile \"%s\"\n", options.tiles[t].label.c_str());
      }
      if (!RenderClip(settings, lastOnly, keep, label)) return false;
      tiles.push_back(PrepareForWriting(last, backdrop));
      labels.push_back(t < options.tiles.size() ? options.tiles[t].label : std::string());
    }
    if (options.sheetWithInput) {
      Image picture;
      switch (inputKind) {
        case InputKind::kBuiltIn:
          picture = RenderSyntheticClip(options.width, options.height,
                                        options.start + (options.frames - 1) / options.fps);
          break;
        case InputKind::kStill:
          // Brought to the render size so that the input has the same dimensions as the tiles
          // beside it.
          picture = ResizeNearest(still, options.width, options.height);
          break;
        case InputKind::kVideo:
          picture = ResizeNearest(lastVideoInput, options.width, options.height);
          break;
      }
      // Picture and label both go to the front, which keeps the two lists matched by index.
      tiles.insert(tiles.begin(), PrepareForWriting(picture, backdrop));
      labels.insert(labels.begin(), "input");
    }
    const Image sheet = MakeContactSheet(tiles, labels, options.sheetColumns, 8);
    if (!MakeParentFolder(options.contactSheet)) return false;
    std::string error;
    if (!WritePng(options.contactSheet, sheet, error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return false;
    }
    if (!options.quiet) {
      std::printf("wrote contact sheet %s (%zu tiles)\n", options.contactSheet.c_str(),
                  tiles.size());
    }
    return true;
  }

  // What the run knows of an input video (a copy: the reader is remade for every run).
  struct VideoSummary {
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    int64_t frameCount = 0;
  };

  RenderOptions options;  // with the sizes, rate and length resolved against the input
  HostSession session{"tessera-render"};
  // Refers into the session, so `session` has to be declared before it: members are initialised in
  // the order of declaration.
  PluginLibrary& plugin = session.Plugin();
  HostGLContext context;
  HostFrame frame;
  InputTexture input;
  InputKind inputKind = InputKind::kBuiltIn;
  // Premultiplied and at the file's own size; also the source for each shifted copy of a pan.
  Image still;
  Image lastVideoInput;
  VideoSummary videoInfo;
  // Null between runs and for inputs that are not videos.
  std::unique_ptr<VideoSource> reader;
  ProgressLine* progress = nullptr;  // the running clip's line, cleared before other output
  Backdrop backdrop;
  std::vector<ParamInfo> params;
  int stateLeaks = 0;
};

}  // namespace

int RunRender(const RenderOptions& options) {
  // Cleared so that an interrupt during an earlier run does not stop this one at its first frame.
  gStopRequested = 0;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  // The temporary run is destroyed at the end of this statement, while the handlers are still in
  // place; afterwards both signals return to their default action.
  const int code = RenderRun(options).Run();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return code;
}

}  // namespace tessera::hostkit
