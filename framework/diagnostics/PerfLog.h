// Performance log: switched on by FX_PERF or a "perf_on" marker in the user's
// Documents/ZelFX folder; each instance measures its frames' CPU and GPU time and appends
// one line to perf.log every 5 seconds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/GLObject.h"

namespace fx {

// What the switch reads from the system: environment variables (present or not, and their
// bytes) and the user's Documents folder. Tests hand in their own; file-status queries and
// the log file itself always go to the file system.
struct PerfSystem {
  std::function<bool(const char* name, std::string* value)> getEnv;
  std::function<std::string()> documentsFolder;
  // Whether the log can work here at all: it measures with GPU timestamps and writes into the
  // user's folders. Where either is missing (the browser) neither FX_PERF nor a marker is
  // looked for.
  bool canLog = true;

  // The process's environment and the platform's Documents folder.
  static PerfSystem Real();
};

// The part of the switch shared by all instances: a scan of the candidate folders for the
// marker and of the environment for FX_PERF, made at most every 3 seconds.
class PerfScan {
 public:
  explicit PerfScan(PerfSystem source);

  // The folders the marker is looked for in, in order, each ending in the path separator:
  // Documents/ZelFX/, then OneDrive, USERPROFILE and PUBLIC each with Documents/ZelFX/.
  // Built on demand and kept for good once it holds a folder; the Documents folder is asked
  // for once.
  const std::vector<std::string>& Folders();

  // Rescans when the last scan is 3 s old, or when the clock went back so far (more than
  // 10 s before the scan's own time) that the next scan would be a long way off.
  void Refresh(double now);
  bool Enabled() const { return enabled; }
  // Where the log goes: the first folder holding the marker, or the first candidate when only
  // FX_PERF switched it on; empty when there is no candidate.
  const std::string& Folder() const { return folder; }

 private:
  PerfSystem system;
  std::vector<std::string> candidates;
  bool documentsAsked = false;
  std::string documents;
  std::string folder;
  bool enabled = false;
  double nextScan = 0.0;
};

// The scan of this process, made on first use with the real system.
PerfScan& ProcessPerfScan();
// Its candidate folders.
const std::vector<std::string>& PerfFolders();

// One instance's measurements. Each frame's CPU time runs from BeginFrame to EndFrame; its
// GPU time comes from a pair of timestamp queries in a ring of four, read back without
// waiting at a later frame.
class PerfStats {
 public:
  // Monotonic seconds.
  using Clock = std::function<double()>;

  // The process's scan and the platform's monotonic clock.
  PerfStats();
  // Another scan and clock (tests); both must outlive this object.
  void UseSources(PerfScan& scanToUse, Clock clockToUse);

  // Called right after the host's viewport is read, before any pass.
  void BeginFrame();
  // Called last in a frame that ran to the end, with the host viewport and render scale.
  void EndFrame(int width, int height, float scale);
  // Deletes the query objects (context current); the enabled state and period survive.
  void ReleaseGPU();

  bool Enabled() const { return enabled; }
  const std::string& Folder() const { return folder; }

 private:
  static constexpr int kRing = 4;

  void StartPeriod(double now);
  void CollectGpuTimes();
  void WriteLine(int width, int height, float scale, double now) const;

  PerfScan* scan;
  Clock clock;

  bool enabled = false;
  bool queriesMade = false;
  ffglex::GLQuery queries[2 * kRing];  // entry e: start 2e, end 2e + 1
  bool pending[kRing] = {};
  int ringPos = 0;
  double nextCheck = 0.0;
  double nextLog = 0.0;
  double periodStart = 0.0;
  double frameStart = 0.0;
  double cpuTotal = 0.0;
  double cpuMax = 0.0;
  double gpuTotal = 0.0;
  double gpuMax = 0.0;
  int cpuCount = 0;
  int gpuCount = 0;
  std::string folder;
};

}  // namespace fx
