// The exported entry point: dispatches every FFGL function code to the registered plugin's
// prototype (metadata) or to a live instance (everything that touches one instance).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>

#include "kit/FFGL.h"
#include "kit/FFGLLog.h"
#include "kit/FFGLPlugin.h"
#include "kit/FFGLPluginInfo.h"
#include "platform/Platform.h"

namespace {

// Process-wide state. The host makes one call at a time, so none of it is locked.
// The prototype answers metadata queries. A host that never de-initialises leaves it to
// the library's unloading, whose destructors free CPU memory only: no GL there.
struct PrototypeSlot {
  // Owned by the slot. FF_DEINITIALISE sets it back to null after deleting, so the destructor does
  // not free the same object twice.
  CFFGLPlugin* instance = nullptr;
  ~PrototypeSlot() { delete instance; }
};
PrototypeSlot prototypeSlot;
// A reference to the slot's pointer, not a second copy: assigning prototype also changes what the
// slot's destructor deletes.
CFFGLPlugin*& prototype = prototypeSlot.instance;
// Set before the first load attempt. A failed load is not repeated: glewReady stays false and
// later instantiations fail.
bool glewTried = false;
bool glewReady = false;
FFLogCallback logCallback = nullptr;
// Handles handed out by instantiation and not yet taken back. A handle the host invents or
// hands back twice is refused instead of being dereferenced.
std::unordered_set<const CFFGLPlugin*> liveInstances;

FFMixed UInt(FFUInt32 value) {
  FFMixed result;
  // The pointer member is cleared first so that, where pointers are wider than 32 bits, the rest
  // of the union holds zeros rather than leftover bytes.
  result.PointerValue = nullptr;
  result.UIntValue = value;
  return result;
}

FFMixed Pointer(const void* value) {
  FFMixed result;
  result.PointerValue = const_cast<void*>(value);
  return result;
}

FFMixed Fail() {
  return UInt(FF_FAIL);
}
FFMixed Result(FFResult code) {
  return UInt(code);
}
// Turns a null text into FF_FAIL. An element number past the last label and a display request for
// an unknown parameter both reach the host as failures this way.
FFMixed Text(const char* text) {
  return text ? Pointer(text) : Fail();
}

// The string-buffer request of the group (50) and display-name (51) queries, or null when the
// input is none. No object lives at the lowest addresses (Windows and Linux map nothing in the
// first 64 KiB; emscripten places its first data at 1024): an input there is a parameter index
// from a host asking the older way, not a request, and is not read.
const GetStringStruct* StringRequest(FFMixed input) {
#ifdef __EMSCRIPTEN__
  constexpr std::uintptr_t kLowestAddress = 1024;
#else
  constexpr std::uintptr_t kLowestAddress = 0x10000;
#endif
  if (reinterpret_cast<std::uintptr_t>(input.PointerValue) < kLowestAddress) return nullptr;
  return static_cast<const GetStringStruct*>(input.PointerValue);
}

// Copies the text into the host's buffer: at most maxToWrite characters and no terminator
// (hosts hand over a zeroed buffer), so a short buffer gets the text cut. A request without a
// buffer or room, or for no parameter, is refused with the buffer untouched.
FFMixed CopyToHost(const GetStringStruct* request, const std::string* text) {
  if (!request || !request->stringBuffer.address || request->stringBuffer.maxToWrite == 0 || !text)
    return Fail();
  const size_t count = std::min<size_t>(text->size(), request->stringBuffer.maxToWrite);
  std::memcpy(request->stringBuffer.address, text->data(), count);
  return Result(FF_SUCCESS);
}

// Builds the prototype on first need, so metadata queries work before FF_INITIALISE_V2 and again
// after FF_DEINITIALISE. A failed attempt leaves prototype null, and the next call tries again.
bool EnsurePrototype() {
  if (prototype) return true;
  const CFFGLPluginInfo* info = RegisteredPluginInfo();
  if (!info || !info->GetFactory()) return false;
  CFFGLPlugin* made = nullptr;
  if (info->GetFactory()(&made) != FF_SUCCESS || !made) {
    // The factory may report failure after it has already set the pointer; deleting null does
    // nothing.
    delete made;
    return false;
  }
  prototype = made;
  return true;
}

// The result belongs to the prototype and dangles once FF_DEINITIALISE deletes it. Null means a
// bad index or no prototype.
const ffglqs::Param* PrototypeParam(FFUInt32 index) {
  return EnsurePrototype() ? prototype->GetParam(index) : nullptr;
}

// Compares the address with the live set and never reads through it, so a stale or made-up handle
// yields null without touching its memory.
CFFGLPlugin* LiveInstance(void* handle) {
  auto* instance = static_cast<CFFGLPlugin*>(handle);
  return handle && liveInstances.count(instance) ? instance : nullptr;
}

FFMixed Capability(FFUInt32 capability) {
  switch (capability) {
    case FF_CAP_SET_TIME:
      return UInt(FF_TRUE);
    case FF_CAP_MINIMUM_INPUT_FRAMES:
      return EnsurePrototype() ? UInt(static_cast<FFUInt32>(prototype->GetMinInputs())) : Fail();
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
      return EnsurePrototype() ? UInt(static_cast<FFUInt32>(prototype->GetMaxInputs())) : Fail();
    default:
      return UInt(FF_FALSE);
  }
}

// The instance enters liveInstances only after every step has succeeded, so the host never holds a
// handle to a half-built one. Each failing step deletes it first.
FFMixed Instantiate(const FFGLViewportStruct* viewport) {
  if (!viewport || !EnsurePrototype()) return Fail();
  CFFGLPlugin* instance = nullptr;
  if (RegisteredPluginInfo()->GetFactory()(&instance) != FF_SUCCESS || !instance) {
    delete instance;
    return Fail();
  }
  // Defaults go through SetValue and so follow the storing rules: an option with 3 labels and
  // default index 5 starts at 0, and a range with a NaN default makes instantiation fail. The
  // instance needs at least as many parameters as the prototype, or the extra index fails.
  for (FFUInt32 i = 0; i < prototype->GetNumParams(); ++i) {
    if (instance->SetFloatParameter(i, prototype->GetParam(i)->GetDefault()) != FF_SUCCESS) {
      delete instance;
      return Fail();
    }
  }
  // Entry points are loaded here and not at FF_INITIALISE_V2, because instantiation runs with the
  // host's context current. InitGL needs them, so this comes first.
  if (!glewTried) {
    glewTried = true;
    glewReady = platform::LoadGLEntryPoints();
  }
  if (!glewReady || instance->InitGL(*viewport) != FF_SUCCESS) {
    // DeInitGL is not called on this path, so InitGL has to release its own GL objects before it
    // returns a failure.
    delete instance;
    return Fail();
  }
  liveInstances.insert(instance);
  return Pointer(instance);
}

// DeInitGL has to run before the delete, since destructors such as RenderTarget's free CPU memory
// only. Its result is ignored: the handle is gone either way, and sending it again fails in
// LiveInstance.
FFMixed Deinstantiate(CFFGLPlugin* instance) {
  if (instance->IsConnected()) instance->SetConnected(false);
  instance->DeInitGL();
  liveInstances.erase(instance);
  delete instance;
  return Result(FF_SUCCESS);
}

// Codes answered from the prototype: the parameter list and the plugin's capabilities.
FFMixed GlobalCall(FFUInt32 code, FFMixed input) {
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_GET_INFO: {
      const CFFGLPluginInfo* info = RegisteredPluginInfo();
      return info ? Pointer(info->GetPluginInfo()) : Fail();
    }
    case FF_GET_EXTENDED_INFO: {
      const CFFGLPluginInfo* info = RegisteredPluginInfo();
      return info ? Pointer(info->GetPluginExtendedInfo()) : Fail();
    }
    case FF_INITIALISE_V2:
      return Result(EnsurePrototype() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE:
      delete prototype;
      prototype = nullptr;
      return Result(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
      return EnsurePrototype() ? UInt(prototype->GetNumParams()) : Fail();
    case FF_GET_PARAMETER_NAME: {
      const ffglqs::Param* param = PrototypeParam(index);
      return param ? Text(param->GetName().c_str()) : Fail();
    }
    case FF_GET_PARAMETER_DEFAULT: {
      const ffglqs::Param* param = PrototypeParam(index);
      return param ? UInt(FloatBits(param->GetDefault())) : Fail();
    }
    case FF_GET_PARAMETER_TYPE: {
      const ffglqs::Param* param = PrototypeParam(index);
      return param ? UInt(param->GetType()) : Fail();
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
      const ffglqs::Param* param = PrototypeParam(index);
      return param ? UInt(param->GetElementCount()) : Fail();
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
      auto* query = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
      const ffglqs::Param* param = query ? PrototypeParam(query->ParameterNumber) : nullptr;
      return param ? Text(param->GetElementName(query->ElementNumber)) : Fail();
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      auto* query = static_cast<const GetParameterElementValueStruct*>(input.PointerValue);
      const ffglqs::Param* param = query ? PrototypeParam(query->ParameterNumber) : nullptr;
      if (!param || query->ElementNumber >= param->GetElementCount()) return Fail();
      return UInt(FloatBits(static_cast<float>(query->ElementNumber)));
    }
    case FF_GET_RANGE: {
      auto* query = static_cast<GetRangeStruct*>(input.PointerValue);
      if (!query) return Fail();
      const ffglqs::Param* param = PrototypeParam(query->parameterNumber);
      query->range = param ? param->GetRange() : RangeStruct{0.0f, 1.0f};
      return Result(FF_SUCCESS);
    }
    case FF_GET_PARAMETER_GROUP: {
      // A global call: the group is the parameter's, whichever instance shows it.
      const GetStringStruct* request = StringRequest(input);
      const ffglqs::Param* param = request ? PrototypeParam(request->parameterNumber) : nullptr;
      return CopyToHost(request, param ? &param->GetGroup() : nullptr);
    }
    case FF_GET_PARAMETER_USAGE:
      return PrototypeParam(index) ? UInt(0) : Fail();
    case FF_GET_PLUGIN_CAPS:
      return Capability(index);
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_NUM_ELEMENT_SEPARATORS:
      return PrototypeParam(index) ? UInt(0) : Fail();
    case FF_INSTANTIATE_GL:
      return Instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    default:
      // Short names, file extensions, separators, thumbnails and capability switches are not
      // offered; retired and unknown codes fail.
      return Fail();
  }
}

// Codes that act on one live instance.
FFMixed InstanceCall(FFUInt32 code, FFMixed input, CFFGLPlugin* instance) {
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
      return Text(instance->GetParameterDisplay(index));
    case FF_SET_PARAMETER: {
      auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
      if (!set) return Fail();
      return Result(instance->SetFloatParameter(set->ParameterNumber,
                                                BitsFloat(set->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER: {
      const ffglqs::Param* param = instance->GetParam(index);
      return param ? UInt(FloatBits(param->GetValue())) : Fail();
    }
    case FF_GET_PARAMETER_DISPLAY_NAME: {
      // Asked on the instance the host shows, with a buffer to copy into.
      const GetStringStruct* request = StringRequest(input);
      const ffglqs::Param* param = request ? instance->GetParam(request->parameterNumber) : nullptr;
      return CopyToHost(request, param ? &param->GetDisplayName() : nullptr);
    }
    case FF_GET_INPUT_STATUS:
      return index == 0 ? UInt(FF_INPUT_INUSE) : Fail();
    case FF_PROCESS_OPENGL: {
      auto* frame = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
      return frame ? Result(instance->ProcessOpenGL(*frame)) : Fail();
    }
    case FF_DEINSTANTIATE_GL:
      return Deinstantiate(instance);
    case FF_SET_TIME: {
      auto* seconds = static_cast<const double*>(input.PointerValue);
      if (!seconds || !std::isfinite(*seconds)) return Fail();
      instance->SetTime(*seconds);
      return Result(FF_SUCCESS);
    }
    case FF_CONNECT:
      instance->SetConnected(true);
      return Result(FF_SUCCESS);
    case FF_DISCONNECT:
      instance->SetConnected(false);
      return Result(FF_SUCCESS);
    case FF_RESIZE: {
      auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      if (!viewport) return Fail();
      instance->Resize(*viewport);
      return Result(FF_SUCCESS);
    }
    case FF_SET_BEATINFO: {
      auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
      if (!beat || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) return Fail();
      instance->SetBeatInfo(beat->bpm, beat->barPhase);
      return Result(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
      auto* host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
      if (!host) return Fail();
      instance->SetHostInfo(host->name, host->version);
      return Result(FF_SUCCESS);
    }
    case FF_SET_SAMPLERATE:
      instance->SetSampleRate(index);
      return Result(FF_SUCCESS);
    case FF_GET_PARAMETER_VISIBILITY:
      return instance->GetParam(index) ? UInt(FF_TRUE) : Fail();
    case FF_GET_PARAMETER_EVENTS: {
      auto* events = static_cast<GetParamEventsStruct*>(input.PointerValue);
      if (!events) return Fail();
      events->numEvents = 0;  // no parameter ever changes on its own
      return Result(FF_SUCCESS);
    }
    default:
      // Element values are fixed label indices and cannot be set.
      return Fail();
  }
}

bool IsInstanceCode(FFUInt32 code) {
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
    case FF_SET_PARAMETER:
    case FF_GET_PARAMETER:
    case FF_GET_INPUT_STATUS:
    case FF_PROCESS_OPENGL:
    case FF_DEINSTANTIATE_GL:
    case FF_SET_TIME:
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_RESIZE:
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_SET_SAMPLERATE:
    case FF_GET_PARAMETER_VISIBILITY:
    case FF_GET_PARAMETER_EVENTS:
    case FF_GET_PARAMETER_DISPLAY_NAME:
      return true;
    default:
      return false;
  }
}

}  // namespace

FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                       void* instanceID) {
  // Nothing may unwind into the host.
  try {
    // Global codes ignore instanceID, so they work before an instance exists.
    if (!IsInstanceCode(functionCode)) return GlobalCall(functionCode, inputValue);
    CFFGLPlugin* instance = LiveInstance(instanceID);
    return instance ? InstanceCall(functionCode, inputValue, instance) : Fail();
  } catch (...) {
    return Fail();
  }
}

FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback) {
  // Null is accepted and turns the callback off; HostLog then writes only to the debugger and
  // standard error.
  logCallback = callback;
}

void ffglqs::HostLog(const std::string& line) {
  // The text lives only until this function returns, so a callback that keeps the line has to copy
  // it.
  std::string text = "Zel_TesseraMosaic: " + line;
  platform::DebugOutput((text + "\n").c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
  // The callback takes a writable string; it gets its own copy.
  if (logCallback) logCallback(text.data());
}
