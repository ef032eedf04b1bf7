// The debris materials: how pieces of each kind move (simulation) and look (render). The
// table is data, one row per material in the order the Material option lists them after
// "None" and "Auto".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

// One material row: 23 four-byte values, in this order.
struct DebrisMaterial {
  float mG;         // gravity; 0 <= mG < 0.5 is a light drift, negative rises
  float mTau;       // air-drag time constant (s) for a piece of the row's mean size
  float mInherit;   // share of the body's velocity a new piece takes
  float mPop;       // outward pop speed along the outline's normal
  float mSpin;      // spin rate scale
  float mFlutA;     // flutter amplitude
  float mFlutW;     // flutter angular frequency, rad/s
  float mStretch;   // stretch along the direction of travel
  float mExpand;    // growth over life
  float mTwinkle;   // twinkle depth
  float mAdditive;  // emissive share of the gas shape
  float mLife;      // life time, s
  float mSizeMin;   // size range as half-size in frame heights
  float mSizeMax;
  float mSpawn;    // spawn rate factor
  float mDrip;     // > 0: drips from the underside of a still body
  float mQuant;    // > 0.5: snapped to a grid of the piece's own size
  float mTurb;     // turbulence strength
  int32_t mShape;  // shape drawn, 0..8
  float mSizeBy;   // how the violence of the move sets the size (+ towards max, - towards min)
  float mRest;     // restitution of bounces
  float mFric;     // friction of bounces and of sliding on the floor
  float mCollide;  // 1 collides with body, floor and walls, 0 passes through
};

static_assert(sizeof(DebrisMaterial) == 23 * 4, "a material row is 23 four-byte values");

constexpr int kDebrisMaterialCount = 10;
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];
// The rows' names, as the Material option shows them.
extern const char* const kDebrisMaterialNames[kDebrisMaterialCount];

// The Material option: "None" (debris off), "Auto" (the effect's own row), then one label per
// row from kMaterialFirstRow on.
constexpr int kMaterialNone = 0;
constexpr int kMaterialAuto = 1;
constexpr int kMaterialFirstRow = 2;
std::vector<std::string> MaterialOptionLabels();

// Material option value (index as a float) to a row: -1 for "None" (debris off), the
// effect's own row for "Auto", else the row the label names; rows clamped to 0..9. The index
// is rounded to the nearest integer, halves away from zero.
int DebrisMaterialRow(float materialChoice, int autoMaterial);

}  // namespace fx
