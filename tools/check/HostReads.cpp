/*
 * Reads parameter names from a plugin with a bounded read and escapes them for messages, handing
 * back the raw names too when the caller asks for them.
 */
#include "tools/check/HostReads.h"

#include <cstdio>

namespace tessera::hostkit {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, byte 0xe9 would be negative and print as ffffffe9; as unsigned it
    // becomes \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7e) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

std::string ParamNameAsHostsRead(const PluginLibrary& plugin, FFUInt32 index) {
  const void* answer = plugin.Call(FF_GET_PARAMETER_NAME, index).PointerValue;
  if (IsRefusal(answer)) return {};
  const char* text = static_cast<const char*>(answer);
  size_t length = 0;
  while (length < kParamNameBytes && text[length] != '\0') ++length;
  return std::string(text, length);
}

std::vector<ParamInfo> QueryParamsAsHosts(const PluginLibrary& plugin,
                                          std::vector<std::string>* hostNames) {
  std::vector<ParamInfo> params = QueryParams(plugin);
  if (hostNames != nullptr) hostNames->clear();
  for (ParamInfo& p : params) {
    const std::string name = ParamNameAsHostsRead(plugin, p.index);
    // Pushed in the order of params, so both lists share positions; p.name then takes the escaped
    // form.
    if (hostNames != nullptr) hostNames->push_back(name);
    p.name = Escaped(name);
  }
  return params;
}

}  // namespace tessera::hostkit
