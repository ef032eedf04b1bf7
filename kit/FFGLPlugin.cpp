// Parameter access and host-state storage of an instance.
#include "kit/FFGLPlugin.h"

#include <cstdio>

// Looks up parameters by index or name, answering null or FF_FAIL for unknown ones, and stores
// host text.
const ffglqs::Param* CFFGLPlugin::GetParam(FFUInt32 index) const {
  return index < params.size() ? params[index].get() : nullptr;
}

std::shared_ptr<ffglqs::Param> CFFGLPlugin::GetParam(const std::string& name) const {
  for (const auto& param : params)
    if (param->GetName() == name) return param;
  return nullptr;
}

FFResult CFFGLPlugin::SetFloatParameter(FFUInt32 index, float value) {
  if (index >= params.size()) return FF_FAIL;
  return params[index]->SetValue(value) ? FF_SUCCESS : FF_FAIL;
}

const char* CFFGLPlugin::GetParameterDisplay(FFUInt32 index) {
  if (index >= params.size()) return nullptr;
  // The buffer holds 16 characters and a NUL, so long values are cut: 1e12 prints as
  // 999999995904.000.
  std::snprintf(displayText, sizeof displayText, "%f",
                static_cast<double>(params[index]->GetValue()));
  return displayText;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
  // Constructing a std::string from null is undefined, so null becomes empty text.
  hostName = name ? name : "";
  hostVersion = version ? version : "";
}
