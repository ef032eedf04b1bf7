// Pass timing: with FX_PASS_TIMES present when the library is loaded, the frame driver's
// nine timing slots are measured with GL timer queries and one line of averages goes to
// standard error every 30 frames (all instances together). Off, each call is one flag test.
#pragma once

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

// Starts slot k (ending the one running); each slot begins at most once within a frame.
void BeginTimingSlot(int slot);
// Ends the frame's timing; every 30th call prints the averages.
void ReportPassTimes();

}  // namespace fx
