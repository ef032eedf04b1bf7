#include "framework/diagnostics/PassTimer.h"

namespace fx {

void BeginTimingSlot(int /*slot*/) {}

void ReportPassTimes() {}

}  // namespace fx
