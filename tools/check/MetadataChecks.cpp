// The checks a host's first look at a plugin makes, without GL: its identity and its parameter
// list.
#include <cmath>
#include <cstdio>
#include <set>

#include "tools/check/CheckHost.h"
#include "tools/check/HostReads.h"

namespace tessera::hostkit {
namespace {

// The checks of one parameter's declaration that depend on its type.
void CheckDeclaration(const ParamInfo& p, const std::string& which, Findings& ranges,
                      Findings& options, Findings& defaults) {
  const std::string type = ParamTypeName(p.type);
  float min = 0.0f, max = 1.0f;
  RangeOf(p, min, max);
  // Cases that return have no range to judge or are judged in full here; those that break go on to
  // the shared range and default tests after the switch. An Integer with range 0..10 and default
  // 2.5 is reported as not whole, yet passes the default test there.
  switch (KindOf(p.type)) {
    case ParamKind::kSwitch:
    case ParamKind::kEvent:
      if (p.defaultValue != 0.0f && p.defaultValue != 1.0f)
        defaults.Add(which + ": " + type + " default " + Number(p.defaultValue) + ", not 0 or 1");
      return;
    case ParamKind::kColour:
      if (!(min >= 0.0f && max <= 1.0f && min < max))
        ranges.Add(which + ": " + type + " range " + Number(min) + ".." + Number(max) +
                   ", not inside 0..1");
      break;
    case ParamKind::kInteger:
      if (p.defaultValue != std::floor(p.defaultValue))
        defaults.Add(which + ": Integer default " + Number(p.defaultValue) + " is not whole");
      break;
    case ParamKind::kText:
      if (!AllPrintable(p.defaultText))
        defaults.Add(which + ": " + type + " default is not printable text");
      return;
    case ParamKind::kOption: {
      // At least one element, each labelled, values distinct, the default one of them.
      if (p.options.empty()) {
        options.Add(which + ": no elements");
        return;
      }
      // Insert tells whether a value was already in the set: for elements 0, 1 and 1 the third
      // gives a finding. Values are compared exactly, here and against the default.
      std::set<float> values;
      bool defaultFound = false;
      for (const ParamOption& o : p.options) {
        if (o.label.empty() || !AllPrintable(o.label))
          options.Add(which + ": an unlabelled element");
        if (!values.insert(o.value).second)
          options.Add(which + ": two elements of value " + Number(o.value));
        defaultFound = defaultFound || o.value == p.defaultValue;
      }
      if (!defaultFound)
        defaults.Add(which + ": default " + Number(p.defaultValue) + " is no element's value");
      return;
    }
    case ParamKind::kBuffer:
    case ParamKind::kUnknown:
      return;
    case ParamKind::kPosition:
    case ParamKind::kStandard:
      break;
  }
  // Written as negations so that a NaN bound or default, for which these comparisons are false, is
  // reported too. Both ends belong to the range: a default of 1 in 0..1 passes.
  if (!(min < max)) ranges.Add(which + ": range " + Number(min) + ".." + Number(max));
  if (!(p.defaultValue >= min && p.defaultValue <= max))
    defaults.Add(which + ": default " + Number(p.defaultValue) + " outside " + Number(min) + ".." +
                 Number(max));
}

// What a query for the index past the last answered, when it did not refuse.
void CheckPastLast(const PluginLibrary& plugin, FFUInt32 past, Findings& found) {
  const std::string index = " for index " + std::to_string(past) + " answered ";
  const void* name = plugin.Call(FF_GET_PARAMETER_NAME, past).PointerValue;
  if (!IsRefusal(name)) {
    found.Add("parameter name (5)" + index + "\"" + Escaped(ParamNameAsHostsRead(plugin, past)) +
              "\", not FF_FAIL or a null pointer");
  }
  // The answer carries a float's bits in an integer. FF_FAIL has all bits set, which is a NaN as a
  // float, so no ordinary default can be mistaken for a refusal.
  const FFUInt32 bits = plugin.Call(FF_GET_PARAMETER_DEFAULT, past).UIntValue;
  if (bits != FF_FAIL)
    found.Add("parameter default (6)" + index + Number(BitsFloat(bits)) + ", not FF_FAIL");
}

}  // namespace

// The size bounds the read because a full field has no room for a terminator: a name of 16
// characters in 16 bytes comes back whole, and a zero in the first byte gives an empty string.
std::string FixedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

// Null stands for a type that is none of the three, and CheckIdentity tests for it before using
// the text.
const char* PluginTypeName(FFUInt32 type) {
  switch (type) {
    case FF_EFFECT:
      return "an effect";
    case FF_SOURCE:
      return "a source";
    case FF_MIXER:
      return "a mixer";
    default:
      return nullptr;
  }
}

void CheckIdentity(const PluginLibrary& plugin, const PluginInfoStruct& info, CheckReport& report) {
  report.Add("API version 2.x", info.APIMajorVersion == 2,
             "reports " + std::to_string(info.APIMajorVersion) + "." +
                 std::to_string(info.APIMinorVersion));
  // Built from the array's size, since four ID bytes leave no room for a terminator. Four spaces
  // are turned down separately, as a space counts as printable.
  const std::string id(info.PluginUniqueID, sizeof info.PluginUniqueID);
  report.Add("four printable characters of ID", AllPrintable(id) && id != "    ",
             "ID bytes \"" + Escaped(id) + "\"");
  const std::string name = FixedText(info.PluginName, sizeof info.PluginName);
  report.Add("a printable name of 1 to 16 characters", !name.empty() && AllPrintable(name),
             "name \"" + Escaped(name) + "\"");
  const char* type = PluginTypeName(info.PluginType);
  report.Add("a plugin type: effect, source or mixer", type != nullptr,
             "type " + std::to_string(info.PluginType) +
                 ", not effect 0, source 1 or mixer 2; the instance checks are skipped");
  // Leaving here keeps type non-null below, where the detail text is built from it whether or not
  // the check passes. Without a known type there is also no input count to hold the plugin to.
  if (type == nullptr) return;
  const FFUInt32 minInputs = plugin.GetCapability(FF_CAP_MINIMUM_INPUT_FRAMES);
  const FFUInt32 maxInputs = plugin.GetCapability(FF_CAP_MAXIMUM_INPUT_FRAMES);
  // A source takes no input; an effect at least one and a mixer at least two.
  const FFUInt32 wanted = info.PluginType == FF_SOURCE ? 0 : info.PluginType == FF_MIXER ? 2 : 1;
  const auto count = [](FFUInt32 n) {
    return n == FF_FAIL ? std::string("FF_FAIL") : std::to_string(n);
  };
  // FF_FAIL is the largest unsigned value, so as a maximum it would pass the comparisons for an
  // effect or mixer if not excluded first. Only the maximum is held to the wanted count: an effect
  // with 0 and 1 fits, a mixer with 1 and 1 does not.
  const bool fits = minInputs != FF_FAIL && maxInputs != FF_FAIL && minInputs <= maxInputs &&
                    (info.PluginType == FF_SOURCE ? maxInputs == 0 : maxInputs >= wanted);
  report.Add("input counts fit the plugin type, minimum at most maximum", fits,
             std::string(type) + " with minimum " + count(minInputs) + ", maximum " +
                 count(maxInputs) + " (capabilities 10 and 11); " + type +
                 (info.PluginType == FF_SOURCE ? " takes no input"
                                               : " takes at least " + std::to_string(wanted)));
}

// `hostNames`: each name as hosts read it (p.name is the same, escaped).
void CheckParameters(const PluginLibrary& plugin, const std::vector<ParamInfo>& params,
                     const std::vector<std::string>& hostNames, CheckReport& report) {
  Findings names, types, defaults, ranges, options;
  std::string buffers;
  std::set<std::string> seen;
  for (const ParamInfo& p : params) {
    const std::string which = "parameter " + std::to_string(p.index) + " \"" + p.name + "\"";
    // Looked up by p.index, so hostNames needs an entry at each parameter's index;
    // QueryParamsAsHosts fills it in the order of params.
    const std::string& name = hostNames[p.index];
    if (name.empty()) {
      names.Add(which + ": no name");
    } else if (!AllPrintable(name)) {
      std::string bytes;
      for (char c : name)
        if (!AllPrintable({c})) bytes += c;
      names.Add(which + ": " + Escaped(bytes) + " outside printable ASCII");
    }
    // Compares the names as read, so two that differ only after their 16th byte count as the same,
    // as they do to a host.
    if (!seen.insert(name).second) names.Add(which + ": a second parameter of that name");
    const ParamKind kind = KindOf(p.type);
    if (kind == ParamKind::kUnknown)
      types.Add(which + ": type " + std::to_string(p.type) + " is no FFGL 2.x type");
    if (kind == ParamKind::kBuffer) buffers += (buffers.empty() ? "" : ", ") + which;
    CheckDeclaration(p, which, ranges, options, defaults);
  }
  report.Add("parameter names", names);
  // Added only beside a real finding, since any entry makes the check fail.
  if (!types.None()) types.Add("the FFGL 2.x types are " + KnownParamTypes());
  report.Add("parameter types", types);
  if (!buffers.empty())
    report.Skip("buffer parameters",
                buffers +
                    ": a Buffer holds host data the checker does not make, so these are "
                    "left out of every check that sets values");
  report.Add("ranges", ranges);
  report.Add("option elements", options);
  report.Add("defaults inside their ranges", defaults);
  Findings past;
  CheckPastLast(plugin, static_cast<FFUInt32>(params.size()), past);
  report.Add("an index past the last refused", past);
}

}  // namespace tessera::hostkit
