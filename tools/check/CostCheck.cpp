// What a frame of the plugin costs against the least a GL effect can do with the same frame.
// Only the process call and the wait for its GPU work are timed: the upload of the picture, the
// time call, the clear and the checker's state snapshots happen outside the clock, and the
// state check is off while the clock runs. Plugin frames and pass-through draws take turns, so
// whatever else the machine does weighs on both alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tools/check/CheckHost.h"
#include "tools/check/PassThroughDraw.h"

namespace tessera::hostkit {
namespace {

using Clock = std::chrono::steady_clock;

// Enough turns that the median of two runs agrees within a few per cent: at least this many,
// and at least this long, but no more than the cap.
constexpr int kMinTurns = 60;
constexpr int kMaxTurns = 1000;
constexpr double kMinSeconds = 2.0;
constexpr double kMaxSeconds = 20.0;
// Frames that compile programs and allocate, before any is timed.
constexpr int kWarmUp = 5;
// Distinct pictures the clip cycles through (each is made once).
constexpr int kPictures = 8;

struct Spread {
  double median = 0.0, low = 0.0, high = 0.0;  // the median and the middle half, in µs
};

Spread SpreadOf(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) { return us[static_cast<size_t>(q * (us.size() - 1) + 0.5)]; };
  return {at(0.5), at(0.25), at(0.75)};
}

double Microseconds(Clock::time_point begin) {
  return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

}  // namespace

void CheckCost(CheckHost& host, CheckReport& report) {
  const char* const kName = "cost per frame";
  report.Begin("cost", kName);
  std::string error;
  HostOutput* out = host.AddOutput(error);
  PassThroughDraw passThrough;
  if (out == nullptr || !passThrough.Create(error)) {
    report.Add(kName, false, "host: " + error);
    return;
  }
  host.SetStage("cost");
  Findings state;  // goes to the host's state log
  void* instance = host.Instantiate(*out, state, "instantiate (18)");
  if (instance == nullptr) {
    report.Add(kName, false, "instantiate (18) answered FF_FAIL");
    passThrough.Destroy();
    return;
  }
  PluginLibrary& plugin = host.Plugin();
  HostSession& session = host.Session();
  const int width = out->frame.Width(), height = out->frame.Height();
  // A source takes no input, but the pass-through draws one.
  if (host.Inputs() == 0 && !host.UploadClipPicture(*out, 0, error)) {
    report.Add(kName, false, "host: " + error);
    return;
  }
  for (int k = 0; k < kWarmUp; ++k)
    host.ProcessClipFrame(*out, instance, k % kPictures, state, "process (17)");

  const bool checking = session.StateCheck();
  session.SetStateCheck(false);
  std::vector<double> pluginUs, passUs;
  int refused = 0;
  const Clock::time_point start = Clock::now();
  double seconds = ClipSeconds(kWarmUp);
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    const double elapsed = Microseconds(start) * 1e-6;
    if ((turn >= kMinTurns && elapsed >= kMinSeconds) || elapsed >= kMaxSeconds) break;
    const int picture = turn % kPictures;
    host.Announce("timed frame " + std::to_string(turn + 1) + " of the cost check");
    if (!host.UploadClipFrame(*out, picture, error)) {
      report.Add(kName, false, "host: " + error);
      break;
    }
    seconds += 1.0 / 30.0;
    plugin.SetTime(instance, seconds);
    FFGLTextureStruct* textures[2] = {&out->input.Texture(), &out->second.Texture()};
    ProcessOpenGLStruct record{static_cast<FFUInt32>(host.Inputs()), textures, out->frame.Fbo()};
    out->frame.Bind();
    glFinish();
    Clock::time_point begin = Clock::now();
    refused += plugin.Process(instance, record) == FF_SUCCESS ? 0 : 1;
    glFinish();
    pluginUs.push_back(Microseconds(begin));

    out->frame.Bind();
    glFinish();
    begin = Clock::now();
    passThrough.Draw(out->input.Handle(), out->frame.Fbo(), width, height);
    glFinish();
    passUs.push_back(Microseconds(begin));
  }
  session.SetStateCheck(checking);
  passThrough.Destroy();
  host.Deinstantiate(*out, instance, state, "de-instantiate (19)");
  if (pluginUs.empty() || pluginUs.size() != passUs.size()) return;
  if (refused > 0) {
    report.Add(kName, false,
               "process (17) answered FF_FAIL on " + std::to_string(refused) + " of " +
                   std::to_string(pluginUs.size()) + " frames: no cost to show");
    return;
  }
  const Spread p = SpreadOf(pluginUs), pass = SpreadOf(passUs);
  const double ratio = p.median / pass.median;
  char text[256];
  std::snprintf(text, sizeof text,
                "%.0f µs a frame (median; middle half %.0f-%.0f), a pass-through draw %.0f µs "
                "(%.0f-%.0f): %.2fx, %zu frames each at %dx%d",
                p.median, p.low, p.high, pass.median, pass.low, pass.high, ratio, pluginUs.size(),
                width, height);
  report.Measured(kName, text,
                  {{"plugin_median_us", p.median},
                   {"plugin_p25_us", p.low},
                   {"plugin_p75_us", p.high},
                   {"pass_through_median_us", pass.median},
                   {"pass_through_p25_us", pass.low},
                   {"pass_through_p75_us", pass.high},
                   {"ratio", ratio},
                   {"frames", static_cast<double>(pluginUs.size())},
                   {"width", static_cast<double>(width)},
                   {"height", static_cast<double>(height)}});
}

}  // namespace tessera::hostkit
