// tessera-render's command line through CLI11: the options, their checks and the --help text.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/media/ImageIO.h"
#include "tools/render/RenderJob.h"

namespace tessera::hostkit {
namespace {

// Command-line text becomes a RenderOptions in two stages. DefineOptions registers each option on
// a CLI11 app with a callback that parses, checks and stores its value, and a bad value is thrown
// as a CLI error. ParseRenderOptions runs that app, turns errors into a message and then checks
// rules that span several options. RenderUsage builds the same app without parsing, so the help
// text and the parser share one definition. Parameter names in --set and --tile are only split or
// stored here, because checking them needs the loaded plugin.
constexpr long kLargestCount = 1L << 20;

// Whole numbers in base 10 (no hex or octal) from `min` to 2^20.
bool ParseInt(const std::string& text, int& value, int min) {
  // strtol stops at the first character it cannot use, so "0x10" and "12a" fail the end check,
  // while "010" reads as 10. Numbers too large for a long come back as the type's limit and fail
  // the range check. `value` is written only on success.
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < min || parsed > kLargestCount) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ParseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  // strtod also understands "inf" and "nan" and returns infinity for "1e999"; the finite check
  // turns all of these away. Exponents such as "1e3" are accepted.
  if (text.empty() || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// Splits at the first x: "1280x720" gives 1280 and 720. "1280" has no x, "1280x" has an empty
// height, and "1x2x3" leaves "2x3", so all three are refused. The width may already be stored when
// the height fails, which is why a false result has to end the parse.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), width, 1) && ParseInt(text.substr(x + 1), height, 1);
}

// Throws through CLI11's parse up to ParseRenderOptions, which catches ValidationError by its base
// class ParseError. CLI11 puts the option's name in front of the text.
[[noreturn]] void BadValue(const std::string& option, const std::string& value,
                           const std::string& wanted) {
  throw CLI::ValidationError(option, "wants " + wanted + ", not \"" + value + "\"");
}

// An option with one value, checked and stored by `store` (false: the value is bad).
template <typename Store>
CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& typeName,
                      const std::string& wanted, const std::string& description, Store store) {
  // The callback runs later, inside parse, so it keeps copies of the name, the wording and
  // `store`. What `store` itself refers to, here the RenderOptions, must still exist then. The
  // returned option lets the caller put it in a help group.
  return app
      .add_option_function<std::string>(
          name,
          [name, wanted, store](const std::string& value) {
            if (!store(value)) BadValue(name, value, wanted);
          },
          description)
      ->type_name(typeName);
}

// The upper figure is kLargestCount written out, so the two have to change together.
const std::string kCount = "a whole number from 1 to 1048576";
const std::string kNotEmpty = "a non-empty value";

// Registers everything on `app` with references into `o`, which therefore has to outlive any
// parse. The default policy is set before the first option because CLI11 copies the defaults into
// an option when it is created. Help groups and options appear in the order they are added.
void DefineOptions(CLI::App& app, RenderOptions& o) {
  const bool video = RenderSupportsVideo();
  app.description(
      std::string("tessera-render: a headless FFGL host that renders a clip through a plugin\n") +
      (video ? "into PNG frames or a video. The input is the built-in walking figure, a still\n"
               "picture or a video file (read with FFmpeg).\n"
             : "into PNG frames. The input is the built-in walking figure or a still picture.\n"
               "This build reads and writes PNG only: video is in the Linux build.\n"));
  app.set_help_flag();  // --help below sets options.help; the caller prints the text
  app.get_formatter()->column_width(30);
  // A repeated option keeps its last value, as the repeatable ones keep all of theirs.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  const std::string plugin = "Plugin and parameters";
  // The text is stored before it is tested, here and in the other path options. That is harmless
  // to the result, as an empty value makes AddValue throw and the options are then not used.
  AddValue(app, "--plugin", "PATH", kNotEmpty,
           "plugin library (default: Zel_TesseraMosaic next to this\nprogram)",
           [&o](const std::string& v) {
             o.pluginPath = v;
             return !v.empty();
           })
      ->group(plugin);
  app.add_flag("--list-params", o.listParams, "print the plugin's parameters and stop")
      ->group(plugin);
  // Keeps every occurrence in order. Without allow_extra_args(false), a vector option would also
  // take the words that follow its first value; this way each --set consumes exactly one. The text
  // stays unparsed until the run resolves it against the plugin's parameters.
  app.add_option("--set", o.settings,
                 "set a parameter (repeatable); names with _ or spaces,\n"
                 "option labels by name, e.g. --set Render_Scale=50%\n"
                 "--set \"Motion Mode=Motion\"")
      ->type_name("Name=value")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->group(plugin);

  const std::string timing = "Frames and time";
  // When left out, width and height keep their initial values, and the run replaces sizes of 0 or
  // less with the video's or the default.
  AddValue(app, "--size", "WxH", "WxH, e.g. 1280x720",
           std::string("host frame and viewport size (default ") +
               (video ? "an input video's own\nsize, else " : "") + "1280x720)",
           [&o](const std::string& v) { return ParseSize(v, o.width, o.height); })
      ->group(timing);
  AddValue(app, "--frames", "N", kCount,
           std::string("frames to render (default 60") +
               (video ? "; of an input video all its\nframes, or N at most)" : ")"),
           [&o](const std::string& v) { return ParseInt(v, o.frames, 1); })
      ->group(timing);
  // Zero has to be refused because the run divides by the rate and also reads a rate not above 0
  // as not given.
  AddValue(app, "--fps", "F", "a number above 0",
           std::string("host frame rate (default 60)") +
               (video ? "; with an input video the host\n"
                        "time follows the video's timestamps, and F is the\n"
                        "rate of the video written (default: the input's)"
                      : ""),
           [&o](const std::string& v) { return ParseDouble(v, o.fps) && o.fps > 0.0; })
      ->group(timing);
  // Negative start times are allowed; the bar phase computed from them still falls between 0 and
  // 1.
  AddValue(app, "--start", "S", "a number", "host time of the first frame in seconds (default 0)",
           [&o](const std::string& v) { return ParseDouble(v, o.start); })
      ->group(timing);
  AddValue(app, "--bpm", "B", "a number above 0", "tempo sent with the bar phase (default 120)",
           [&o](const std::string& v) { return ParseDouble(v, o.bpm) && o.bpm > 0.0; })
      ->group(timing);

  const std::string in = "Input";
  AddValue(app, "--input", "FILE", kNotEmpty,
           video ? "a still picture (PNG, JPEG, BMP, TGA) or a video file\n"
                   "as input (default: the built-in walking figure); a\n"
                   "video's alpha, where its format has one, is kept"
                 : "a still picture (PNG, JPEG, BMP, TGA) as input\n"
                   "(default: the built-in walking figure)",
           [&o](const std::string& v) {
             o.inputPath = v;
             return !v.empty();
           })
      ->group(in);
  // The range test reads o.pan after ParseDouble has filled it, so the order of the conditions
  // matters.
  AddValue(
      app, "--pan", "S", "a number from 0 to 10",
      "sweep a still picture sideways, S picture widths per\nsecond, turning a quarter "
      "width each way (a camera\npan: moving footage from a photograph)",
      [&o](const std::string& v) { return ParseDouble(v, o.pan) && o.pan >= 0.0 && o.pan <= 10.0; })
      ->group(in);
  AddValue(app, "--hardware", "WxH", "WxH, e.g. 2048x1024",
           "allocate the input texture this large (picture in its\ncorner)",
           [&o](const std::string& v) { return ParseSize(v, o.hardwareWidth, o.hardwareHeight); })
      ->group(in);

  const std::string out = "Output";
  AddValue(app, "--out", "DIR", kNotEmpty,
           std::string("folder for the PNG frames (default out") +
               (video ? "; with --video, PNG frames\nare written only when --out is given)" : ")"),
           [&o](const std::string& v) {
             o.outDir = v;
             return !v.empty();
           })
      ->group(out);
  AddValue(app, "--prefix", "P", kNotEmpty, "frame file prefix (default frame): P_0001.png ...",
           [&o](const std::string& v) {
             o.prefix = v;
             return !v.empty();
           })
      ->group(out);
  AddValue(app, "--every", "K", kCount, "write only every K-th frame", [&o](const std::string& v) {
    return ParseInt(v, o.every, 1);
  })->group(out);
  app.add_flag("--last-only", o.lastOnly, "write only the last frame")->group(out);
  // Registered in PNG-only builds too, so using it there reaches the explanation in
  // ParseRenderOptions instead of failing as an unknown option.
  AddValue(app, "--video", "FILE", kNotEmpty,
           video ? "write the frames as a video (.mp4, .mov or .mkv; H.264\n"
                   "yuv420p, or MPEG-4 where FFmpeg has no H.264 encoder)\n"
                   "over the backdrop (black for none); an odd width or\n"
                   "height is padded by repeating the last column or row.\n"
                   "The file appears under its name only when complete"
                 : "not in this build (PNG only)",
           [&o](const std::string& v) {
             o.videoPath = v;
             return !v.empty();
           })
      ->group(out);
  // The probe is parsed only to check the spelling and then dropped. The text is kept because the
  // default for an empty one depends on whether there is an input, which the run decides.
  AddValue(app, "--backdrop", "B", "RRGGBB, gradient or none",
           "RRGGBB, gradient or none (default: gradient for the\n"
           "built-in clip, none for --input, which writes\n"
           "straight-alpha RGBA PNGs)",
           [&o](const std::string& v) {
             Backdrop probe;
             o.backdrop = v;
             return ParseBackdrop(v, probe);
           })
      ->group(out);
  app.add_flag("--quiet", o.quiet, "print only errors (and no progress line)")->group(out);

  const std::string sheet = "Contact sheet";
  AddValue(app, "--contact-sheet", "FILE", kNotEmpty,
           "render each --tile with a fresh instance and tile\ntheir last frames",
           [&o](const std::string& v) {
             o.contactSheet = v;
             return !v.empty();
           })
      ->group(sheet);
  // CLI11 hands over all the --tile texts in a single call, in command-line order, which becomes
  // the order on the sheet. ParseTile accepts any text, so a wrong parameter name shows up only
  // when the run resolves it.
  app.add_option_function<std::vector<std::string>>(
         "--tile",
         [&o](const std::vector<std::string>& texts) {
           for (const std::string& text : texts) o.tiles.push_back(ParseTile(text));
         },
         "one tile of the sheet (repeatable)")
      ->type_name("\"label:Name=v,Name2=v2\"")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->group(sheet);
  AddValue(app, "--sheet-columns", "N", kCount, "tiles per row (default: near square)",
           [&o](const std::string& v) { return ParseInt(v, o.sheetColumns, 1); })
      ->group(sheet);
  app.add_flag("--sheet-with-input", o.sheetWithInput,
               "put the input's last frame first on the sheet")
      ->group(sheet);

  const std::string checks = "Host checks";
  app.add_flag("--check-state", o.checkState,
               "reset the host default GL state before every GL call\n"
               "and verify it afterwards; differences are printed and\n"
               "the exit code is 3")
      ->group(checks);
  app.add_flag("--bind-input-on-entry", o.bindInputOnEntry,
               "leave the input texture bound on unit 0 when calling,\nas some hosts do")
      ->group(checks);
  app.add_flag("--wall-clock", o.wallClock,
               "let the plugin's animation follow the wall clock (see\nbelow)")
      ->group(checks);
  app.add_flag("--version", o.version, "print the version and stop")->group(checks);
  // An ordinary flag, unlike CLI11's own help flag, which would throw and be reported as a failed
  // parse. The checks across options therefore also apply to a command line with --help.
  app.add_flag("-h,--help", o.help, "this text")->group(checks);

  std::string footer =
      "Examples:\n"
      "  tessera-render --size 1280x720 --frames 60 --set Block=0.1 --out out\n"
      "  tessera-render --input picture.png --frames 1 --out out\n";
  if (video) {
    footer +=
        "  tessera-render --input clip.mp4 --video out/clip_fx.mp4\n"
        "  tessera-render --size 960x540 --fps 30 --frames 120 --video out/demo.mp4\n";
  }
  footer +=
      "\nThe plugin is loaded with FX_DEMO_CLOCK=1 (unless it is set already), so its\n"
      "animation (the layout's re-deals, the outline's lumps) follows the clip's own time:\n"
      "a file looks as the effect looks live however fast it renders, and the same\n"
      "command gives the same file. --wall-clock leaves FX_DEMO_CLOCK unset.\n"
      "\nA long render shows its progress on stderr when that is a terminal.\n"
      "Exit codes: 0 fine, 1 plugin or file failure, 2 bad usage, 3 GL state left changed.";
  app.footer(footer);
}

}  // namespace

std::string RenderUsage() {
  // The callbacks refer to these options, but nothing is parsed, so they keep their initial
  // values.
  RenderOptions unused;
  CLI::App app;
  app.name("tessera-render");
  DefineOptions(app, unused);
  return app.help();
}

// Reads "label:settings", settings alone, or a label alone. "Big:Block=0.2,Gap=0" gives the label
// Big with two settings; "Block=0.2" serves as both label and setting; "Plain" is only a label, so
// that tile renders with the common settings. The first colon ends the label, so a value
// containing a colon needs a label in front. A value cannot contain a comma.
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
  // For "Block=0.2,Gap=0" the first item ends at the comma at 9 and the next begins at 10. With no
  // comma left, the item ends at the text's size, 15, and `begin` moves to 16, which stops the
  // loop. Empty items from doubled or trailing commas are skipped.
  while (begin < rest.size()) {
    size_t comma = rest.find(',', begin);
    if (comma == std::string::npos) comma = rest.size();
    const std::string item = rest.substr(begin, comma - begin);
    if (!item.empty()) tile.settings.push_back(item);
    begin = comma + 1;
  }
  return tile;
}

// Returns false with a one-line message for the user. `options` may then be partly filled, since
// the callbacks store as they go.
bool ParseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error) {
  CLI::App app;
  app.name("tessera-render");
  DefineOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& failure) {
    error = std::string(failure.what()) + " (see --help)";
    return false;
  }
  // Counts occurrences on the command line, which separates an option given with its default value
  // from one left out.
  const auto given = [&app](const char* name) { return app.count(name) > 0; };
  // ParseSize accepts nothing below 1, so a width above 0 shows that the option was given.
  if (options.hardwareWidth > 0 && options.inputPath.empty()) {
    error = "--hardware needs --input";
    return false;
  }
  if (options.pan > 0.0 && options.inputPath.empty()) {
    error = "--pan needs --input (a still picture)";
    return false;
  }
  if (!options.tiles.empty() && options.contactSheet.empty()) {
    error = "--tile needs --contact-sheet";
    return false;
  }
  if (!options.videoPath.empty()) {
    if (!RenderSupportsVideo()) {
      error = "--video: this build writes PNG only (video is in the Linux build, with FFmpeg)";
      return false;
    }
    if (!options.contactSheet.empty()) {
      error = "--video and --contact-sheet do not go together";
      return false;
    }
    // An empty outDir means --out was not given. With --video no PNG frames are then written, and
    // these options would have no effect.
    if (options.outDir.empty() && (given("--prefix") || given("--every") || given("--last-only"))) {
      error = "--prefix, --every and --last-only are for PNG frames: with --video add --out DIR";
      return false;
    }
  }
  return true;
}

}  // namespace tessera::hostkit
