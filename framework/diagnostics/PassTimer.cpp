// Pass timing: one GL_TIME_ELAPSED query per slot, shared by every instance of the library
// that draws in the same GL context (query objects belong to one context and are never
// shared). Only one time-elapsed query can run at a time, so beginning a slot ends the one
// running. A context's queries are made on its first timed frame and are kept for the life
// of the process; frames in contexts beyond the first few are counted but not timed.
#include "framework/diagnostics/PassTimer.h"

#include <cstdint>
#include <cstdio>

#include "kit/GL.h"
#include "platform/Platform.h"

namespace fx {
namespace {

constexpr int kSlots = 9;
constexpr int kReportEvery = 30;
constexpr int kContexts = 4;

// One context's queries.
struct ContextQueries {
  void* context = nullptr;  // nullptr: a free entry
  GLuint queries[kSlots] = {};
  bool used[kSlots] = {};
  int open = -1;  // slot whose query is running
};

struct PassTimerState {
  ContextQueries contexts[kContexts];
  double sums[kSlots] = {};  // ms over the current report period
  int64_t frames = 0;        // reports made, all instances together
};

// Decided once, while the library is loaded: only the variable's presence counts.
const bool timingEnabled = platform::GetEnv("FX_PASS_TIMES");
PassTimerState timer;

// The current context's queries, made on its first timed frame; nullptr when every entry is
// taken by other contexts.
ContextQueries* CurrentQueries() {
  void* context = platform::CurrentGLContext();
  for (ContextQueries& entry : timer.contexts)
    if (entry.context == context) return &entry;
  for (ContextQueries& entry : timer.contexts) {
    if (entry.context != nullptr) continue;
    entry.context = context;
    glGenQueries(kSlots, entry.queries);
    return &entry;
  }
  return nullptr;
}

void EndOpenQuery(ContextQueries& entry) {
  if (entry.open < 0) return;
  glEndQuery(GL_TIME_ELAPSED);
  entry.open = -1;
}

}  // namespace

void BeginTimingSlot(int slot) {
  if (!timingEnabled) return;
  ContextQueries* entry = CurrentQueries();
  if (entry == nullptr) return;
  EndOpenQuery(*entry);
  glBeginQuery(GL_TIME_ELAPSED, entry->queries[slot]);
  entry->used[slot] = true;
  entry->open = slot;
}

void ReportPassTimes() {
  if (!timingEnabled) return;
  if (ContextQueries* entry = CurrentQueries()) {
    EndOpenQuery(*entry);
    for (int k = 0; k < kSlots; ++k) {
      if (!entry->used[k]) continue;
      GLuint64 nanoseconds = 0;
      glGetQueryObjectui64v(entry->queries[k], GL_QUERY_RESULT, &nanoseconds);  // waits
      timer.sums[k] += static_cast<double>(nanoseconds) / 1e6;
      entry->used[k] = false;
    }
  }
  if (++timer.frames % kReportEvery != 0) return;
  const double* s = timer.sums;
  std::fprintf(stderr,
               "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit "
               "%.3f debris %.3f person %.3f\n",
               s[0] / kReportEvery, s[1] / kReportEvery, s[2] / kReportEvery, s[3] / kReportEvery,
               s[4] / kReportEvery, s[5] / kReportEvery, s[6] / kReportEvery, s[7] / kReportEvery,
               s[8] / kReportEvery);
  for (double& sum : timer.sums) sum = 0.0;
}

}  // namespace fx
