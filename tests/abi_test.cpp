// The plugin as a host drives it: the built library is loaded at run time and every call goes
// through plugMain. Identity and parameter metadata are asked with no GL context current, as
// hosts do; instances live on a real 4.1 core context with the host's framebuffer bound, and
// every call that touches GL (instantiate, process, resize, de-instantiate) is followed by a
// check that the host gets its GL state back as it handed it over.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/FFGL.h"
#include "tests/support/CaseName.h"
#include "tests/support/GLCallCount.h"
#include "tools/host/GLStateCheck.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostGLContext.h"
#include "tools/host/PluginLibrary.h"
#include "tools/media/ImageIO.h"

namespace {

using tessera::hostkit::CheckDefaultState;
using tessera::hostkit::GLStateSnapshot;
using tessera::hostkit::HostFrame;
using tessera::hostkit::HostGLContext;
using tessera::hostkit::Image;
using tessera::hostkit::InputTexture;
using tessera::hostkit::PluginLibrary;
using tessera::hostkit::ResetDefaultState;
using tessera::hostkit::TakeSnapshot;
using testgl::GLCallCount;

// Layouts hosts were compiled against (x86-64). A field added, dropped or reordered in the
// kit's header shows up here before a host misreads it.
static_assert(sizeof(FFMixed) == 8, "FFMixed is pointer-sized");
// The three offsets fix the text fields too: the ID has bytes 8 to 11 and the name bytes 12 to 27,
// so 4 and 16 characters with no room for a terminator. The type then ends the record at byte 32.
static_assert(offsetof(PluginInfoStruct, PluginUniqueID) == 8, "info: ID");
static_assert(offsetof(PluginInfoStruct, PluginName) == 12, "info: name");
static_assert(offsetof(PluginInfoStruct, PluginType) == 28, "info: type");
static_assert(sizeof(PluginInfoStruct) == 32, "info: size");
// Checks the offsets a host reads through directly, so that a description pointer or data block is
// never picked up from a neighbouring field.
static_assert(offsetof(PluginExtendedInfoStruct, Description) == 8, "extended: description");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24,
              "extended: data size");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32,
              "extended: data block");
// The value is a pointer-sized union and so is aligned to 8: it follows the 4-byte parameter
// number after 4 bytes of padding, not at byte 4.
static_assert(offsetof(SetParameterStruct, NewParameterValue) == 8, "set parameter");
// Here the two floats need no more than 4-byte alignment, so the range follows the parameter
// number directly: 4 + 2 * 4 = 12 bytes.
static_assert(offsetof(GetRangeStruct, range) == 4 && sizeof(GetRangeStruct) == 12, "range");
static_assert(offsetof(GetStringStruct, stringBuffer) == 8 && sizeof(GetStringStruct) == 24,
              "string request");
static_assert(sizeof(GetParameterElementNameStruct) == 8, "element query");
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8, "set element");
static_assert(offsetof(ParamEventStruct, eventFlags) == 8, "event");
static_assert(offsetof(GetParamEventsStruct, events) == 8, "events query");
// Two floats make 8 bytes for the beat, two text pointers make 16 for the host information.
static_assert(sizeof(SetBeatinfoStruct) == 8 && sizeof(SetHostinfoStruct) == 16, "beat, host");
// Four 4-byte fields for the viewport, five for the texture, whose handle comes after the two
// pairs of sizes.
static_assert(sizeof(FFGLViewportStruct) == 16 && sizeof(FFGLTextureStruct) == 20,
              "viewport, texture");
// The list pointer is aligned to 8 after the input count, and the framebuffer name follows it at
// 16.
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8 &&
                  offsetof(ProcessOpenGLStruct, HostFBO) == 16,
              "process record");
static_assert(offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8, "thumbnail");

// Also the first index that names no parameter, see kBadIndices.
// ParameterTableCoversEveryIndexInOrder ties it to both the table and the library's own answer.
constexpr FFUInt32 kParamCount = 29;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ----------------------------------------------------------------------------------------------
// The library and raw calls

std::string PluginPath() {
  // An unset variable and an empty one are treated alike: both fall back to the default path.
  const char* path = std::getenv("TESSERA_PLUGIN");
  return path != nullptr && *path != '\0' ? path : tessera::hostkit::DefaultPluginPath();
}

// Loaded once for the whole run, like a host that keeps the library until it exits.
const PluginLibrary& Plugin() {
  static PluginLibrary library;
  // The load is tried once, on the first call, and a failure is kept as well. Nothing is reported
  // here; each fixture's SetUp asserts Loaded() and prints the error.
  static const bool loaded = library.Load(PluginPath());
  static_cast<void>(loaded);
  return library;
}

FFMixed Value(FFUInt32 value) {
  FFMixed mixed;
  // The number fills only 4 of the union's 8 bytes. Clearing the pointer first makes the other
  // half zero, so the plugin gets the same bytes whichever member it reads.
  mixed.PointerValue = nullptr;
  mixed.UIntValue = value;
  return mixed;
}

FFMixed Pointer(const void* pointer) {
  FFMixed mixed;
  // The union has only a mutable pointer. The cast lets tests pass const records, which is fine as
  // long as the code called does not write to its input.
  mixed.PointerValue = const_cast<void*>(pointer);
  return mixed;
}

// Every raw call of these tests ends here. Without an instance the handle is null, which is how
// the global codes are asked.
FFMixed CallMixed(FFUInt32 code, FFMixed input, void* instance = nullptr) {
  return Plugin().Call(code, input, instance);
}
FFMixed CallValue(FFUInt32 code, FFUInt32 value, void* instance = nullptr) {
  return CallMixed(code, Value(value), instance);
}
FFMixed CallPointer(FFUInt32 code, const void* input, void* instance = nullptr) {
  return CallMixed(code, Pointer(input), instance);
}

// The failure number widened to a whole pointer, for the codes that answer with an address.
const void* FailPointer() {
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(FF_FAIL));
}

// Codes whose answer is an address; their failure is FF_FAIL as a whole pointer value.
bool ReturnsPointer(FFUInt32 code) {
  switch (code) {
    case FF_GET_INFO:
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DISPLAY:
    case FF_GET_EXTENDED_INFO:
    case FF_INSTANTIATE_GL:
    case FF_GET_PARAMETER_ELEMENT_NAME:
      return true;
    default:
      return false;
  }
}

testing::AssertionResult IsFail(FFUInt32 code, FFMixed result) {
  // The two kinds need different comparisons. A good address may happen to have a low half equal
  // to FF_FAIL, so pointers are compared whole; for a number only the 32-bit member carries the
  // answer.
  if (ReturnsPointer(code)) {
    if (result.PointerValue == FailPointer()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "code " << code << " answered pointer " << result.PointerValue << ", not FF_FAIL";
  }
  if (result.UIntValue == FF_FAIL) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "code " << code << " answered " << result.UIntValue << ", not FF_FAIL";
}

// The text a text-returning code answered, or a marker that cannot be mistaken for one.
std::string TextOf(FFMixed result) {
  // Both tests come before the cast, so a null or failing answer turns into a readable mismatch in
  // the test's output instead of a read through a bad address.
  if (result.PointerValue == nullptr) return "<null>";
  if (result.PointerValue == FailPointer()) return "<FF_FAIL>";
  return static_cast<const char*>(result.PointerValue);
}

float FloatOf(FFMixed result) {
  // Floats cross the interface as their bit pattern in the 32-bit member; no numeric conversion
  // takes place in either direction.
  return BitsFloat(result.UIntValue);
}

// Sends the float as bits inside a request record and returns the plugin's own result, so callers
// can expect a refusal as well as a success.
FFResult SetParam(void* instance, FFUInt32 index, float value) {
  SetParameterStruct request{};
  request.ParameterNumber = index;
  request.NewParameterValue = Value(FloatBits(value));
  return CallPointer(FF_SET_PARAMETER, &request, instance).UIntValue;
}

// The settings under which the effect shows its input unchanged: with every treatment weight
// and the smear at 0 only the kept picture is left, Keep 0 does not brighten it, and with
// Edge_Smooth 0 the input is sampled as it came (the key-edge stabilisation is off).
void SetPassThrough(void* instance) {
  // The name serves only the failure message; the plugin is addressed by index.
  struct Setting {
    const char* name;
    FFUInt32 index;
  };
  // Indices refer to the rows of ParamTable. Settings not listed keep what they have, so a test
  // that needs an exact copy of the input calls this on an instance whose other parameters are
  // still at values that do not alter the picture.
  const Setting settings[] = {{"Dots", 2},   {"Lines", 3}, {"Blue", 4}, {"Cream", 5},
                              {"Orange", 6}, {"Smear", 8}, {"Keep", 9}, {"Edge_Smooth", 21}};
  for (const Setting& setting : settings)
    EXPECT_EQ(SetParam(instance, setting.index, 0.0f), FF_SUCCESS) << setting.name;
}

// Every code that acts on one instance.
const FFUInt32 kInstanceCodes[] = {
    FF_GET_PARAMETER_DISPLAY,
    FF_SET_PARAMETER,
    FF_GET_PARAMETER,
    FF_GET_INPUT_STATUS,
    FF_PROCESS_OPENGL,
    FF_DEINSTANTIATE_GL,
    FF_SET_TIME,
    FF_CONNECT,
    FF_DISCONNECT,
    FF_RESIZE,
    FF_SET_PARAMETER_ELEMENT_VALUE,
    FF_SET_BEATINFO,
    FF_SET_HOSTINFO,
    FF_SET_SAMPLERATE,
    FF_GET_PARAMETER_VISIBILITY,
    FF_GET_PARAMETER_EVENTS,
    FF_GET_PARAMETER_DISPLAY_NAME,
};

// A well-formed input for every instance code, so that a refusal can only come from the handle.
struct InstanceInputs {
  SetParameterStruct setParam{};
  double seconds = 1.0;
  FFGLViewportStruct viewport{0, 0, 64, 36};
  SetParameterElementValueStruct setElement{};
  SetBeatinfoStruct beat{120.0f, 0.5f};
  SetHostinfoStruct hostInfo{"abi host", "1.0"};
  ParamEventStruct events[4]{};
  GetParamEventsStruct eventQuery{4, events};
  FFGLTextureStruct texture{64, 36, 64, 36, 1};
  FFGLTextureStruct* textures[1] = {&texture};
  ProcessOpenGLStruct frame{1, textures, 0};
  char name[32] = {};
  GetStringStruct nameRequest{0, {name, sizeof name}};

  InstanceInputs() {
    setParam.ParameterNumber = 0;
    setParam.NewParameterValue = Value(FloatBits(0.1f));
    // Parameter 20 is an option parameter and element 1 is one of its labels, so the request names
    // something that exists.
    setElement.ParameterNumber = 20;
    setElement.ElementNumber = 1;
    setElement.NewParameterValue = Value(FloatBits(1.0f));
  }
  // The records hold pointers to sibling members; a copy would still point into the object it was
  // copied from.
  InstanceInputs(const InstanceInputs&) = delete;
  InstanceInputs& operator=(const InstanceInputs&) = delete;

  FFMixed For(FFUInt32 code) const {
    switch (code) {
      case FF_SET_PARAMETER:
        return Pointer(&setParam);
      case FF_PROCESS_OPENGL:
        return Pointer(&frame);
      case FF_SET_TIME:
        return Pointer(&seconds);
      case FF_RESIZE:
        return Pointer(&viewport);
      case FF_SET_PARAMETER_ELEMENT_VALUE:
        return Pointer(&setElement);
      case FF_SET_BEATINFO:
        return Pointer(&beat);
      case FF_SET_HOSTINFO:
        return Pointer(&hostInfo);
      case FF_GET_PARAMETER_EVENTS:
        return Pointer(&eventQuery);
      case FF_GET_PARAMETER_DISPLAY_NAME:
        return Pointer(&nameRequest);
      case FF_SET_SAMPLERATE:
        return Value(44100);
      default:
        return Value(0);  // parameter 0, input 0
    }
  }
};

// ----------------------------------------------------------------------------------------------
// The parameter list as the host must see it

struct ParamRow {
  const char* name;
  FFUInt32 index;
  const char* displayName;  // what code 51 copies, asked on an instance
  const char* group;        // what code 50 copies: the README's group column
  FFUInt32 type;
  float defaultValue;
  // Text rather than a number, because the tests compare the exact characters, six decimals
  // included.
  const char* defaultDisplay;  // what code 7 shows for the default
  float min;                   // what the range query answers (0..1 for option parameters)
  float max;
  // Empty for range and switch parameters, and that is how
  // ValuesFarOutsideTheirRangesStillGiveAValidFrame tells options from the others.
  std::vector<std::string> labels;  // option parameters only
};

const std::vector<ParamRow>& ParamTable() {
  const FFUInt32 range = FF_TYPE_STANDARD;
  const FFUInt32 option = FF_TYPE_OPTION;
  const FFUInt32 toggle = FF_TYPE_BOOLEAN;
  static const std::vector<ParamRow> rows = {
      {"Block", 0, "Block", "Look", range, 0.06f, "0.060000", 0.02f, 0.2f, {}},
      {"Mix_Rate", 1, "Mix Rate", "Look", range, 1.2f, "1.200000", 0.0f, 8.0f, {}},
      {"Dots", 2, "Dots", "Look", range, 0.25f, "0.250000", 0.0f, 1.0f, {}},
      {"Lines", 3, "Lines", "Look", range, 0.14f, "0.140000", 0.0f, 1.0f, {}},
      {"Blue", 4, "Blue", "Look", range, 0.15f, "0.150000", 0.0f, 1.0f, {}},
      {"Cream", 5, "Cream", "Look", range, 0.32f, "0.320000", 0.0f, 1.0f, {}},
      {"Orange", 6, "Orange", "Look", range, 0.08f, "0.080000", 0.0f, 1.0f, {}},
      {"Screen", 7, "Screen", "Look", range, 6.0f, "6.000000", 2.0f, 14.0f, {}},
      {"Smear", 8, "Smear", "Look", range, 0.6f, "0.600000", 0.0f, 1.0f, {}},
      {"Keep", 9, "Keep", "Look", range, 0.05f, "0.050000", 0.0f, 1.0f, {}},
      {"Volume_3D", 10, "Volume 3D", "Look", range, 0.0f, "0.000000", 0.0f, 1.0f, {}},
      {"Mix", 11, "Mix", "Look", range, 1.0f, "1.000000", 0.0f, 1.0f, {}},
      {"Motion_Mode",
       12,
       "Motion Mode",
       "Motion reveal",
       option,
       0.0f,
       "0.000000",
       0.0f,
       1.0f,
       {"No Motion", "Motion"}},
      {"Motion", 13, "Motion", "Motion reveal", range, 1.0f, "1.000000", 0.0f, 1.0f, {}},
      {"Motion_Sens", 14, "Motion Sens", "Motion reveal", range, 0.6f, "0.600000", 0.0f, 1.0f, {}},
      {"Motion_Decay",
       15,
       "Motion Decay",
       "Motion reveal",
       range,
       0.92f,
       "0.920000",
       0.0f,
       0.99f,
       {}},
      {"Studio_3D", 16, "Studio 3D", "3D", range, 0.0f, "0.000000", 0.0f, 1.0f, {}},
      {"Debris", 17, "Debris", "Debris", range, 0.35f, "0.350000", 0.0f, 1.0f, {}},
      {"Collide", 18, "Collide", "Debris", range, 1.0f, "1.000000", 0.0f, 1.0f, {}},
      {"Ground", 19, "Ground", "Debris", range, 1.0f, "1.000000", 0.0f, 1.0f, {}},
      {"Material",
       20,
       "Material",
       "Debris",
       option,
       0.0f,
       "0.000000",
       0.0f,
       1.0f,
       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
        "Sparks", "Sand Dust", "Digital"}},
      {"Edge_Smooth", 21, "Edge Smooth", "Person", range, 0.8f, "0.800000", 0.0f, 1.0f, {}},
      {"Inertia", 22, "Inertia", "Person", range, 1.0f, "1.000000", 0.0f, 2.0f, {}},
      {"Scope",
       23,
       "Scope",
       "Person",
       option,
       1.0f,
       "1.000000",
       0.0f,
       1.0f,
       {"Full Frame", "Person"}},
      {"Mask_Source",
       24,
       "Mask Source",
       "Person",
       option,
       0.0f,
       "0.000000",
       0.0f,
       1.0f,
       {"Alpha (ZelAlpha)", "Luma Key", "Find Person"}},
      {"Luma_Key", 25, "Luma Key", "Person", range, 0.12f, "0.120000", 0.0f, 1.0f, {}},
      {"Render_Scale",
       26,
       "Render Scale",
       "Output",
       option,
       0.0f,
       "0.000000",
       0.0f,
       1.0f,
       {"Auto", "Full", "75%", "50%"}},
      {"Cut_Out", 27, "Cut Out", "Person", toggle, 0.0f, "0.000000", 0.0f, 1.0f, {}},
      {"Show_Mask", 28, "Show Mask", "Output", toggle, 0.0f, "0.000000", 0.0f, 1.0f, {}},
  };
  return rows;
}

// Indices that name no parameter.
const FFUInt32 kBadIndices[] = {kParamCount, kParamCount + 1, 1000, 0x7FFFFFFFu, 0xFFFFFFFFu};

// ----------------------------------------------------------------------------------------------
// Identity, global codes and parameter metadata: no GL context current

class AbiGlobalTest : public testing::Test {
 protected:
  void SetUp() override {
    // Stops the test when the library is missing; every later call would go through an entry point
    // that was never loaded.
    ASSERT_TRUE(Plugin().Loaded()) << Plugin().Error();
    HostGLContext::ReleaseCurrent();  // hosts ask all of this without a context
  }
};

// Runs first: before any initialise call, the first parameter question must build the prototype.
TEST_F(AbiGlobalTest, FirstParameterCountQueryBuildsThePrototype) {
  // Makes sure there is no prototype, even if another test has run before, and shows that
  // de-initialising with nothing initialised succeeds.
  EXPECT_EQ(CallValue(FF_DEINITIALISE, 0).UIntValue, FF_SUCCESS);
  EXPECT_EQ(CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue, kParamCount);
  // Index 26 lies near the end of the list, so the name shows that the whole list was built and
  // not just its first entries.
  EXPECT_EQ(TextOf(CallValue(FF_GET_PARAMETER_NAME, 26)), "Render_Scale");
}

TEST_F(AbiGlobalTest, InitialiseAndDeinitialiseInAnyOrderKeepAnswering) {
  // Repeats both calls back to back, so neither may depend on being paired with the other. The
  // questions in the loop are asked after every step, also when the last step was a de-initialise.
  const FFUInt32 sequence[] = {FF_INITIALISE_V2, FF_INITIALISE_V2, FF_DEINITIALISE,
                               FF_DEINITIALISE,  FF_INITIALISE_V2, FF_DEINITIALISE};
  for (FFUInt32 code : sequence) {
    SCOPED_TRACE("after code " + std::to_string(code));
    EXPECT_EQ(CallValue(code, 0).UIntValue, FF_SUCCESS);
    EXPECT_EQ(CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue, kParamCount);
    EXPECT_EQ(TextOf(CallValue(FF_GET_PARAMETER_NAME, 1)), "Mix_Rate");
    EXPECT_EQ(CallValue(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES).UIntValue, 1u);
  }
}

TEST_F(AbiGlobalTest, InformationRecordIdentifiesThePlugin) {
  const FFMixed result = CallValue(FF_GET_INFO, 0);
  ASSERT_FALSE(IsFail(FF_GET_INFO, result));
  ASSERT_NE(result.PointerValue, nullptr);
  const auto* info = static_cast<const PluginInfoStruct*>(result.PointerValue);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  // The length is given explicitly because the field has no terminator; building the string from
  // the pointer alone would run on into the name.
  EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QK7R");
  // All 16 bytes are the name: there is no room for, and no, terminator.
  EXPECT_EQ(std::string(info->PluginName, 16), "Zel TesseraMosai");
  EXPECT_EQ(info->PluginType, FF_EFFECT);
  // The record is the library's own: the same address after the prototype has gone.
  EXPECT_EQ(CallValue(FF_DEINITIALISE, 0).UIntValue, FF_SUCCESS);
  // Asked again after de-initialising: a host may keep the pointer from its first question for as
  // long as the library is loaded.
  EXPECT_EQ(CallValue(FF_GET_INFO, 0).PointerValue, result.PointerValue);
}

TEST_F(AbiGlobalTest, ExtendedInformationIsVersionOneWithEmptyTexts) {
  const FFMixed result = CallValue(FF_GET_EXTENDED_INFO, 0);
  ASSERT_FALSE(IsFail(FF_GET_EXTENDED_INFO, result));
  ASSERT_NE(result.PointerValue, nullptr);
  const auto* info = static_cast<const PluginExtendedInfoStruct*>(result.PointerValue);
  EXPECT_EQ(info->PluginMajorVersion, 1u);
  EXPECT_EQ(info->PluginMinorVersion, 0u);
  // Hosts print these without checking for null.
  ASSERT_NE(info->Description, nullptr);
  // The pointer checks are fatal because the string comparisons below are about the contents, not
  // about whether there are any.
  ASSERT_NE(info->About, nullptr);
  EXPECT_STREQ(info->Description, "");
  EXPECT_STREQ(info->About, "");
  EXPECT_EQ(info->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(info->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(AbiGlobalTest, CapabilitiesOfAOneInputEffectThatTakesTime) {
  struct Case {
    FFUInt32 capability;
    FFUInt32 answer;
  };
  // An effect with one input answers 1 for both the minimum and the maximum number of frames. The
  // answers are compared as numbers, so an unknown capability has to give 0 here and not FF_FAIL.
  const Case cases[] = {
      {FF_CAP_SET_TIME, 1},
      {FF_CAP_MINIMUM_INPUT_FRAMES, 1},
      {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
      {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
      // Pixel formats, CPU processing, in-place copies and anything unknown: not offered.
      {0, 0},
      {1, 0},
      {2, 0},
      {3, 0},
      {4, 0},
      {6, 0},
      {9, 0},
      {12, 0},
      {15, 0},
      {17, 0},
      {1000, 0},
      {0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("capability " + std::to_string(c.capability));
    EXPECT_EQ(CallValue(FF_GET_PLUGIN_CAPS, c.capability).UIntValue, c.answer);
  }
}

TEST_F(AbiGlobalTest, NoCapabilityCanBeEnabled) {
  // Mixes capabilities the plugin reports as present, one it reports as absent, and numbers it
  // does not offer; enabling is refused for all of them alike.
  const FFUInt32 capabilities[] = {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, FF_CAP_SET_TIME,
                                   FF_CAP_MINIMUM_INPUT_FRAMES, 0, 0xFFFFFFFFu};
  for (FFUInt32 capability : capabilities) {
    SCOPED_TRACE("capability " + std::to_string(capability));
    EXPECT_TRUE(IsFail(FF_ENABLE_PLUGIN_CAP, CallValue(FF_ENABLE_PLUGIN_CAP, capability)));
  }
  // Refused means not switched on behind the host's back either.
  EXPECT_EQ(CallValue(FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION).UIntValue, 0u);
}

TEST_F(AbiGlobalTest, RetiredAndUnknownCodesFail) {
  const FFUInt32 codes[] = {1,   3,    11,       12,          14,          24,         25, 26,
                            27,  28,   29,       30,          52,          53,         64, 100,
                            255, 1000, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  // A readable record for the second call of each pair, so a code that took its input for a
  // pointer would find plausible data and give itself away by succeeding.
  GetRangeStruct plausible{0, {0.0f, 1.0f}};
  // A non-null handle that is no instance. With it a code cannot fail merely because the handle
  // was missing.
  char scratch[64] = {};
  void* handles[] = {nullptr, scratch};
  for (FFUInt32 code : codes) {
    for (void* handle : handles) {
      SCOPED_TRACE("code " + std::to_string(code) + (handle ? " with a handle" : ""));
      // Sent once with a number and once with a pointer, since an unknown code says nothing about
      // the kind of input it would take.
      EXPECT_TRUE(IsFail(code, CallValue(code, 0, handle)));
      EXPECT_TRUE(IsFail(code, CallPointer(code, &plausible, handle)));
    }
  }
}

// Nothing in the plugin logs through the host; failing calls are where one would.
int logMessages = 0;
void FFGL_CALL CountLogMessage(char*) {
  ++logMessages;
}

TEST_F(AbiGlobalTest, LogCallbackIsExportedStoredAndNeverCalled) {
  ASSERT_TRUE(Plugin().HasLogCallback()) << "SetLogCallback is not exported";
  // The counter is global because the callback is a plain function without user data, so it has to
  // be reset before use.
  logMessages = 0;
  Plugin().SetLogCallback(CountLogMessage);
  // Four calls that fail for different reasons: an index out of range, a retired code, a null
  // record without an instance, and a null range query.
  CallValue(FF_GET_PARAMETER_NAME, 999);
  CallValue(1, 0);
  CallPointer(FF_SET_PARAMETER, nullptr, nullptr);
  CallPointer(FF_GET_RANGE, nullptr);
  EXPECT_EQ(logMessages, 0);
  // Takes the callback out again so that later tests run without it; the question after it shows
  // that the plugin works with none set.
  Plugin().SetLogCallback(nullptr);
  EXPECT_EQ(CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue, kParamCount);
}

TEST_F(AbiGlobalTest, IndicesThatNameNoParameterFail) {
  const FFUInt32 codes[] = {FF_GET_PARAMETER_NAME,         FF_GET_PARAMETER_DEFAULT,
                            FF_GET_PARAMETER_TYPE,         FF_GET_NUM_PARAMETER_ELEMENTS,
                            FF_GET_PARAMETER_USAGE,        FF_GET_NUM_FILE_PARAMETER_EXTENSIONS,
                            FF_GET_NUM_ELEMENT_SEPARATORS, FF_GET_PARAMETER_SHORT_NAME};
  for (FFUInt32 code : codes) {
    for (FFUInt32 index : kBadIndices) {
      SCOPED_TRACE("code " + std::to_string(code) + ", index " + std::to_string(index));
      EXPECT_TRUE(IsFail(code, CallValue(code, index)));
    }
  }
  for (FFUInt32 index : kBadIndices) {
    SCOPED_TRACE("index " + std::to_string(index));
    GetParameterElementNameStruct element{index, 0};
    EXPECT_TRUE(IsFail(FF_GET_PARAMETER_ELEMENT_NAME,
                       CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &element)));
    EXPECT_TRUE(IsFail(FF_GET_PARAMETER_ELEMENT_VALUE,
                       CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &element)));
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    GetStringStruct group{index, {buffer, sizeof buffer}};
    EXPECT_TRUE(IsFail(FF_GET_PARAMETER_GROUP, CallPointer(FF_GET_PARAMETER_GROUP, &group)));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  }
}

TEST_F(AbiGlobalTest, RangeOfAnUnregisteredIndexIsZeroToOne) {
  for (FFUInt32 index : kBadIndices) {
    SCOPED_TRACE("index " + std::to_string(index));
    // Starts from -7, which is neither of the expected limits, so the check proves that the call
    // wrote both values and did not just leave zeros in place.
    GetRangeStruct query{index, {-7.0f, -7.0f}};
    EXPECT_EQ(CallPointer(FF_GET_RANGE, &query).UIntValue, FF_SUCCESS);
    EXPECT_EQ(query.range.min, 0.0f);
    EXPECT_EQ(query.range.max, 1.0f);
    // The index in the record is the host's; the answer must not change it.
    EXPECT_EQ(query.parameterNumber, index);
  }
}

TEST_F(AbiGlobalTest, NullStructuresAreRefused) {
  // Each of these codes reads its input through a pointer. The last one belongs to an instance and
  // gets a null handle here too; the same null record on a live instance is checked in
  // NullStructuresOnALiveInstanceAreRefused.
  const FFUInt32 codes[] = {FF_GET_PARAMETER_ELEMENT_NAME,
                            FF_GET_PARAMETER_ELEMENT_VALUE,
                            FF_GET_RANGE,
                            FF_GET_PARAMETER_GROUP,
                            FF_GET_THUMBNAIL,
                            FF_GET_FILE_PARAMETER_EXTENSION,
                            FF_GET_SEPARATOR_ELEMENT_INDEX,
                            FF_SET_PARAMETER_ELEMENT_VALUE};
  for (FFUInt32 code : codes) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_TRUE(IsFail(code, CallPointer(code, nullptr)));
  }
}

TEST_F(AbiGlobalTest, StringRequestsWithoutRoomAreRefused) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  const GetStringStruct requests[] = {
      {0, {nullptr, 8}},  // no buffer
      {0, {buffer, 0}},   // no room
      {26, {nullptr, 0}},
  };
  for (const GetStringStruct& request : requests) {
    // The requests are const and the call takes a record it may write to, so each one is sent as a
    // copy.
    GetStringStruct copy = request;
    EXPECT_TRUE(IsFail(FF_GET_PARAMETER_GROUP, CallPointer(FF_GET_PARAMETER_GROUP, &copy)));
  }
  // Covers the request that did pass this buffer, but with size 0.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
}

TEST_F(AbiGlobalTest, ThumbnailsShortNamesFileExtensionsAndSeparatorsAreNotOffered) {
  // 16 x 16 pixels of 4 bytes are 1024 bytes, all set to one value; a plugin that drew a thumbnail
  // and then reported failure would change some of them.
  std::vector<uint8_t> pixels(16 * 16 * 4, 0xAB);
  GetThumbnailStruct thumbnail{16, 16, pixels.data()};
  EXPECT_TRUE(IsFail(FF_GET_THUMBNAIL, CallPointer(FF_GET_THUMBNAIL, &thumbnail)));
  EXPECT_EQ(pixels, std::vector<uint8_t>(16 * 16 * 4, 0xAB));

  // Index-style queries (two uint32 fields), asked for a parameter that exists.
  GetParameterElementNameStruct query{20, 0};
  EXPECT_TRUE(IsFail(FF_GET_FILE_PARAMETER_EXTENSION,
                     CallPointer(FF_GET_FILE_PARAMETER_EXTENSION, &query)));
  EXPECT_TRUE(
      IsFail(FF_GET_FILE_PARAMETER_EXTENSION, CallValue(FF_GET_FILE_PARAMETER_EXTENSION, 0)));
  EXPECT_TRUE(
      IsFail(FF_GET_SEPARATOR_ELEMENT_INDEX, CallPointer(FF_GET_SEPARATOR_ELEMENT_INDEX, &query)));
  // The same code with a plain 0 instead of a record: the refusal must not depend on reading the
  // input.
  EXPECT_TRUE(IsFail(FF_GET_SEPARATOR_ELEMENT_INDEX, CallValue(FF_GET_SEPARATOR_ELEMENT_INDEX, 0)));
  SetParameterElementValueStruct setElement{20, 1, Value(FloatBits(1.0f))};
  EXPECT_TRUE(IsFail(FF_SET_PARAMETER_ELEMENT_VALUE,
                     CallPointer(FF_SET_PARAMETER_ELEMENT_VALUE, &setElement)));
}

// Handles a host might pass that are no live instance. Each must be refused without being
// dereferenced or written through.
TEST_F(AbiGlobalTest, InstanceCodesRefuseHandlesThatAreNoInstance) {
  std::vector<unsigned char> heapBlock(4096, 0);
  const auto* info = static_cast<const PluginInfoStruct*>(CallValue(FF_GET_INFO, 0).PointerValue);
  ASSERT_NE(info, nullptr);
  const PluginInfoStruct infoBefore = *info;
  struct Handle {
    const char* what;
    void* handle;
  };
  const Handle handles[] = {
      {"null", nullptr},
      {"a small number", reinterpret_cast<void*>(std::uintptr_t{0x10})},
      {"all bits set", reinterpret_cast<void*>(~std::uintptr_t{0})},
      {"a zeroed heap block", heapBlock.data()},
      {"the plugin's own information record", const_cast<PluginInfoStruct*>(info)},
  };
  InstanceInputs inputs;
  for (const Handle& h : handles) {
    for (FFUInt32 code : kInstanceCodes) {
      SCOPED_TRACE(std::string(h.what) + ", code " + std::to_string(code));
      EXPECT_TRUE(IsFail(code, CallMixed(code, inputs.For(code), h.handle)));
    }
  }
  EXPECT_EQ(heapBlock, std::vector<unsigned char>(4096, 0));
  EXPECT_EQ(std::memcmp(info, &infoBefore, sizeof infoBefore), 0);
  EXPECT_EQ(inputs.eventQuery.numEvents, 4u) << "a refused events query was answered anyway";
  EXPECT_EQ(std::string(inputs.name, sizeof inputs.name), std::string(sizeof inputs.name, '\0'))
      << "a refused display-name query was answered anyway";
}

// Per-parameter metadata, one case per registered parameter.
class AbiParameterTest : public AbiGlobalTest, public testing::WithParamInterface<ParamRow> {};

TEST_P(AbiParameterTest, NameGroupTypeDefaultAndRange) {
  const ParamRow& row = GetParam();
  EXPECT_EQ(TextOf(CallValue(FF_GET_PARAMETER_NAME, row.index)), row.name);
  // The group (50) is a global call that copies into the host's zeroed buffer.
  char group[32] = {};
  GetStringStruct request{row.index, {group, sizeof group - 1}};
  EXPECT_EQ(CallPointer(FF_GET_PARAMETER_GROUP, &request).UIntValue, FF_SUCCESS);
  EXPECT_STREQ(group, row.group);
  EXPECT_EQ(CallValue(FF_GET_PARAMETER_TYPE, row.index).UIntValue, row.type);
  EXPECT_FLOAT_EQ(FloatOf(CallValue(FF_GET_PARAMETER_DEFAULT, row.index)), row.defaultValue);
  GetRangeStruct query{row.index, {-7.0f, -7.0f}};
  ASSERT_EQ(CallPointer(FF_GET_RANGE, &query).UIntValue, FF_SUCCESS);
  EXPECT_FLOAT_EQ(query.range.min, row.min);
  EXPECT_FLOAT_EQ(query.range.max, row.max);
}

TEST_P(AbiParameterTest, OptionLabelsAreElementsValuedByTheirIndex) {
  const ParamRow& row = GetParam();
  // Zero for range and switch parameters: the first loop is then skipped, and the one after it
  // starts with element 0, which must fail too.
  const auto count = static_cast<FFUInt32>(row.labels.size());
  EXPECT_EQ(CallValue(FF_GET_NUM_PARAMETER_ELEMENTS, row.index).UIntValue, count);
  for (FFUInt32 element = 0; element < count; ++element) {
    SCOPED_TRACE("element " + std::to_string(element));
    GetParameterElementNameStruct query{row.index, element};
    // For Motion_Mode there are 2 labels: elements 0 and 1 give "No Motion" and "Motion" with the
    // values 0 and 1, and elements 2 and 3 must fail.
    EXPECT_EQ(TextOf(CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &query)), row.labels[element]);
    EXPECT_EQ(FloatOf(CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &query)),
              static_cast<float>(element));
  }
  // Past the last label (for a range parameter: any element) there is nothing.
  for (FFUInt32 element : {count, count + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE("element " + std::to_string(element) + " past the end");
    GetParameterElementNameStruct query{row.index, element};
    EXPECT_TRUE(
        IsFail(FF_GET_PARAMETER_ELEMENT_NAME, CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &query)));
    EXPECT_TRUE(IsFail(FF_GET_PARAMETER_ELEMENT_VALUE,
                       CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &query)));
  }
}

TEST_P(AbiParameterTest, FurtherMetadataIsTheEmptyDefault) {
  const ParamRow& row = GetParam();
  EXPECT_EQ(CallValue(FF_GET_PARAMETER_USAGE, row.index).UIntValue, 0u);
  EXPECT_EQ(CallValue(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, row.index).UIntValue, 0u);
  EXPECT_EQ(CallValue(FF_GET_NUM_ELEMENT_SEPARATORS, row.index).UIntValue, 0u);
  EXPECT_TRUE(
      IsFail(FF_GET_PARAMETER_SHORT_NAME, CallValue(FF_GET_PARAMETER_SHORT_NAME, row.index)));
}

// Makes one case per table row for each test of the suite.
INSTANTIATE_TEST_SUITE_P(Registered, AbiParameterTest, testing::ValuesIn(ParamTable()), CaseName());

TEST_F(AbiGlobalTest, ParameterTableCoversEveryIndexInOrder) {
  // Fatal, because the loop below indexes the table up to kParamCount.
  ASSERT_EQ(ParamTable().size(), kParamCount);
  for (FFUInt32 i = 0; i < kParamCount; ++i) EXPECT_EQ(ParamTable()[i].index, i);
  EXPECT_EQ(CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue, kParamCount);
}

// ----------------------------------------------------------------------------------------------
// Instances on a real GL context

// The host's own clear colour: distinctive, so a plugin that changes it is caught.
const GLfloat kHostClearColour[4] = {0.2f, 0.3f, 0.4f, 1.0f};
constexpr int kWidth = 640;
constexpr int kHeight = 360;

// One context for the whole run, as a host has. It is never destroyed: tearing down Mesa's
// software rasteriser at exit leaves allocations of its generated code behind, which would
// drown the leak report of the plugin itself.
struct SharedContext {
  HostGLContext context;
  // False when no context could be made. It is not an error here; the fixture's SetUp reports it
  // together with the context's own message.
  bool ready = false;
  SharedContext() { ready = context.Create(); }
};

SharedContext& Context() {
  // Created on the first instance test, so the tests of identity and metadata do not need a
  // working GL. A failed attempt is not repeated.
  static SharedContext* shared = new SharedContext;
  return *shared;
}

// A premultiplied picture with transparent, opaque and partly covered columns and colour ramps,
// different for each seed.
Image TestPicture(int width, int height, int seed) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Columns 16 pixels wide cycle through four kinds: transparent, opaque, and two with varying
      // alpha. The seed shifts the cycle, so with seed 1 the picture starts with an opaque column.
      const int band = (x / 16 + seed) % 4;
      // For seed 0, the pixel (40, 10) is in band 40 / 16 = 2, so its alpha is 40 * 3 + 10 * 5 =
      // 170. Its red is 40 * 5 = 200, which the loop below stores as 200 * 170 / 255 = 133.
      const int a = band == 0 ? 0 : band == 1 ? 255 : (x * 3 + y * 5 + seed * 40) % 256;
      const int colour[3] = {(x * 5 + seed * 60) % 256, (y * 7) % 256,
                             ((x + y) * 3 + seed * 20) % 256};
      uint8_t* p = image.Pixel(x, y);
      // The division rounds down and the colour is at most 255, so no channel can exceed alpha:
      // the input itself is valid premultiplied colour.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(colour[c] * a / 255);
      p[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

// Each pixel the mean of a 2x2 block: what sampling the picture with linear filtering at the
// pixel centres of a half-size frame gives.
Image HalfSize(const Image& image) {
  // An odd width or height loses its last column or row: 5 pixels give 2. The tests use it on 640
  // x 360, which divides evenly into 320 x 180.
  Image half(image.width / 2, image.height / 2);
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int sum = image.Pixel(2 * x, 2 * y)[c] + image.Pixel(2 * x + 1, 2 * y)[c] +
                        image.Pixel(2 * x, 2 * y + 1)[c] + image.Pixel(2 * x + 1, 2 * y + 1)[c];
        // Adding 2 before dividing by 4 rounds to the nearest value: a sum of 6, which is a mean
        // of 1.5, gives 2, and a sum of 5 gives 1. The channels can be averaged separately because
        // the picture is premultiplied.
        half.Pixel(x, y)[c] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  return half;
}

testing::AssertionResult IsPremultiplied(const Image& image) {
  const std::string invalid = tessera::hostkit::ColourAboveAlpha(image, 0);
  // The helper answers with a description of the problem, so an empty text means the picture
  // passed and anything else becomes the failure message.
  if (invalid.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << invalid;
}

// Pixels of output that differ from input by more than `tolerance` in any of the channels
// [firstChannel, lastChannel]; the first few are listed in `listing`.
int CountDifferences(const Image& output, const Image& input, int firstChannel, int lastChannel,
                     int tolerance, std::string& listing) {
  int differing = 0;
  // Walks the input's size and reads the output at the same places, so both must have one size;
  // the Matches functions check that with SameSize first.
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      const uint8_t* o = output.Pixel(x, y);
      const uint8_t* i = input.Pixel(x, y);
      bool same = true;
      // A difference equal to the tolerance still counts as the same: with 1, the values 100 and
      // 101 match while 100 and 102 do not.
      for (int c = firstChannel; c <= lastChannel; ++c)
        same = same && std::abs(int{o[c]} - int{i[c]}) <= tolerance;
      if (same) continue;
      // Only the first four are written out, all channels of each, while counting goes on. The
      // text is appended, so a caller that compares twice has to clear it in between.
      if (differing++ < 4) {
        listing += " (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                   std::to_string(o[0]) + "," + std::to_string(o[1]) + "," + std::to_string(o[2]) +
                   "," + std::to_string(o[3]) + " for " + std::to_string(i[0]) + "," +
                   std::to_string(i[1]) + "," + std::to_string(i[2]) + "," + std::to_string(i[3]);
      }
    }
  }
  return differing;
}

testing::AssertionResult SameSize(const Image& output, const Image& input) {
  if (output.width == input.width && output.height == input.height)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "output is " << output.width << "x" << output.height
                                     << ", input " << input.width << "x" << input.height;
}

// The input shown unchanged, within 1/255: what the pass-through settings must give.
testing::AssertionResult MatchesInput(const Image& output, const Image& input) {
  testing::AssertionResult result = SameSize(output, input);
  // Each check runs only if the one before it passed, and the first failure is returned as it is,
  // with its own message.
  if (result) result = IsPremultiplied(output);
  if (!result) return result;
  std::string listing;
  const int differing = CountDifferences(output, input, 0, 3, 1, listing);
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " pixel(s) differ from the input:" << listing;
}

// What a frame of a still input with every parameter at its default shows: a valid
// premultiplied picture with the input's coverage (every treatment keeps the input's alpha,
// and the smear needs motion), and the mosaic's treatments on most of it. This is the one
// place to change when the effect's default look changes.
testing::AssertionResult MatchesDefaultLook(const Image& output, const Image& input) {
  testing::AssertionResult result = SameSize(output, input);
  if (result) result = IsPremultiplied(output);
  if (!result) return result;
  std::string listing;
  // Compares channel 3 alone. Alpha is held to 1/255, while the colours are expected to differ.
  const int alphaDiffers = CountDifferences(output, input, 3, 3, 1, listing);
  if (alphaDiffers != 0) {
    return testing::AssertionFailure()
           << alphaDiffers << " pixel(s) where the output's alpha is not the input's:" << listing;
  }
  // Counts the pixels with any coverage. Transparent ones have no colour that a treatment could
  // change, so they must not weigh in the comparison below.
  int covered = 0;
  for (int y = 0; y < input.height; ++y)
    for (int x = 0; x < input.width; ++x) covered += input.Pixel(x, y)[3] > 0 ? 1 : 0;
  // Drops whatever the alpha comparison may have written before the string is used again.
  listing.clear();
  // A tolerance of 2 keeps rounding from passing for a treatment. A pixel with alpha 0 cannot add
  // to the count: its output alpha is at most 1 by now, and a valid premultiplied colour is no
  // larger than that.
  const int treated = CountDifferences(output, input, 0, 2, 2, listing);
  // At least half of the covered pixels must look different: with 1000 covered, 500 are enough and
  // 499 are not. Multiplying instead of dividing keeps an odd count exact.
  if (treated * 2 >= covered) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "only " << treated << " of " << covered
                                     << " covered pixels look different from the input";
}

testing::AssertionResult SameBytes(const std::vector<uint8_t>& after,
                                   const std::vector<uint8_t>& before) {
  // The loop below indexes both by the length of the first, so unequal lengths have to end here.
  if (after.size() != before.size()) return testing::AssertionFailure() << "sizes differ";
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += after[i] != before[i] ? 1 : 0;
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " byte(s) of the host framebuffer changed";
}

// A host framebuffer with the input texture the host feeds from, both of one size.
struct HostTarget {
  HostFrame frame;
  InputTexture input;
  Image picture;

  HostTarget() = default;
  HostTarget(const HostTarget&) = delete;
  HostTarget& operator=(const HostTarget&) = delete;
  // Deletes GL objects, so the context must still be current when a target goes out of scope. The
  // shared context is never destroyed, which keeps this true for the fixture's own target.
  ~HostTarget() {
    input.Destroy();
    frame.Destroy();
  }

  // The picture sits in a texture allocated hardwareWidth x hardwareHeight (0: its own size).
  bool Create(int width, int height, int seed, std::string& error, int hardwareWidth = 0,
              int hardwareHeight = 0) {
    // The picture is kept on this side as well, because the tests compare the output with it.
    picture = TestPicture(width, height, seed);
    // The frame comes first and a failure skips the upload; the error text then belongs to the
    // step that failed.
    return frame.Create(width, height, error) &&
           input.Upload(picture, hardwareWidth, hardwareHeight, error);
  }
};

class AbiInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Plugin().Loaded()) << Plugin().Error();
    ASSERT_TRUE(Context().ready) << "no 4.1 core context: " << Context().context.Error();
    // Needed before every test and not only the first, because the tests without a context release
    // it.
    ASSERT_TRUE(Context().context.MakeCurrent()) << Context().context.Error();
    // Gives the host objects below a known starting state, whatever the test before left behind.
    ResetDefaultState(kHostClearColour);
    std::string error;
    ASSERT_TRUE(target.Create(kWidth, kHeight, 0, error)) << error;
  }

  void TearDown() override {
    // Deinstantiate erases from the set, which would invalidate the iterator of a loop over it, so
    // the loop runs over a copy. Instances are left only when a test ended early on a failed
    // assertion.
    const std::set<void*> leftovers = live;
    for (void* instance : leftovers) Deinstantiate(instance);
  }

  // One GL call the way a host makes it: default state, its framebuffer bound for drawing and
  // reading, optionally the input still bound on unit 0; afterwards the state must be as handed
  // over.
  template <typename Call>
  auto HostCall(const HostFrame& frame, const std::string& what, Call&& call,
                const InputTexture* boundOnEntry = nullptr) {
    // The order matters: the reset comes first because it would undo the bindings that follow, and
    // the snapshot comes last so that it includes them.
    ResetDefaultState(kHostClearColour);
    frame.Bind();
    if (boundOnEntry != nullptr) glBindTexture(GL_TEXTURE_2D, boundOnEntry->Handle());
    const GLStateSnapshot before = TakeSnapshot();
    // The callable has to return a value, which is handed on to the caller. It should contain the
    // plugin's call only, since GL work of the test's own would be held against the plugin.
    auto result = call();
    const std::vector<std::string> diffs = CheckDefaultState(before);
    std::string listed;
    for (const std::string& diff : diffs) listed += "\n  " + diff;
    // Not fatal, so the result still reaches the caller and a test shows both a wrong answer and a
    // changed state.
    EXPECT_TRUE(diffs.empty()) << what << " left the host's GL state changed:" << listed;
    return result;
  }

  // Returns the plugin's answer as it is, for tests that expect a refusal. A successful instance
  // is noted in the live set, so TearDown can take it down if the test does not get that far.
  FFMixed InstantiateRaw(const HostFrame& frame, const FFGLViewportStruct* viewport) {
    const FFMixed result =
        HostCall(frame, "instantiate", [&] { return CallPointer(FF_INSTANTIATE_GL, viewport); });
    if (result.PointerValue != nullptr && result.PointerValue != FailPointer())
      live.insert(result.PointerValue);
    return result;
  }

  void* Instantiate(const HostFrame& frame) {
    const FFGLViewportStruct viewport = frame.Viewport();
    const FFMixed result = InstantiateRaw(frame, &viewport);
    // Turns the failure pointer into null, so a test needs only one check for both kinds of
    // missing instance.
    return result.PointerValue == FailPointer() ? nullptr : result.PointerValue;
  }

  FFResult Deinstantiate(void* instance) {
    // Removed before the call and whatever its result: a handle the plugin has refused must not be
    // tried again in TearDown.
    live.erase(instance);
    // Uses the fixture's own frame even for an instance that drew into another one, because that
    // one may already be destroyed.
    return HostCall(target.frame, "de-instantiate",
                    [&] { return CallValue(FF_DEINSTANTIATE_GL, 0, instance); })
        .UIntValue;
  }

  FFResult Resize(void* instance, const HostFrame& frame) {
    // The viewport is taken from the frame, so the size the plugin is told and the framebuffer
    // bound for the call always agree.
    const FFGLViewportStruct viewport = frame.Viewport();
    return HostCall(frame, "resize", [&] { return CallPointer(FF_RESIZE, &viewport, instance); })
        .UIntValue;
  }

  // Processes an arbitrary frame record into the frame.
  FFResult ProcessRecord(void* instance, const HostFrame& frame, ProcessOpenGLStruct& record,
                         const InputTexture* boundOnEntry = nullptr) {
    // The record is passed as it stands, so a test can damage single fields and still get the
    // check of the host's state.
    return HostCall(
               frame, "process", [&] { return CallPointer(FF_PROCESS_OPENGL, &record, instance); },
               boundOnEntry)
        .UIntValue;
  }

  // A host frame: the framebuffer cleared to transparent, then the plugin draws the input in.
  FFResult Process(void* instance, const HostFrame& frame, InputTexture& input,
                   bool inputBoundOnEntry = false) {
    // Done before HostCall takes its snapshot, so the clearing is no part of what the plugin is
    // compared against. Starting from transparent also keeps an earlier frame from passing for
    // this one.
    frame.Bind();
    frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    FFGLTextureStruct* textures[1] = {&input.Texture()};
    // The record and the texture list live only for this call; the plugin may not keep pointers to
    // them.
    ProcessOpenGLStruct record{1, textures, frame.Fbo()};
    return ProcessRecord(instance, frame, record, inputBoundOnEntry ? &input : nullptr);
  }
  FFResult Process(void* instance, HostTarget& host, bool inputBoundOnEntry = false) {
    return Process(instance, host.frame, host.input, inputBoundOnEntry);
  }

  HostTarget target;
  // Instances that were made and not yet taken down, kept so that a failed assertion does not
  // leave one behind for the next test.
  std::set<void*> live;
};

TEST_F(AbiInstanceTest, InstanceLivesThroughFramesAResizeAndDeinstantiation) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    // Frame times of a 60 Hz host: 0, 1/60 and 2/60 seconds. The beat below moves an eighth of a
    // bar per frame.
    EXPECT_EQ(Plugin().SetTime(instance, i / 60.0), FF_SUCCESS);
    EXPECT_EQ(Plugin().SetBeat(instance, 120.0f, 0.125f * static_cast<float>(i)), FF_SUCCESS);
    // Some hosts leave the input bound on unit 0 when they call.
    ASSERT_EQ(Process(instance, target, /*inputBoundOnEntry=*/i == 1), FF_SUCCESS);
    EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
  }

  // The host's output shrinks to half size; its clip goes on as before.
  HostFrame smaller;
  std::string error;
  ASSERT_TRUE(smaller.Create(kWidth / 2, kHeight / 2, error)) << error;
  // The resize is announced before the first frame at the new size, and with the smaller
  // framebuffer bound.
  EXPECT_EQ(Resize(instance, smaller), FF_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1) + " after the resize");
    ASSERT_EQ(Process(instance, smaller, target.input), FF_SUCCESS);
    // The same 640 x 360 input is now drawn into 320 x 180, so each output pixel is expected to
    // have the mean alpha of a 2 x 2 block of the input.
    EXPECT_TRUE(MatchesDefaultLook(smaller.ReadImage(), HalfSize(target.picture)));
  }
  // The instance is still alive here and is taken down afterwards, with the original frame bound.
  smaller.Destroy();
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, InputAllocatedLargerThanItsPictureShowsOnlyThePicture) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  // Only an unchanged picture can be compared pixel by pixel, so a shift or scale of the sampling
  // shows directly.
  SetPassThrough(instance);
  struct Case {
    const char* name;
    int hardwareWidth;
    int hardwareHeight;
    bool hostSendsZeroHardwareSize;  // some hosts leave the hardware fields at 0
  };
  // In the 1024 x 512 texture the picture fills only 640 / 1024 = 0.625 of the width and 360 / 512
  // = 0.703 of the height. Sampling the full 0..1 range would shrink it and show the padding. In
  // the third case only the width needs scaling, by 640 / 700, so a mix-up of the two axes is
  // caught.
  const Case cases[] = {
      {"exact allocation", 0, 0, false},
      {"power-of-two allocation", 1024, 512, false},
      {"wider allocation only", 700, kHeight, false},
      {"hardware size sent as 0", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTarget padded;
    std::string error;
    ASSERT_TRUE(padded.Create(kWidth, kHeight, 2, error, c.hardwareWidth, c.hardwareHeight))
        << error;
    if (c.hostSendsZeroHardwareSize) {
      // Changes only the record sent to the plugin; the texture itself is allocated at the
      // picture's exact size, so the expected output is the same as in the first case.
      padded.input.Texture().HardwareWidth = 0;
      padded.input.Texture().HardwareHeight = 0;
    }
    ASSERT_EQ(Process(instance, padded), FF_SUCCESS);
    EXPECT_TRUE(MatchesInput(padded.frame.ReadImage(), padded.picture));
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, InstantiateWithoutAViewportFails) {
  // Goes through the raw call, because Instantiate would supply a viewport. The GL state is
  // checked for the refused call as well.
  EXPECT_TRUE(IsFail(FF_INSTANTIATE_GL, InstantiateRaw(target.frame, nullptr)));
  // The plugin is still usable afterwards.
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(Process(instance, target), FF_SUCCESS);
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

// Every instantiation builds a fresh instance: what the last one was set to is gone.
TEST_F(AbiInstanceTest, ReinstantiatingAfterDeinstantiatingGivesAFreshInstance) {
  // Within a round the look goes from default to pass-through. A setting that outlived its
  // instance would make the default check fail in the next round.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    void* instance = Instantiate(target.frame);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Process(instance, target), FF_SUCCESS);
    EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
    SetPassThrough(instance);
    ASSERT_EQ(Process(instance, target), FF_SUCCESS);
    EXPECT_TRUE(MatchesInput(target.frame.ReadImage(), target.picture));
    EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
  }
}

// Two instances of different sizes and settings, their frames interleaved: each shows its own
// input under its own settings.
TEST_F(AbiInstanceTest, TwoInstancesRenderIndependently) {
  HostTarget other;
  std::string error;
  // A different size and seed from the fixture's target, so output drawn from the wrong input or
  // at the wrong size cannot match.
  ASSERT_TRUE(other.Create(320, 180, 3, error)) << error;
  void* first = Instantiate(target.frame);
  void* second = Instantiate(other.frame);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);

  SetPassThrough(first);
  // Parameter 2 is one of those just set to 0 on the first instance. Its default 0.25 is exact in
  // binary, so plain equality is enough.
  EXPECT_EQ(FloatOf(CallValue(FF_GET_PARAMETER, 2, second)), 0.25f)
      << "a value set on one instance reached the other";

  // The second round matters: by then each instance has drawn after the other one, and anything
  // they share has been through both.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    ASSERT_EQ(Process(first, target), FF_SUCCESS);
    EXPECT_TRUE(MatchesInput(target.frame.ReadImage(), target.picture));
    ASSERT_EQ(Process(second, other), FF_SUCCESS);
    EXPECT_TRUE(MatchesDefaultLook(other.frame.ReadImage(), other.picture));
  }
  // Taking one down leaves the other whole.
  EXPECT_EQ(Deinstantiate(first), FF_SUCCESS);
  // Draws again after the first instance has released its GL objects, which would fail if one of
  // them had been in use by the second.
  ASSERT_EQ(Process(second, other), FF_SUCCESS);
  EXPECT_TRUE(MatchesDefaultLook(other.frame.ReadImage(), other.picture));
  EXPECT_EQ(Deinstantiate(second), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, DeinitialisingWhileAnInstanceLivesLeavesTheInstanceWhole) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(CallValue(FF_DEINITIALISE, 0).UIntValue, FF_SUCCESS);
  // Parameter 7 still answers its default of 6, although the library has just been told to
  // de-initialise.
  EXPECT_EQ(FloatOf(CallValue(FF_GET_PARAMETER, 7, instance)), 6.0f);
  ASSERT_EQ(Process(instance, target), FF_SUCCESS);
  EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
  // Shows that the parameter list can still be asked once both the instance and the earlier
  // prototype are gone.
  EXPECT_EQ(CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue, kParamCount);
}

// A frame record the plugin cannot use must fail before it touches GL: no binding changed and
// no error left, also when the framebuffer name the host sent is no framebuffer, and every byte
// of the host's picture as it was. Where the call count is available it shows that such a frame
// makes no GL call, but for the one query that tells that a handle names no texture, which
// only GL knows.
TEST_F(AbiInstanceTest, FrameWithoutAUsableInputFailsAndLeavesTheHostFramebuffer) {
  // The counts are worth comparing only if every GL function the plugin imports is watched. An
  // unwatched one could be called without showing up, so the list of them has to be empty.
  if (GLCallCount::Available()) {
    ASSERT_EQ(GLCallCount::Unwatched(PluginPath()), std::vector<std::string>{})
        << "the plugin imports GL entry points the call count does not watch";
  }
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);

  GLuint deleted = 0;
  glGenTextures(1, &deleted);
  // A generated name becomes a texture only when it is first bound. This one is bound and then
  // deleted, so it was a texture once and is none now; the next name below is never bound at all.
  glBindTexture(GL_TEXTURE_2D, deleted);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &deleted);
  GLuint neverBound = 0;  // a name, but not yet a texture
  glGenTextures(1, &neverBound);
  const GLuint noFramebuffer = 0x00FB0FB0u;
  // Makes sure that the number chosen really names nothing in this context, since the cases below
  // depend on it.
  ASSERT_FALSE(glIsFramebuffer(noFramebuffer));

  // Says which part of a good record is spoiled. Each fault changes one thing, except the last,
  // which combines a bad handle with absurd sizes.
  enum class Fault {
    kNoInputs,
    kNullList,
    kNullEntry,
    kHandle,
    kZeroWidth,
    kZeroHeight,
    kHandleAndHugeSizes
  };
  struct Case {
    const char* name;
    Fault fault;
    GLuint handle;
    bool handleAskedOfGL;  // the record is whole: only a GL query can refuse the handle
  };
  // The flag follows from the record: a handle of 0, a missing list or an empty size can be
  // refused by looking at the fields, while a handle that is not 0 has to be asked of GL.
  const Case cases[] = {
      {"no input textures", Fault::kNoInputs, 0, false},
      {"null texture list", Fault::kNullList, 0, false},
      {"null texture pointer", Fault::kNullEntry, 0, false},
      {"handle 0", Fault::kHandle, 0, false},
      {"width 0", Fault::kZeroWidth, 0, false},
      {"height 0", Fault::kZeroHeight, 0, false},
      {"handle of a deleted texture", Fault::kHandle, deleted, true},
      {"handle generated but never bound", Fault::kHandle, neverBound, true},
      {"handle nobody made", Fault::kHandle, 0x00ABCDEFu, true},
      {"handle 0, sizes no texture has", Fault::kHandleAndHugeSizes, 0, false},
      {"handle nobody made, sizes no texture has", Fault::kHandleAndHugeSizes, 0x00ABCDEFu, true},
  };
  // The host's picture: anything but what the plugin would draw.
  const Image before = TestPicture(kWidth, kHeight, 5);
  for (const Case& c : cases) {
    // Every fault is tried with both framebuffer names. A plugin that bound the framebuffer before
    // checking its input would raise a GL error with the second one.
    for (const GLuint hostFramebuffer : {target.frame.Fbo(), noFramebuffer}) {
      SCOPED_TRACE(std::string(c.name) + (hostFramebuffer == noFramebuffer
                                              ? ", framebuffer name that is no framebuffer"
                                              : ", the host's framebuffer"));
      // A copy, so spoiling a field leaves the fixture's own input intact for the good frame after
      // each case.
      FFGLTextureStruct texture = target.input.Texture();
      FFGLTextureStruct* textures[1] = {&texture};
      ProcessOpenGLStruct record{1, textures, hostFramebuffer};
      switch (c.fault) {
        case Fault::kNoInputs:
          record.numInputTextures = 0;
          break;
        case Fault::kNullList:
          record.inputTextures = nullptr;
          break;
        case Fault::kNullEntry:
          // The list is there and the count says 1, but its only entry is null; the case before
          // has no list at all.
          textures[0] = nullptr;
          break;
        case Fault::kHandle:
          texture.Handle = c.handle;
          break;
        case Fault::kZeroWidth:
          texture.Width = 0;
          break;
        case Fault::kZeroHeight:
          texture.Height = 0;
          break;
        case Fault::kHandleAndHugeSizes:
          // The fields are width, height, the two hardware sizes and the handle. With handle 0 the
          // record must still be refused without a GL call, whatever the sizes say.
          texture = {3734711660u, 520832868u, 4260196121u, 1321414130u, c.handle};
          break;
      }
      // Puts the known picture back into the host's framebuffer through its colour texture,
      // because the good frame at the end of the previous case has drawn over it.
      glBindTexture(GL_TEXTURE_2D, target.frame.ColourTexture());
      std::vector<uint8_t> rows = before.rgba;  // row order does not matter for the comparison
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                      rows.data());
      glBindTexture(GL_TEXTURE_2D, 0);
      // Read back after the upload, so the comparison is between two readings of the same
      // framebuffer and does not depend on row order.
      const std::vector<uint8_t> hostBytes = target.frame.ReadPixels();

      // The host call checks the bindings and the error flag afterwards; the count covers the
      // plugin's call alone.
      std::map<std::string, int> calls;
      const FFMixed result = HostCall(target.frame, "refused process", [&] {
        // Counting starts when this object is made, inside the callable, so the bindings and
        // queries of HostCall are left out. The result is copied out before the object goes away.
        const GLCallCount count;
        const FFMixed answer = CallPointer(FF_PROCESS_OPENGL, &record, instance);
        calls = count.Calls();
        return answer;
      });
      EXPECT_EQ(result.UIntValue, FF_FAIL);
      if (GLCallCount::Available()) {
        // Empty when the fields alone are enough to refuse the frame. Otherwise exactly one
        // glIsTexture is allowed, and comparing whole maps also catches any other call.
        std::map<std::string, int> expected;
        if (c.handleAskedOfGL) expected["glIsTexture"] = 1;
        EXPECT_EQ(calls, expected);
      }
      EXPECT_TRUE(SameBytes(target.frame.ReadPixels(), hostBytes));
    }

    // The refused frames leave the instance ready for the next good one.
    ASSERT_EQ(Process(instance, target), FF_SUCCESS);
    EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
  }
  // The name was only reserved, but it still has to be given back. The deleted one needs nothing
  // more.
  glDeleteTextures(1, &neverBound);
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, FreshInstanceHoldsEveryDefault) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  for (const ParamRow& row : ParamTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_FLOAT_EQ(FloatOf(CallValue(FF_GET_PARAMETER, row.index, instance)), row.defaultValue);
    // The display text comes from the instance's stored value, whereas the metadata tests ask for
    // the default without an instance; here both must agree with the same row.
    EXPECT_EQ(TextOf(CallValue(FF_GET_PARAMETER_DISPLAY, row.index, instance)), row.defaultDisplay);
    EXPECT_EQ(CallValue(FF_GET_PARAMETER_VISIBILITY, row.index, instance).UIntValue, FF_TRUE);
    // Hosts also ask the range with the instance's handle.
    GetRangeStruct query{row.index, {-7.0f, -7.0f}};
    // Must give the same limits as the question without a handle in the metadata test.
    EXPECT_EQ(CallPointer(FF_GET_RANGE, &query, instance).UIntValue, FF_SUCCESS);
    EXPECT_FLOAT_EQ(query.range.min, row.min);
    EXPECT_FLOAT_EQ(query.range.max, row.max);
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

// A host's buffer for a string request (50, 51), filled with '#' so that every byte the plugin
// writes shows, a terminator included.
struct HostBuffer {
  char bytes[40];
  HostBuffer() { std::memset(bytes, '#', sizeof bytes); }
  // The buffer as it must read when the plugin copied `text` and nothing else.
  bool Holds(const std::string& text) const {
    return std::string(bytes, sizeof bytes) == text + std::string(sizeof bytes - text.size(), '#');
  }
  std::string Shown() const { return std::string(bytes, sizeof bytes); }
};

// Display names (51) asked as hosts ask them, on the instance with a buffer to copy into, and
// groups (50) with the same request as a global call: every parameter shows as the README's
// table names it, and nothing is written past the text (no terminator).
TEST_F(AbiInstanceTest, DisplayNamesAndGroupsAreCopiedIntoTheHostsBuffer) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  for (const ParamRow& row : ParamTable()) {
    SCOPED_TRACE(row.name);
    HostBuffer name;
    GetStringStruct nameRequest{row.index, {name.bytes, sizeof name.bytes}};
    EXPECT_EQ(CallPointer(FF_GET_PARAMETER_DISPLAY_NAME, &nameRequest, instance).UIntValue,
              FF_SUCCESS);
    EXPECT_TRUE(name.Holds(row.displayName)) << name.Shown();
    HostBuffer group;
    GetStringStruct groupRequest{row.index, {group.bytes, sizeof group.bytes}};
    EXPECT_EQ(CallPointer(FF_GET_PARAMETER_GROUP, &groupRequest).UIntValue, FF_SUCCESS);
    EXPECT_TRUE(group.Holds(row.group)) << group.Shown();
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

// At most maxToWrite characters are copied: a short buffer gets the text cut to its room.
TEST_F(AbiInstanceTest, AShortBufferGetsTheTextCutToItsRoom) {
  struct Case {
    FFUInt32 code;
    FFUInt32 index;
    FFUInt32 maxToWrite;
    const char* copied;
  };
  const Case cases[] = {
      {FF_GET_PARAMETER_DISPLAY_NAME, 1, 1, "M"},
      {FF_GET_PARAMETER_DISPLAY_NAME, 1, 3, "Mix"},
      {FF_GET_PARAMETER_DISPLAY_NAME, 1, 8, "Mix Rate"},  // exactly its length
      {FF_GET_PARAMETER_DISPLAY_NAME, 24, 9, "Mask Sour"},
      {FF_GET_PARAMETER_GROUP, 15, 6, "Motion"},
      {FF_GET_PARAMETER_GROUP, 16, 2, "3D"},
  };
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + ", parameter " + std::to_string(c.index) +
                 ", room for " + std::to_string(c.maxToWrite));
    HostBuffer buffer;
    GetStringStruct request{c.index, {buffer.bytes, c.maxToWrite}};
    EXPECT_EQ(CallPointer(c.code, &request, instance).UIntValue, FF_SUCCESS);
    EXPECT_TRUE(buffer.Holds(c.copied)) << buffer.Shown();
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

// Requests the plugin cannot answer fail and leave the host's buffer as it was: no request, no
// buffer or no room in it, an index past the last, a display name asked without an instance,
// and the older form that passes the parameter index itself as the input.
TEST_F(AbiInstanceTest, StringRequestsThatCannotBeAnsweredFailAndWriteNothing) {
  enum class Input { kRequest, kNoRequest, kIndexItself };
  struct Case {
    const char* name;
    FFUInt32 code;
    bool onInstance;
    Input input;
    FFUInt32 index;
    bool noAddress;
    FFUInt32 maxToWrite;
  };
  const FFUInt32 name = FF_GET_PARAMETER_DISPLAY_NAME;
  const FFUInt32 group = FF_GET_PARAMETER_GROUP;
  const Case cases[] = {
      {"display name, no request", name, true, Input::kNoRequest, 1, false, 40},
      {"display name, no buffer", name, true, Input::kRequest, 1, true, 40},
      {"display name, no room", name, true, Input::kRequest, 1, false, 0},
      {"display name past the last index", name, true, Input::kRequest, kParamCount, false, 40},
      {"display name at index 0xFFFFFFFF", name, true, Input::kRequest, 0xFFFFFFFFu, false, 40},
      {"display name without an instance", name, false, Input::kRequest, 1, false, 40},
      {"display name by index, on the instance", name, true, Input::kIndexItself, 1, false, 40},
      {"display name by index, without one", name, false, Input::kIndexItself, 1, false, 40},
      {"display name by the last index", name, true, Input::kIndexItself, kParamCount - 1, false,
       40},
      {"group by index", group, false, Input::kIndexItself, 1, false, 40},
      {"group past the last index", group, false, Input::kRequest, kParamCount, false, 40},
  };
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostBuffer buffer;
    GetStringStruct request{c.index, {c.noAddress ? nullptr : buffer.bytes, c.maxToWrite}};
    const FFMixed input = c.input == Input::kRequest     ? Pointer(&request)
                          : c.input == Input::kNoRequest ? Pointer(nullptr)
                                                         : Value(c.index);
    EXPECT_TRUE(IsFail(c.code, CallMixed(c.code, input, c.onInstance ? instance : nullptr)));
    EXPECT_TRUE(buffer.Holds("")) << buffer.Shown();
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, SetParameterStoresByTheRulesOfItsKind) {
  struct Case {
    const char* name;
    FFUInt32 index;
    // Set before each case and mostly different from both the value sent and the default, so a
    // refusal that keeps the old value can be told from one that resets it.
    float before;
    float sent;
    FFResult result;
    float stored;
    const char* display;
  };
  // The display is cut to 16 characters: 1e30 as a float prints as
  // 1000000015047466219876688855040.000000, of which the first 16 digits remain, and for -1e20 the
  // minus sign takes one of the places. Material has 12 labels, so 11.5 has the whole part 11 and
  // is kept with its fraction, while 12 falls back to 0.
  const Case cases[] = {
      // Range parameters keep whatever finite value arrives, inside their range or not.
      {"Mix_Rate above its range", 1, 1.2f, 9.0f, FF_SUCCESS, 9.0f, "9.000000"},
      {"Block below its range", 0, 0.06f, -5.0f, FF_SUCCESS, -5.0f, "-5.000000"},
      {"Screen huge, display cut", 7, 6.0f, 1e30f, FF_SUCCESS, 1e30f, "1000000015047466"},
      {"Mix_Rate negative huge", 1, 1.2f, -1e20f, FF_SUCCESS, -1e20f, "-100000002004087"},
      // ... but not one that is no number: refused, the old value stays.
      {"Mix NaN", 11, 0.25f, kNaN, FF_FAIL, 0.25f, "0.250000"},
      {"Mix +infinity", 11, 0.25f, kInf, FF_FAIL, 0.25f, "0.250000"},
      {"Inertia -infinity", 22, 1.5f, -kInf, FF_FAIL, 1.5f, "1.500000"},
      // Options keep a value whose whole part (toward zero) is a label index, else select 0.
      {"Material 11.5", 20, 3.0f, 11.5f, FF_SUCCESS, 11.5f, "11.500000"},
      {"Material 12", 20, 3.0f, 12.0f, FF_SUCCESS, 0.0f, "0.000000"},
      {"Material -0.5 truncates to 0", 20, 3.0f, -0.5f, FF_SUCCESS, -0.5f, "-0.500000"},
      {"Material -1", 20, 3.0f, -1.0f, FF_SUCCESS, 0.0f, "0.000000"},
      {"Material NaN", 20, 3.0f, kNaN, FF_SUCCESS, 0.0f, "0.000000"},
      {"Scope +infinity", 23, 1.0f, kInf, FF_SUCCESS, 0.0f, "0.000000"},
      {"Motion_Mode huge", 12, 1.0f, 1e30f, FF_SUCCESS, 0.0f, "0.000000"},
      {"Render_Scale 50%", 26, 0.0f, 3.0f, FF_SUCCESS, 3.0f, "3.000000"},
      {"Render_Scale 3.99", 26, 1.0f, 3.99f, FF_SUCCESS, 3.99f, "3.990000"},
      {"Render_Scale 4", 26, 1.0f, 4.0f, FF_SUCCESS, 0.0f, "0.000000"},
      // Switches keep 1 for anything above a half, 0 otherwise; no number is refused.
      {"Cut_Out 1", 27, 0.0f, 1.0f, FF_SUCCESS, 1.0f, "1.000000"},
      {"Cut_Out 0.7", 27, 0.0f, 0.7f, FF_SUCCESS, 1.0f, "1.000000"},
      {"Show_Mask 0.2", 28, 1.0f, 0.2f, FF_SUCCESS, 0.0f, "0.000000"},
      {"Show_Mask NaN", 28, 1.0f, kNaN, FF_FAIL, 1.0f, "1.000000"},
      {"Show_Mask +infinity", 28, 0.0f, kInf, FF_FAIL, 0.0f, "0.000000"},
  };
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fatal, because without the known starting value the rest of the case proves nothing.
    ASSERT_EQ(SetParam(instance, c.index, c.before), FF_SUCCESS);
    EXPECT_EQ(SetParam(instance, c.index, c.sent), c.result);
    const float stored = FloatOf(CallValue(FF_GET_PARAMETER, c.index, instance));
    // Compares bits and not values, so the stored number must be exact, and 0 and -0 would count
    // as different.
    EXPECT_EQ(FloatBits(stored), FloatBits(c.stored)) << "stored " << stored;
    EXPECT_EQ(TextOf(CallValue(FF_GET_PARAMETER_DISPLAY, c.index, instance)), c.display);
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, InstanceCallsWithAnIndexThatNamesNoParameterFail) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  // The same indices as in the tests without an instance, now with a live handle, so the index is
  // the only thing that can be refused.
  for (FFUInt32 index : kBadIndices) {
    SCOPED_TRACE("index " + std::to_string(index));
    // The value is finite and ordinary and would be accepted for a valid index.
    EXPECT_EQ(SetParam(instance, index, 0.5f), FF_FAIL);
    EXPECT_TRUE(IsFail(FF_GET_PARAMETER, CallValue(FF_GET_PARAMETER, index, instance)));
    EXPECT_TRUE(
        IsFail(FF_GET_PARAMETER_DISPLAY, CallValue(FF_GET_PARAMETER_DISPLAY, index, instance)));
    EXPECT_TRUE(IsFail(FF_GET_PARAMETER_VISIBILITY,
                       CallValue(FF_GET_PARAMETER_VISIBILITY, index, instance)));
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

// Control surfaces send whatever their sliders produce; every frame must still be valid.
TEST_F(AbiInstanceTest, ValuesFarOutsideTheirRangesStillGiveAValidFrame) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  // The same instance goes through both rounds, so the second frame also has to cope with whatever
  // state the first extreme frame left.
  for (int below = 0; below < 2; ++below) {
    SCOPED_TRACE(below ? "everything far below" : "everything far above");
    for (const ParamRow& row : ParamTable()) {
      // Range parameters go 1000 past their limits: Block gets 1000.2 and then -999.98. Switches
      // have no labels and take the same path, giving 1 and then 0. Options get 12.7 or -3; no
      // option has a label 12, so both select label 0.
      const float value = row.labels.empty() ? (below ? row.min - 1000.0f : row.max + 1000.0f)
                                             : (below ? -3.0f : 12.7f);
      EXPECT_EQ(SetParam(instance, row.index, value), FF_SUCCESS) << row.name;
    }
    ASSERT_EQ(Process(instance, target), FF_SUCCESS);
    // Only validity is checked, since there is no expected look for such settings: no colour
    // channel may exceed alpha.
    EXPECT_TRUE(IsPremultiplied(target.frame.ReadImage()));
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, EveryRenderScaleGivesAValidFrame) {
  struct Case {
    const char* label;
    float value;
    // Whether the output can be compared with the input exactly. At the lower scales the picture
    // is resampled, so only its validity is checked.
    bool fullResolution;
  };
  // With this 640 x 360 frame, Auto is expected to work at full resolution and must match the
  // input just as Full does.
  const Case cases[] = {
      {"Auto", 0.0f, true}, {"Full", 1.0f, true}, {"75%", 2.0f, false}, {"50%", 3.0f, false}};
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  SetPassThrough(instance);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(SetParam(instance, 26, c.value), FF_SUCCESS);
    // Two frames per scale: the first right after the change, the second with the new scale
    // already in use.
    for (int frame = 0; frame < 2; ++frame) {
      ASSERT_EQ(Process(instance, target), FF_SUCCESS);
      const Image output = target.frame.ReadImage();
      if (c.fullResolution) {
        EXPECT_TRUE(MatchesInput(output, target.picture));
      } else {
        EXPECT_TRUE(IsPremultiplied(output));
      }
    }
  }
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, TimeAndBeatMustBeFiniteNumbers) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  const double dNaN = std::numeric_limits<double>::quiet_NaN();
  const double dInf = std::numeric_limits<double>::infinity();
  struct TimeCase {
    double seconds;
    FFResult result;
  };
  // Negative and very large times are accepted, since a host's clock may start anywhere; only
  // values that are no finite number are refused.
  const TimeCase times[] = {
      {0.0, FF_SUCCESS}, {12.5, FF_SUCCESS}, {-3.0, FF_SUCCESS}, {1e12, FF_SUCCESS},
      {dNaN, FF_FAIL},   {dInf, FF_FAIL},    {-dInf, FF_FAIL},
  };
  for (const TimeCase& c : times) {
    SCOPED_TRACE("time " + std::to_string(c.seconds));
    EXPECT_EQ(CallPointer(FF_SET_TIME, &c.seconds, instance).UIntValue, c.result);
  }
  EXPECT_TRUE(IsFail(FF_SET_TIME, CallPointer(FF_SET_TIME, nullptr, instance)));

  struct BeatCase {
    SetBeatinfoStruct beat;
    FFResult result;
  };
  // Tempo and phase are tested separately, so a check of only one of the two fields would show. A
  // tempo of 0 counts as a valid number.
  const BeatCase beats[] = {
      {{120.0f, 0.0f}, FF_SUCCESS}, {{174.0f, 0.99f}, FF_SUCCESS}, {{0.0f, 0.5f}, FF_SUCCESS},
      {{kNaN, 0.5f}, FF_FAIL},      {{120.0f, kNaN}, FF_FAIL},     {{kInf, 0.5f}, FF_FAIL},
      {{120.0f, -kInf}, FF_FAIL},
  };
  for (const BeatCase& c : beats) {
    SCOPED_TRACE("beat " + std::to_string(c.beat.bpm) + " / " + std::to_string(c.beat.barPhase));
    EXPECT_EQ(CallPointer(FF_SET_BEATINFO, &c.beat, instance).UIntValue, c.result);
  }
  EXPECT_TRUE(IsFail(FF_SET_BEATINFO, CallPointer(FF_SET_BEATINFO, nullptr, instance)));

  // Whatever was refused, the next frame is fine.
  ASSERT_EQ(Process(instance, target), FF_SUCCESS);
  // The values accepted above must not disturb a still picture either: it has to keep the default
  // look after a time of 1e12 seconds.
  EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, HostBookkeepingCallsOnALiveInstance) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);

  EXPECT_EQ(CallValue(FF_GET_INPUT_STATUS, 0, instance).UIntValue, FF_INPUT_INUSE);
  // The effect has a single input, so every number from 1 up is refused, including the largest.
  for (FFUInt32 input : {1u, 2u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(IsFail(FF_GET_INPUT_STATUS, CallValue(FF_GET_INPUT_STATUS, input, instance)))
        << "input " << input;
  }
  EXPECT_EQ(CallValue(FF_CONNECT, 0, instance).UIntValue, FF_SUCCESS);
  EXPECT_EQ(CallValue(FF_DISCONNECT, 0, instance).UIntValue, FF_SUCCESS);
  // Disconnected a second time on purpose: a host may repeat the call, and it must succeed again.
  EXPECT_EQ(CallValue(FF_DISCONNECT, 0, instance).UIntValue, FF_SUCCESS);
  EXPECT_EQ(CallValue(FF_SET_SAMPLERATE, 48000, instance).UIntValue, FF_SUCCESS);
  // Either text may be missing, so the plugin has to accept the record without reading through its
  // pointers unchecked.
  const SetHostinfoStruct hosts[] = {{"abi host", "2.1"}, {nullptr, nullptr}, {"", nullptr}};
  for (const SetHostinfoStruct& host : hosts) {
    EXPECT_EQ(CallPointer(FF_SET_HOSTINFO, &host, instance).UIntValue, FF_SUCCESS);
  }

  // No parameter ever changes on its own: zero events, and nothing written into the list.
  ParamEventStruct events[3] = {{99, 0xDEADu}, {98, 0xBEEFu}, {97, 0xF00Du}};
  GetParamEventsStruct withList{3, events};
  // The count goes in as the room in the list and comes out as the number of events, here from 3
  // to 0.
  EXPECT_EQ(CallPointer(FF_GET_PARAMETER_EVENTS, &withList, instance).UIntValue, FF_SUCCESS);
  EXPECT_EQ(withList.numEvents, 0u);
  EXPECT_EQ(events[0].ParameterNumber, 99u);
  EXPECT_EQ(events[0].eventFlags, 0xDEADu);
  // A null list with a count that is not 0: the call must still succeed and set the count to 0.
  GetParamEventsStruct countOnly{7, nullptr};
  EXPECT_EQ(CallPointer(FF_GET_PARAMETER_EVENTS, &countOnly, instance).UIntValue, FF_SUCCESS);
  EXPECT_EQ(countOnly.numEvents, 0u);

  // Element values are the labels' indices and cannot be set.
  SetParameterElementValueStruct setElement{20, 1, Value(FloatBits(5.0f))};
  EXPECT_TRUE(IsFail(FF_SET_PARAMETER_ELEMENT_VALUE,
                     CallPointer(FF_SET_PARAMETER_ELEMENT_VALUE, &setElement, instance)));
  // The refused request named parameter 20, so this also shows that it did not change the
  // parameter's selected value by another route.
  EXPECT_EQ(FloatOf(CallValue(FF_GET_PARAMETER, 20, instance)), 0.0f);

  // Retired codes stay retired with a live handle too.
  for (FFUInt32 code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 52u}) {
    EXPECT_TRUE(IsFail(code, CallValue(code, 0, instance))) << "code " << code;
  }

  ASSERT_EQ(Process(instance, target), FF_SUCCESS);
  EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, NullStructuresOnALiveInstanceAreRefused) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  // Codes that read a record without drawing. Process and resize are tested separately below,
  // because for them the host's GL state is checked as well.
  const FFUInt32 codes[] = {FF_SET_PARAMETER,        FF_SET_TIME,
                            FF_SET_BEATINFO,         FF_SET_HOSTINFO,
                            FF_GET_PARAMETER_EVENTS, FF_SET_PARAMETER_ELEMENT_VALUE};
  for (FFUInt32 code : codes) {
    EXPECT_TRUE(IsFail(code, CallPointer(code, nullptr, instance))) << "code " << code;
  }
  // Taken before the call without a record, so that a plugin that clears or draws before it looks
  // at its input is found out.
  const std::vector<uint8_t> hostBytes = target.frame.ReadPixels();
  EXPECT_TRUE(IsFail(FF_PROCESS_OPENGL, HostCall(target.frame, "process without a record", [&] {
                       return CallPointer(FF_PROCESS_OPENGL, nullptr, instance);
                     })));
  EXPECT_TRUE(SameBytes(target.frame.ReadPixels(), hostBytes));
  EXPECT_TRUE(IsFail(FF_RESIZE, HostCall(target.frame, "resize without a viewport", [&] {
                       return CallPointer(FF_RESIZE, nullptr, instance);
                     })));
  // The refusals must not have left the instance half changed: the size from the instantiation
  // still applies.
  ASSERT_EQ(Process(instance, target), FF_SUCCESS);
  EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

TEST_F(AbiInstanceTest, HandleIsDeadOnceDeinstantiated) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(Process(instance, target), FF_SUCCESS);
  ASSERT_EQ(Deinstantiate(instance), FF_SUCCESS);

  InstanceInputs inputs;
  inputs.texture = target.input.Texture();
  inputs.frame.HostFBO = target.frame.Fbo();
  const std::vector<uint8_t> hostBytes = target.frame.ReadPixels();
  for (FFUInt32 code : kInstanceCodes) {
    SCOPED_TRACE("code " + std::to_string(code));
    // Process, resize and de-instantiate may be called with the host's context current.
    const FFMixed result = HostCall(target.frame, "code " + std::to_string(code) + " (stale)",
                                    [&] { return CallMixed(code, inputs.For(code), instance); });
    EXPECT_TRUE(IsFail(code, result));
  }
  EXPECT_TRUE(SameBytes(target.frame.ReadPixels(), hostBytes));
  EXPECT_EQ(inputs.eventQuery.numEvents, 4u);
  EXPECT_EQ(std::string(inputs.name, sizeof inputs.name), std::string(sizeof inputs.name, '\0'));
}

TEST_F(AbiInstanceTest, ResizeToAnEmptyViewportAndBack) {
  void* instance = Instantiate(target.frame);
  ASSERT_NE(instance, nullptr);
  // Width and height 0, as a host may send while its output is hidden or being rebuilt. The resize
  // itself has to succeed.
  const FFGLViewportStruct empty{0, 0, 0, 0};
  EXPECT_EQ(HostCall(target.frame, "resize to 0x0",
                     [&] { return CallPointer(FF_RESIZE, &empty, instance); })
                .UIntValue,
            FF_SUCCESS);
  // Whether such a frame renders is the plugin's choice; it must not crash or leak state.
  Process(instance, target);
  // Back to the real size on the same instance: anything given up or left unmade at 0 x 0 has to
  // be there again for the next frame.
  EXPECT_EQ(Resize(instance, target.frame), FF_SUCCESS);
  ASSERT_EQ(Process(instance, target), FF_SUCCESS);
  EXPECT_TRUE(MatchesDefaultLook(target.frame.ReadImage(), target.picture));
  EXPECT_EQ(Deinstantiate(instance), FF_SUCCESS);
}

}  // namespace
