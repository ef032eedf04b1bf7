// The progress line: text, terminal check and in-place redraw with a carriage return.
#include "tools/media/Progress.h"

#include <cmath>
#include <cstdio>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tessera::hostkit {
namespace {

std::string Clock(double seconds) {
  // Rounded to whole seconds before splitting, so 59.6 shows as 1:00 and not 0:60. 3725 seconds
  // gives 1:02:05.
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

// With 50 of 200 frames done in 10 seconds, the rate is 5.0 and the 150 left take 0:30. A total of
// 0 or less means unknown and drops both the total and the time left.
std::string FormatProgress(int64_t done, int64_t total, double elapsedSeconds) {
  std::string text = "frame " + std::to_string(done);
  if (total > 0) text += "/" + std::to_string(total);
  // Guards both divisions: without elapsed time or a finished frame, the rate and time left show
  // as dashes.
  const bool timed = elapsedSeconds > 0.0 && done > 0;
  const double rate = timed ? static_cast<double>(done) / elapsedSeconds : 0.0;
  char figure[32];
  if (timed) {
    std::snprintf(figure, sizeof figure, "%.1f", rate);
    text += std::string("  ") + figure + " frames/s";
  } else {
    text += "  -- frames/s";
  }
  if (total > 0) {
    // A count beyond the total shows no time left rather than a negative one.
    const int64_t left = total > done ? total - done : 0;
    text += "  " + (timed ? Clock(static_cast<double>(left) / rate) : std::string("--")) + " left";
  }
  return text;
}

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

ProgressLine::ProgressLine(bool show, int64_t frames, std::string text)
    : enabled(show),
      total(frames),
      label(std::move(text)),
      start(std::chrono::steady_clock::now()),
      lastDrawn(start) {}

ProgressLine::~ProgressLine() {
  Clear();
}

void ProgressLine::Update(int64_t done) {
  if (!enabled) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call draws at once; later ones are dropped until 250 ms have passed, so the last
  // count may never appear.
  if (drawn && now - lastDrawn < std::chrono::milliseconds(250)) return;
  const double elapsed = std::chrono::duration<double>(now - start).count();
  std::string text = label + FormatProgress(done, total, elapsed);
  const size_t length = text.size();
  if (length < width) text.append(width - length, ' ');  // cover the longer line before
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  // Stores the length without padding, which is all the next redraw or Clear has to cover.
  width = length;
  drawn = true;
  lastDrawn = now;
}

void ProgressLine::Clear() {
  if (!enabled || width == 0) return;
  // The second carriage return puts the cursor back at the line's start, ready for other output.
  std::fprintf(stderr, "\r%s\r", std::string(width, ' ').c_str());
  std::fflush(stderr);
  width = 0;
  // Lets the next Update draw without waiting out the interval.
  drawn = false;
}

}  // namespace tessera::hostkit
