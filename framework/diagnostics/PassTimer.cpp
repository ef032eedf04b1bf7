// Pass timing: one GL_TIME_ELAPSED query per slot, shared by every instance of the library
// that draws in the same GL context (query objects belong to one context and are never
// shared). Only one time-elapsed query can run at a time, so beginning a slot ends the one
// running; a span inside a slot is timed by two GL_TIMESTAMP queries instead, which leave the
// slot's query running. A context's queries are made on the first timed frame of an instance
// there and deleted when the last such instance releases its GL objects; frames in contexts
// beyond the first few at a time are counted but not timed.
#include "framework/diagnostics/PassTimer.h"

#include <cstdint>
#include <cstdio>

#include "kit/GLObject.h"
#include "platform/Platform.h"

namespace fx {

namespace {
constexpr int kSlots = 8;
constexpr int kSpans = 1;
constexpr int kReportEvery = 30;
constexpr int kContexts = 4;
}  // namespace

// One context's queries and the instances holding them.
struct ContextTimer {
  void* context = nullptr;  // nullptr: a free entry
  int holders = 0;
  ffglex::GLQuery queries[kSlots];
  bool used[kSlots] = {};
  int open = -1;  // slot whose query is running
  // Each span's timestamps at its start and its end; made only while spans are timed.
  ffglex::GLQuery spanMarks[kSpans][2];
  bool spanStarted[kSpans] = {};
  bool spanEnded[kSpans] = {};
};

namespace {

struct PassTimerState {
  ContextTimer contexts[kContexts];
  double sums[kSlots] = {};      // ms over the current report period
  double spanSums[kSpans] = {};  // the same for the spans
  int64_t frames = 0;            // reports made, all instances together
};

// Decided once, while the library is loaded: only the variable's presence counts, on a platform
// whose GL timers measure.
const bool timingEnabled = platform::Offers().gpuTimers && platform::GetEnv("FX_PASS_TIMES");
const bool spansEnabled = timingEnabled && platform::GetEnv("FX_PASS_SPANS");
// Static destructors may run after the host's context is gone: the owners free no GL there.
PassTimerState timer;

void ReleaseQueries(ContextTimer& entry) {
  for (ffglex::GLQuery& query : entry.queries) query.Release();
  for (auto& marks : entry.spanMarks)
    for (ffglex::GLQuery& mark : marks) mark.Release();
}

// The current context's entry, taking a hold on it (its queries made by the first holder);
// nullptr when every entry is taken by other contexts or the context gives no query names.
ContextTimer* Hold(void* context) {
  for (ContextTimer& entry : timer.contexts) {
    if (entry.context != context) continue;
    ++entry.holders;
    return &entry;
  }
  for (ContextTimer& entry : timer.contexts) {
    if (entry.context != nullptr) continue;
    bool made = true;
    for (ffglex::GLQuery& query : entry.queries) made = query.Create() && made;
    if (spansEnabled)
      for (auto& marks : entry.spanMarks)
        for (ffglex::GLQuery& mark : marks) made = mark.Create() && made;
    if (!made) {
      ReleaseQueries(entry);
      return nullptr;
    }
    entry.context = context;
    entry.holders = 1;
    return &entry;
  }
  return nullptr;
}

void EndOpenQuery(ContextTimer& entry) {
  if (entry.open < 0) return;
  glEndQuery(GL_TIME_ELAPSED);
  entry.open = -1;
}

}  // namespace

void PassTimer::BeginSlot(int slot) {
  if (!timingEnabled) return;
  void* context = platform::CurrentGLContext();
  if (entry == nullptr) entry = Hold(context);
  // An instance draws in the context it was made in; a frame anywhere else goes untimed.
  if (entry == nullptr || entry->context != context) return;
  EndOpenQuery(*entry);
  glBeginQuery(GL_TIME_ELAPSED, entry->queries[slot].Get());
  entry->used[slot] = true;
  entry->open = slot;
}

void PassTimer::BeginSpan(int span) {
  if (!spansEnabled) return;
  // A span lies inside a slot: the slot's frame took the hold and checked the context.
  if (entry == nullptr || entry->context != platform::CurrentGLContext()) return;
  glQueryCounter(entry->spanMarks[span][0].Get(), GL_TIMESTAMP);
  entry->spanStarted[span] = true;
}

void PassTimer::EndSpan(int span) {
  if (!spansEnabled) return;
  if (entry == nullptr || entry->context != platform::CurrentGLContext()) return;
  if (!entry->spanStarted[span]) return;
  glQueryCounter(entry->spanMarks[span][1].Get(), GL_TIMESTAMP);
  entry->spanEnded[span] = true;
}

void PassTimer::EndFrame() {
  if (!timingEnabled) return;
  if (entry != nullptr && entry->context == platform::CurrentGLContext()) {
    EndOpenQuery(*entry);
    for (int k = 0; k < kSlots; ++k) {
      if (!entry->used[k]) continue;
      GLuint64 nanoseconds = 0;
      glGetQueryObjectui64v(entry->queries[k].Get(), GL_QUERY_RESULT, &nanoseconds);  // waits
      timer.sums[k] += static_cast<double>(nanoseconds) / 1e6;
      entry->used[k] = false;
    }
    for (int k = 0; k < kSpans; ++k) {
      if (entry->spanEnded[k]) {
        GLuint64 start = 0;
        GLuint64 end = 0;
        glGetQueryObjectui64v(entry->spanMarks[k][0].Get(), GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(entry->spanMarks[k][1].Get(), GL_QUERY_RESULT, &end);
        if (end > start) timer.spanSums[k] += static_cast<double>(end - start) / 1e6;
      }
      entry->spanStarted[k] = entry->spanEnded[k] = false;
    }
  }
  if (++timer.frames % kReportEvery != 0) return;
  const double* s = timer.sums;
  std::fprintf(stderr,
               "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit "
               "%.3f debris %.3f\n",
               s[0] / kReportEvery, s[1] / kReportEvery, s[2] / kReportEvery, s[3] / kReportEvery,
               s[4] / kReportEvery, s[5] / kReportEvery, s[6] / kReportEvery, s[7] / kReportEvery);
  if (spansEnabled)
    std::fprintf(stderr, "spans ms: person %.3f\n", timer.spanSums[0] / kReportEvery);
  for (double& sum : timer.sums) sum = 0.0;
  for (double& sum : timer.spanSums) sum = 0.0;
}

void PassTimer::ReleaseGPU() {
  if (entry == nullptr) return;
  ContextTimer* held = std::exchange(entry, nullptr);
  if (--held->holders > 0) return;
  // A frame that stopped between its slots left a query running.
  EndOpenQuery(*held);
  ReleaseQueries(*held);
  for (bool& used : held->used) used = false;
  for (int k = 0; k < kSpans; ++k) held->spanStarted[k] = held->spanEnded[k] = false;
  held->context = nullptr;
}

}  // namespace fx
