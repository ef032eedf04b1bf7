// tessera-render's command line: what each accepted line fills in, which lines are refused and
// with a message naming the option, the build's --help; and the text of the progress line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tools/media/Progress.h"
#include "tools/render/RenderJob.h"

namespace {

using tessera::hostkit::FormatProgress;
using tessera::hostkit::ParseRenderOptions;
using tessera::hostkit::RenderOptions;
using tessera::hostkit::RenderSupportsVideo;
using tessera::hostkit::RenderUsage;

// Builds the argument list as main would receive it: the program name fills slot 0, so the words
// under test start at index 1. The pointers borrow from args, which outlives the call. Unlike
// main's argv there is no null pointer after the last entry, so the parser has to go by the count.
bool Parse(const std::vector<std::string>& args, RenderOptions& options, std::string& error) {
  std::vector<const char*> argv = {"tessera-render"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseRenderOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// One command line that must parse. The check is a function rather than an expected RenderOptions,
// so a case compares the fields its line is about and says nothing of the rest.
struct AcceptedCase {
  std::string name;
  std::vector<std::string> args;
  std::function<void(const RenderOptions&)> check;
};

class AcceptedLineTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedLineTest, FillsTheOptions) {
  RenderOptions options;
  std::string error;
  // An assertion, not an expectation: the case's check would otherwise read options from a line
  // that was refused. The parser's own message is printed on failure.
  ASSERT_TRUE(Parse(GetParam().args, options, error)) << error;
  GetParam().check(options);
}

// The list is built by a function because its last case depends on what RenderSupportsVideo()
// answers at run time.
std::vector<AcceptedCase> AcceptedLines() {
  std::vector<AcceptedCase> cases = {
      {"nothing_given_leaves_the_input_to_decide",
       {},
       [](const RenderOptions& o) {
         // Zero size, rate and length are filled in from an input video or the defaults.
         EXPECT_EQ(o.width, 0);
         EXPECT_EQ(o.frames, 0);
         // Zero can stand for "not given" because RefusedLines has an explicit 0 turned down for
         // --fps and --frames, and a zero width for --size.
         EXPECT_EQ(o.fps, 0.0);
         EXPECT_EQ(o.outDir, "");
         EXPECT_EQ(o.prefix, "frame");
         EXPECT_EQ(o.every, 1);
         EXPECT_FALSE(o.help);
       }},
      {"sizes_with_either_x",
       {"--size", "640x360", "--input", "a.png", "--hardware=1024X512"},
       [](const RenderOptions& o) {
         EXPECT_EQ(o.width, 640);
         EXPECT_EQ(o.height, 360);
         // The value came joined to its option by an equals sign, while --size took the next word;
         // both forms must reach the same parsing.
         EXPECT_EQ(o.hardwareWidth, 1024);
         EXPECT_EQ(o.hardwareHeight, 512);
       }},
      {"pan_of_a_still",
       {"--input", "a.png", "--pan", "0.5"},
       [](const RenderOptions& o) { EXPECT_EQ(o.pan, 0.5); }},
      {"settings_keep_their_order",
       {"--set", "Block=0.1", "--set", "Motion Mode=Motion", "--set=Render_Scale=50%"},
       [](const RenderOptions& o) {
         // In "--set=Render_Scale=50%" the first equals sign ends the option and the second
         // belongs to the setting, which must come through whole. The space in "Motion
         // Mode=Motion" splits nothing, since it arrives inside one argument.
         EXPECT_EQ(o.settings, (std::vector<std::string>{"Block=0.1", "Motion Mode=Motion",
                                                         "Render_Scale=50%"}));
       }},
      {"tiles_split_into_label_and_settings",
       {"--contact-sheet", "s.png", "--tile", "Dots:Dots=1,Lines=0", "--tile",
        "Defaults:", "--tile", "Keep=1"},
       [](const RenderOptions& o) {
         // Stops the case here if the count is wrong, as the lines below index up to tiles[2].
         ASSERT_EQ(o.tiles.size(), 3u);
         EXPECT_EQ(o.tiles[0].label, "Dots");
         EXPECT_EQ(o.tiles[0].settings, (std::vector<std::string>{"Dots=1", "Lines=0"}));
         EXPECT_EQ(o.tiles[1].label, "Defaults");
         // A colon with nothing after it gives an empty list, not a list holding one empty string.
         EXPECT_TRUE(o.tiles[1].settings.empty());
         EXPECT_EQ(o.tiles[2].label, "Keep=1");  // no colon: the setting is its own label
         EXPECT_EQ(o.tiles[2].settings, (std::vector<std::string>{"Keep=1"}));
       }},
      {"counts_are_base_ten",
       {"--frames", "010", "--every", "08", "--contact-sheet", "s.png", "--sheet-columns", "3"},
       [](const RenderOptions& o) {
         // A parser that took a leading zero for octal would read "010" as 8 and would stop at the
         // 8 in "08".
         EXPECT_EQ(o.frames, 10);
         EXPECT_EQ(o.every, 8);
         EXPECT_EQ(o.sheetColumns, 3);
       }},
      {"times_take_negative_and_fractional_values",
       {"--start", "-1.5", "--fps", "29.97", "--bpm=128"},
       [](const RenderOptions& o) {
         // The value starts with a dash and stands as its own word, so it must be taken as the
         // value of --start and not as another option.
         EXPECT_EQ(o.start, -1.5);
         // Exact comparison holds when the text is parsed straight to double, as the literal is; a
         // detour through float would give a different number.
         EXPECT_EQ(o.fps, 29.97);
         EXPECT_EQ(o.bpm, 128.0);
       }},
      {"a_repeated_option_keeps_its_last_value",
       {"--size", "10x10", "--size", "20x30", "--out", "a", "--out", "b"},
       [](const RenderOptions& o) {
         // The second --size replaces both numbers of the first, 10x10 giving way to 20x30.
         EXPECT_EQ(o.width, 20);
         EXPECT_EQ(o.height, 30);
         EXPECT_EQ(o.outDir, "b");
       }},
      {"flags",
       {"--list-params", "--last-only", "--check-state", "--bind-input-on-entry",
        "--sheet-with-input", "--quiet"},
       [](const RenderOptions& o) {
         EXPECT_TRUE(o.listParams);
         EXPECT_TRUE(o.lastOnly);
         EXPECT_TRUE(o.checkState);
         EXPECT_TRUE(o.bindInputOnEntry);
         EXPECT_TRUE(o.sheetWithInput);
         EXPECT_TRUE(o.quiet);
       }},
      {"backdrop_and_plugin",
       {"--backdrop", "#203040", "--plugin", "lib/x.so"},
       [](const RenderOptions& o) {
         // The colour stays as the text that was given, although a malformed one such as "12345g"
         // is already refused while parsing.
         EXPECT_EQ(o.backdrop, "#203040");
         EXPECT_EQ(o.pluginPath, "lib/x.so");
       }},
      {"short_help", {"-h"}, [](const RenderOptions& o) { EXPECT_TRUE(o.help); }},
      {"long_help", {"--help"}, [](const RenderOptions& o) { EXPECT_TRUE(o.help); }},
  };
  if (RenderSupportsVideo()) {
    cases.push_back(
        {"video_with_png_frames_beside_it",
         {"--input", "clip.mp4", "--video", "out/fx.mp4", "--out", "frames", "--every", "5"},
         [](const RenderOptions& o) {
           // Here --every goes with --out, which receives the PNG frames; RefusedLines has the
           // same choice turned down when --video comes without --out.
           EXPECT_EQ(o.videoPath, "out/fx.mp4");
           EXPECT_EQ(o.outDir, "frames");
           EXPECT_EQ(o.every, 5);
         }});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, AcceptedLineTest, testing::ValuesIn(AcceptedLines()), CaseName());

// One command line that must be refused, with a piece of text its message has to contain.
struct RefusedCase {
  std::string name;
  std::vector<std::string> args;
  std::string inMessage;  // the message names what is wrong
};

class RefusedLineTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLineTest, FailsWithAMessage) {
  RenderOptions options;
  std::string error;
  EXPECT_FALSE(Parse(GetParam().args, options, error));
  // A substring search, so "--pan" would also be found in "--pan needs --input". Cases about a bad
  // value therefore supply the companion option (pan_negative passes --input), and cases about a
  // missing companion use a good value and the longer text.
  EXPECT_NE(error.find(GetParam().inMessage), std::string::npos) << error;
}

// Keep a single fault in each line added here: with two, the case could pass on the message of the
// other one.
std::vector<RefusedCase> RefusedLines() {
  std::vector<RefusedCase> cases = {
      {"unknown_option", {"--bogus"}, "--bogus"},
      {"stray_word", {"--quiet", "stray"}, "stray"},
      {"missing_value", {"--size"}, "--size"},
      {"size_without_height", {"--size", "12x"}, "--size"},
      {"size_zero", {"--size", "0x5"}, "--size"},
      {"size_not_numbers", {"--size", "axb"}, "--size"},
      {"size_one_number", {"--size", "1280"}, "--size"},
      {"hardware_bad", {"--input", "a.png", "--hardware", "64x"}, "--hardware"},
      {"frames_zero", {"--frames", "0"}, "--frames"},
      {"frames_hex", {"--frames", "0x10"}, "--frames"},
      {"frames_fraction", {"--frames", "2.5"}, "--frames"},
      {"frames_too_many", {"--frames", "1048577"}, "--frames"},
      {"fps_zero", {"--fps", "0"}, "--fps"},
      {"fps_negative", {"--fps=-30"}, "--fps"},
      {"fps_not_finite", {"--fps", "inf"}, "--fps"},
      {"start_not_a_number", {"--start", "soon"}, "--start"},
      {"bpm_zero", {"--bpm", "0"}, "--bpm"},
      {"every_zero", {"--every", "0"}, "--every"},
      {"columns_zero", {"--contact-sheet", "s.png", "--sheet-columns", "0"}, "--sheet-columns"},
      {"backdrop_not_a_colour", {"--backdrop", "12345g"}, "--backdrop"},
      {"plugin_empty", {"--plugin", ""}, "--plugin"},
      {"out_empty", {"--out="}, "--out"},
      {"hardware_without_input", {"--hardware", "64x64"}, "--hardware needs --input"},
      {"pan_without_input", {"--pan", "0.5"}, "--pan needs --input"},
      {"pan_negative", {"--input", "a.png", "--pan=-1"}, "--pan"},
      {"pan_too_fast", {"--input", "a.png", "--pan", "11"}, "--pan"},
      {"tile_without_sheet", {"--tile", "Dots:Dots=1"}, "--tile needs --contact-sheet"},
      {"flag_with_a_bad_value", {"--quiet=perhaps"}, "--quiet"},
  };
  if (RenderSupportsVideo()) {
    cases.push_back(
        {"video_with_contact_sheet", {"--video", "v.mp4", "--contact-sheet", "s.png"}, "--video"});
    // The message must name --out, the option that is absent, not just the --every that was typed.
    cases.push_back({"frame_choice_without_out", {"--video", "v.mp4", "--every", "2"}, "--out"});
  } else {
    // Without video support a plain --video is itself the error, so the two combinations above
    // would not reach their own rules.
    cases.push_back({"video_in_a_png_only_build", {"--video", "v.mp4"}, "PNG only"});
  }
  return cases;
}

// Shares the prefix "Lines" with the other two suites; the names stay distinct because GoogleTest
// joins the prefix to the fixture's name.
INSTANTIATE_TEST_SUITE_P(Lines, RefusedLineTest, testing::ValuesIn(RefusedLines()), CaseName());

// The help tells what this build does with video, and the exit codes.
TEST(RenderUsageTest, SaysWhatThisBuildReadsAndWrites) {
  const std::string usage = RenderUsage();
  EXPECT_NE(usage.find("Exit codes: 0 fine, 1 plugin or file failure, 2 bad usage"),
            std::string::npos);
  if (RenderSupportsVideo()) {
    EXPECT_NE(usage.find("--input clip.mp4 --video"), std::string::npos) << usage;
  } else {
    EXPECT_NE(usage.find("PNG only"), std::string::npos) << usage;
    // The example must be gone as well: help that said "PNG only" and still showed a video input
    // would contradict itself.
    EXPECT_EQ(usage.find("--input clip.mp4"), std::string::npos) << usage;
  }
}

struct ProgressCase {
  std::string name;
  int64_t done;
  // Zero means the length is unknown, which drops both the "/total" part and the time left.
  int64_t total;
  double elapsed;
  std::string text;
};

class ProgressTextTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTextTest, CountRateAndTimeLeft) {
  // The whole string is compared, including the double spaces between its parts.
  EXPECT_EQ(FormatProgress(GetParam().done, GetParam().total, GetParam().elapsed), GetParam().text);
}

// The rate is done / elapsed and the time left is (total - done) / rate. For 12 of 60 in 2.5 s
// that is 4.8 frames/s, and 48 / 4.8 = 10 s. For 1 of 10000 in 1 s, 9999 s remain, or 2:46:39, the
// hours appearing only when needed. With no time elapsed there is no rate to divide by, so dashes
// replace both figures.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressTextTest,
    testing::Values(
        ProgressCase{"known_total", 12, 60, 2.5, "frame 12/60  4.8 frames/s  0:10 left"},
        ProgressCase{"unknown_total", 12, 0, 3.0, "frame 12  4.0 frames/s"},
        ProgressCase{"no_time_yet", 1, 60, 0.0, "frame 1/60  -- frames/s  -- left"},
        ProgressCase{"hours_left", 1, 10000, 1.0, "frame 1/10000  1.0 frames/s  2:46:39 left"},
        ProgressCase{"done", 60, 60, 30.0, "frame 60/60  2.0 frames/s  0:00 left"}),
    CaseName());

}  // namespace
