// JSON text of the parameter table: strings escaped for JSON, numbers finite.
#include "tools/web/ParamJson.h"

#include <cmath>
#include <cstdio>

namespace tessera::web {
namespace {

// Bytes from 0x20 up, UTF-8 sequences included, pass through unchanged, so the output is valid
// UTF-8 only if the text is.
void AppendString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test below as a
    // control character.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendNumber(std::string& out, float value) {
  // JSON has no NaN or infinity; printing one would make the whole table unparsable.
  if (!std::isfinite(value)) value = 0.0f;
  char text[32];
  // Nine significant digits bring a float back exactly: 0.06f prints as 0.0599999987.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  out += text;
}

const char* KindName(hostkit::ParamKind kind) {
  switch (kind) {
    case hostkit::ParamKind::kSwitch:
      return "switch";
    case hostkit::ParamKind::kEvent:
      return "event";
    case hostkit::ParamKind::kColour:
      return "colour";
    case hostkit::ParamKind::kPosition:
      return "position";
    case hostkit::ParamKind::kStandard:
      return "standard";
    case hostkit::ParamKind::kOption:
      return "option";
    case hostkit::ParamKind::kInteger:
      return "integer";
    default:
      return "other";
  }
}

}  // namespace

std::string ParamTableJson(const std::vector<hostkit::ParamInfo>& params) {
  std::string out = "[";
  for (size_t i = 0; i < params.size(); ++i) {
    const hostkit::ParamInfo& p = params[i];
    if (i > 0) out += ',';
    out += "{\"index\":" + std::to_string(p.index) + ",\"name\":";
    AppendString(out, p.name);
    out += ",\"display\":";
    AppendString(out, p.displayName.empty() ? p.name : p.displayName);
    out += ",\"group\":";
    AppendString(out, p.group);
    out += ",\"kind\":";
    AppendString(out, KindName(hostkit::KindOf(p.type)));
    out += ",\"default\":";
    AppendNumber(out, p.defaultValue);
    out += ",\"min\":";
    // Without a range, min and max in the record are ignored and the page gets 0 to 1; the default
    // is not clamped to it.
    AppendNumber(out, p.hasRange ? p.min : 0.0f);
    out += ",\"max\":";
    AppendNumber(out, p.hasRange ? p.max : 1.0f);
    // A parameter without options still gets an empty array.
    out += ",\"options\":[";
    for (size_t k = 0; k < p.options.size(); ++k) {
      if (k > 0) out += ',';
      out += "{\"label\":";
      AppendString(out, p.options[k].label);
      out += ",\"value\":";
      AppendNumber(out, p.options[k].value);
      out += '}';
    }
    out += "]}";
  }
  return out + "]";
}

}  // namespace tessera::web
