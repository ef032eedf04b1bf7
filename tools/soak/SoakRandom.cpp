/*
 * Turns rolls of the seeded Dice into the sizes, inputs, values, times and beats the soak's frame
 * loop uses. Most pickers roll once to choose a case by weight, then draw again for the details,
 * so how many numbers a call consumes depends on its result. The only state carried between calls
 * is the generator's, so adding, dropping or reordering a draw changes everything a seed gives
 * afterwards.
 */
#include "tools/soak/SoakRandom.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace tessera::hostkit::soak {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Output sizes a host switches to besides ordinary small ones: extreme aspects, tiny frames
// and large ones (rare, to keep a software rasteriser fast).
const Size kExtremeSizes[] = {{64, 2048}, {2048, 64}, {8, 1024}, {1, 1000}};
const Size kTinySizes[] = {{1, 1}, {2, 2}, {3, 5}, {7, 1}};
const Size kLargeSizes[] = {{1920, 1080}, {1280, 720}};

// Finite values outside the usual picks, for any parameter.
const float kOddValues[] = {-0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(),
                            1000.0f,
                            -1000.0f,
                            1e6f};
// Option values that name no label.
const float kOddOptionValues[] = {-0.5f, 12.7f, -10.0f, 10.0f, 1e6f, 2.5e9f, 3.4e38f, -3.4e38f};
const float kNonFinite[] = {kNaN, kInf, -kInf};
// Beat values no tempo gives: any answer will do, as long as the frames stay valid.
const SetBeatinfoStruct kOddBeats[] = {{0.0f, 0.5f},     {999.0f, 0.0f},  {120.0f, 1.0f},
                                       {-120.0f, 0.25f}, {120.0f, -0.5f}, {120.0f, 7.5f}};

}  // namespace

Size OrdinarySize(Dice& dice) {
  // Braces evaluate left to right, so the width is drawn before the height on every compiler;
  // arguments of a plain function call would have no fixed order.
  return {dice.Between(8, 320), dice.Between(8, 180)};
}

Size PickOutputSize(Dice& dice) {
  // Of 100 rolls, 18 give an extreme size, 6 a tiny one, 3 a large one and 73 an ordinary one.
  const uint32_t roll = dice.Below(100);
  if (roll < 18) return dice.Pick(kExtremeSizes);
  if (roll < 24) return dice.Pick(kTinySizes);
  if (roll < 27) return dice.Pick(kLargeSizes);
  return OrdinarySize(dice);
}

std::vector<Size> RareSizes() {
  std::vector<Size> sizes(std::begin(kExtremeSizes), std::end(kExtremeSizes));
  sizes.insert(sizes.end(), std::begin(kLargeSizes), std::end(kLargeSizes));
  return sizes;
}

Picture PickPicture(Dice& dice) {
  // The cast relies on the Picture values running from 0 to kPictureKinds - 1.
  return static_cast<Picture>(dice.Below(kPictureKinds));
}

// Reads slot.output, so that must be set first. It only records the choice in the slot.
void PickInput(Dice& dice, Slot& slot) {
  const uint32_t roll = dice.Below(100);
  slot.inputFollowsOutput = roll < 50;
  slot.picture = roll < 50   ? slot.output
                 : roll < 85 ? OrdinarySize(dice)
                             : dice.Pick(kExtremeSizes);
  // A second roll, independent of the picture's size: 55 in 100 exact, 20 a power of two, 25
  // padded. Padding may still come out as 0 by 0.
  const uint32_t allocation = dice.Below(100);
  slot.powerOfTwoAllocation = allocation >= 55 && allocation < 75;
  slot.padding = allocation >= 75 ? Size{dice.Between(0, 64), dice.Between(0, 64)} : Size{};
  slot.zeroHardwareFields = dice.Chance(0.1);
}

float StandardValue(Dice& dice, const ParamInfo& param) {
  const float low = param.hasRange ? param.min : 0.0f;
  const float high = param.hasRange ? param.max : 1.0f;
  const float span = high - low;
  // Faces 0 to 7 reach the default, so 8 in 20 values are drawn from within the range and one each
  // is exactly an end.
  switch (dice.Below(20)) {
    case 8:
      return low;
    case 9:
      return high;
    case 10:
      // Both arguments are floats, so this is one float step; a step in double would round back to
      // `high` on return.
      return std::nextafter(high, kInf);  // just past the ends
    case 11:
      return std::nextafter(low, -kInf);
    case 12:
      // For a range of 0 to 1 this gives 1.01, and the case below -0.01.
      return high + 0.01f * span;
    case 13:
      return low - 0.01f * span;
    case 14:
      return 10.0f;
    case 15:
      return -10.0f;
    case 16:
      return 3.4e38f;
    case 17:
      return -3.4e38f;
    case 18:
      return dice.Pick(kOddValues);
    case 19:
      return dice.Pick(kNonFinite);
    default:
      return static_cast<float>(dice.Uniform(low, high));
  }
}

float OptionValue(Dice& dice, const ParamInfo& param) {
  const auto labels = static_cast<uint32_t>(param.options.size());
  // With three labels, faces 0 to 5 give 0, 1 or 2, face 6 gives 0.5, 1.5 or 2.5, and face 7 gives
  // 3.
  switch (dice.Below(10)) {
    case 6:
      return static_cast<float>(dice.Below(labels)) + 0.5f;
    case 7:
      return static_cast<float>(labels);  // one past the last label
    case 8:
      return -1.0f;
    case 9:
      return dice.Pick(kOddOptionValues);
    default:
      return static_cast<float>(dice.Below(labels));
  }
}

FFUInt32 PickIndexThatNamesNoParameter(Dice& dice, FFUInt32 count) {
  // The fixed entries lie past the end only while `count` is at most 1000. The last two are the
  // largest signed and unsigned 32-bit values.
  const FFUInt32 indices[] = {count, count + 1, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
  return dice.Pick(indices);
}

TimeMove MoveTime(Dice& dice, double hostTime) {
  TimeMove move;
  move.time = hostTime;
  const uint32_t roll = dice.Below(100);
  // Tested first, since 99 would otherwise land in the last jump below. The time stays at
  // hostTime, which the driver sets again after the refused one.
  if (roll == 99) {
    move.sendsNoNumberFirst = true;
    move.noNumber = static_cast<double>(dice.Pick(kNonFinite));
  } else if (roll < 85) {
    move.time += kFrameStep;
  } else {
    move.jumped = true;
    if (roll < 89) {
      // May pass below zero: from 10 s, a draw of 12 gives -2 s.
      move.time -= dice.Uniform(0.0, 30.0);
    } else if (roll < 93) {
      move.time += dice.Uniform(0.0, 600.0);
    } else if (roll < 95) {
      move.time = 0.0;
    } else if (roll < 97) {
      move.time = -dice.Uniform(0.0, 100.0);
    } else {
      move.time = dice.Uniform(1e5, 1e9);
    }
  }
  return move;
}

BeatChoice PickBeat(Dice& dice) {
  const uint32_t roll = dice.Below(100);
  // Both numbers are drawn even when an odd beat replaces them below.
  SetBeatinfoStruct beat{static_cast<float>(dice.Uniform(60.0, 200.0)),
                         static_cast<float>(dice.Uniform(0.0, 1.0))};
  if (roll >= 90) beat = dice.Pick(kOddBeats);
  // Replaces only the bar phase of the odd beat just picked, so noNumber is never set without odd.
  if (roll >= 98) beat.barPhase = dice.Pick(kNonFinite);
  return {beat, roll >= 90, roll >= 98};
}

Backdrop PickBackdrop(Dice& dice) {
  const uint32_t backdrop = dice.Below(100);
  if (backdrop < 70) return Backdrop::kCleared;
  if (backdrop < 85) return Backdrop::kOpaque;
  return Backdrop::kLastFrame;
}

}  // namespace tessera::hostkit::soak
