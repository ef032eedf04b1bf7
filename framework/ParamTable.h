// The framework's host parameters, declared by the units that read them: one declaration per
// parameter, the only place its group, range, labels and default are written. FXBase appends the
// declarations of every unit in the order of their host index; a frame reads them through
// FrameParams, where a parameter the effect lacks reads its declared default.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/EffectDescription.h"
#include "kit/FFGLPlugin.h"

namespace fx {

// Which effects get a parameter.
enum class ParamWhen {
  Always,
  FrameworkMotion,  // effects that leave motion to the framework (no Motion_Sens of their own)
  Makes3D,          // effects with the Studio 3D stage
};

struct ParamDecl {
  // Place among the framework's parameters in the host's list. Hosts and saved sets address
  // parameters by index, so a new parameter takes the next free number and the others keep
  // theirs.
  int hostIndex = 0;
  const char* name = "";
  // The section of the host's list it shows in (param::group), which the factories below take
  // for every declaration.
  const char* group = "";
  float defaultValue = 0.0f;  // an option's default is its label's index
  float minimum = 0.0f;       // a range's ends
  float maximum = 1.0f;
  std::vector<std::string> labels;  // an option's labels; empty for a range
  bool toggle = false;              // a switch (0 or 1) rather than a range
  ParamWhen when = ParamWhen::Always;
  // The default for parameters whose default the effect chooses (Scope, Mask_Source); null:
  // defaultValue.
  float (*effectDefault)(const EffectDescription&) = nullptr;

  float DefaultFor(const EffectDescription& effect) const {
    return effectDefault ? effectDefault(effect) : defaultValue;
  }

  static ParamDecl Range(int hostIndex, const char* name, const char* group, float defaultValue,
                         float minimum = 0.0f, float maximum = 1.0f,
                         ParamWhen when = ParamWhen::Always) {
    ParamDecl p;
    p.hostIndex = hostIndex;
    p.name = name;
    p.group = group;
    p.defaultValue = defaultValue;
    p.minimum = minimum;
    p.maximum = maximum;
    p.when = when;
    return p;
  }
  static ParamDecl Switch(int hostIndex, const char* name, const char* group, bool defaultOn) {
    ParamDecl p = Range(hostIndex, name, group, defaultOn ? 1.0f : 0.0f);
    p.toggle = true;
    return p;
  }
  static ParamDecl Option(int hostIndex, const char* name, const char* group,
                          std::vector<std::string> labels, int defaultIndex,
                          ParamWhen when = ParamWhen::Always,
                          float (*effectDefault)(const EffectDescription&) = nullptr) {
    ParamDecl p;
    p.hostIndex = hostIndex;
    p.name = name;
    p.group = group;
    p.defaultValue = static_cast<float>(defaultIndex);
    p.labels = std::move(labels);
    p.when = when;
    p.effectDefault = effectDefault;
    return p;
  }
};

// A frame's view of the parameter values.
class FrameParams {
 public:
  explicit FrameParams(const CFFGLPlugin& effectPlugin) : plugin(effectPlugin) {}
  // The current value, or the declared default when the effect has no such parameter.
  float Get(const ParamDecl& decl) const;
  // A parameter declared elsewhere (an effect's own), or `fallback` when absent.
  float Get(const char* name, float fallback) const;
  bool Has(const char* name) const;

 private:
  const CFFGLPlugin& plugin;
};

}  // namespace fx
