// Progress of a long render on a terminal: frames done, the rate and the time left, redrawn in
// place on one line of stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tessera::hostkit {

// "frame 12/60  4.8 frames/s  0:10 left"; with an unknown total (0) "frame 12  4.8 frames/s".
// The rate and the time left show "--" until time has passed.
std::string FormatProgress(int64_t done, int64_t total, double elapsedSeconds);

// True when stderr is a terminal (not a file or a pipe).
bool StderrIsTerminal();

class ProgressLine {
 public:
  // Prints nothing unless `enabled`. `label` goes before the count.
  ProgressLine(bool enabled, int64_t total, std::string label = {});
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Redraws the line for `done` frames: at the first frame and then at most four times a second.
  void Update(int64_t done);
  // Erases the line, before other output; the next Update draws it again.
  void Clear();

 private:
  bool enabled;
  int64_t total;
  std::string label;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawn;
  bool drawn = false;
  size_t width = 0;  // characters on the line now
};

}  // namespace tessera::hostkit
