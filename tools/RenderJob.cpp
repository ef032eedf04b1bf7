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

bool ParseInt(const std::string& text, int& value, int min) {
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < min || parsed > 1 << 20) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ParseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), width, 1) && ParseInt(text.substr(x + 1), height, 1);
}

void FFGL_CALL PrintPluginLog(char* message) {
  std::fprintf(stderr, "[plugin log] %s\n", message != nullptr ? message : "");
}

// Plugin identity fields are fixed-size and not terminated.
std::string FixedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

class RenderRun {
 public:
  explicit RenderRun(const RenderOptions& options) : options_(options) {}

  int Run() {
    const std::string path =
        options_.pluginPath.empty() ? DefaultPluginPath() : options_.pluginPath;
    if (!plugin_.Load(path)) return Fail(plugin_.Error());
    plugin_.SetLogCallback(PrintPluginLog);
    const PluginInfoStruct* info = plugin_.GetInfo();
    if (info == nullptr) return Fail("the plugin answered no information record");
    if (!options_.quiet) {
      std::printf("plugin %s: ID \"%s\", name \"%s\", API %u.%u, type %u\n", path.c_str(),
                  FixedText(info->PluginUniqueID, sizeof info->PluginUniqueID).c_str(),
                  FixedText(info->PluginName, sizeof info->PluginName).c_str(),
                  info->APIMajorVersion, info->APIMinorVersion, info->PluginType);
    }
    if (plugin_.Initialise() == FF_FAIL) return Fail("initialise (34) failed");
    initialised_ = true;
    plugin_.SetHostInfo("tessera-render", "1.0");
    params_ = QueryParams(plugin_);
    if (options_.listParams) {
      std::fputs(FormatParamList(params_).c_str(), stdout);
      return Finish(kExitOk);
    }

    std::vector<ParamSetting> common;
    if (!Resolve(options_.settings, common)) return Finish(kExitUsage);
    std::vector<std::vector<ParamSetting>> tileSettings;
    for (const TileSpec& tile : options_.tiles) {
      tileSettings.emplace_back();
      if (!Resolve(tile.settings, tileSettings.back())) return Finish(kExitUsage);
    }
    const std::string backdropText = !options_.backdrop.empty()
                                         ? options_.backdrop
                                         : (options_.inputPath.empty() ? "gradient" : "none");
    if (!ParseBackdrop(backdropText, backdrop_)) {
      std::fprintf(stderr, "error: --backdrop wants RRGGBB, gradient or none, not \"%s\"\n",
                   backdropText.c_str());
      return Finish(kExitUsage);
    }

    if (!context_.Create()) return Fail("no OpenGL context: " + context_.Error());
    if (!options_.quiet) {
      std::printf("context: OpenGL %s (%s)\n", context_.Version().c_str(),
                  context_.Renderer().c_str());
    }
    std::string error;
    if (!frame_.Create(options_.width, options_.height, error)) return Fail(error);
    ResetDefaultState(kHostClearColour);
    if (!options_.inputPath.empty()) {
      Image still;
      if (!LoadImageFile(options_.inputPath, still, error)) return Fail(error);
      Premultiply(still);
      if (!input_.Upload(still, options_.hardwareWidth, options_.hardwareHeight, error)) {
        return Fail(error);
      }
      still_ = std::move(still);
    }

    const bool ok =
        options_.contactSheet.empty() ? RenderFrames(common) : RenderSheet(common, tileSettings);
    return Finish(!ok ? kExitFailure : (stateLeaks_ > 0 ? kExitStateLeak : kExitOk));
  }

 private:
  int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return Finish(kExitFailure);
  }

  int Finish(int code) {
    input_.Destroy();
    frame_.Destroy();
    context_.Destroy();
    if (initialised_) plugin_.Deinitialise();
    initialised_ = false;
    plugin_.Unload();
    if (options_.checkState && stateLeaks_ > 0) {
      std::fprintf(stderr, "state check: %d call(s) left the GL state changed\n", stateLeaks_);
    }
    return code;
  }

  bool Resolve(const std::vector<std::string>& texts, std::vector<ParamSetting>& settings) {
    for (const std::string& text : texts) {
      ParamSetting setting;
      std::string error;
      if (!ResolveSetting(params_, text, setting, error)) {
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
    if (options_.checkState) ResetDefaultState(kHostClearColour);
    frame_.Bind();
    if (processing && options_.bindInputOnEntry && input_.Valid()) {
      glBindTexture(GL_TEXTURE_2D, input_.Handle());
    }
    const GLStateSnapshot before = TakeSnapshot();
    auto result = call();
    if (options_.checkState) {
      const std::vector<std::string> diffs = CheckDefaultState(before);
      if (!diffs.empty()) {
        ++stateLeaks_;
        if (stateLeaks_ <= 10) {
          for (const std::string& diff : diffs) {
            std::fprintf(stderr, "state after %s: %s\n", what.c_str(), diff.c_str());
          }
        }
      }
    }
    return result;
  }

  void* Instantiate() {
    const FFGLViewportStruct viewport = frame_.Viewport();
    return HostCall("instantiate", false, [&] { return plugin_.Instantiate(viewport); });
  }

  void Deinstantiate(void* instance) {
    HostCall("de-instantiate", false, [&] { return plugin_.Deinstantiate(instance); });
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
      if (plugin_.SetParam(instance, setting.index, setting.value) == FF_FAIL) {
        std::fprintf(stderr, "warning: the plugin refused %s\n", setting.text.c_str());
      }
    }

    bool ok = true;
    Image clip;
    double totalMs = 0.0;
    double worstMs = 0.0;
    for (int i = 0; i < options_.frames && ok; ++i) {
      const double time = options_.start + static_cast<double>(i) / options_.fps;
      if (options_.inputPath.empty()) {
        if (options_.checkState) ResetDefaultState(kHostClearColour);
        RenderSyntheticClip(options_.width, options_.height, time, clip);
        std::string error;
        if (!input_.Upload(clip, 0, 0, error)) {
          std::fprintf(stderr, "error: %s\n", error.c_str());
          ok = false;
          break;
        }
      }
      plugin_.SetTime(instance, time);
      const double bars = time * options_.bpm / 240.0;
      plugin_.SetBeat(instance, static_cast<float>(options_.bpm),
                      static_cast<float>(bars - std::floor(bars)));

      frame_.Bind();
      frame_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
      FFGLTextureStruct* textures[1] = {&input_.Texture()};
      ProcessOpenGLStruct process{1, textures, frame_.Fbo()};
      const auto begin = std::chrono::steady_clock::now();
      const FFResult result = HostCall("process, frame " + std::to_string(i + 1), true,
                                       [&] { return plugin_.Process(instance, process); });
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
      if (wantsFrame(i + 1)) ok = onFrame(i + 1, frame_.ReadImage());
    }
    Deinstantiate(instance);
    if (ok && !options_.quiet && options_.frames > 0) {
      std::printf("%d frames %dx%d, process + finish: mean %.2f ms, worst %.2f ms\n",
                  options_.frames, options_.width, options_.height, totalMs / options_.frames,
                  worstMs);
    }
    return ok;
  }

  bool RenderFrames(const std::vector<ParamSetting>& settings) {
    std::error_code fsError;
    std::filesystem::create_directories(std::filesystem::u8path(options_.outDir), fsError);
    if (fsError) {
      std::fprintf(stderr, "error: cannot create %s: %s\n", options_.outDir.c_str(),
                   fsError.message().c_str());
      return false;
    }
    int written = 0;
    const auto wants = [&](int number) {
      if (options_.lastOnly) return number == options_.frames;
      return number % options_.every == 0 || options_.every == 1;
    };
    const auto write = [&](int number, const Image& picture) {
      char name[64];
      std::snprintf(name, sizeof name, "_%04d.png", number);
      const std::string path = (std::filesystem::u8path(options_.outDir) /
                                std::filesystem::u8path(options_.prefix + name))
                                   .u8string();
      std::string error;
      if (!WritePng(path, PrepareForWriting(picture, backdrop_), error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return false;
      }
      ++written;
      return true;
    };
    const bool ok = RenderClip(settings, write, wants);
    if (!options_.quiet) {
      std::printf("wrote %d PNG(s) to %s\n", written, options_.outDir.c_str());
    }
    return ok;
  }

  bool RenderSheet(const std::vector<ParamSetting>& common,
                   const std::vector<std::vector<ParamSetting>>& tileSettings) {
    std::vector<Image> tiles;
    std::vector<std::string> labels;
    if (options_.sheetWithInput) {
      Image picture =
          options_.inputPath.empty()
              ? RenderSyntheticClip(options_.width, options_.height,
                                    options_.start + (options_.frames - 1) / options_.fps)
              : ResizeNearest(still_, options_.width, options_.height);
      tiles.push_back(PrepareForWriting(picture, backdrop_));
      labels.push_back("input");
    }
    const std::vector<std::vector<ParamSetting>> runs =
        tileSettings.empty() ? std::vector<std::vector<ParamSetting>>(1) : tileSettings;
    for (size_t t = 0; t < runs.size(); ++t) {
      std::vector<ParamSetting> settings = common;
      settings.insert(settings.end(), runs[t].begin(), runs[t].end());
      Image last;
      const auto keep = [&](int, const Image& picture) {
        last = picture;
        return true;
      };
      const auto lastOnly = [&](int number) { return number == options_.frames; };
      if (!options_.quiet && t < options_.tiles.size()) {
        std::printf("tile \"%s\"\n", options_.tiles[t].label.c_str());
      }
      if (!RenderClip(settings, keep, lastOnly)) return false;
      tiles.push_back(PrepareForWriting(last, backdrop_));
      labels.push_back(t < options_.tiles.size() ? options_.tiles[t].label : std::string());
    }
    const Image sheet = MakeContactSheet(tiles, labels, options_.sheetColumns, 8);
    const std::filesystem::path sheetPath = std::filesystem::u8path(options_.contactSheet);
    if (sheetPath.has_parent_path()) {
      std::error_code fsError;
      std::filesystem::create_directories(sheetPath.parent_path(), fsError);
    }
    std::string error;
    if (!WritePng(options_.contactSheet, sheet, error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return false;
    }
    if (!options_.quiet) {
      std::printf("wrote contact sheet %s (%zu tiles)\n", options_.contactSheet.c_str(),
                  tiles.size());
    }
    return true;
  }

  const RenderOptions& options_;
  PluginLibrary plugin_;
  HostGLContext context_;
  HostFrame frame_;
  InputTexture input_;
  Image still_;
  Backdrop backdrop_;
  std::vector<ParamInfo> params_;
  bool initialised_ = false;
  int stateLeaks_ = 0;
};

}  // namespace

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
    if (!item.empty()) tile.settings.push_back(item);
    begin = comma + 1;
  }
  return tile;
}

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
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      inlineValue = true;
    }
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
      value = argv[++i];
    }
    if (!handler->second(value)) {
      error = "bad value for " + arg + ": \"" + value + "\"";
      return false;
    }
  }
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
