// tessera-render's work: its command-line options as plain data, their parsing, and the run that
// drives a plugin through plugMain like a host playing a clip.
#pragma once

#include <string>
#include <vector>

namespace tessera::hostkit {

// One tile of a contact sheet: a label and the settings ("Name=value") it renders with.
struct TileSpec {
  std::string label;
  std::vector<std::string> settings;
};

struct RenderOptions {
  std::string pluginPath;  // empty: the plugin next to the executable
  bool listParams = false;
  int width = 1280;
  int height = 720;
  std::vector<std::string> settings;  // "Name=value", applied in order
  double fps = 60.0;
  double start = 0.0;
  double bpm = 120.0;
  int frames = 60;
  std::string inputPath;  // empty: the built-in clip
  int hardwareWidth = 0;  // 0: the picture's own size
  int hardwareHeight = 0;
  std::string outDir = "out";
  std::string prefix = "frame";
  int every = 1;
  bool lastOnly = false;
  std::string backdrop;  // empty: gradient for the built-in clip, none for --input
  bool checkState = false;
  bool bindInputOnEntry = false;
  std::string contactSheet;  // output file; empty: write frames instead
  std::vector<TileSpec> tiles;
  int sheetColumns = 0;
  bool sheetWithInput = false;
  bool quiet = false;
  bool help = false;
};

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,    // the plugin failed, or a file could not be read or written
  kExitUsage = 2,      // bad command line or unknown parameter
  kExitStateLeak = 3,  // every frame rendered but --check-state found differences
};

std::string RenderUsage();
// Splits "label:Name=v,Name2=v2" into a tile.
TileSpec ParseTile(const std::string& text);
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error);
// Runs the whole job and returns the process exit code.
int RunRender(const RenderOptions& options);

}  // namespace tessera::hostkit
