// Loads an FFGL plugin library, resolves its two entry points and wraps the plugMain calls a
// host makes, turning the FFMixed values into plain C++ types.
#pragma once

#include <string>

#include "kit/FFGL.h"

namespace tessera::hostkit {

// Whether a pointer answer is a refusal: null, or FF_FAIL cast to a pointer.
bool IsRefusal(const void* pointer);

// Folder holding the running executable, with a trailing separator.
std::string ExecutableDir();
// The Zel_TesseraMosaic library next to the running executable.
std::string DefaultPluginPath();

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the library and resolves plugMain (required) and SetLogCallback (optional).
  bool Load(const std::string& path);
  // Uses a plugin linked into the program itself (the browser host): the same calls, no library
  // to load or unload. `name` stands in for the path in messages.
  void Bind(FFPlugMain linkedPlugMain, void(FFGL_CALL* linkedSetLogCallback)(FFLogCallback),
            const std::string& name);
  void Unload();
  bool Loaded() const { return plugMain != nullptr; }
  const std::string& Path() const { return path; }
  const std::string& Error() const { return error; }
  bool HasLogCallback() const { return setLogCallback != nullptr; }

  // The raw entry point.
  FFMixed Call(FFUInt32 code, FFMixed input, void* instance = nullptr) const;
  FFMixed Call(FFUInt32 code, FFUInt32 input, void* instance = nullptr) const;
  FFMixed Call(FFUInt32 code, const void* input, void* instance = nullptr) const;
  void SetLogCallback(FFLogCallback callback) const;

  // Global calls (no instance, may come without a GL context current).
  const PluginInfoStruct* GetInfo() const;  // null on failure
  const PluginExtendedInfoStruct* GetExtendedInfo() const;
  FFResult Initialise() const;
  FFResult Deinitialise() const;
  FFResult SetHostInfo(const char* name, const char* version) const;
  FFUInt32 GetCapability(FFUInt32 capability) const;
  FFUInt32 NumParams() const;
  std::string ParamName(FFUInt32 index) const;
  // The group text (50), copied into the host's buffer; empty when refused or when the plugin
  // names no group.
  std::string ParamGroup(FFUInt32 index) const;
  FFUInt32 ParamType(FFUInt32 index) const;
  float ParamDefault(FFUInt32 index) const;
  // Text and file parameters answer their default (6) as a char*; empty when refused.
  std::string ParamDefaultText(FFUInt32 index) const;
  // Fills min/max from the range query; false when the plugin does not answer it.
  bool ParamRange(FFUInt32 index, float& min, float& max, void* instance = nullptr) const;
  // Option parameters: how many elements, and each element's label and value.
  FFUInt32 NumElements(FFUInt32 index) const;
  std::string ElementName(FFUInt32 index, FFUInt32 element) const;
  float ElementValue(FFUInt32 index, FFUInt32 element) const;

  // Instance calls. Instantiate returns null when the plugin answers FF_FAIL.
  // The display name (51), asked on the instance and copied into the host's buffer; empty when
  // refused or empty, which hosts take to mean "show the name".
  std::string ParamDisplayName(FFUInt32 index, void* instance) const;
  void* Instantiate(const FFGLViewportStruct& viewport) const;
  FFResult Deinstantiate(void* instance) const;
  FFResult SetParam(void* instance, FFUInt32 index, float value) const;
  float GetParam(void* instance, FFUInt32 index) const;
  // Text and file parameters: the value travels as a char* both ways.
  FFResult SetParamText(void* instance, FFUInt32 index, const char* text) const;
  std::string GetParamText(void* instance, FFUInt32 index) const;
  // The value as the plugin shows it (display text of code 7).
  std::string ParamDisplay(void* instance, FFUInt32 index) const;
  FFResult SetTime(void* instance, double seconds) const;
  FFResult SetBeat(void* instance, float bpm, float barPhase) const;
  FFResult Resize(void* instance, const FFGLViewportStruct& viewport) const;
  FFResult Process(void* instance, ProcessOpenGLStruct& process) const;

 private:
  std::string Text(FFMixed result) const;
  std::string BufferText(FFUInt32 code, FFUInt32 index, void* instance) const;

  void* handle = nullptr;
  FFPlugMain plugMain = nullptr;
  void(FFGL_CALL* setLogCallback)(FFLogCallback) = nullptr;
  std::string path;
  std::string error;
};

}  // namespace tessera::hostkit
