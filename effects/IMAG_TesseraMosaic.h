// The print-like block collage: a coarse grid of merged cells, re-dealt at a steady rate,
// each showing the picture in one graphic treatment, with orange smears behind fast moves.
#pragma once

#include "framework/FXBase.h"

class IMAG_TesseraMosaic final : public fx::FXBase {
 public:
  IMAG_TesseraMosaic();
  ~IMAG_TesseraMosaic() override = default;
};
