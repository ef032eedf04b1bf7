// Host parameters as the kit keeps them: a name that doubles as the GLSL uniform name, a
// display name and a group for the host, a kind (range, option or switch), a default and the
// current value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/FFGL.h"

namespace ffglqs {

class Param {
 public:
  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& GetName() const { return name; }
  const std::string& GetDisplayName() const { return displayName; }
  void SetDisplayName(std::string text) { displayName = std::move(text); }
  // The section hosts that fold their parameter list show the parameter in.
  const std::string& GetGroup() const { return group; }
  FFUInt32 GetType() const { return type; }
  float GetDefault() const { return defaultValue; }
  float GetValue() const { return value; }

  // Stores a value sent by the host. Returns false when the value is refused.
  virtual bool SetValue(float newValue) = 0;
  virtual RangeStruct GetRange() const { return {0.0f, 1.0f}; }
  virtual FFUInt32 GetElementCount() const { return 0; }
  virtual const char* GetElementName(FFUInt32) const { return nullptr; }

 protected:
  Param(std::string paramName, std::string paramGroup, FFUInt32 paramType, float defaultVal)
      : name(std::move(paramName)),
        displayName(name),
        group(std::move(paramGroup)),
        type(paramType),
        defaultValue(defaultVal),
        value(defaultVal) {}

 private:
  std::string name;
  std::string displayName;
  std::string group;
  FFUInt32 type;
  float defaultValue;

 protected:
  float value;
};

// A float in the parameter's own units. Values are stored as sent, outside the range too:
// control surfaces send whatever their sliders produce, and the shaders cope with it.
class ParamRange final : public Param {
 public:
  static std::shared_ptr<ParamRange> Create(std::string paramName, std::string paramGroup,
                                            float defaultVal, RangeStruct valueRange);
  bool SetValue(float newValue) override;
  RangeStruct GetRange() const override { return range; }

 private:
  ParamRange(std::string paramName, std::string paramGroup, float defaultVal,
             RangeStruct valueRange)
      : Param(std::move(paramName), std::move(paramGroup), FF_TYPE_STANDARD, defaultVal),
        range(valueRange) {}
  RangeStruct range;
};

// A list of labels; the value is the selected label's index as a float.
class ParamOption final : public Param {
 public:
  static std::shared_ptr<ParamOption> Create(std::string paramName, std::string paramGroup,
                                             std::vector<std::string> optionLabels,
                                             FFUInt32 defaultIndex);
  bool SetValue(float newValue) override;
  FFUInt32 GetElementCount() const override { return static_cast<FFUInt32>(labels.size()); }
  const char* GetElementName(FFUInt32 index) const override;

 private:
  ParamOption(std::string paramName, std::string paramGroup, std::vector<std::string> optionLabels,
              FFUInt32 defaultIndex)
      : Param(std::move(paramName), std::move(paramGroup), FF_TYPE_OPTION,
              static_cast<float>(defaultIndex)),
        labels(std::move(optionLabels)) {}
  std::vector<std::string> labels;
};

// A switch, shown by hosts as a toggle: 0 off, 1 on.
class ParamBool final : public Param {
 public:
  static std::shared_ptr<ParamBool> Create(std::string paramName, std::string paramGroup,
                                           bool defaultVal);
  bool SetValue(float newValue) override;

 private:
  ParamBool(std::string paramName, std::string paramGroup, bool defaultVal)
      : Param(std::move(paramName), std::move(paramGroup), FF_TYPE_BOOLEAN,
              defaultVal ? 1.0f : 0.0f) {}
};

}  // namespace ffglqs
