// Performance log: the shared switch scan and each instance's frame statistics. Everything
// runs on the host's render thread inside frame calls, one instance at a time, so nothing
// here is locked.
#include "framework/diagnostics/PerfLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kit/FFGLPluginInfo.h"
#include "platform/Platform.h"

namespace fx {
namespace {

constexpr double kCheckInterval = 3.0;  // s between an instance's looks at the switch
constexpr double kScanInterval = 3.0;   // s between scans of the folders and environment
// Refresh keeps its last result while the next scan is at most this far ahead. After a scan at 100
// s the next is due at 103 s: a clock at 93 s still waits, one at 92 s scans at once.
constexpr double kScanJumpLimit = 10.0;
constexpr double kLogInterval = 5.0;  // s between lines of one instance

double MonotonicSeconds() {
  return static_cast<double>(platform::MonotonicNs()) / 1e9;
}

}  // namespace

PerfSystem PerfSystem::Real() {
  PerfSystem real;
  real.getEnv = [](const char* name, std::string* value) { return platform::GetEnv(name, value); };
  real.documentsFolder = [] { return platform::DocumentsFolder(); };
  const platform::Facilities offered = platform::Offers();
  real.canLog = offered.gpuTimers && offered.userFolders;
  return real;
}

PerfScan::PerfScan(PerfSystem source) : system(std::move(source)) {}

const std::vector<std::string>& PerfScan::Folders() {
  // Only a filled list is kept, so an empty one is built again on the next call. The Documents
  // answer is kept even when it is empty.
  if (!candidates.empty()) return candidates;
  if (!documentsAsked) {
    documentsAsked = true;
    documents = system.documentsFolder();
  }
  const std::string separator(1, platform::PathSeparator());
  const std::string zelFx = "ZelFX" + separator;
  if (!documents.empty()) candidates.push_back(documents + separator + zelFx);
  // Values are kept as the bytes the environment returns; the file functions convert them.
  for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
    std::string value;
    if (system.getEnv(name, &value))
      candidates.push_back(value + separator + "Documents" + separator + zelFx);
  }
  return candidates;
}

void PerfScan::Refresh(double now) {
  if (now < nextScan && nextScan <= now + kScanJumpLimit) return;
  nextScan = now + kScanInterval;
  // The old result goes first, so deleting the marker or losing FX_PERF switches the log off at
  // the next scan.
  folder.clear();
  enabled = false;
  if (!system.canLog) return;
  enabled = system.getEnv("FX_PERF", nullptr);
  // The markers are looked for even when FX_PERF is set, because the first one found also decides
  // the folder.
  for (const std::string& candidate : Folders()) {
    if (platform::PathExists(candidate + "perf_on")) {
      enabled = true;
      folder = candidate;
      break;
    }
  }
  if (enabled && folder.empty() && !candidates.empty()) folder = candidates.front();
}

PerfScan& ProcessPerfScan() {
  static PerfScan scan(PerfSystem::Real());
  return scan;
}

const std::vector<std::string>& PerfFolders() {
  return ProcessPerfScan().Folders();
}

PerfStats::PerfStats() : scan(&ProcessPerfScan()), clock(MonotonicSeconds) {}

void PerfStats::UseSources(PerfScan& scanToUse, Clock clockToUse) {
  scan = &scanToUse;
  clock = std::move(clockToUse);
}

// Between checks the last answer stands. An instance can look just before another's scan falls due
// and get the older result, so a new marker may take nearly 6 s to reach it.
void PerfStats::BeginFrame() {
  const double now = clock();
  if (now >= nextCheck) {
    nextCheck = now + kCheckInterval;
    scan->Refresh(now);
    folder = scan->Folder();
    if (!scan->Enabled()) {
      enabled = false;
      return;
    }
    // Totals restart only when going from off to on, so time spent switched off does not count in
    // the first line's frame rate.
    if (!enabled) StartPeriod(now);
    enabled = true;
  } else if (!enabled) {
    return;
  }

  frameStart = now;
  if (!queriesMade) {
    for (ffglex::GLQuery& query : queries) query.Create();
    queriesMade = true;
    std::fill(std::begin(pending), std::end(pending), false);
    ringPos = 0;
  }
  // Collecting comes before the new timestamp, so an entry whose result has just arrived can be
  // used again in this same frame.
  CollectGpuTimes();
  // An entry still waiting for its results is not reissued: this frame goes unmeasured.
  if (!pending[ringPos]) glQueryCounter(queries[2 * ringPos].Get(), GL_TIMESTAMP);
}

void PerfStats::EndFrame(int width, int height, float scale) {
  if (!enabled) return;
  const double now = clock();
  // Same test as in BeginFrame, with no collecting in between, so an end is stamped only where a
  // start was. A frame that stops before EndFrame leaves its entry free, and the next BeginFrame
  // stamps the start again.
  if (!pending[ringPos]) {
    glQueryCounter(queries[2 * ringPos + 1].Get(), GL_TIMESTAMP);
    pending[ringPos] = true;
    ringPos = (ringPos + 1) % kRing;
  }
  const double cpuMs = (now - frameStart) * 1000.0;
  cpuTotal += cpuMs;
  cpuMax = std::max(cpuMax, cpuMs);
  ++cpuCount;

  if (now < nextLog) return;
  WriteLine(width, height, scale, now);
  StartPeriod(now);  // also when the line could not be written
}

void PerfStats::ReleaseGPU() {
  for (ffglex::GLQuery& query : queries) query.Release();
  queriesMade = false;
  // Deleted queries deliver no results, so entries left pending would have the next collection ask
  // for them.
  std::fill(std::begin(pending), std::end(pending), false);
}

void PerfStats::StartPeriod(double now) {
  nextLog = now + kLogInterval;
  periodStart = now;
  cpuTotal = cpuMax = gpuTotal = gpuMax = 0.0;
  cpuCount = gpuCount = 0;
}

void PerfStats::CollectGpuTimes() {
  for (int e = 0; e < kRing; ++e) {
    if (!pending[e]) continue;
    GLuint available = 0;
    // The end stamp is issued after the start, so once it is available the start can be read
    // without waiting too.
    glGetQueryObjectuiv(queries[2 * e + 1].Get(), GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) continue;
    GLuint64 start = 0;
    GLuint64 end = 0;
    glGetQueryObjectui64v(queries[2 * e].Get(), GL_QUERY_RESULT, &start);
    glGetQueryObjectui64v(queries[2 * e + 1].Get(), GL_QUERY_RESULT, &end);
    pending[e] = false;
    // The times are unsigned, so a start after the end would wrap to a huge duration; such pairs
    // are dropped.
    if (start >= end) continue;
    const double gpuMs = static_cast<double>(end - start) / 1e6;
    gpuTotal += gpuMs;
    gpuMax = std::max(gpuMax, gpuMs);
    ++gpuCount;
  }
}

void PerfStats::WriteLine(int width, int height, float scale, double now) const {
  const std::string when = platform::LocalTimeText(platform::WallClockNs());
  // One byte more than the 16 copied, so a name that fills the whole field still ends in a zero.
  char name[17] = {};
  if (const CFFGLPluginInfo* info = RegisteredPluginInfo())
    std::memcpy(name, info->GetPluginInfo()->PluginName, 16);

  FILE* file = platform::OpenFile(folder + "perf.log", "ab");
  if (!file) return;  // the folder is missing or not writable: the line is lost
  // The floor of 1 ms keeps the division finite; 300 frames in 5 s give 60 fps.
  const double fps = cpuCount / std::max(now - periodStart, 0.001);
  // -1 in the line means that no GPU result arrived during the period, as opposed to a real time
  // near zero.
  const double gpuAverage = gpuCount > 0 ? gpuTotal / gpuCount : -1.0;
  const double cpuAverage = cpuTotal / std::max(cpuCount, 1);
  std::fprintf(file,
               "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f "
               "ms (max %5.2f)\n",
               when.c_str(), name, width, height, static_cast<double>(scale * 100.0f), fps,
               gpuAverage, gpuMax, cpuAverage, cpuMax);
  std::fclose(file);
}

}  // namespace fx
