// Storing rules for the parameter kinds.
#include "kit/FFGLParams.h"

#include <cmath>

namespace ffglqs {

std::shared_ptr<ParamRange> ParamRange::Create(std::string paramName, std::string paramGroup,
                                               float defaultVal, RangeStruct valueRange) {
  return std::shared_ptr<ParamRange>(
      new ParamRange(std::move(paramName), std::move(paramGroup), defaultVal, valueRange));
}

bool ParamRange::SetValue(float newValue) {
  // A NaN or infinite value would poison every uniform and field that reads it; the host
  // gets a failure and the previous value stays.
  if (!std::isfinite(newValue)) return false;
  value = newValue;
  return true;
}

std::shared_ptr<ParamOption> ParamOption::Create(std::string paramName, std::string paramGroup,
                                                 std::vector<std::string> optionLabels,
                                                 FFUInt32 defaultIndex) {
  return std::shared_ptr<ParamOption>(new ParamOption(std::move(paramName), std::move(paramGroup),
                                                      std::move(optionLabels), defaultIndex));
}

bool ParamOption::SetValue(float newValue) {
  // The value is kept as sent when its whole part names a label; anything else selects the
  // first label.
  const bool valid = std::isfinite(newValue) && std::trunc(newValue) >= 0.0f &&
                     std::trunc(newValue) < static_cast<float>(labels.size());
  value = valid ? newValue : 0.0f;
  return true;
}

std::shared_ptr<ParamBool> ParamBool::Create(std::string paramName, std::string paramGroup,
                                             bool defaultVal) {
  return std::shared_ptr<ParamBool>(
      new ParamBool(std::move(paramName), std::move(paramGroup), defaultVal));
}

bool ParamBool::SetValue(float newValue) {
  // Hosts send 0 or 1; anything above a half counts as on. NaN and infinities are refused
  // like a range's.
  if (!std::isfinite(newValue)) return false;
  value = newValue > 0.5f ? 1.0f : 0.0f;
  return true;
}

const char* ParamOption::GetElementName(FFUInt32 index) const {
  return index < labels.size() ? labels[index].c_str() : nullptr;
}

}  // namespace ffglqs
