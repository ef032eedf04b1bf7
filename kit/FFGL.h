// Binary interface between an FFGL 2.1 host and this plugin: the entry points, the value
// union, the function codes and every structure that crosses the boundary. Field order and
// types here are what hosts were compiled against; never reorder them.
#pragma once

#include <cstdint>

#include "kit/GL.h"

#if defined(_WIN32)
// C linkage keeps the exported names unmangled, since the host looks the entry points up by name.
#define FFGL_EXPORT extern "C" __declspec(dllexport)
// The calling convention is part of the function type on 32-bit Windows; 64-bit Windows compilers
// accept the keyword and ignore it.
#define FFGL_CALL __stdcall
#else
// Keeps the entry points exported even when the library is built with hidden visibility.
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#define FFGL_CALL
#endif

using FFUInt32 = uint32_t;
using FFResult = uint32_t;

// One machine word that carries either a number or a pointer; nothing in it tells which, so the
// function code decides. With 64-bit pointers the union is 8 bytes and UIntValue covers only 4 of
// them, so read the member that was written.
union FFMixed {
  FFUInt32 UIntValue;
  void* PointerValue;
};

constexpr FFResult FF_SUCCESS = 0;
// All bits set, so a result must be compared as unsigned. Success shares the value 0 with
// FF_FALSE, so the meaning of a 0 depends on the function called.
constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
constexpr FFUInt32 FF_TRUE = 1;
constexpr FFUInt32 FF_FALSE = 0;

// Each code has its number written out because hosts send the number; the gaps must stay, and a
// new entry must not shift the others. The fixed underlying type lets the enum hold a code that is
// not listed here.
enum FFFunctionCode : FFUInt32 {
  FF_GET_INFO = 0,
  FF_DEINITIALISE = 2,
  FF_GET_NUM_PARAMETERS = 4,
  FF_GET_PARAMETER_NAME = 5,
  FF_GET_PARAMETER_DEFAULT = 6,
  FF_GET_PARAMETER_DISPLAY = 7,
  FF_SET_PARAMETER = 8,
  FF_GET_PARAMETER = 9,
  FF_GET_PLUGIN_CAPS = 10,
  FF_GET_EXTENDED_INFO = 13,
  FF_GET_PARAMETER_TYPE = 15,
  FF_GET_INPUT_STATUS = 16,
  FF_PROCESS_OPENGL = 17,
  FF_INSTANTIATE_GL = 18,
  FF_DEINSTANTIATE_GL = 19,
  FF_SET_TIME = 20,
  FF_CONNECT = 21,
  FF_DISCONNECT = 22,
  FF_RESIZE = 23,
  FF_GET_NUM_PARAMETER_ELEMENTS = 31,
  FF_GET_PARAMETER_USAGE = 32,
  FF_GET_PARAMETER_SHORT_NAME = 33,
  FF_INITIALISE_V2 = 34,
  FF_GET_PARAMETER_ELEMENT_NAME = 35,
  FF_GET_PARAMETER_ELEMENT_VALUE = 36,
  FF_SET_PARAMETER_ELEMENT_VALUE = 37,
  FF_SET_BEATINFO = 38,
  FF_SET_HOSTINFO = 39,
  FF_SET_SAMPLERATE = 40,
  FF_GET_RANGE = 41,
  FF_GET_THUMBNAIL = 42,
  FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
  FF_GET_FILE_PARAMETER_EXTENSION = 44,
  FF_GET_PARAMETER_VISIBILITY = 45,
  FF_GET_PARAMETER_EVENTS = 46,
  FF_GET_NUM_ELEMENT_SEPARATORS = 47,
  FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
  FF_ENABLE_PLUGIN_CAP = 49,
  FF_GET_PARAMETER_GROUP = 50,
  FF_GET_PARAMETER_DISPLAY_NAME = 51,
};

// Passed as the input value of FF_GET_PLUGIN_CAPS to name the capability being asked about.
enum FFCapability : FFUInt32 {
  FF_CAP_SET_TIME = 5,
  FF_CAP_MINIMUM_INPUT_FRAMES = 10,
  FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
  FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// Parameter types (code 15).
constexpr FFUInt32 FF_TYPE_BOOLEAN = 0;
constexpr FFUInt32 FF_TYPE_EVENT = 1;
constexpr FFUInt32 FF_TYPE_RED = 2;
constexpr FFUInt32 FF_TYPE_GREEN = 3;
constexpr FFUInt32 FF_TYPE_BLUE = 4;
constexpr FFUInt32 FF_TYPE_XPOS = 5;
constexpr FFUInt32 FF_TYPE_YPOS = 6;
constexpr FFUInt32 FF_TYPE_STANDARD = 10;
constexpr FFUInt32 FF_TYPE_OPTION = 11;
constexpr FFUInt32 FF_TYPE_BUFFER = 12;
constexpr FFUInt32 FF_TYPE_INTEGER = 13;
constexpr FFUInt32 FF_TYPE_FILE = 14;
constexpr FFUInt32 FF_TYPE_TEXT = 100;
constexpr FFUInt32 FF_TYPE_HUE = 200;
constexpr FFUInt32 FF_TYPE_SATURATION = 201;
constexpr FFUInt32 FF_TYPE_BRIGHTNESS = 202;
constexpr FFUInt32 FF_TYPE_ALPHA = 203;
// Plugin types (the information record's PluginType).
constexpr FFUInt32 FF_EFFECT = 0;
constexpr FFUInt32 FF_SOURCE = 1;
constexpr FFUInt32 FF_MIXER = 2;
constexpr FFUInt32 FF_INPUT_INUSE = 1;

// 32 bytes without padding. The two character arrays have fixed lengths, so a four-character ID
// fills its array and leaves no room for a terminating zero, as does a name of 16 characters.
struct PluginInfoStruct {
  FFUInt32 APIMajorVersion;
  FFUInt32 APIMinorVersion;
  char PluginUniqueID[4];
  char PluginName[16];
  FFUInt32 PluginType;
};

// The texts are passed as bare pointers, so they must stay alive after the call that returns the
// record.
struct PluginExtendedInfoStruct {
  FFUInt32 PluginMajorVersion;
  FFUInt32 PluginMinorVersion;
  const char* Description;
  const char* About;
  FFUInt32 FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

// With 64-bit pointers, 4 bytes of padding follow ParameterNumber, because the union is aligned to
// 8.
struct SetParameterStruct {
  FFUInt32 ParameterNumber;
  FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
  float bpm;
  float barPhase;
};

struct SetHostinfoStruct {
  const char* name;
  const char* version;
};

struct RangeStruct {
  float min;
  float max;
};

struct GetRangeStruct {
  FFUInt32 parameterNumber;
  RangeStruct range;
};

// The buffer belongs to the caller; maxToWrite is the limit for what may be written at address.
struct StringBufferStruct {
  char* address;
  FFUInt32 maxToWrite;
};

struct GetStringStruct {
  FFUInt32 parameterNumber;
  StringBufferStruct stringBuffer;
};

struct GetParameterElementNameStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
};

struct GetParameterElementValueStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
};

// Here the two numbers fill 8 bytes together, so the value follows without padding, unlike in
// SetParameterStruct.
struct SetParameterElementValueStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
  FFMixed NewParameterValue;
};

// The 64-bit flags force 8-byte alignment on 64-bit targets, which makes an element 16 bytes; this
// is the stride of the events array below.
struct ParamEventStruct {
  FFUInt32 ParameterNumber;
  uint64_t eventFlags;
};

struct GetParamEventsStruct {
  FFUInt32 numEvents;
  ParamEventStruct* events;
};

struct FFGLViewportStruct {
  GLuint x;
  GLuint y;
  GLuint width;
  GLuint height;
};

// Width and Height are the visible picture, the Hardware sizes the allocated texture. A picture
// 1920 wide in a texture 2048 wide ends at the coordinate 1920 / 2048 = 0.9375, not at 1.
struct FFGLTextureStruct {
  FFUInt32 Width;
  FFUInt32 Height;
  FFUInt32 HardwareWidth;
  FFUInt32 HardwareHeight;
  GLuint Handle;
};

// inputTextures is an array of pointers, so both the array and an entry can be null;
// Effect::CanDraw checks the count, the array and entry 0 before any use. HostFBO is the
// framebuffer that the frame must leave bound for the host.
struct ProcessOpenGLStruct {
  FFUInt32 numInputTextures;
  FFGLTextureStruct** inputTextures;
  GLuint HostFBO;
};

struct GetThumbnailStruct {
  FFUInt32 width;
  FFUInt32 height;
  void* rgbaPixelBuffer;
};

using FFLogCallback = void(FFGL_CALL*)(char*);
using FFPlugMain = FFMixed(FFGL_CALL*)(FFUInt32, FFMixed, void*);

// The single entry point for all function codes. The code decides how inputValue and the returned
// union are to be read, and instanceID tells which instance is meant.
FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, void* instanceID);
FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback);

// Floats travel as their 32-bit pattern in UIntValue.
inline FFUInt32 FloatBits(float value) {
  FFUInt32 bits;
  static_assert(sizeof bits == sizeof value, "float must be 32 bits");
  // Copies the bytes, where a cast would convert the number: 1.0f becomes 0x3F800000, not 1.
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The inverse of FloatBits: 0x3F000000 gives 0.5. Any pattern is accepted, including NaN and
// infinity, so range checks are left to the caller.
inline float BitsFloat(FFUInt32 bits) {
  float value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}
