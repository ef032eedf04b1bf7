// Pass timing through real frames. Whether it is on is decided when the program loads, so
// this file is built into one program per setting of FX_PASS_TIMES and FX_PASS_SPANS (see
// CMakeLists.txt): TESSERA_EXPECT_PASS_TIMES says whether that program's setting switches
// timing on, TESSERA_EXPECT_PASS_SPANS whether the spans are timed and reported too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/CaseName.h"
#include "tests/support/Rig.h"

#if !defined(TESSERA_EXPECT_PASS_TIMES) || !defined(TESSERA_EXPECT_PASS_SPANS)
#error "build this test with TESSERA_EXPECT_PASS_TIMES and TESSERA_EXPECT_PASS_SPANS set"
#endif

namespace {

using testgpu::Rig;

constexpr bool kTimingOn = TESSERA_EXPECT_PASS_TIMES != 0;
constexpr bool kSpansOn = TESSERA_EXPECT_PASS_SPANS != 0;
// A context's queries while timing is on: one per slot, and two timestamps per span.
constexpr int kQueriesPerContext = kTimingOn ? 8 + (kSpansOn ? 2 : 0) : 0;

// What the calls print to standard error.
std::string StderrOf(const std::function<void()>& calls) {
  testing::internal::CaptureStderr();
  calls();
  return testing::internal::GetCapturedStderr();
}

// Keeps the instances' performance log off whatever the machine's Documents folder holds, so
// that the only queries made are the pass timer's.
fx::PerfScan& PerfLogOff() {
  static fx::PerfScan scan(fx::PerfSystem{[](const char*, std::string*) { return false; },
                                          [] { return std::string(); }});
  return scan;
}

// Fields of 480 x 48 and a small host framebuffer: cheap frames.
std::unique_ptr<Rig> SmallRig() {
  auto rig = std::make_unique<Rig>(160, 16);
  rig->Perf().UseSources(PerfLogOff(), [] { return 100.0; });
  return rig;
}

// Mesa hands out query names in sequence, so the distance between two probes is the number
// of query objects made in between.
class QueryProbe {
 public:
  QueryProbe() { glGenQueries(1, &name); }
  ~QueryProbe() { glDeleteQueries(1, &name); }
  QueryProbe(const QueryProbe&) = delete;
  QueryProbe& operator=(const QueryProbe&) = delete;
  GLuint MadeSince(const QueryProbe& earlier) const { return name - earlier.name - 1; }

 private:
  GLuint name = 0;
};

// One report: the eight slot averages of its line, then (with the spans on) the person span's
// from the line after it.
struct Report {
  std::vector<double> slots;
  double person = -1.0;
};

// The report in `text`, which must be exactly the report's line or lines; empty slots when it
// is not.
Report ParseReport(const std::string& text) {
  static const std::regex lines(
      "passes ms: stab (\\d+\\.\\d{3}) fields (\\d+\\.\\d{3}) hist (\\d+\\.\\d{3}) "
      "pre (\\d+\\.\\d{3}) state (\\d+\\.\\d{3}) main (\\d+\\.\\d{3}) blit (\\d+\\.\\d{3}) "
      "debris (\\d+\\.\\d{3})\n"
      "(?:spans ms: person (\\d+\\.\\d{3})\n)?");
  std::smatch match;
  Report report;
  if (!std::regex_match(text, match, lines)) return report;
  for (size_t i = 1; i <= 8; ++i)
    report.slots.push_back(std::strtod(match[i].str().c_str(), nullptr));
  if (match[9].matched) report.person = std::strtod(match[9].str().c_str(), nullptr);
  return report;
}

// The reports one after the other in `text`: a report starts at each "passes ms:" line.
std::vector<std::string> SplitReports(const std::string& text) {
  std::vector<std::string> reports;
  for (size_t start = 0; start < text.size();) {
    size_t next = text.find("passes ms:", start + 1);
    if (next == std::string::npos) next = text.size();
    reports.push_back(text.substr(start, next - start));
    start = next;
  }
  return reports;
}

Report ExpectReport(const std::string& text) {
  if (!kTimingOn) {
    EXPECT_EQ(text, "");
    return {};
  }
  const Report report = ParseReport(text);
  EXPECT_EQ(report.slots.size(), 8u) << "not one report: \"" << text << "\"";
  EXPECT_EQ(report.person >= 0.0, kSpansOn)
      << (kSpansOn ? "no span line after the slots: \"" : "a span line without FX_PASS_SPANS: \"")
      << text << "\"";
  double total = 0.0;
  for (double ms : report.slots) total += ms;
  EXPECT_GT(total, 0.0) << "the frames' GPU work was not measured: " << text;
  return report;
}

class PassTimerTest : public testgpu::GpuTest {};

TEST_F(PassTimerTest, VariableIsReadWhenTheLibraryLoads) {
  EXPECT_EQ(platform::GetEnv("FX_PASS_TIMES"), kTimingOn)
      << "the test program's environment does not match the build setting";
}

// The 30th and 60th frame that runs to the end print a line, no other frame does; frames
// the driver refuses (no input) count for nothing, and all instances add into one count.
// The queries are made on the first timed frame, for all instances, and never again; without
// the variable none is made.
TEST_F(PassTimerTest, ReportsEveryThirtiethFrameOfAllInstances) {
  const QueryProbe before;
  auto first = SmallRig();
  int frames = 0;
  const auto firstUpTo = [&](int last) {
    for (; frames < last; ++frames) {
      first->Frame();
      if (frames % 7 == 0) {
        EXPECT_EQ(first->ProcessWithoutInput(), FF_FAIL);
      }
    }
  };
  EXPECT_EQ(StderrOf([&] { firstUpTo(29); }), "");
  const QueryProbe afterFirstFrames;
  EXPECT_EQ(afterFirstFrames.MadeSince(before), static_cast<GLuint>(kQueriesPerContext));
  ExpectReport(StderrOf([&] { firstUpTo(30); }));

  // Two instances taking turns: the 30th frame between them reports.
  auto second = SmallRig();
  EXPECT_EQ(StderrOf([&] {
              for (int turn = 0; turn < 14; ++turn) {
                first->Frame();
                second->Frame();
              }
              first->Frame();
            }),
            "");
  ExpectReport(StderrOf([&] { second->Frame(); }));
  const QueryProbe afterAllFrames;
  EXPECT_EQ(afterAllFrames.MadeSince(afterFirstFrames), 0u);
}

// Query objects belong to one context: instances drawing in two contexts each use their
// own, and no frame leaves a GL error behind. Their frames still add into one count.
TEST_F(PassTimerTest, InstancesInTwoContextsLeaveNoGLError) {
  testgpu::HostGLContext second;
  ASSERT_TRUE(second.Create()) << second.Error();
  std::string printed;
  {
    testgpu::Context().MakeCurrent();
    testgpu::HostSide hostA(160, 16);
    testgpu::Instance a(160, 16);
    second.MakeCurrent();
    {
      testgpu::HostSide hostB(160, 16);
      testgpu::Instance b(160, 16);
      printed = StderrOf([&] {
        for (int k = 0; k < 30; ++k) {
          testgpu::Context().MakeCurrent();
          EXPECT_EQ(a.Process(hostA), FF_SUCCESS) << "first context, frame " << k;
          EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "first context, frame " << k;
          second.MakeCurrent();
          EXPECT_EQ(b.Process(hostB), FF_SUCCESS) << "second context, frame " << k;
          EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))
              << "second context, frame " << k;
        }
      });
      second.MakeCurrent();
    }
    testgpu::Context().MakeCurrent();
  }
  if (!kTimingOn) {
    EXPECT_EQ(printed, "");
    return;
  }
  // Sixty frames in a row hold two multiples of thirty, whatever the count was before.
  const std::vector<std::string> reports = SplitReports(printed);
  for (const std::string& report : reports) ExpectReport(report);
  EXPECT_EQ(reports.size(), 2u) << printed;
}

// Live query objects among the first names of the current context (Mesa counts a query once
// it has been begun).
int LiveQueries() {
  int live = 0;
  for (GLuint name = 1; name <= 4096; ++name) live += glIsQuery(name) ? 1 : 0;
  return live;
}

// A context's queries live as long as an instance that timed frames there: the first
// one's frames make them, the others share them, and the last to release its GL objects (its
// context current, as a host de-instantiates) deletes them. Released before the others, an
// instance leaves them to the ones still drawing, whose frames go on without a GL error.
struct HoldCase {
  const char* name;
  std::vector<int> contexts;  // each instance's context: 0 the program's, 1 a second one
  std::vector<int> releases;  // the instances in the order they are released
};

void PrintTo(const HoldCase& c, std::ostream* out) {
  *out << c.name;
}

class PassTimerHoldTest : public PassTimerTest, public testing::WithParamInterface<HoldCase> {};

TEST_P(PassTimerHoldTest, LastInstanceOnAContextDeletesItsQueries) {
  const HoldCase& c = GetParam();
  testgpu::HostGLContext second;
  ASSERT_TRUE(second.Create()) << second.Error();
  testgpu::HostGLContext* const contexts[2] = {&testgpu::Context(), &second};
  int before[2] = {};
  for (int k = 0; k < 2; ++k) {
    contexts[k]->MakeCurrent();
    before[k] = LiveQueries();
  }
  struct Drawing {
    int context;
    std::unique_ptr<testgpu::HostSide> host;
    std::unique_ptr<testgpu::Instance> instance;
  };
  std::vector<Drawing> drawing;
  for (int context : c.contexts) {
    contexts[context]->MakeCurrent();
    drawing.push_back({context, std::make_unique<testgpu::HostSide>(160, 16),
                       std::make_unique<testgpu::Instance>(160, 16)});
  }
  // Instances still alive: frames on their own contexts; then each context's count of queries
  // beyond what it held before.
  const auto frames = [&](int count) {
    for (Drawing& d : drawing) {
      if (!d.instance) continue;
      contexts[d.context]->MakeCurrent();
      for (int k = 0; k < count; ++k) {
        ASSERT_EQ(d.instance->Process(*d.host), FF_SUCCESS);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      }
    }
  };
  const auto madeOn = [&](int context) {
    contexts[context]->MakeCurrent();
    return LiveQueries() - before[context];
  };
  const auto expectedOn = [&](int context) {
    for (const Drawing& d : drawing)
      if (d.instance && d.context == context) return kQueriesPerContext;
    return 0;
  };

  StderrOf([&] { frames(2); });
  for (int context : {0, 1})
    EXPECT_EQ(madeOn(context), expectedOn(context)) << "context " << context;
  for (int index : c.releases) {
    Drawing& d = drawing[static_cast<size_t>(index)];
    contexts[d.context]->MakeCurrent();
    d.instance.reset();
    d.host.reset();
    StderrOf([&] { frames(2); });
    for (int context : {0, 1}) {
      EXPECT_EQ(madeOn(context), expectedOn(context))
          << "context " << context << " after instance " << index << " was released";
    }
  }
  testgpu::Context().MakeCurrent();
}

#if TESSERA_EXPECT_PASS_SPANS
// The segmentation network is timed in the fields slot, the analysis phase it runs in, and by
// itself in the person span inside it: with Find Person the span is most of the slot (at this
// small size the fields themselves are cheap) and never more than it; with the alpha as the
// mask source the network runs only while it is prepared in the background (from the 30th
// frame, for about 13 frames), and after that the span covers almost nothing. The last report
// covers frames after the network's programs were all made.
TEST_F(PassTimerTest, NetworkIsTimedInsideTheFieldsSlot) {
  const auto lastReport = [](float maskSource, int frames) {
    auto rig = SmallRig();
    rig->Set("Mask_Source", maskSource);
    const std::string printed = StderrOf([&] {
      for (int k = 0; k < frames; ++k) rig->Frame();
    });
    const std::vector<std::string> reports = SplitReports(printed);
    EXPECT_EQ(reports.size(), static_cast<size_t>(frames / 30)) << printed;
    return ExpectReport(reports.empty() ? std::string() : reports.back());
  };
  const Report alpha = lastReport(0.0f, 90);
  const Report network = lastReport(2.0f, 60);
  ASSERT_EQ(network.slots.size(), 8u);
  ASSERT_EQ(alpha.slots.size(), 8u);
  const double fields = network.slots[1];
  EXPECT_GT(network.person, 0.5 * fields) << "fields " << fields << " ms";
  EXPECT_LE(network.person, fields + 0.01) << "the span reaches outside its slot";
  EXPECT_GT(network.person, 5.0 * alpha.person)
      << "the span does not follow the network: " << network.person << " ms with it, "
      << alpha.person << " ms without";
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Holds, PassTimerHoldTest,
    testing::Values(HoldCase{"one_instance", {0}, {0}},
                    HoldCase{"two_on_one_context_first_made_released_first", {0, 0}, {0, 1}},
                    HoldCase{"two_on_one_context_last_made_released_first", {0, 0}, {1, 0}},
                    HoldCase{"one_on_each_of_two_contexts", {0, 1}, {1, 0}},
                    HoldCase{
                        "two_on_the_second_context_and_one_on_the_first", {1, 0, 1}, {0, 1, 2}}),
    CaseName());

}  // namespace
