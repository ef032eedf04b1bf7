// The effect's parameters and its hand-over of the shader body to the framework.
#include "effects/IMAG_TesseraMosaic.h"

#include "effect_glsl.h"

IMAG_TesseraMosaic::IMAG_TesseraMosaic() {
  AddRangeParam("Block", 0.06f, 0.02f, 0.2f);
  AddRangeParam("Mix_Rate", 1.2f, 0.0f, 8.0f);
  AddRangeParam("Dots", 0.25f, 0.0f, 1.0f);
  AddRangeParam("Lines", 0.14f, 0.0f, 1.0f);
  AddRangeParam("Blue", 0.15f, 0.0f, 1.0f);
  AddRangeParam("Cream", 0.32f, 0.0f, 1.0f);
  AddRangeParam("Orange", 0.08f, 0.0f, 1.0f);
  AddRangeParam("Screen", 6.0f, 2.0f, 14.0f);
  AddRangeParam("Smear", 0.6f, 0.0f, 1.0f);
  AddRangeParam("Keep", 0.05f, 0.0f, 1.0f);
  AddRangeParam("Volume_3D", 0.0f, 0.0f, 1.0f);
  AddRangeParam("Mix", 1.0f, 0.0f, 1.0f);
  fx::EffectDescription self;
  self.body = glsl::tessera_mosaic_glsl;
  self.scope = fx::EffectScope::Person;
  self.autoMaterial = fx::DebrisKind::Digital;
  self.makes3D = true;
  self.ridesInertiaItself = true;  // the smear follows bodyVelP
  EnableSoftPre(0.5f);             // the smear's search (fxPre)
  SetupEffect(self);
}
