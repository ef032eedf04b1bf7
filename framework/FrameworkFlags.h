// Settings of an effect fixed at construction: which framework stages its program carries
// and which passes the frame runs for it.
#pragma once

namespace fx {

struct FrameworkFlags {
  bool genericInertia = false;   // the picture rides the body's inertial displacement
  bool motionReveal = false;     // Motion_Mode can limit the effect to where things move
  bool frameworkMotion = false;  // the framework computes the motion field
  bool makes3D = false;          // Studio_3D lighting stage
  bool brandEnabled = false;
  bool preEnabled = false;
  bool stateEnabled = false;
  int autoMaterial = 0;
};

}  // namespace fx
