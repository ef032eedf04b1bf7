// The soak's random choices: sizes, inputs, parameter values, time and beat, each drawn from
// one seeded generator. The frame loop (SoakDriver.cpp) asks for them in a fixed order, so a
// seed replays the same run; nothing here calls the plugin or GL.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "kit/FFGL.h"
#include "tools/host/HostParams.h"
#include "tools/soak/SoakSlot.h"

namespace tessera::hostkit::soak {

// Host time advances by this much a frame, and the input picture is the built-in clip at the
// frame's number of steps.
constexpr double kFrameStep = 1.0 / 60.0;

// Every choice comes from std::mt19937's raw output, which the standard fixes; the library's
// distributions may differ between standard libraries, and a seed must replay the same run on
// every build.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine(seed) {}
  // 0 <= result < count (0 for a count of 0).
  uint32_t Below(uint32_t count) {
    return static_cast<uint32_t>((static_cast<uint64_t>(engine()) * count) >> 32);
  }
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<uint32_t>(high - low + 1)));
  }
  bool Chance(double probability) {
    return static_cast<double>(engine()) < probability * 4294967296.0;
  }
  // low <= result < high
  double Uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine()) / 4294967296.0);
  }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<uint32_t>(N))];
  }

 private:
  std::mt19937 engine;
};

// ---- Outputs and inputs ----

// An ordinary small output: 8..320 by 8..180.
Size OrdinarySize(Dice& dice);
// An output a host switches to: mostly ordinary, sometimes of an extreme aspect, tiny, or large
// (rare, to keep a software rasteriser fast).
Size PickOutputSize(Dice& dice);
// The extreme and large sizes PickOutputSize gives, in that order: the summary names those seen.
std::vector<Size> RareSizes();

Picture PickPicture(Dice& dice);

// A new input for the slot: the picture's size (the output's, which it then follows, or one of
// its own), its allocation (exact, padded or a power of two) and whether the frame record
// leaves the allocation at 0x0.
void PickInput(Dice& dice, Slot& slot);

// ---- Parameters ----

// A value for a range, switch or other non-option parameter: mostly within its range, often
// at or just past an end, sometimes far outside it, odd (denormals, -0, the float limits) or
// no number at all.
float StandardValue(Dice& dice, const ParamInfo& param);
// A value for an option: mostly a label's index, sometimes between labels, past the last, below
// the first or far off.
float OptionValue(Dice& dice, const ParamInfo& param);
// An index at or past `count`, up to the largest 32-bit one.
FFUInt32 PickIndexThatNamesNoParameter(Dice& dice, FFUInt32 count);

// ---- Time and beat ----

// The time set this frame: most often a frame on from the last, otherwise a jump (back, far
// ahead, to 0, below 0 or beyond a day). One frame in a hundred first sends a time that is no
// number, which the plugin must refuse, and keeps the last time.
struct TimeMove {
  double time = 0.0;
  bool jumped = false;
  bool sendsNoNumberFirst = false;
  double noNumber = 0.0;
};
TimeMove MoveTime(Dice& dice, double hostTime);

// A beat from a tempo, or one of the values no tempo gives (any answer will do), or one with a
// bar phase that is no number (the plugin must refuse it).
struct BeatChoice {
  SetBeatinfoStruct beat{};
  bool odd = false;
  bool noNumber = false;
};
BeatChoice PickBeat(Dice& dice);

// ---- Frames ----

// What the host framebuffer holds before the plugin draws.
enum class Backdrop { kCleared, kOpaque, kLastFrame };
Backdrop PickBackdrop(Dice& dice);

}  // namespace tessera::hostkit::soak
