// tessera-render's work: its command-line options as plain data, their parsing, and the run that
// drives a plugin through plugMain like a host playing a clip, a still or a video file.
#pragma once

#include <string>
#include <vector>

namespace tessera::hostkit {

// One tile of a contact sheet: a label and the settings ("Name=value") it renders with.
struct TileSpec {
  std::string label;
  std::vector<std::string> settings;
};

// What the command line says. Zero sizes, rate and frame count take their value from the input:
// a video's own, else the defaults below.
struct RenderOptions {
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 720;
  static constexpr double kDefaultFps = 60.0;
  static constexpr int kDefaultFrames = 60;

  std::string pluginPath;  // empty: the plugin next to the executable
  bool listParams = false;
  int width = 0;  // 0: an input video's size, else kDefaultWidth x kDefaultHeight
  int height = 0;
  std::vector<std::string> settings;  // "Name=value", applied in order
  double fps = 0.0;  // 0: an input video's rate for the video written, else kDefaultFps
  double start = 0.0;
  double bpm = 120.0;
  int frames = 0;         // 0: every frame of an input video, else kDefaultFrames
  std::string inputPath;  // empty: the built-in clip; a picture or (Linux build) a video file
  int hardwareWidth = 0;  // 0: the picture's own size
  int hardwareHeight = 0;
  double pan = 0.0;    // a still's sideways sweep, in picture widths per second (0: it stands)
  std::string outDir;  // empty: "out", or no PNG frames when a video is written
  std::string prefix = "frame";
  int every = 1;
  bool lastOnly = false;
  std::string videoPath;  // empty: no video written
  std::string backdrop;   // empty: gradient for the built-in clip, none for --input
  bool checkState = false;
  bool bindInputOnEntry = false;
  std::string contactSheet;  // output file; empty: write frames instead
  std::vector<TileSpec> tiles;
  int sheetColumns = 0;
  bool sheetWithInput = false;
  bool quiet = false;
  bool wallClock = false;  // leave FX_DEMO_CLOCK as found instead of setting it
  bool help = false;
  bool version = false;
};

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,    // the plugin failed, or a file could not be read or written
  kExitUsage = 2,      // bad command line or unknown parameter
  kExitStateLeak = 3,  // every frame rendered but --check-state found differences
};

// True when this build reads and writes video files (the Linux build, through FFmpeg).
bool RenderSupportsVideo();
// The --help text.
std::string RenderUsage();
// Splits "label:Name=v,Name2=v2" into a tile.
TileSpec ParseTile(const std::string& text);
// Fills `options` from the command line; false with a message in `error` for a bad one (an
// unknown option, a missing or bad value, options that do not go together).
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error);
// Runs the whole job and returns the process exit code. Ctrl-C (or SIGTERM) stops it after the
// frame in hand, as a failure that removes the unfinished video.
int RunRender(const RenderOptions& options);

}  // namespace tessera::hostkit
