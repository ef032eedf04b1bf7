// Identity record storage and its one registration slot.
#include "kit/FFGLPluginInfo.h"

#include <cstddef>

namespace {
// Fills an identity record as it is constructed and publishes its address in a single pointer,
// which RegisteredPluginInfo hands back.
const CFFGLPluginInfo* registered = nullptr;

template <std::size_t N>
void CopyFixed(char (&field)[N], const char* text) {
  for (std::size_t i = 0; i < N; ++i) {
    // A null text gives an empty field. A text of N or more characters fills the field and leaves
    // no NUL, so a four-character ID needs a reader that stops at the size.
    field[i] = text ? text[i] : '\0';
    if (field[i] == '\0') break;
  }
}
}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FFGLFactory factoryMethod, const char* uniqueId, const char* name,
                                 FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor,
                                 FFUInt32 pluginMinor, FFUInt32 pluginType, const char* description,
                                 const char* about)
    : factory(factoryMethod) {
  info.APIMajorVersion = apiMajor;
  info.APIMinorVersion = apiMinor;
  CopyFixed(info.PluginUniqueID, uniqueId);
  CopyFixed(info.PluginName, name);
  info.PluginType = pluginType;
  extendedInfo.PluginMajorVersion = pluginMajor;
  extendedInfo.PluginMinorVersion = pluginMinor;
  extendedInfo.Description = description;
  extendedInfo.About = about;
  extendedInfo.FreeFrameExtendedDataSize = 0;
  extendedInfo.FreeFrameExtendedDataBlock = nullptr;
  // Only the address is kept: the record must outlive its readers, and one constructed later takes
  // the slot.
  registered = this;
}

const CFFGLPluginInfo* RegisteredPluginInfo() {
  return registered;
}
