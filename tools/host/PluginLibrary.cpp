// Loading a plugin (dlopen / LoadLibraryW) and the typed wrappers around plugMain.
#include "tools/host/PluginLibrary.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tessera::hostkit {
namespace {

// Finds and loads a plugin library, then turns typed requests into plugMain calls and their
// answers back into C++ values. Load or Bind sets the entry points that the wrappers share, and
// Unload clears them. A wrapper packs its argument into an FFMixed or a request struct on its own
// stack, goes through one of the Call overloads, and reads the answer as a number, float bits, a
// pointer or text. The order of calls, such as initialising before instantiating and releasing
// instances before Unload, is left to the caller.
template <typename Fn, typename Raw>
Fn AsFunction(Raw raw) {
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof raw, "symbol and function pointer differ in size");
  // Copying the bytes avoids a direct cast between object and function pointers, which C++
  // supports only conditionally. A missing symbol comes in as null and stays null.
  std::memcpy(&fn, &raw, sizeof fn);
  return fn;
}

#if defined(_WIN32)
// Converts UTF-8 to UTF-16 in two passes: the first call, without an output buffer, only measures,
// and the second fills. The byte count is passed explicitly, so no terminator is counted: the two
// bytes of "é" give a length of 1. Empty text returns early because the API treats a zero size as
// an error.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}
#endif

}  // namespace

// Pointer answers of FF_FAIL come back as the integer pattern cast to a pointer; a null pointer
// is how many plugins refuse as well.
bool IsRefusal(const void* pointer) {
  // The integer pattern may arrive with a zero upper half or with every bit set, depending on how
  // the plugin widened it to a pointer. The two differ on a 64-bit build, so both are tested.
  return pointer == nullptr ||
         reinterpret_cast<std::uintptr_t>(pointer) == static_cast<std::uintptr_t>(FF_FAIL) ||
         reinterpret_cast<std::uintptr_t>(pointer) == ~std::uintptr_t{0};
}

std::string ExecutableDir() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return ".\\";
    // A length equal to the buffer size means the path was cut off, so the buffer doubles and the
    // call is repeated: 260 characters, then 520, and so on. Only a length below the size is a
    // whole path.
    if (length < buffer.size()) {
      std::string path = Narrow(std::wstring(buffer.data(), length));
      const size_t slash = path.find_last_of("\\/");
      return slash == std::string::npos ? ".\\" : path.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
#else
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "./";
  // readlink writes no terminator, so the string is built from the returned length.
  std::string path(buffer.data(), static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  // Keeping the slash lets callers append a file name directly: "/opt/host/render" gives
  // "/opt/host/".
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
#endif
}

std::string DefaultPluginPath() {
#if defined(_WIN32)
  return ExecutableDir() + "Zel_TesseraMosaic.dll";
#else
  return ExecutableDir() + "Zel_TesseraMosaic.so";
#endif
}

PluginLibrary::~PluginLibrary() {
  Unload();
}

// On failure no entry point is set, so Loaded() is false and Error() holds the reason. A missing
// SetLogCallback is no failure; its pointer just stays null.
bool PluginLibrary::Load(const std::string& libraryPath) {
  Unload();
  error.clear();
  path = libraryPath;
#if defined(_WIN32)
  // The wide call takes the UTF-8 path whatever the system's code page is, so folders with
  // non-ASCII names load too.
  HMODULE module = LoadLibraryW(Widen(path).c_str());
  if (module == nullptr) {
    error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  handle = module;
  plugMain = AsFunction<FFPlugMain>(GetProcAddress(module, "plugMain"));
  setLogCallback =
      AsFunction<void(FFGL_CALL*)(FFLogCallback)>(GetProcAddress(module, "SetLogCallback"));
#else
  // A path without a slash would make dlopen search the library path instead of the folder.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here, with a message, rather than in the middle of
  // a later call. RTLD_LOCAL keeps the plugin's symbols from satisfying those of libraries loaded
  // later.
  handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  plugMain = AsFunction<FFPlugMain>(dlsym(handle, "plugMain"));
  setLogCallback = AsFunction<void (*)(FFLogCallback)>(dlsym(handle, "SetLogCallback"));
#endif
  if (plugMain == nullptr) {
    Unload();
    error = path + " exports no plugMain";
    return false;
  }
  return true;
}

// The handle stays null here, so a later Unload forgets the entry points without closing any
// library.
void PluginLibrary::Bind(FFPlugMain linkedPlugMain,
                         void(FFGL_CALL* linkedSetLogCallback)(FFLogCallback),
                         const std::string& name) {
  Unload();
  error.clear();
  path = name;
  plugMain = linkedPlugMain;
  setLogCallback = linkedSetLogCallback;
}

// Can be called repeatedly. Pointers into the library, such as the record from GetInfo, must not
// be used afterwards. It does not de-initialise the plugin; HostSession::Close does that first.
void PluginLibrary::Unload() {
  plugMain = nullptr;
  setLogCallback = nullptr;
  if (handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
  handle = nullptr;
}

FFMixed PluginLibrary::Call(FFUInt32 code, FFMixed input, void* instance) const {
  // With nothing loaded, the caller reads FF_FAIL from UIntValue instead of jumping through a null
  // pointer.
  if (plugMain == nullptr) {
    FFMixed fail;
    fail.UIntValue = FF_FAIL;
    return fail;
  }
  return plugMain(code, input, instance);
}

FFMixed PluginLibrary::Call(FFUInt32 code, FFUInt32 input, void* instance) const {
  FFMixed mixed;
  mixed.PointerValue = nullptr;  // clears the upper half before the 32-bit value goes in
  mixed.UIntValue = input;
  return Call(code, mixed, instance);
}

FFMixed PluginLibrary::Call(FFUInt32 code, const void* input, void* instance) const {
  FFMixed mixed;
  mixed.PointerValue = const_cast<void*>(input);
  return Call(code, mixed, instance);
}

void PluginLibrary::SetLogCallback(FFLogCallback callback) const {
  if (setLogCallback != nullptr) setLogCallback(callback);
}

std::string PluginLibrary::Text(FFMixed result) const {
  const void* pointer = result.PointerValue;
  if (IsRefusal(pointer)) return {};
  // Copies the characters at once, so the result does not depend on how long the plugin keeps its
  // string. The answer has to be null-terminated.
  return static_cast<const char*>(pointer);
}

const PluginInfoStruct* PluginLibrary::GetInfo() const {
  // The type is spelled out because a plain 0 would fit both the integer and the pointer overload
  // and not compile.
  const void* pointer = Call(FF_GET_INFO, FFUInt32{0}).PointerValue;
  return IsRefusal(pointer) ? nullptr : static_cast<const PluginInfoStruct*>(pointer);
}

const PluginExtendedInfoStruct* PluginLibrary::GetExtendedInfo() const {
  const void* pointer = Call(FF_GET_EXTENDED_INFO, FFUInt32{0}).PointerValue;
  return IsRefusal(pointer) ? nullptr : static_cast<const PluginExtendedInfoStruct*>(pointer);
}

FFResult PluginLibrary::Initialise() const {
  return Call(FF_INITIALISE_V2, FFUInt32{0}).UIntValue;
}

FFResult PluginLibrary::Deinitialise() const {
  return Call(FF_DEINITIALISE, FFUInt32{0}).UIntValue;
}

FFResult PluginLibrary::SetHostInfo(const char* name, const char* version) const {
  SetHostinfoStruct info{name, version};
  return Call(FF_SET_HOSTINFO, &info).UIntValue;
}

FFUInt32 PluginLibrary::GetCapability(FFUInt32 capability) const {
  return Call(FF_GET_PLUGIN_CAPS, capability).UIntValue;
}

FFUInt32 PluginLibrary::NumParams() const {
  const FFUInt32 count = Call(FF_GET_NUM_PARAMETERS, FFUInt32{0}).UIntValue;
  // Without this, a refusal would read as a huge count and a loop over the parameters would run
  // billions of times.
  return count == FF_FAIL ? 0 : count;
}

std::string PluginLibrary::ParamName(FFUInt32 index) const {
  return Text(Call(FF_GET_PARAMETER_NAME, index));
}

// Codes 50 and 51 copy into a buffer the host hands over: at most maxToWrite characters and no
// terminator, so the buffer starts zeroed and keeps one byte the plugin never writes.
std::string PluginLibrary::BufferText(FFUInt32 code, FFUInt32 index, void* instance) const {
  char buffer[256] = {};
  GetStringStruct request{index, {buffer, sizeof buffer - 1}};
  if (Call(code, &request, instance).UIntValue != FF_SUCCESS) return {};
  // The length is that of the text, not of the buffer: 5 characters written give 5, and a full 255
  // without a terminator give 255.
  return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

std::string PluginLibrary::ParamGroup(FFUInt32 index) const {
  return BufferText(FF_GET_PARAMETER_GROUP, index, nullptr);
}

std::string PluginLibrary::ParamDisplayName(FFUInt32 index, void* instance) const {
  return BufferText(FF_GET_PARAMETER_DISPLAY_NAME, index, instance);
}

FFUInt32 PluginLibrary::ParamType(FFUInt32 index) const {
  return Call(FF_GET_PARAMETER_TYPE, index).UIntValue;
}

float PluginLibrary::ParamDefault(FFUInt32 index) const {
  // The float travels as its bits in the 32-bit answer. Converting the integer by value would turn
  // a default of 1.0 into 1065353216.
  return BitsFloat(Call(FF_GET_PARAMETER_DEFAULT, index).UIntValue);
}

std::string PluginLibrary::ParamDefaultText(FFUInt32 index) const {
  return Text(Call(FF_GET_PARAMETER_DEFAULT, index));
}

bool PluginLibrary::ParamRange(FFUInt32 index, float& min, float& max, void* instance) const {
  // Starts at 0..1, which is what the caller gets if the plugin reports success without writing a
  // range. On refusal min and max keep the caller's values.
  GetRangeStruct request{index, {0.0f, 1.0f}};
  if (Call(FF_GET_RANGE, &request, instance).UIntValue != FF_SUCCESS) return false;
  min = request.range.min;
  max = request.range.max;
  return true;
}

FFUInt32 PluginLibrary::NumElements(FFUInt32 index) const {
  const FFUInt32 count = Call(FF_GET_NUM_PARAMETER_ELEMENTS, index).UIntValue;
  return count == FF_FAIL ? 0 : count;
}

std::string PluginLibrary::ElementName(FFUInt32 index, FFUInt32 element) const {
  GetParameterElementNameStruct request{index, element};
  return Text(Call(FF_GET_PARAMETER_ELEMENT_NAME, &request));
}

float PluginLibrary::ElementValue(FFUInt32 index, FFUInt32 element) const {
  GetParameterElementValueStruct request{index, element};
  return BitsFloat(Call(FF_GET_PARAMETER_ELEMENT_VALUE, &request).UIntValue);
}

// The returned pointer belongs to the plugin: hand it back through Deinstantiate while the library
// is still loaded.
void* PluginLibrary::Instantiate(const FFGLViewportStruct& viewport) const {
  void* instance = Call(FF_INSTANTIATE_GL, &viewport).PointerValue;
  return IsRefusal(instance) ? nullptr : instance;
}

FFResult PluginLibrary::Deinstantiate(void* instance) const {
  return Call(FF_DEINSTANTIATE_GL, FFUInt32{0}, instance).UIntValue;
}

FFResult PluginLibrary::SetParam(void* instance, FFUInt32 index, float value) const {
  SetParameterStruct request{};
  request.ParameterNumber = index;
  // Clears the whole union first, since the 32-bit value fills only the lower half of a 64-bit
  // pointer.
  request.NewParameterValue.PointerValue = nullptr;
  request.NewParameterValue.UIntValue = FloatBits(value);
  return Call(FF_SET_PARAMETER, &request, instance).UIntValue;
}

float PluginLibrary::GetParam(void* instance, FFUInt32 index) const {
  return BitsFloat(Call(FF_GET_PARAMETER, index, instance).UIntValue);
}

FFResult PluginLibrary::SetParamText(void* instance, FFUInt32 index, const char* text) const {
  SetParameterStruct request{};
  request.ParameterNumber = index;
  // The plugin receives the caller's own pointer, so the text must stay valid at least until the
  // call returns. The cast is needed because the field is not const.
  request.NewParameterValue.PointerValue = const_cast<char*>(text);
  return Call(FF_SET_PARAMETER, &request, instance).UIntValue;
}

std::string PluginLibrary::GetParamText(void* instance, FFUInt32 index) const {
  return Text(Call(FF_GET_PARAMETER, index, instance));
}

std::string PluginLibrary::ParamDisplay(void* instance, FFUInt32 index) const {
  return Text(Call(FF_GET_PARAMETER_DISPLAY, index, instance));
}

FFResult PluginLibrary::SetTime(void* instance, double seconds) const {
  // Passes the address of the local double, which is valid only during this call.
  return Call(FF_SET_TIME, &seconds, instance).UIntValue;
}

FFResult PluginLibrary::SetBeat(void* instance, float bpm, float barPhase) const {
  SetBeatinfoStruct beat{bpm, barPhase};
  return Call(FF_SET_BEATINFO, &beat, instance).UIntValue;
}

FFResult PluginLibrary::Resize(void* instance, const FFGLViewportStruct& viewport) const {
  return Call(FF_RESIZE, &viewport, instance).UIntValue;
}

FFResult PluginLibrary::Process(void* instance, ProcessOpenGLStruct& process) const {
  return Call(FF_PROCESS_OPENGL, &process, instance).UIntValue;
}

}  // namespace tessera::hostkit
