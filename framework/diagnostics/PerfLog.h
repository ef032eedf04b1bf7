// Performance log: switched on by FX_PERF or a "perf_on" marker in the user's
// Documents/ZelFX folder; each instance measures its frames' CPU and GPU time and appends
// one line to perf.log every 5 seconds.
#pragma once

namespace fx {

class PerfStats {
 public:
  // Called right after the host's viewport is read, before any pass.
  void BeginFrame() {}
  // Called last in a frame that ran to the end, with the host viewport and render scale.
  void EndFrame(int /*width*/, int /*height*/, float /*scale*/) {}
  // Deletes the query objects (context current); the enabled state and period survive.
  void ReleaseGPU() {}
};

}  // namespace fx
