// Pass timing: with FX_PASS_TIMES present when the library is loaded, the frame driver's
// nine timing slots are measured with GL timer queries and one line of averages goes to
// standard error every 30 frames (all instances together). Off, each call is one flag test.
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
  kSlotPerson = 8,  // the segmentation network, run between the input stage and the fields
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
  // Ends the frame's timing; every 30th frame of all instances together prints the averages.
  void EndFrame();
  // Lets go of the context's queries; the last instance holding them deletes them.
  void ReleaseGPU();

 private:
  ContextTimer* entry = nullptr;
};

}  // namespace fx
