// What an effect tells the framework about itself, once, in its constructor: its shader body
// and the few choices the framework cannot read from it.
#pragma once

namespace fx {

// What the effect acts on by default: the Scope and Mask_Source parameters start from it.
enum class EffectScope {
  Person,           // the person, masked by the input's alpha (ZelAlpha)
  PersonByLumaKey,  // the person, masked by a luma key
  FullFrame,        // the whole frame
};

// The debris material rows, in the Material option's order after "None" and "Auto".
enum class DebrisKind {
  Fragment,
  Solid,
  LeafPaper,
  Water,
  Viscous,
  GasFire,
  Light,
  Sparks,
  SandDust,
  Digital,
};

struct EffectDescription {
  const char* body = nullptr;  // the effect's GLSL body, with its own main()
  EffectScope scope = EffectScope::Person;
  DebrisKind autoMaterial = DebrisKind::Fragment;  // what Material "Auto" picks
  bool makes3D = false;  // has the Studio 3D lighting stage (and its Studio_3D parameter)
  // The body moves its picture with the body's motion itself (bodyVel, inertiaP, ...), so the
  // framework's generic inertial riding stays off.
  bool ridesInertiaItself = false;
};

}  // namespace fx
