// Parameter values by declaration.
#include "framework/ParamTable.h"

namespace fx {

// Falls back to defaultValue, not DefaultFor, so an effect's chosen default plays no part here.
float FrameParams::Get(const ParamDecl& decl) const {
  return Get(decl.name, decl.defaultValue);
}

float FrameParams::Get(const char* name, float fallback) const {
  const auto p = plugin.GetParam(std::string(name));
  // No clamping to the declared range happens here.
  return p ? p->GetValue() : fallback;
}

bool FrameParams::Has(const char* name) const {
  return plugin.GetParam(std::string(name)) != nullptr;
}

}  // namespace fx
