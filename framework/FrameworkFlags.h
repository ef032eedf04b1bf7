// Settings of an effect fixed at construction: which framework stages its program carries
// and which passes the frame runs for it.
#pragma once

namespace fx {

// The memory services an effect switches on before SetupEffect (EnableHistory, EnablePre,
// EnableState), with their sizes and rates.
struct ServiceSettings {
  int echoCount = 0;             // past input frames kept, 0..4; 0 = no history
  float echoScale = 0.5f;        // echo target size relative to the host viewport
  float echoInterval = 0.1f;     // seconds between captures without a "Delay" parameter
  float preScale = 0.5f;         // pre target size relative to the internal size
  int prePixelBudget = 1036800;  // largest pre target area (taken as at least 4096)
  int preCellWidth = 0;          // above 0: the pre target is exactly this grid, 32-bit floats
  int preCellHeight = 0;
  // Outputs up to this height draw the pre-pass at full size, larger ones never lower than it
  // (pictures keep their detail); 0: `preScale` at every size.
  int preMinHeight = 720;
  bool preEightBit = false;  // fxPre gives values in 0..1, kept in 8 bits
  float stateScale = 1.0f;   // state target size relative to the host viewport
  int stateIterations = 1;   // state passes per frame
};

struct FrameworkFlags {
  bool genericInertia = false;   // the picture rides the body's inertial displacement
  bool motionReveal = false;     // Motion_Mode can limit the effect to where things move
  bool frameworkMotion = false;  // the framework computes the motion field
  bool makes3D = false;          // Studio_3D lighting stage
  bool brandEnabled = false;
  bool preEnabled = false;
  bool stateEnabled = false;
  int autoMaterial = 0;
  ServiceSettings services;
};

}  // namespace fx
