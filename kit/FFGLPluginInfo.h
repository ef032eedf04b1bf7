// The plugin's identity record and factory, registered once per library during static
// initialisation and answered to the host's information calls.
#pragma once

#include "kit/FFGL.h"

class CFFGLPlugin;

using FFGLFactory = FFResult (*)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
 public:
  // The ID and the name are copied into their fixed fields character by character (4 and 16
  // characters at most), stopping after a terminating NUL when the text is shorter.
  CFFGLPluginInfo(FFGLFactory factory, const char* uniqueId, const char* name, FFUInt32 apiMajor,
                  FFUInt32 apiMinor, FFUInt32 pluginMajor, FFUInt32 pluginMinor,
                  FFUInt32 pluginType, const char* description, const char* about);

  const PluginInfoStruct* GetPluginInfo() const { return &info; }
  const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extendedInfo; }
  FFGLFactory GetFactory() const { return factory; }

 private:
  PluginInfoStruct info{};
  PluginExtendedInfoStruct extendedInfo{};
  FFGLFactory factory;
};

// The record registered by this library, or null before static initialisation registered it.
const CFFGLPluginInfo* RegisteredPluginInfo();
