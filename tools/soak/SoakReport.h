// The soak's report: the fault that ends a run and what it prints (what failed, the command that
// replays it, the instance and what changed in the frame), the record a run keeps for that, and
// the summary line of a run that passed.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "kit/FFGL.h"
#include "tools/host/HostParams.h"
#include "tools/soak/Soak.h"
#include "tools/soak/SoakSlot.h"

namespace tessera::hostkit::soak {

// The first fault ends the run; the frame loop catches it.
struct Fault {
  std::string what;
};
[[noreturn]] void Fail(std::string what);

// Numbers as the messages give them: enough digits to replay the value.
std::string Number(double value);
std::string Number(float value);
std::string ResultText(FFResult result);
std::string Join(const std::vector<std::string>& items, const char* separator);

// What a run keeps for its report: the notes of the frame under way (what changed before its
// calls) and the counts and sizes the summary gives.
struct SoakLog {
  std::vector<std::string> notes;

  int processed = 0;
  int refused = 0;
  int instantiations = 0;
  int contextSwitches = 0;
  std::set<Size> sizesSeen;      // host framebuffers
  std::set<Size> viewportsSeen;  // what the instances were told
  double totalMs = 0.0;
  double worstMs = 0.0;
  Size worstSize;
  Size worstViewport;

  void Note(std::string text) { notes.push_back(std::move(text)); }
  // A frame with an input that passed, taking `ms`.
  void Processed(const Slot& slot, double ms);
};

// Where a run stood when a fault ended it. `frame` is 0 during set-up and past the last frame
// at the end; `slot` is the instance the failing call went to, if any.
struct FaultScene {
  const SoakOptions& options;
  int frame = 0;
  const Slot* slot = nullptr;
  double hostTime = 0.0;
  const std::vector<ParamInfo>& params;
  const SoakLog& log;
};

// The command that replays the run up to the fault's frame.
std::string ReplayCommand(const SoakOptions& options, int frame);
// The fault and its scene, on stderr.
void PrintFault(const Fault& fault, const FaultScene& scene);
// One line on stdout for a run that passed; `rareSizes` are the sizes named when seen.
void PrintSummary(const SoakOptions& options, const SoakLog& log,
                  const std::vector<Size>& rareSizes, double seconds);

}  // namespace tessera::hostkit::soak
