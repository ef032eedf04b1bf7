// The effect's parameters and its hand-over of the shader body to the framework.
#include "effects/IMAG_TesseraMosaic.h"

#include "effect_glsl.h"
#include "framework/ParamNames.h"

IMAG_TesseraMosaic::IMAG_TesseraMosaic() {
  // The look's own parameters head the host's list, in its first section.
  const char* const kLook = param::group::kLook;
  AddRangeParam("Block", kLook, 0.06f, 0.02f, 0.2f);
  AddRangeParam("Mix_Rate", kLook, 1.2f, 0.0f, 8.0f);
  AddRangeParam("Dots", kLook, 0.25f, 0.0f, 1.0f);
  AddRangeParam("Lines", kLook, 0.14f, 0.0f, 1.0f);
  AddRangeParam("Blue", kLook, 0.15f, 0.0f, 1.0f);
  AddRangeParam("Cream", kLook, 0.32f, 0.0f, 1.0f);
  AddRangeParam("Orange", kLook, 0.08f, 0.0f, 1.0f);
  AddRangeParam("Screen", kLook, 6.0f, 2.0f, 14.0f);
  AddRangeParam("Smear", kLook, 0.6f, 0.0f, 1.0f);
  AddRangeParam("Keep", kLook, 0.05f, 0.0f, 1.0f);
  AddRangeParam("Volume_3D", kLook, 0.0f, 0.0f, 1.0f);
  AddRangeParam("Mix", kLook, 1.0f, 0.0f, 1.0f);
  fx::EffectDescription self;
  self.body = glsl::tessera_mosaic_glsl;
  self.scope = fx::EffectScope::Person;
  self.autoMaterial = fx::DebrisKind::Digital;
  self.makes3D = true;
  self.ridesInertiaItself = true;  // the smear follows bodyVelP
  EnableSoftPre(0.5f);             // the smear's search (fxPre)
  SetupEffect(self);
}
