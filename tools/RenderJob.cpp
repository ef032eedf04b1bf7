// The headless host run: load, query and instantiate the plugin, feed it time, beat, parameters
// and one input per frame, process into the host framebuffer, read back and write PNGs.
#include "tools/RenderJob.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "tools/GLStateCheck.h"
#include "tools/HostFrame.h"
#include "tools/HostGLContext.h"
#include "tools/HostParams.h"
#include "tools/ImageIO.h"
#include "tools/PluginLibrary.h"
#include "tools/SyntheticClip.h"

namespace tessera::hostkit {
namespace {

// The host's own clear colour: distinctive, so a plugin that changes it and leaves it changed
// is caught by the state check.
const GLfloat kHostClearColour[4] = {0.2f, 0.3f, 0.4f, 1.0f};

// Accepts a whole decimal number from min to 1048576 (1 << 20) and leaves value untouched
// otherwise. "12x" fails because strtol stops at the x. Empty text needs its own test, since
// strtol then leaves end on the terminator as if all had been read. A number too big for long is
// clamped by strtol and so fails the upper bound.
bool ParseInt(const std::string& text, int& value, int min) {
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < min || parsed > 1 << 20) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Works like ParseInt for fractions. strtod also reads "inf" and "nan" and turns "1e999" into
// infinity, so the finite test keeps those out of the time and tempo arithmetic.
bool ParseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// Splits at the first x: "1920x1080" gives 1920 and 1080, while "1920x" and "1x2x3" fail on the
// second half. Width may already be stored when the height is rejected, so both count only after
// true.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), width, 1) && ParseInt(text.substr(x + 1), height, 1);
}

// Handed to the plugin as a callback, hence the FFGL calling convention. It writes to stderr,
// which keeps plugin chatter out of the parameter list and progress lines on stdout.
void FFGL_CALL PrintPluginLog(char* message) {
  std::fprintf(stderr, "[plugin log] %s\n", message != nullptr ? message : "");
}

// Plugin identity fields are fixed-size and not terminated.
std::string FixedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

// One run from loading to teardown. The members are shared by all steps, and every return from Run
// passes through Finish, so a new early exit must do the same or the plugin stays loaded.
class RenderRun {
 public:
  explicit RenderRun(const RenderOptions& runOptions) : options(runOptions) {}

  // Cheap checks come first: the plugin is loaded and all settings are resolved before a GL
  // context exists, so a misspelt parameter or a --list-params call needs no working OpenGL.
  int Run() {
    const std::string path = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
    if (!plugin.Load(path)) return Fail(plugin.Error());
    plugin.SetLogCallback(PrintPluginLog);
    const PluginInfoStruct* info = plugin.GetInfo();
    if (info == nullptr) return Fail("the plugin answered no information record");
    if (!options.quiet) {
      std::printf("plugin %s: ID \"%s\", name \"%s\", API %u.%u, type %u\n", path.c_str(),
                  FixedText(info->PluginUniqueID, sizeof info->PluginUniqueID).c_str(),
                  FixedText(info->PluginName, sizeof info->PluginName).c_str(),
                  info->APIMajorVersion, info->APIMinorVersion, info->PluginType);
    }
    if (plugin.Initialise() == FF_FAIL) return Fail("initialise (34) failed");
    // Set only after success, so that Finish does not deinitialise a plugin whose initialise call
    // failed.
    initialised = true;
    plugin.SetHostInfo("tessera-render", "1.0");
    // Resolve looks names up in this list, so it must be filled before the settings are read.
    params = QueryParams(plugin);
    if (options.listParams) {
      std::fputs(FormatParamList(params).c_str(), stdout);
      return Finish(kExitOk);
    }

    std::vector<ParamSetting> common;
    if (!Resolve(options.settings, common)) return Finish(kExitUsage);
    // Stays parallel to options.tiles: entry n holds the resolved settings of tile n, and a tile
    // with a label alone keeps an empty entry. RenderSheet relies on the shared index.
    std::vector<std::vector<ParamSetting>> tileSettings;
    for (const TileSpec& tile : options.tiles) {
      tileSettings.emplace_back();
      if (!Resolve(tile.settings, tileSettings.back())) return Finish(kExitUsage);
    }
    // With no --backdrop the built-in clip gets the gradient and a picture from --input gets none.
    // Option parsing only tested the text; this is where the backdrop used for writing is filled.
    const std::string backdropText = !options.backdrop.empty()
                                         ? options.backdrop
                                         : (options.inputPath.empty() ? "gradient" : "none");
    if (!ParseBackdrop(backdropText, backdrop)) {
      std::fprintf(stderr, "error: --backdrop wants RRGGBB, gradient or none, not \"%s\"\n",
                   backdropText.c_str());
      return Finish(kExitUsage);
    }

    if (!context.Create()) return Fail("no OpenGL context: " + context.Error());
    if (!options.quiet) {
      std::printf("context: OpenGL %s (%s)\n", context.Version().c_str(),
                  context.Renderer().c_str());
    }
    std::string error;
    if (!frame.Create(options.width, options.height, error)) return Fail(error);
    ResetDefaultState(kHostClearColour);
    if (!options.inputPath.empty()) {
      Image picture;
      if (!LoadImageFile(options.inputPath, picture, error)) return Fail(error);
      // Must precede the upload, so that the texture holds colour already multiplied by alpha.
      Premultiply(picture);
      if (!input.Upload(picture, options.hardwareWidth, options.hardwareHeight, error)) {
        return Fail(error);
      }
      // Moved only after the upload has read it. The texture serves every frame and instance; this
      // copy is kept for the input tile of a contact sheet.
      still = std::move(picture);
    }

    const bool ok =
        options.contactSheet.empty() ? RenderFrames(common) : RenderSheet(common, tileSettings);
    // A failed render outranks state differences: exit code 3 is given only when all frames were
    // rendered and written.
    return Finish(!ok ? kExitFailure : (stateLeaks > 0 ? kExitStateLeak : kExitOk));
  }

 private:
  int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return Finish(kExitFailure);
  }

  // Releases everything and passes the code through, so callers can write "return Finish(...)".
  // The input texture and framebuffer go before the context that their GL objects belong to, and
  // the plugin is unloaded only after it was deinitialised. It also runs after early failures,
  // when some of these were never created.
  int Finish(int code) {
    input.Destroy();
    frame.Destroy();
    context.Destroy();
    if (initialised) plugin.Deinitialise();
    initialised = false;
    plugin.Unload();
    if (options.checkState && stateLeaks > 0) {
      std::fprintf(stderr, "state check: %d call(s) left the GL state changed\n", stateLeaks);
    }
    return code;
  }

  // Turns "Name=value" texts into settings in their given order and stops at the first one that
  // does not match the plugin's parameters. Settings found before it stay in the output, so
  // callers drop the list on false.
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

  // Runs one GL call the way a host does: host framebuffer bound, default state, and with
  // --check-state the state compared afterwards. For a process call the input may be left bound
  // on unit 0 (--bind-input-on-entry): the plugin must unbind what it samples.
  template <typename Call>
  auto HostCall(const std::string& what, bool processing, Call&& call) {
    // Each checked call starts from the same state, so a change left by one call is not reported
    // again for the next.
    if (options.checkState) ResetDefaultState(kHostClearColour);
    frame.Bind();
    // Comes after the reset and before the snapshot: the binding is thus part of the state the
    // plugin is handed.
    if (processing && options.bindInputOnEntry && input.Valid()) {
      glBindTexture(GL_TEXTURE_2D, input.Handle());
    }
    // Taken after the host's own binds, so that these are not mistaken for changes made by the
    // plugin.
    const GLStateSnapshot before = TakeSnapshot();
    // The result is held while the state is compared, so the callable must return a value; one
    // returning void would not compile.
    auto result = call();
    if (options.checkState) {
      const std::vector<std::string> diffs = CheckDefaultState(before);
      if (!diffs.empty()) {
        // Counts calls, not differences: a call that changes three things adds one. Details are
        // printed for the first ten such calls only, while the count goes on for the closing
        // summary and the exit code.
        ++stateLeaks;
        if (stateLeaks <= 10) {
          for (const std::string& diff : diffs) {
            std::fprintf(stderr, "state after %s: %s\n", what.c_str(), diff.c_str());
          }
        }
      }
    }
    return result;
  }

  // The instance is made for the viewport of the host frame, the same frame that RenderClip later
  // has it draw into.
  void* Instantiate() {
    const FFGLViewportStruct viewport = frame.Viewport();
    return HostCall("instantiate", false, [&] { return plugin.Instantiate(viewport); });
  }

  void Deinstantiate(void* instance) {
    HostCall("de-instantiate", false, [&] { return plugin.Deinstantiate(instance); });
  }

  // Renders all frames with one instance. onFrame gets each frame number (1-based) and whether
  // it wants the picture; returns false to stop.
  bool RenderClip(const std::vector<ParamSetting>& settings,
                  const std::function<bool(int, const Image&)>& onFrame,
                  const std::function<bool(int)>& wantsFrame) {
    void* instance = Instantiate();
    if (instance == nullptr) {
      std::fprintf(stderr, "error: instantiate (18) failed\n");
      return false;
    }
    for (const ParamSetting& setting : settings) {
      // Sent in list order, so when a parameter appears twice its later value is sent last. A
      // refusal is only a warning and the clip is still rendered.
      if (plugin.SetParam(instance, setting.index, setting.value) == FF_FAIL) {
        std::fprintf(stderr, "warning: the plugin refused %s\n", setting.text.c_str());
      }
    }

    bool ok = true;
    Image clip;
    double totalMs = 0.0;
    double worstMs = 0.0;
    for (int i = 0; i < options.frames && ok; ++i) {
      // Computed from the frame index rather than summed, so rounding does not build up. With
      // start 0 and 60 fps, i = 30 gives 0.5 s.
      const double time = options.start + static_cast<double>(i) / options.fps;
      // The built-in clip moves, so it is drawn and uploaded anew for each frame's time. A picture
      // from --input was uploaded once in Run and is reused here.
      if (options.inputPath.empty()) {
        if (options.checkState) ResetDefaultState(kHostClearColour);
        RenderSyntheticClip(options.width, options.height, time, clip);
        std::string error;
        if (!input.Upload(clip, 0, 0, error)) {
          std::fprintf(stderr, "error: %s\n", error.c_str());
          ok = false;
          break;
        }
      }
      plugin.SetTime(instance, time);
      // Counts bars of four beats: bpm / 60 beats a second, divided by 4. At 120 bpm, 3 s is 1.5
      // bars, and the plugin is sent the phase 0.5. Using floor also handles a negative start:
      // -0.5 s is -0.25 bars, which gives phase 0.75.
      const double bars = time * options.bpm / 240.0;
      plugin.SetBeat(instance, static_cast<float>(options.bpm),
                     static_cast<float>(bars - std::floor(bars)));

      frame.Bind();
      // Starts each frame from transparent black, so nothing of the previous frame shows where the
      // plugin does not draw.
      frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
      FFGLTextureStruct* textures[1] = {&input.Texture()};
      ProcessOpenGLStruct process{1, textures, frame.Fbo()};
      // The measured span covers all of HostCall and the glFinish below. With --check-state it
      // therefore also includes the state reset and comparison, so compare timings only between
      // runs with the same options.
      const auto begin = std::chrono::steady_clock::now();
      const FFResult result = HostCall("process, frame " + std::to_string(i + 1), true,
                                       [&] { return plugin.Process(instance, process); });
      // Leaves the loop instead of returning, so that the instance is still released below.
      if (result == FF_FAIL) {
        std::fprintf(stderr, "error: process (17) failed on frame %d\n", i + 1);
        ok = false;
        break;
      }
      glFinish();  // as a presenting host would, before the next frame
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count();
      totalMs += ms;
      worstMs = std::max(worstMs, ms);
      // The readback lies outside the timed span and is done only for wanted frames. A false from
      // onFrame, such as a failed write, ends the loop through its condition.
      if (wantsFrame(i + 1)) ok = onFrame(i + 1, frame.ReadImage());
    }
    Deinstantiate(instance);
    // Reached with ok only when every frame was rendered, so dividing by options.frames gives a
    // true mean.
    if (ok && !options.quiet && options.frames > 0) {
      std::printf("%d frames %dx%d, process + finish: mean %.2f ms, worst %.2f ms\n",
                  options.frames, options.width, options.height, totalMs / options.frames, worstMs);
    }
    return ok;
  }

  // Writes the chosen frames of a single instance as numbered PNGs. The folder is made before
  // rendering, so an unusable output path fails before any frame is drawn; a folder that already
  // exists is no error.
  bool RenderFrames(const std::vector<ParamSetting>& settings) {
    std::error_code fsError;
    std::filesystem::create_directories(std::filesystem::u8path(options.outDir), fsError);
    if (fsError) {
      std::fprintf(stderr, "error: cannot create %s: %s\n", options.outDir.c_str(),
                   fsError.message().c_str());
      return false;
    }
    int written = 0;
    // Numbers start at 1, so --every 3 with 10 frames writes 3, 6 and 9, and the last frame is not
    // added. --last-only overrides --every.
    const auto wants = [&](int number) {
      if (options.lastOnly) return number == options.frames;
      return number % options.every == 0 || options.every == 1;
    };
    const auto write = [&](int number, const Image& picture) {
      char name[64];
      // Four digits are a minimum width: frame 7 becomes "_0007.png" and frame 12345 becomes
      // "_12345.png", which still fits the buffer.
      std::snprintf(name, sizeof name, "_%04d.png", number);
      const std::string path =
          (std::filesystem::u8path(options.outDir) / std::filesystem::u8path(options.prefix + name))
              .u8string();
      std::string error;
      if (!WritePng(path, PrepareForWriting(picture, backdrop), error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return false;
      }
      // Counted after a successful write, so the closing line gives the true number of files even
      // when the run stopped early.
      ++written;
      return true;
    };
    const bool ok = RenderClip(settings, write, wants);
    if (!options.quiet) {
      std::printf("wrote %d PNG(s) to %s\n", written, options.outDir.c_str());
    }
    return ok;
  }

  // Renders the whole clip once per tile, each time with a new instance, so nothing held in an
  // instance carries over from one tile to the next. Only last frames are kept.
  bool RenderSheet(const std::vector<ParamSetting>& common,
                   const std::vector<std::vector<ParamSetting>>& tileSettings) {
    std::vector<Image> tiles;
    std::vector<std::string> labels;
    // Shows the input as it was at the last rendered frame: with 60 frames at 60 fps from 0 that
    // is 59/60 s. A still picture is resized to the host frame, so that it matches the other
    // tiles.
    if (options.sheetWithInput) {
      Image picture = options.inputPath.empty()
                          ? RenderSyntheticClip(options.width, options.height,
                                                options.start + (options.frames - 1) / options.fps)
                          : ResizeNearest(still, options.width, options.height);
      tiles.push_back(PrepareForWriting(picture, backdrop));
      labels.push_back("input");
    }
    // Without --tile there is still one run, with no extra settings, so the sheet shows the plugin
    // with the common settings alone.
    const std::vector<std::vector<ParamSetting>> runs =
        tileSettings.empty() ? std::vector<std::vector<ParamSetting>>(1) : tileSettings;
    for (size_t t = 0; t < runs.size(); ++t) {
      // Tile settings follow the common ones, so for a parameter named in both the tile's value is
      // sent last.
      std::vector<ParamSetting> settings = common;
      settings.insert(settings.end(), runs[t].begin(), runs[t].end());
      Image last;
      // Copies the picture, because the reference is to a temporary readback that is gone once the
      // callback returns.
      const auto keep = [&](int, const Image& picture) {
        last = picture;
        return true;
      };
      const auto lastOnly = [&](int number) { return number == options.frames; };
      if (!options.quiet && t < options.tiles.size()) {
        std::printf("tile \"%s\"\n", options.tiles[t].label.c_str());
      }
      // One failed tile abandons the whole sheet: no file is written, even if earlier tiles were
      // rendered.
      if (!RenderClip(settings, keep, lastOnly)) return false;
      tiles.push_back(PrepareForWriting(last, backdrop));
      labels.push_back(t < options.tiles.size() ? options.tiles[t].label : std::string());
    }
    const Image sheet = MakeContactSheet(tiles, labels, options.sheetColumns, 8);
    const std::filesystem::path sheetPath = std::filesystem::u8path(options.contactSheet);
    if (sheetPath.has_parent_path()) {
      std::error_code fsError;
      // The error code is not examined here; it selects the overload that does not throw, and a
      // folder that could not be made shows up as a failed write below.
      std::filesystem::create_directories(sheetPath.parent_path(), fsError);
    }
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

  // A reference, not a copy: the options must outlive the run.
  const RenderOptions& options;
  PluginLibrary plugin;
  HostGLContext context;
  HostFrame frame;
  InputTexture input;
  // Filled only with --input, in premultiplied form.
  Image still;
  Backdrop backdrop;
  std::vector<ParamInfo> params;
  bool initialised = false;
  // Runs on across all instances and tiles of the job.
  int stateLeaks = 0;
};

}  // namespace

// The option names and defaults here are plain text, repeated from ParseRenderOptions and
// RenderOptions. Change them together.
std::string RenderUsage() {
  return R"(tessera-render: a headless FFGL host that renders a clip through a plugin into PNGs.

Usage: tessera-render [options]
  --plugin PATH          plugin library (default: Zel_TesseraMosaic next to this program)
  --list-params          print the plugin's parameters and stop
  --size WxH             host frame and viewport size (default 1280x720)
  --set Name=value       set a parameter (repeatable); names with _ or spaces, option labels
                         by name, e.g. --set Render_Scale=50% --set "Motion Mode=Motion"
  --frames N             frames to render (default 60)
  --fps F                host frame rate (default 60)
  --start S              host time of the first frame in seconds (default 0)
  --bpm B                tempo sent with the bar phase (default 120)
  --input FILE.png       a still picture as input (default: the built-in walking figure)
  --hardware WxH         allocate the input texture this large (picture in its corner)
  --out DIR              folder for the frames (default out)
  --prefix P             frame file prefix (default frame): P_0001.png ...
  --every K              write only every K-th frame
  --last-only            write only the last frame
  --backdrop B           RRGGBB, gradient or none (default: gradient for the built-in clip,
                         none for --input, which writes straight-alpha RGBA)
  --check-state          reset the host default GL state before every GL call and verify it
                         afterwards; differences are printed and the exit code is 3
  --bind-input-on-entry  leave the input texture bound on unit 0 when calling, as some hosts do
  --contact-sheet FILE   render each --tile with a fresh instance and tile their last frames
  --tile "label:Name=v,Name2=v2"   one tile of the sheet (repeatable)
  --sheet-columns N      tiles per row (default: near square)
  --sheet-with-input     put the input's last frame first on the sheet
  --quiet                print only errors
  --help                 this text
Exit codes: 0 fine, 1 plugin or file failure, 2 bad usage, 3 GL state left changed.
)";
}

// The first colon decides. "Soft:A=1,B=2" is labelled Soft with two settings; "A=1,B=2" has no
// colon and serves as both label and settings; "Plain" is a label only and renders with the common
// settings.
TileSpec ParseTile(const std::string& text) {
  TileSpec tile;
  const size_t colon = text.find(':');
  std::string rest;
  if (colon != std::string::npos) {
    tile.label = text.substr(0, colon);
    rest = text.substr(colon + 1);
  } else if (text.find('=') != std::string::npos) {
    tile.label = text;
    rest = text;
  } else {
    tile.label = text;
  }
  size_t begin = 0;
  while (begin < rest.size()) {
    size_t comma = rest.find(',', begin);
    if (comma == std::string::npos) comma = rest.size();
    const std::string item = rest.substr(begin, comma - begin);
    // Empty items are skipped, so a doubled or trailing comma does no harm. After the last item,
    // begin lands beyond the end of the text and the loop stops.
    if (!item.empty()) tile.settings.push_back(item);
    begin = comma + 1;
  }
  return tile;
}

// Looks each argument up in two tables, one for options with a value and one for plain switches.
// Values are stored as they are read, some before their range is tested, so options is fit for use
// only after true. A new option needs just a table entry and a line in the usage text.
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error) {
  // Options taking a value accept "--name value" and "--name=value".
  using Handler = std::function<bool(const std::string&)>;
  const std::map<std::string, Handler> withValue = {
      {"--plugin",
       [&](const std::string& v) {
         options.pluginPath = v;
         return !v.empty();
       }},
      {"--size", [&](const std::string& v) { return ParseSize(v, options.width, options.height); }},
      {"--set",
       [&](const std::string& v) {
         options.settings.push_back(v);
         return true;
       }},
      {"--frames", [&](const std::string& v) { return ParseInt(v, options.frames, 1); }},
      {"--fps",
       [&](const std::string& v) { return ParseDouble(v, options.fps) && options.fps > 0.0; }},
      {"--start", [&](const std::string& v) { return ParseDouble(v, options.start); }},
      {"--bpm",
       [&](const std::string& v) { return ParseDouble(v, options.bpm) && options.bpm > 0.0; }},
      {"--input",
       [&](const std::string& v) {
         options.inputPath = v;
         return !v.empty();
       }},
      {"--hardware",
       [&](const std::string& v) {
         return ParseSize(v, options.hardwareWidth, options.hardwareHeight);
       }},
      {"--out",
       [&](const std::string& v) {
         options.outDir = v;
         return !v.empty();
       }},
      {"--prefix",
       [&](const std::string& v) {
         options.prefix = v;
         return !v.empty();
       }},
      {"--every", [&](const std::string& v) { return ParseInt(v, options.every, 1); }},
      {"--backdrop",
       [&](const std::string& v) {
         // Parsed into a throwaway to reject a bad backdrop early; only the text is kept, and Run
         // parses it again.
         Backdrop probe;
         options.backdrop = v;
         return ParseBackdrop(v, probe);
       }},
      {"--contact-sheet",
       [&](const std::string& v) {
         options.contactSheet = v;
         return !v.empty();
       }},
      {"--tile",
       [&](const std::string& v) {
         options.tiles.push_back(ParseTile(v));
         return true;
       }},
      {"--sheet-columns",
       [&](const std::string& v) { return ParseInt(v, options.sheetColumns, 1); }},
  };
  const std::map<std::string, bool*> flags = {
      {"--list-params", &options.listParams},
      {"--last-only", &options.lastOnly},
      {"--check-state", &options.checkState},
      {"--bind-input-on-entry", &options.bindInputOnEntry},
      {"--sheet-with-input", &options.sheetWithInput},
      {"--quiet", &options.quiet},
      {"--help", &options.help},
      {"-h", &options.help},
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    const size_t equals = arg.find('=');
    // Splits at the first equals sign only, so "--set=Scale=2" yields the option --set with the
    // value "Scale=2".
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      inlineValue = true;
    }
    // A switch written with a value, such as "--quiet=1", is not matched here and ends as an
    // unknown option below.
    if (const auto flag = flags.find(arg); flag != flags.end() && !inlineValue) {
      *flag->second = true;
      continue;
    }
    const auto handler = withValue.find(arg);
    if (handler == withValue.end()) {
      error = "unknown option " + std::string(argv[i]) + " (see --help)";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, so "--start -2" works; equally, a
      // forgotten value swallows the option that follows.
      value = argv[++i];
    }
    if (!handler->second(value)) {
      error = "bad value for " + arg + ": \"" + value + "\"";
      return false;
    }
  }
  // Checks between options wait until all arguments are read, so their order on the command line
  // does not matter. A width above 0 means --hardware was given, since ParseSize accepts nothing
  // below 1.
  if (options.hardwareWidth > 0 && options.inputPath.empty()) {
    error = "--hardware needs --input";
    return false;
  }
  if (!options.tiles.empty() && options.contactSheet.empty()) {
    error = "--tile needs --contact-sheet";
    return false;
  }
  return true;
}

int RunRender(const RenderOptions& options) {
  return RenderRun(options).Run();
}

}  // namespace tessera::hostkit
