// Pass timing: with FX_PASS_TIMES present when the library is loaded (on a platform that offers
// GPU timers, so not in the browser), the frame driver's eight timing slots are measured with GL
// timer queries and one line of averages goes to standard error every 30 frames (all instances
// together). Spans are stretches inside a slot
// that are timed by themselves as well (the segmentation network, inside fields); with
// FX_PASS_SPANS present too, a second line gives their averages (cost_bench reads it). Off,
// each call is one flag test.
#pragma once

#include <utility>

namespace fx {

enum TimingSlot : int {
  kSlotStab = 0,
  kSlotFields = 1,
  kSlotHistory = 2,
  kSlotPre = 3,
  kSlotState = 4,
  kSlotMain = 5,
  kSlotBlit = 6,
  kSlotDebris = 7,
};

// Stretches of work timed inside their slot, between two GL timestamps (a time-elapsed query
// cannot run inside another), so the slot's own time still covers them.
enum TimingSpan : int {
  kSpanPerson = 0,  // the segmentation network, the first work of the fields slot
};

struct ContextTimer;

// An instance's hold on the timer queries of its GL context, which every instance drawing in
// that context shares: empty until the instance's first timed frame, then one counted
// reference. Move-only; a move swaps two holds, so a reference is never dropped without its
// count. ReleaseGPU runs with the context current and the last hold deletes the queries; the
// destructor touches neither the count nor GL.
class PassTimer {
 public:
  PassTimer() = default;
  ~PassTimer() = default;
  PassTimer(const PassTimer&) = delete;
  PassTimer& operator=(const PassTimer&) = delete;
  PassTimer(PassTimer&& other) noexcept { std::swap(entry, other.entry); }
  PassTimer& operator=(PassTimer&& other) noexcept {
    std::swap(entry, other.entry);
    return *this;
  }

  // Starts slot k (ending the one running); each slot begins at most once within a frame.
  void BeginSlot(int slot);
  // Marks the start and the end of a span, inside the slot running; each span is timed at
  // most once within a frame.
  void BeginSpan(int span);
  void EndSpan(int span);
  // Ends the frame's timing; every 30th frame of all instances together prints the averages.
  void EndFrame();
  // Lets go of the context's queries; the last instance holding them deletes them.
  void ReleaseGPU();

 private:
  ContextTimer* entry = nullptr;
};

}  // namespace fx
