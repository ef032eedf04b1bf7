// tessera-check held to its own rules: the small plugins of tests/check_plugins/ each break one
// rule a host relies on, and the checker must fail exactly the checks that name that rule, no
// fewer and no more. The correct plugin must pass every check. Cases that may crash a plugin
// run in child processes of the built checker, as they do for a user.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tools/check/PluginCheck.h"

namespace {

using tessera::hostkit::CheckOptions;
using tessera::hostkit::CheckReport;
using tessera::hostkit::CheckResult;
using tessera::hostkit::CheckStatus;
using tessera::hostkit::RunPluginChecks;

struct CheckCase {
  std::string name;  // the plugin is check_effect_<name>
  std::set<std::string> failing;
};

const CheckCase kCases[] = {
    {"correct", {}},
    {"bad_id", {"four printable characters of ID"}},
    {"default_out_of_range", {"defaults inside their ranges"}},
    {"index_past_last_answered", {"an index past the last refused"}},
    {"set_get_quantised", {"set then get returns the value"}},
    {"set_past_last_accepted", {"setting an index past the last refused"}},
    // A binding left behind is named once, whichever check's calls showed it.
    {"texture_left_bound", {"the default GL state after every call"}},
    {"framebuffer_leak", {"no GL objects left over instance cycles"}},
    {"memory_growth", {"no memory growth over instance cycles"}},
    {"crash_without_input", {"bad input: no input texture", "bad input: a null input list"}},
    // A zero-size record only draws a meaningless picture; binding the deleted name is what
    // raises a GL error.
    {"trusts_input_texture", {"bad input: a deleted texture"}},
    {"nan_param_crash", {"bad input: NaN and infinite parameter values"}},
    {"huge_viewport_gl_error", {"bad input: huge and tiny viewports"}},
    {"time_back_crash", {"bad input: time going back"}},
    // Two live instances meet the shared Mix on one context and on two alike.
    {"shared_state_between_instances",
     {"instances interleaved on one context give the same pixels as each alone",
      "instances on two contexts that share nothing give the same pixels as each alone"}},
    // The second context has no program of that name: its draws raise GL errors as well.
    {"program_shared_between_contexts",
     {"instances on two contexts that share nothing give the same pixels as each alone",
      "the default GL state after every call"}},
    {"straight_alpha", {"premultiplied output"}},
};

// Test names and failure messages show the plugin, not the record's bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << c.name;
}

class PluginCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(PluginCheckTest, FailsExactlyTheChecksOfItsFault) {
  CheckOptions options;
  options.pluginPath =
      std::string(TESSERA_CHECK_PLUGIN_DIR) + "/check_effect_" + GetParam().name + ".so";
  options.checkerPath = TESSERA_CHECKER;
  options.premultiplied = true;
  options.width = 64;
  options.height = 36;
  options.frames = 2;
  const CheckReport report = RunPluginChecks(options);

  std::set<std::string> failed, skipped;
  for (const CheckResult& result : report.Results()) {
    if (result.status == CheckStatus::kFailed) failed.insert(result.name);
    if (result.status == CheckStatus::kSkipped) skipped.insert(result.name);
  }
  EXPECT_EQ(failed, GetParam().failing) << report.Text();
  // Every plugin here renders the same frames every time, so no check may be left unmade.
  EXPECT_TRUE(skipped.empty()) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginCheckTest, testing::ValuesIn(kCases), CaseName());

}  // namespace
