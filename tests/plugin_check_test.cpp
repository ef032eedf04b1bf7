// tessera-check held to its own rules: the small plugins of tests/check_plugins/ each break one
// rule a host relies on, and the checker must fail exactly the checks that name that rule, no
// fewer and no more. The correct plugins (the plain one, one answering as SDK-built plugins do,
// one with names in 16-character fields, a source and a mixer) must pass every check. A fault
// only input outside the FFGL contract shows is a warning, and with --strict a failure; a note
// stays a note. Every stage that runs plugin code runs in child processes of the built checker,
// as it does for a user.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tools/check/ChildProcess.h"
#include "tools/check/PluginCheck.h"

namespace {

using tessera::hostkit::CheckOptions;
using tessera::hostkit::CheckReport;
using tessera::hostkit::CheckResult;
using tessera::hostkit::CheckStatus;
using tessera::hostkit::ChildOutcome;
using tessera::hostkit::RunChild;
using tessera::hostkit::RunPluginChecks;

using Names = std::set<std::string>;

struct CheckCase {
  std::string name;  // the plugin is check_effect_<name>
  Names failing;
  Names warned = {};   // warnings without --strict, failures with it
  Names skipped = {};  // checks that do not apply to the plugin
  Names noted = {};    // what happened, failing nothing even with --strict
  // A case's time limit: short where a plugin hangs, as long as a user's elsewhere, so a case
  // slowed down by the sanitizers or a busy machine never passes for hung.
  int timeoutSeconds = 60;
  // What the report must say, by check: a text its detail contains.
  std::vector<std::pair<std::string, std::string>> says = {};
};

const char* const kNoInputTexture = "bad input: no input texture";
const char* const kNullList = "bad input: a null input list";
const char* const kLoads = "loads, answers its information record and initialises";
const char* const kInstantiates = "instantiates on GL";
const char* const kTwoContexts =
    "instances on two contexts that share nothing give the same pixels as each alone";

// Everything after one instance, for a plugin that makes none.
const Names kAfterNoInstance = {"no GL objects left over instance cycles",
                                "no memory growth over instance cycles",
                                "instances interleaved on one context give the same pixels as "
                                "each alone",
                                kTwoContexts,
                                kNoInputTexture,
                                "bad input: a zero-size texture",
                                "bad input: a 1x1 viewport and resizes",
                                "bad input: NaN and infinite parameter values",
                                kNullList,
                                "bad input: a deleted texture",
                                "bad input: a viewport larger than GL allows",
                                "bad input: time going back",
                                "no GL objects left over refused frames"};

const CheckCase kCases[] = {
    {"correct", {}},
    // Display names into the host's request, one of them empty; a null name past the last index;
    // Red, Green, Blue, Boolean and Event parameters.
    {"sdk_style", {}},
    {"source",
     {},
     {},
     {kNoInputTexture, kNullList, "bad input: a zero-size texture", "bad input: a deleted texture",
      "no GL objects left over refused frames"}},
    {"mixer", {}},
    // A 16-character name with no terminator, the next field's type code 10 right after it.
    {"fixed_name_fields", {}},
    {"bad_id", {"four printable characters of ID"}},
    {"default_out_of_range", {"defaults inside their ranges"}},
    {"index_past_last_answered", {"an index past the last refused"}},
    {"set_get_quantised", {"set then get returns the value"}},
    {"set_past_last_accepted", {"setting an index past the last refused"}},
    // A binding left behind is named once, whichever check's calls showed it.
    {"texture_left_bound", {"the default GL state after every call"}},
    {"framebuffer_leak", {"no GL objects left over instance cycles"}},
    {"memory_growth", {"no memory growth over instance cycles"}},
    {"crash_without_input", {kNoInputTexture}, {kNullList}},
    // A zero-size record only draws a meaningless picture; binding the deleted name raises a
    // GL error, which only a glIsTexture every frame avoids: a note, not a fault.
    {"trusts_input_texture", {}, {}, {}, {"bad input: a deleted texture"}},
    // Out of the contract: no host sends them. The parameters are set one at a time, so the
    // crash names the one.
    {"nan_param_crash",
     {},
     {"bad input: NaN and infinite parameter values"},
     {},
     {},
     60,
     {{"bad input: NaN and infinite parameter values",
       "during set parameter (8) Channels at NaN"}}},
    {"huge_viewport_gl_error", {}, {"bad input: a viewport larger than GL allows"}},
    {"time_back_crash", {}, {"bad input: time going back"}},
    {"hangs_without_input", {kNoInputTexture}, {}, {}, {}, 3},
    {"leaks_on_refused_frames", {"no GL objects left over refused frames"}},
    // Two live instances meet the shared Mix on one context and on two alike.
    {"shared_state_between_instances",
     {"instances interleaved on one context give the same pixels as each alone",
      "instances on two contexts that share nothing give the same pixels as each alone"}},
    // The second context has no program of that name: its draws raise GL errors as well.
    {"program_shared_between_contexts",
     {"instances on two contexts that share nothing give the same pixels as each alone",
      "the default GL state after every call"}},
    {"default_past_last_answered", {"an index past the last refused"}},
    // Every frame drawn right after the other instance's is 2/255 darker.
    {"interleaved_off_by_two",
     {"instances interleaved on one context give the same pixels as each alone",
      "instances on two contexts that share nothing give the same pixels as each alone"}},
    // A line feed and a UTF-8 letter in a name: one finding, on one line, the bytes escaped.
    {"unprintable_name",
     {"parameter names"},
     {},
     {},
     {},
     60,
     {{"parameter names",
       "parameter 0 \"Mix\\x0aRate\\xc3\\xa9\": \\x0a\\xc3\\xa9 outside "
       "printable ASCII"}}},
    // Display names answered the old way only: by index, on a global call.
    {"display_name_by_index",
     {"display names, asked on an instance"},
     {},
     {},
     {},
     60,
     {{"display names, asked on an instance",
       "display name (51) answered only as an index, not into a host's request, for 2 of 2 "
       "parameters: hosts get FF_FAIL and show each name as it is (\"Channels\" instead of "
       "\"Channel matrix\")"}}},
    // A GL error on every good frame is the state check's alone: the cases around it compare
    // with it and fail only for what they add. The driver's message says which call.
    {"wrong_uniform_type",
     {"the default GL state after every call"},
     {},
     {},
     {},
     60,
     {{"the default GL state after every call",
       "GL error left pending: GL_INVALID_OPERATION (0x0502); the driver said: \""},
      {"the default GL state after every call", "mixAmount"}}},
    // The compiler's complaint reaches the host's log, and the first finding it explains shows
    // it; with no instance there is nothing more to check.
    {"shader_fails_logged",
     {kInstantiates},
     {},
     kAfterNoInstance,
     {},
     60,
     {{kInstantiates,
       "instantiate (18) answered FF_FAIL (the plugin logged: \"Check Effect: the fragment shader "
       "did not compile:\"; \""},
      {kInstantiates, "notDeclared"}}},
    // A crash while loading (an exception out of initialise) ends the run with the crash named.
    {"throws_at_load",
     {kLoads},
     {},
     {},
     {},
     60,
     {{kLoads, "crashed in loading: signal 6 (Aborted) during initialise (34)"}}},
    // A crash in the instance checks fails the check under way; the stages after it still run.
    {"crashes_on_second_context",
     {kTwoContexts},
     {},
     {},
     {},
     60,
     {{kTwoContexts,
       "crashed in instances on two contexts: signal 6 (Aborted) during instantiate (18) on "
       "the second context at 64x36"}}},
    // Copies the name and a terminator whatever the request allows: a request for 3
    // characters shows it.
    {"display_name_past_buffer",
     {"display names, asked on an instance"},
     {},
     {},
     {},
     60,
     {{"display names, asked on an instance",
       "parameter 1 \"Channels\": display name (51) wrote past the 3 characters the request "
       "allowed"}}},
    {"straight_alpha", {"premultiplied output"}},
    // Seen only at a setting other than the defaults.
    {"straight_alpha_when_mixed", {"premultiplied output"}},
};

// Test names and failure messages show the plugin, not the record's bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << c.name;
}

class PluginCheckTest : public testing::TestWithParam<CheckCase> {};

struct Outcome {
  Names failed, warned, skipped, noted;
};

const CheckResult* Find(const CheckReport& report, const std::string& name) {
  for (const CheckResult& result : report.Results())
    if (result.name == name) return &result;
  return nullptr;
}

// `inProcess`: no child processes, as the checker runs when it cannot start itself again.
Outcome Check(const CheckCase& c, bool strict, CheckReport& report, bool inProcess = false) {
  CheckOptions options;
  options.pluginPath = std::string(TESSERA_CHECK_PLUGIN_DIR) + "/check_effect_" + c.name + ".so";
  if (!inProcess) options.checkerPath = TESSERA_CHECKER;
  options.premultiplied = true;
  options.strict = strict;
  options.width = 64;
  options.height = 36;
  options.frames = 2;
  options.timeoutSeconds = c.timeoutSeconds;
  report = RunPluginChecks(options);
  Outcome outcome;
  for (const CheckResult& result : report.Results()) {
    if (result.status == CheckStatus::kFailed) outcome.failed.insert(result.name);
    if (result.status == CheckStatus::kWarned) outcome.warned.insert(result.name);
    if (result.status == CheckStatus::kSkipped) outcome.skipped.insert(result.name);
    if (result.status == CheckStatus::kNoted) outcome.noted.insert(result.name);
  }
  return outcome;
}

TEST_P(PluginCheckTest, FailsExactlyTheChecksOfItsFault) {
  const CheckCase& c = GetParam();
  CheckReport report;
  const Outcome outcome = Check(c, false, report);
  EXPECT_EQ(outcome.failed, c.failing) << report.Text();
  EXPECT_EQ(outcome.warned, c.warned) << report.Text();
  // Every plugin here renders the same frames every time, so no check that applies to it may be
  // left unmade.
  EXPECT_EQ(outcome.skipped, c.skipped) << report.Text();
  EXPECT_EQ(outcome.noted, c.noted) << report.Text();
  EXPECT_EQ(report.AllPassed(), c.failing.empty()) << report.Text();
  for (const auto& [check, text] : c.says) {
    const CheckResult* result = Find(report, check);
    ASSERT_NE(result, nullptr) << check << "\n" << report.Text();
    EXPECT_NE(result->detail.find(text), std::string::npos) << text << "\n" << report.Text();
  }
  // Whatever the plugin answered, every check is one line of the report.
  for (const CheckResult& result : report.Results()) {
    for (char ch : result.detail)
      EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << result.name << ": " << result.detail;
  }
}

// With --strict a warning is a failure, a note stays a note, and nothing else changes (for a
// plugin without warnings, nothing at all).
TEST_P(PluginCheckTest, StrictFailsItsWarnings) {
  const CheckCase& c = GetParam();
  CheckReport report;
  const Outcome outcome = Check(c, true, report);
  Names failing = c.failing;
  failing.insert(c.warned.begin(), c.warned.end());
  EXPECT_EQ(outcome.failed, failing) << report.Text();
  EXPECT_TRUE(outcome.warned.empty()) << report.Text();
  EXPECT_EQ(outcome.noted, c.noted) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginCheckTest, testing::ValuesIn(kCases), CaseName());

// Without child processes the verdicts are the same (for plugins that do not crash): a failure
// of the state check, a note, and a warning outside the contract.
TEST(PluginCheckInProcessTest, GivesTheVerdictsOfTheChildProcesses) {
  for (const char* name :
       {"wrong_uniform_type", "trusts_input_texture", "huge_viewport_gl_error"}) {
    SCOPED_TRACE(name);
    const CheckCase* c = nullptr;
    for (const CheckCase& known : kCases)
      if (known.name == name) c = &known;
    ASSERT_NE(c, nullptr);
    CheckReport report;
    const Outcome outcome = Check(*c, false, report, true);
    EXPECT_EQ(outcome.failed, c->failing) << report.Text();
    EXPECT_EQ(outcome.warned, c->warned) << report.Text();
    EXPECT_EQ(outcome.noted, c->noted) << report.Text();
  }
}

// The command line as an author runs it: the exit code, and a JSON report written whatever the
// plugin did, with what the driver said and what the plugin logged.
struct CommandLineRun {
  std::string name;  // the plugin is check_effect_<name>
  int exitCode;
  std::vector<std::string> jsonHas;
};

const CommandLineRun kCommandLineRuns[] = {
    {"correct", 0, {"\"passed\": true"}},
    {"throws_at_load",
     1,
     {"\"passed\": false",
      "{\"name\": \"loads, answers its information record and initialises\", \"status\": "
      "\"FAIL\", \"passed\": false, \"detail\": \"crashed in loading: signal 6"}},
    {"shader_fails_logged",
     1,
     {"\"plugin_log\": [\"Check Effect: the fragment shader did not compile:\", \""}},
    {"wrong_uniform_type", 1, {"\"driver_messages\": [\"GL_INVALID_OPERATION"}},
};

void PrintTo(const CommandLineRun& c, std::ostream* out) {
  *out << c.name;
}

class CommandLineTest : public testing::TestWithParam<CommandLineRun> {};

TEST_P(CommandLineTest, ExitsAndWritesItsReport) {
  const CommandLineRun& c = GetParam();
  const std::string json = testing::TempDir() + "check_" + c.name + ".json";
  std::remove(json.c_str());
  const ChildOutcome outcome =
      RunChild(TESSERA_CHECKER,
               {std::string(TESSERA_CHECK_PLUGIN_DIR) + "/check_effect_" + c.name + ".so", "--size",
                "64x36", "--frames", "2", "--json", json},
               60);
  ASSERT_TRUE(outcome.started) << outcome.description;
  EXPECT_FALSE(outcome.crashed) << outcome.description;
  EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.description;
  std::ifstream file(json, std::ios::binary);
  std::string text;
  std::getline(file, text, '\0');
  for (const std::string& part : c.jsonHas)
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Plugins, CommandLineTest, testing::ValuesIn(kCommandLineRuns), CaseName());

// A child process has hung when it makes no progress for the time limit, however long it runs
// in all: the checker's children show progress with every plugin call they begin.
TEST(ChildProcessTest, HangsOnlyWithoutProgress) {
  const std::string marker = testing::TempDir() + "child_progress_marker";
  std::remove(marker.c_str());
  std::filesystem::file_time_type seen{};
  const auto progressed = [&] {
    std::error_code missing;
    const auto written = std::filesystem::last_write_time(marker, missing);
    if (missing || written == seen) return false;
    seen = written;
    return true;
  };
  // 1.6 s in all, a sign of life every 0.4 s: not hung at a limit of 1 s.
  const ChildOutcome steady =
      RunChild("/bin/sh", {"-c", "for k in 1 2 3 4; do sleep 0.4; touch \"$0\"; done", marker}, 1,
               progressed);
  EXPECT_FALSE(steady.hung) << steady.description;
  EXPECT_EQ(steady.exitCode, 0) << steady.description;
  const ChildOutcome silent = RunChild("/bin/sh", {"-c", "sleep 5"}, 1, progressed);
  EXPECT_TRUE(silent.hung) << silent.description;
}

// Options the checker cannot run as given are refused before any plugin code runs: on the
// command line (exit code 2) and through the library (one failed check). A time limit of 0
// would leave a hang unbounded.
struct BadOptions {
  std::string name;
  std::vector<std::string> arguments;
  void (*apply)(CheckOptions& options);
};

const BadOptions kBadOptions[] = {
    {"timeout_zero", {"--timeout", "0"}, [](CheckOptions& o) { o.timeoutSeconds = 0; }},
    {"timeout_negative", {"--timeout", "-3"}, [](CheckOptions& o) { o.timeoutSeconds = -3; }},
    {"timeout_too_long", {"--timeout", "3601"}, [](CheckOptions& o) { o.timeoutSeconds = 3601; }},
    {"timeout_with_a_unit", {"--timeout", "5s"}, nullptr},
    {"frames_zero", {"--frames", "0"}, [](CheckOptions& o) { o.frames = 0; }},
    {"size_zero", {"--size", "0x36"}, [](CheckOptions& o) { o.width = 0; }},
};

void PrintTo(const BadOptions& c, std::ostream* out) {
  *out << c.name;
}

class BadOptionsTest : public testing::TestWithParam<BadOptions> {};

TEST_P(BadOptionsTest, AreRefusedBeforeThePluginRuns) {
  const BadOptions& c = GetParam();
  const std::string plugin = std::string(TESSERA_CHECK_PLUGIN_DIR) + "/check_effect_correct.so";
  std::vector<std::string> arguments = {plugin};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const ChildOutcome outcome = RunChild(TESSERA_CHECKER, arguments, 60);
  ASSERT_TRUE(outcome.started) << outcome.description;
  EXPECT_EQ(outcome.exitCode, 2) << outcome.description;
  if (c.apply == nullptr) return;
  CheckOptions options;
  options.pluginPath = plugin;
  options.checkerPath = TESSERA_CHECKER;
  c.apply(options);
  const CheckReport report = RunPluginChecks(options);
  ASSERT_EQ(report.Results().size(), 1u) << report.Text();
  EXPECT_EQ(report.FailedNames(), std::vector<std::string>{"the checker's options"})
      << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Options, BadOptionsTest, testing::ValuesIn(kBadOptions), CaseName());

}  // namespace
