// Pass timing: one GL_TIME_ELAPSED query per slot, shared by every instance of the library.
// Only one time-elapsed query can run at a time, so beginning a slot ends the one running.
// The queries are made on the first timed frame, in the context current then, and are kept
// for the life of the process.
#include "framework/diagnostics/PassTimer.h"

#include <cstdint>
#include <cstdio>

#include "kit/GL.h"
#include "platform/Platform.h"

namespace fx {
namespace {

constexpr int kSlots = 8;
constexpr int kReportEvery = 30;

struct PassTimerState {
  bool queriesMade = false;
  GLuint queries[kSlots] = {};
  bool used[kSlots] = {};
  double sums[kSlots] = {};  // ms over the current report period
  int open = -1;             // slot whose query is running
  int64_t frames = 0;        // reports made, all instances together
};

// Decided once, while the library is loaded: only the variable's presence counts.
const bool timingEnabled = platform::GetEnv("FX_PASS_TIMES");
PassTimerState timer;

void EndOpenQuery() {
  if (timer.open < 0) return;
  glEndQuery(GL_TIME_ELAPSED);
  timer.open = -1;
}

}  // namespace

void BeginTimingSlot(int slot) {
  if (!timingEnabled) return;
  if (!timer.queriesMade) {
    glGenQueries(kSlots, timer.queries);
    timer.queriesMade = true;
  }
  EndOpenQuery();
  glBeginQuery(GL_TIME_ELAPSED, timer.queries[slot]);
  timer.used[slot] = true;
  timer.open = slot;
}

void ReportPassTimes() {
  if (!timingEnabled) return;
  EndOpenQuery();
  for (int k = 0; k < kSlots; ++k) {
    if (!timer.used[k]) continue;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(timer.queries[k], GL_QUERY_RESULT, &nanoseconds);  // waits for the GPU
    timer.sums[k] += static_cast<double>(nanoseconds) / 1e6;
    timer.used[k] = false;
  }
  if (++timer.frames % kReportEvery != 0) return;
  const double* s = timer.sums;
  std::fprintf(stderr,
               "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit "
               "%.3f debris %.3f\n",
               s[0] / kReportEvery, s[1] / kReportEvery, s[2] / kReportEvery, s[3] / kReportEvery,
               s[4] / kReportEvery, s[5] / kReportEvery, s[6] / kReportEvery, s[7] / kReportEvery);
  for (double& sum : timer.sums) sum = 0.0;
}

}  // namespace fx
