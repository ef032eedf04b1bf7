// The soak: three instances, two sharing one GL context and one alone on a second, driven
// through plugMain by a seeded random host that changes sizes, inputs, parameters and time under
// them. Every call is checked for GL errors and for the host state it must hand back; every
// frame with an input must succeed with valid premultiplied colour; frames without a usable
// input must be refused and leave the host's framebuffer as it was. At the end no GL object the
// plugin made may be left on either context.
#include "tools/soak/Soak.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tools/host/GLStateCheck.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostGLContext.h"
#include "tools/host/HostParams.h"
#include "tools/host/HostSession.h"
#include "tools/host/PluginLibrary.h"
#include "tools/host/UnusableInput.h"
#include "tools/media/ImageIO.h"
#include "tools/media/SyntheticClip.h"

namespace tessera::hostkit {
namespace {

// Names probed when counting live GL objects at the start and the end.
constexpr GLuint kNameRange = 8192;
constexpr double kFrameStep = 1.0 / 60.0;
constexpr int kInstances = 3;
const char* const kContextNames[] = {"A", "B"};
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every choice comes from std::mt19937's raw output, which the standard fixes; the library's
// distributions may differ between standard libraries, and a seed must replay the same run on
// every build.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine(seed) {}
  // 0 <= result < count (0 for a count of 0).
  uint32_t Below(uint32_t count) {
    return static_cast<uint32_t>((static_cast<uint64_t>(engine()) * count) >> 32);
  }
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<uint32_t>(high - low + 1)));
  }
  bool Chance(double probability) {
    return static_cast<double>(engine()) < probability * 4294967296.0;
  }
  // low <= result < high
  double Uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine()) / 4294967296.0);
  }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<uint32_t>(N))];
  }

 private:
  std::mt19937 engine;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator<(const Size& o) const {
    return width != o.width ? width < o.width : height < o.height;
  }
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

std::string SizeText(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Output sizes a host switches to besides ordinary small ones: extreme aspects, tiny frames
// and large ones (rare, to keep a software rasteriser fast).
const Size kExtremeSizes[] = {{64, 2048}, {2048, 64}, {8, 1024}, {1, 1000}};
const Size kTinySizes[] = {{1, 1}, {2, 2}, {3, 5}, {7, 1}};
const Size kLargeSizes[] = {{1920, 1080}, {1280, 720}};

// Finite values outside the usual picks, for any parameter.
const float kOddValues[] = {-0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(),
                            1000.0f,
                            -1000.0f,
                            1e6f};
// Option values that name no label.
const float kOddOptionValues[] = {-0.5f, 12.7f, -10.0f, 10.0f, 1e6f, 2.5e9f, 3.4e38f, -3.4e38f};
const float kNonFinite[] = {kNaN, kInf, -kInf};
// Beat values no tempo gives: any answer will do, as long as the frames stay valid.
const SetBeatinfoStruct kOddBeats[] = {{0.0f, 0.5f},     {999.0f, 0.0f},  {120.0f, 1.0f},
                                       {-120.0f, 0.25f}, {120.0f, -0.5f}, {120.0f, 7.5f}};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}
std::string Number(float value) {
  return Number(static_cast<double>(value));
}

std::string ResultText(FFResult result) {
  if (result == FF_SUCCESS) return "FF_SUCCESS";
  if (result == FF_FAIL) return "FF_FAIL";
  return std::to_string(result);
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// The first fault ends the run; the frame loop catches it.
struct Fault {
  std::string what;
};
[[noreturn]] void Fail(std::string what) {
  throw Fault{std::move(what)};
}

enum class Picture { kCutOut, kHalfTransparent, kOpaque };

const char* PictureName(Picture picture) {
  switch (picture) {
    case Picture::kCutOut:
      return "figure on transparent";
    case Picture::kHalfTransparent:
      return "half-transparent figure";
    case Picture::kOpaque:
      return "opaque";
  }
  return "?";
}

// The built-in clip at `seconds` as premultiplied RGBA8: as drawn (opaque figure, transparent
// around it), at half coverage, or over the opaque backdrop.
Image MakePicture(Picture kind, Size size, double seconds) {
  Image picture = RenderSyntheticClip(size.width, size.height, seconds);
  if (kind == Picture::kHalfTransparent) {
    // Scaling every channel alike keeps colour at or below alpha.
    for (uint8_t& value : picture.rgba) value = static_cast<uint8_t>((value * 128 + 127) / 255);
  } else if (kind == Picture::kOpaque) {
    Image backdrop = MakeGradientBackdrop(size.width, size.height);
    CompositeOver(backdrop, picture);
    return backdrop;
  }
  return picture;
}

void UnbindFromUnitZero(GLuint texture) {
  GLint unit = 0;
  GLint bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  if (unit != GL_TEXTURE0) return;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (static_cast<GLuint>(bound) == texture) glBindTexture(GL_TEXTURE_2D, 0);
}

int NextPowerOfTwo(int value) {
  int power = 1;
  while (power < value) power *= 2;
  return power;
}

// One host output with its instance: the framebuffer, the input texture and what the instance
// was told.
struct Slot {
  int number = 0;   // 1-based, for messages
  int context = 0;  // index into the contexts
  void* instance = nullptr;
  HostFrame frame;
  InputTexture input;
  Size output;    // the host framebuffer
  Size viewport;  // what the instance was last told, at instantiation or by FF_RESIZE
  Size picture;   // the input picture
  bool inputFollowsOutput = true;
  bool powerOfTwoAllocation = false;  // else the picture's size plus `padding`
  Size padding;
  bool zeroHardwareFields = false;  // the record says 0x0 for the allocation, as some hosts do
  Picture kind = Picture::kCutOut;
  std::vector<float> values;  // parameters as the instance last stored them

  Size Hardware() const {
    if (powerOfTwoAllocation) {
      return {NextPowerOfTwo(picture.width), NextPowerOfTwo(picture.height)};
    }
    return {picture.width + padding.width, picture.height + padding.height};
  }
};

// The host's two contexts, made once and kept for the life of the process: tearing down Mesa's
// software rasteriser leaves allocations of its generated code behind, which would drown a leak
// report of the plugin's own.
HostGLContext* ProcessContexts() {
  static HostGLContext* const contexts = new HostGLContext[2];
  return contexts;
}

class Soak {
 public:
  explicit Soak(const SoakOptions& soakOptions) : options(soakOptions), dice(soakOptions.seed) {}

  int Run() {
    const auto start = std::chrono::steady_clock::now();
    bool passed = false;
    try {
      Start();
      for (frame = 1; frame <= options.frames; ++frame) RunFrame();
      frame = options.frames + 1;
      Finish();
      passed = true;
    } catch (const Fault& fault) {
      Report(fault);
    }
    Release();
    if (!passed) return kSoakFault;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintSummary(seconds);
    return kSoakPassed;
  }

 private:
  // ---------------------------------------------------------------------------------------
  // Set-up and tear-down

  void Start() {
    const std::string path = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
    std::string error;
    if (!session.Open(path, error)) Fail(error);
    session.SetStateCheck(true);
    params = QueryParams(plugin);
    if (params.empty()) Fail("the plugin lists no parameters");
    for (const std::string& text : options.settings) {
      ParamSetting setting;
      if (!ResolveSetting(params, text, setting, error)) Fail("--set " + text + ": " + error);
      pinned.push_back(setting);
    }

    for (int c = 0; c < 2; ++c) {
      if (!contexts[c].Create()) Fail("no OpenGL 4.1 core context: " + contexts[c].Error());
      baseline[c] = CountLiveObjects(kNameRange);
    }
    for (int i = 0; i < kInstances; ++i) {
      Slot& slot = slots[i];
      slot.number = i + 1;
      slot.context = i < 2 ? 0 : 1;  // two instances share context A; B has the third alone
      current = &slot;
      MakeCurrent(slot);
      SetOutput(slot, OrdinarySize());
      slot.kind = static_cast<Picture>(dice.Below(3));
      Instantiate(slot);
    }
  }

  // Everything released with every call checked, then both contexts must be as they started.
  void Finish() {
    notes.clear();
    Note("every instance de-instantiated, the host's framebuffers and inputs deleted");
    for (Slot& slot : slots) {
      current = &slot;
      MakeCurrent(slot);
      if (slot.instance != nullptr) Deinstantiate(slot);
      slot.input.Destroy();
      slot.frame.Destroy();
      CheckHostErrors("releasing the host's framebuffer and input");
    }
    for (int c = 0; c < 2; ++c) {
      if (!contexts[c].MakeCurrent()) {
        Fail("cannot make context " + std::string(kContextNames[c]) +
             " current: " + contexts[c].Error());
      }
      const LiveObjects live = CountLiveObjects(kNameRange);
      if (live != baseline[c]) {
        Fail("context " + std::string(kContextNames[c]) + " holds " + live.Describe() +
             " after every instance and host object is gone; it held " + baseline[c].Describe() +
             " when it was made");
      }
    }
    HostGLContext::ReleaseCurrent();
    const FFResult result = plugin.Deinitialise();
    session.SetInitialised(false);
    if (result != FF_SUCCESS) Fail("de-initialise (10) answered " + ResultText(result));
  }

  // Best effort after a fault (and a no-op after Finish): nothing checked. The contexts stay.
  void Release() {
    for (Slot& slot : slots) {
      if (!contexts[slot.context].Valid() || !contexts[slot.context].MakeCurrent()) continue;
      if (slot.instance != nullptr) plugin.Deinstantiate(slot.instance);
      slot.instance = nullptr;
      slot.input.Destroy();
      slot.frame.Destroy();
    }
    HostGLContext::ReleaseCurrent();
    session.Close();
  }

  // ---------------------------------------------------------------------------------------
  // One frame: some changes at random, then the process call

  void RunFrame() {
    notes.clear();
    Slot& slot = slots[dice.Below(kInstances)];
    current = &slot;
    MakeCurrent(slot);
    if (dice.Chance(0.015)) Reinstantiate(slot);
    if (dice.Chance(0.004)) Reinitialise(slot);
    if (dice.Chance(0.08)) {
      ChangeOutput(slot);
    } else if (dice.Chance(0.03)) {
      Resize(slot, PickOutputSize());
    }
    if (dice.Chance(0.06)) ChangeInput(slot);
    if (dice.Chance(0.06)) {
      slot.kind = static_cast<Picture>(dice.Below(3));
      Note(std::string("picture: ") + PictureName(slot.kind));
    }
    if (dice.Chance(0.3)) {
      const int count = dice.Between(1, 4);
      for (int i = 0; i < count; ++i) SetRandomParameter(slot);
    }
    if (dice.Chance(0.03)) ProbeIndexThatNamesNoParameter(slot);
    if (dice.Chance(0.05)) AskDisplayText(slot);
    MoveTime(slot);
    if (dice.Chance(0.3)) SendBeat(slot);
    // Some hosts leave the input bound on unit 0 when they call.
    const bool bindInput = dice.Chance(0.2);
    if (bindInput) Note("input left bound on unit 0");
    if (dice.Chance(0.06)) {
      ProcessWithoutInput(slot, bindInput);
    } else {
      ProcessFrame(slot, bindInput);
    }
  }

  Size OrdinarySize() { return {dice.Between(8, 320), dice.Between(8, 180)}; }

  Size PickOutputSize() {
    const uint32_t roll = dice.Below(100);
    if (roll < 18) return dice.Pick(kExtremeSizes);
    if (roll < 24) return dice.Pick(kTinySizes);
    if (roll < 27) return dice.Pick(kLargeSizes);
    return OrdinarySize();
  }

  void Note(std::string text) { notes.push_back(std::move(text)); }

  void MakeCurrent(const Slot& slot) {
    HostGLContext& context = contexts[slot.context];
    if (context.IsCurrent()) return;
    if (!context.MakeCurrent()) {
      Fail("cannot make context " + std::string(kContextNames[slot.context]) +
           " current: " + context.Error());
    }
    Note("context " + std::string(kContextNames[slot.context]) + " made current");
    ++contextSwitches;
  }

  // The host's own GL work (framebuffers, uploads, read-backs) must not raise errors either:
  // one here is a fault of this program, reported all the same.
  void CheckHostErrors(const std::string& what) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", error);
    Fail("host: GL error " + std::string(code) + " " + what);
  }

  // One plugMain call the way a host makes it: default state, the slot's framebuffer bound for
  // drawing and reading (optionally its input still bound on unit 0); afterwards no GL error
  // and the state as handed over.
  template <typename Call>
  auto HostCall(Slot& slot, const std::string& what, bool bindInput, Call&& call) {
    CheckHostErrors("before " + what);
    std::vector<std::string> diffs;
    auto result = session.Checked(
        slot.frame, bindInput && slot.input.Valid() ? slot.input.Handle() : 0, diffs, call);
    if (!diffs.empty()) Fail(what + " left the host's GL state changed: " + Join(diffs, "; "));
    return result;
  }

  void SetOutput(Slot& slot, Size size) {
    std::string error;
    if (!slot.frame.Create(size.width, size.height, error)) Fail("host: " + error);
    slot.frame.Bind();
    slot.frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    CheckHostErrors("making a " + SizeText(size) + " framebuffer");
    slot.output = size;
    if (slot.inputFollowsOutput) slot.picture = size;
  }

  void Instantiate(Slot& slot) {
    const FFGLViewportStruct viewport = slot.frame.Viewport();
    slot.instance =
        HostCall(slot, "instantiate (18)", false, [&] { return plugin.Instantiate(viewport); });
    if (slot.instance == nullptr) {
      Fail("instantiate (18) answered FF_FAIL for a " + SizeText(slot.output) + " viewport");
    }
    slot.viewport = slot.output;
    slot.values.clear();
    for (const ParamInfo& param : params) slot.values.push_back(param.defaultValue);
    for (const ParamSetting& s : pinned) {
      const FFResult result = HostCall(slot, "set parameter (5) --set " + s.text, false, [&] {
        return plugin.SetParam(slot.instance, s.index, s.value);
      });
      if (result != FF_SUCCESS)
        Fail("set parameter (5) --set " + s.text + " answered " + ResultText(result));
      slot.values[s.index] = GetParam(slot, s.index);
    }
    ++instantiations;
  }

  void Deinstantiate(Slot& slot) {
    void* instance = slot.instance;
    slot.instance = nullptr;
    const FFResult result = HostCall(slot, "de-instantiate (19)", false,
                                     [&] { return plugin.Deinstantiate(instance); });
    if (result != FF_SUCCESS) Fail("de-instantiate (19) answered " + ResultText(result));
  }

  void Reinstantiate(Slot& slot) {
    Note("instance replaced by a fresh one");
    Deinstantiate(slot);
    Instantiate(slot);
  }

  // De-initialise and initialise while instances live, as hosts do when they rescan plugins.
  void Reinitialise(Slot& slot) {
    Note("de-initialise (10) and initialise (34) with instances alive");
    const FFResult down =
        HostCall(slot, "de-initialise (10)", false, [&] { return plugin.Deinitialise(); });
    if (down != FF_SUCCESS) Fail("de-initialise (10) answered " + ResultText(down));
    const FFResult up =
        HostCall(slot, "initialise (34)", false, [&] { return plugin.Initialise(); });
    if (up != FF_SUCCESS) Fail("initialise (34) answered " + ResultText(up));
  }

  void ChangeOutput(Slot& slot) {
    const Size size = PickOutputSize();
    Note("output " + SizeText(slot.output) + " -> " + SizeText(size));
    SetOutput(slot, size);
    // Most hosts tell the instance; some only hand it the new framebuffer.
    if (dice.Chance(0.85)) {
      Resize(slot, size);
    } else {
      Note("instance not told of the new size");
    }
  }

  void Resize(Slot& slot, Size size) {
    const FFGLViewportStruct viewport{0, 0, static_cast<GLuint>(size.width),
                                      static_cast<GLuint>(size.height)};
    const FFResult result = HostCall(slot, "resize (" + SizeText(size) + ")", false,
                                     [&] { return plugin.Resize(slot.instance, viewport); });
    Note("FF_RESIZE to " + SizeText(size) + ": " + ResultText(result));
    if (result != FF_SUCCESS) {
      Fail("FF_RESIZE to " + SizeText(size) + " answered " + ResultText(result));
    }
    slot.viewport = size;
  }

  void ChangeInput(Slot& slot) {
    const uint32_t roll = dice.Below(100);
    slot.inputFollowsOutput = roll < 50;
    slot.picture = roll < 50 ? slot.output : roll < 85 ? OrdinarySize() : dice.Pick(kExtremeSizes);
    const uint32_t allocation = dice.Below(100);
    slot.powerOfTwoAllocation = allocation >= 55 && allocation < 75;
    slot.padding = allocation >= 75 ? Size{dice.Between(0, 64), dice.Between(0, 64)} : Size{};
    slot.zeroHardwareFields = dice.Chance(0.1);
    Note("input " + SizeText(slot.picture) + " allocated " + SizeText(slot.Hardware()) +
         (slot.zeroHardwareFields ? " (the record says 0x0)" : ""));
  }

  // ---------------------------------------------------------------------------------------
  // Parameters, time and beat

  float StandardValue(const ParamInfo& param) {
    const float low = param.hasRange ? param.min : 0.0f;
    const float high = param.hasRange ? param.max : 1.0f;
    const float span = high - low;
    switch (dice.Below(20)) {
      case 8:
        return low;
      case 9:
        return high;
      case 10:
        return std::nextafter(high, kInf);  // just past the ends
      case 11:
        return std::nextafter(low, -kInf);
      case 12:
        return high + 0.01f * span;
      case 13:
        return low - 0.01f * span;
      case 14:
        return 10.0f;
      case 15:
        return -10.0f;
      case 16:
        return 3.4e38f;
      case 17:
        return -3.4e38f;
      case 18:
        return dice.Pick(kOddValues);
      case 19:
        return dice.Pick(kNonFinite);
      default:
        return static_cast<float>(dice.Uniform(low, high));
    }
  }

  float OptionValue(const ParamInfo& param) {
    const auto labels = static_cast<uint32_t>(param.options.size());
    switch (dice.Below(10)) {
      case 6:
        return static_cast<float>(dice.Below(labels)) + 0.5f;
      case 7:
        return static_cast<float>(labels);  // one past the last label
      case 8:
        return -1.0f;
      case 9:
        return dice.Pick(kOddOptionValues);
      default:
        return static_cast<float>(dice.Below(labels));
    }
  }

  float GetParam(Slot& slot, FFUInt32 index) {
    const FFUInt32 bits = HostCall(slot, "get parameter (4)", false, [&] {
      return plugin.Call(FF_GET_PARAMETER, index, slot.instance).UIntValue;
    });
    if (bits == FF_FAIL) Fail("get parameter (4) of " + params[index].name + " answered FF_FAIL");
    return BitsFloat(bits);
  }

  // A finite value is stored as sent (an option may store 0 for one that names no label); a
  // value that is no number is refused and the old one kept.
  // Studio_3D above its off threshold for this instance.
  bool StudioLightOn(const Slot& slot) const {
    for (size_t i = 0; i < params.size(); ++i)
      if (params[i].name == "Studio_3D") return slot.values[i] > 0.001f;
    return false;
  }

  void SetRandomParameter(Slot& slot) {
    const ParamInfo& param = params[dice.Below(static_cast<uint32_t>(params.size()))];
    for (const ParamSetting& s : pinned)
      if (s.index == param.index) return;  // kept as --set put it
    const bool option = param.type == FF_TYPE_OPTION;
    const float value = option ? OptionValue(param) : StandardValue(param);
    const std::string what = param.name + "=" + Number(value);
    const float before = GetParam(slot, param.index);
    const FFResult result = HostCall(slot, "set parameter (5) " + what, false, [&] {
      return plugin.SetParam(slot.instance, param.index, value);
    });
    const float stored = GetParam(slot, param.index);
    Note(what + ": " + ResultText(result) +
         (FloatBits(stored) != FloatBits(value) ? ", stored " + Number(stored) : ""));
    if (!std::isfinite(value)) {
      if (result != FF_FAIL) Fail("set parameter (5) " + what + " answered " + ResultText(result));
      if (FloatBits(stored) != FloatBits(before)) {
        Fail("refused " + what + " changed the value from " + Number(before) + " to " +
             Number(stored));
      }
      return;
    }
    if (result != FF_SUCCESS) Fail("set parameter (5) " + what + " answered " + ResultText(result));
    // A switch keeps 1 for anything above a half and 0 otherwise.
    const bool toggle = param.type == FF_TYPE_BOOLEAN;
    if (toggle ? stored != (value > 0.5f ? 1.0f : 0.0f)
               : !(stored == value || (option && stored == 0.0f))) {
      Fail("set parameter (5) " + what + " stored " + Number(stored));
    }
    slot.values[param.index] = stored;
  }

  void ProbeIndexThatNamesNoParameter(Slot& slot) {
    const auto count = static_cast<FFUInt32>(params.size());
    const FFUInt32 indices[] = {count, count + 1, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    const FFUInt32 index = dice.Pick(indices);
    Note("parameter index " + std::to_string(index) + " set and read");
    const FFResult set = HostCall(slot, "set parameter (5) index " + std::to_string(index), false,
                                  [&] { return plugin.SetParam(slot.instance, index, 0.5f); });
    if (set != FF_FAIL) {
      Fail("set parameter (5) with index " + std::to_string(index) + " answered " +
           ResultText(set));
    }
    const FFUInt32 got =
        HostCall(slot, "get parameter (4) index " + std::to_string(index), false,
                 [&] { return plugin.Call(FF_GET_PARAMETER, index, slot.instance).UIntValue; });
    if (got != FF_FAIL) {
      Fail("get parameter (4) with index " + std::to_string(index) + " answered " +
           std::to_string(got));
    }
  }

  void AskDisplayText(Slot& slot) {
    const ParamInfo& param = params[dice.Below(static_cast<uint32_t>(params.size()))];
    const std::string text = HostCall(slot, "parameter display (7) " + param.name, false, [&] {
      return plugin.ParamDisplay(slot.instance, param.index);
    });
    if (text.empty()) Fail("parameter display (7) of " + param.name + " answered no text");
  }

  void MoveTime(Slot& slot) {
    const uint32_t roll = dice.Below(100);
    if (roll == 99) {
      const double bad = static_cast<double>(dice.Pick(kNonFinite));
      const FFResult result = HostCall(slot, "set time (" + Number(bad) + ")", false,
                                       [&] { return plugin.SetTime(slot.instance, bad); });
      Note("time " + Number(bad) + ": " + ResultText(result));
      if (result != FF_FAIL) Fail("set time (" + Number(bad) + ") answered " + ResultText(result));
    } else if (roll < 85) {
      hostTime += kFrameStep;
    } else {
      if (roll < 89) {
        hostTime -= dice.Uniform(0.0, 30.0);
      } else if (roll < 93) {
        hostTime += dice.Uniform(0.0, 600.0);
      } else if (roll < 95) {
        hostTime = 0.0;
      } else if (roll < 97) {
        hostTime = -dice.Uniform(0.0, 100.0);
      } else {
        hostTime = dice.Uniform(1e5, 1e9);
      }
      Note("time jumps to " + Number(hostTime) + " s");
    }
    const FFResult result = HostCall(slot, "set time (" + Number(hostTime) + ")", false,
                                     [&] { return plugin.SetTime(slot.instance, hostTime); });
    if (result != FF_SUCCESS) {
      Fail("set time (" + Number(hostTime) + ") answered " + ResultText(result));
    }
  }

  void SendBeat(Slot& slot) {
    const uint32_t roll = dice.Below(100);
    SetBeatinfoStruct beat{static_cast<float>(dice.Uniform(60.0, 200.0)),
                           static_cast<float>(dice.Uniform(0.0, 1.0))};
    if (roll >= 90) beat = dice.Pick(kOddBeats);
    if (roll >= 98) beat.barPhase = dice.Pick(kNonFinite);
    const std::string what =
        "beat " + Number(beat.bpm) + " bpm, bar phase " + Number(beat.barPhase);
    const FFResult result = HostCall(slot, "set beat (" + what + ")", false, [&] {
      return plugin.SetBeat(slot.instance, beat.bpm, beat.barPhase);
    });
    if (roll >= 90) Note(what + ": " + ResultText(result));
    if (roll < 90 && result != FF_SUCCESS) Fail(what + " answered " + ResultText(result));
    if (roll >= 98 && result != FF_FAIL) Fail(what + " answered " + ResultText(result));
  }

  // ---------------------------------------------------------------------------------------
  // Frames

  void ProcessFrame(Slot& slot, bool bindInput) {
    const Size hardware = slot.Hardware();
    std::string error;
    if (!slot.input.Upload(MakePicture(slot.kind, slot.picture, frame * kFrameStep), hardware.width,
                           hardware.height, error)) {
      Fail("host: " + error);
    }
    // What the framebuffer holds before the plugin draws: cleared, an opaque colour, or the
    // last frame left in place.
    slot.frame.Bind();
    const uint32_t backdrop = dice.Below(100);
    if (backdrop < 70) {
      slot.frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    } else if (backdrop < 85) {
      slot.frame.Clear(0.25f, 0.5f, 0.75f, 1.0f);
    }
    CheckHostErrors("uploading the input and clearing the framebuffer");

    FFGLTextureStruct texture = slot.input.Texture();
    if (slot.zeroHardwareFields) {
      texture.HardwareWidth = 0;
      texture.HardwareHeight = 0;
    }
    CheckHostErrors("before process (17)");
    std::vector<std::string> diffs;
    double ms = 0.0;
    const FFResult result =
        session.Process(slot.instance, slot.frame, texture,
                        bindInput && slot.input.Valid() ? slot.input.Handle() : 0, diffs, ms);
    if (!diffs.empty()) Fail("process (17) left the host's GL state changed: " + Join(diffs, "; "));
    if (result != FF_SUCCESS) {
      Fail("process (17) answered " + ResultText(result) + " for a frame with an input");
    }
    // One step above alpha is rounding. Studio_3D's lit relief and edge tube add light
    // (highlights, tone-mapped colour) on top of the effect and may leave colour above alpha
    // inside its range too; only frames without it are held to the premultiplied bound.
    const std::string invalid = ColourAboveAlpha(slot.frame.ReadImage(), 1);
    CheckHostErrors("reading the output back");
    if (!invalid.empty() && !StudioLightOn(slot))
      Fail("the output is not valid premultiplied colour: " + invalid);

    ++processed;
    totalMs += ms;
    if (ms > worstMs) {
      worstMs = ms;
      worstSize = slot.output;
      worstViewport = slot.viewport;
    }
    sizesSeen.insert(slot.output);
    viewportsSeen.insert(slot.viewport);
  }

  // A frame record without a usable input: refused, and not a byte of the host's picture
  // changed.
  void ProcessWithoutInput(Slot& slot, bool bindInput) {
    const auto kind = static_cast<UnusableInput>(dice.Below(kUnusableInputKinds));
    if (dice.Chance(0.5)) {
      slot.frame.Bind();
      slot.frame.Clear(0.9f, 0.1f, 0.5f, 0.7f);
    }
    const std::vector<uint8_t> before = slot.frame.ReadPixels();
    CheckHostErrors("reading the framebuffer back");

    UnusableFrame unusable(kind, slot.input.Texture(), slot.frame.Fbo());
    const ProcessOpenGLStruct* sent = unusable.Record();
    const std::string what = std::string("process (17) with ") + Describe(kind);
    const FFResult result = HostCall(slot, what, bindInput, [&] {
      const FFResult answer = plugin.Call(FF_PROCESS_OPENGL, sent, slot.instance).UIntValue;
      // Refusing, the plugin may leave alone the input the host had bound on unit 0: that
      // binding is the host's own and goes before the state check.
      if (bindInput) UnbindFromUnitZero(slot.input.Handle());
      return answer;
    });
    Note(what + ": " + ResultText(result));
    if (result != FF_FAIL) Fail(what + " answered " + ResultText(result) + ", not FF_FAIL");

    const std::vector<uint8_t> after = slot.frame.ReadPixels();
    CheckHostErrors("reading the framebuffer back");
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i] ? 1 : 0;
    if (changed != 0) {
      Fail(what + " changed " + std::to_string(changed) + " byte(s) of the host framebuffer");
    }
    ++refused;
  }

  // ---------------------------------------------------------------------------------------
  // Messages

  std::string Replay() const {
    const int frames = frame < 1 ? 1 : frame > options.frames ? options.frames : frame;
    std::string command = "SOAK_SEED=" + std::to_string(options.seed) +
                          " SOAK_FRAMES=" + std::to_string(frames) + " tessera-soak";
    if (!options.pluginPath.empty()) command += " --plugin " + options.pluginPath;
    for (const std::string& setting : options.settings) command += " --set '" + setting + "'";
    return command + "   (or: make soak SOAK_SEED=" + std::to_string(options.seed) +
           " SOAK_FRAMES=" + std::to_string(frames) + ")";
  }

  void Report(const Fault& fault) const {
    const std::string when = frame < 1                ? "during set-up"
                             : frame > options.frames ? "at the end"
                                                      : "at frame " + std::to_string(frame);
    std::fprintf(stderr, "soak FAULT %s of %d (seed %u): %s\n", when.c_str(), options.frames,
                 options.seed, fault.what.c_str());
    std::fprintf(stderr, "  replay: %s\n", Replay().c_str());
    if (current == nullptr) return;
    const Slot& slot = *current;
    const Size hardware = slot.Hardware();
    std::fprintf(stderr,
                 "  instance %d on context %s: output %s, instance viewport %s, input %s "
                 "allocated %s%s, picture %s, host time %s s\n",
                 slot.number, kContextNames[slot.context], SizeText(slot.output).c_str(),
                 SizeText(slot.viewport).c_str(), SizeText(slot.picture).c_str(),
                 SizeText(hardware).c_str(),
                 slot.zeroHardwareFields ? " (the record says 0x0)" : "", PictureName(slot.kind),
                 Number(hostTime).c_str());
    std::fprintf(stderr, "  %s: %s\n", frame > options.frames ? "at the end" : "this frame",
                 notes.empty() ? "no changes before the call" : Join(notes, "; ").c_str());
    std::vector<std::string> changed;
    for (size_t i = 0; i < slot.values.size() && i < params.size(); ++i) {
      if (FloatBits(slot.values[i]) != FloatBits(params[i].defaultValue)) {
        changed.push_back(params[i].name + "=" + Number(slot.values[i]));
      }
    }
    std::fprintf(stderr, "  parameters away from their defaults: %s\n",
                 changed.empty() ? "none" : Join(changed, " ").c_str());
  }

  void PrintSummary(double seconds) const {
    std::vector<std::string> notable;
    for (const Size& size : kExtremeSizes) {
      if (sizesSeen.count(size) != 0 || viewportsSeen.count(size) != 0) {
        notable.push_back(SizeText(size));
      }
    }
    for (const Size& size : kLargeSizes) {
      if (sizesSeen.count(size) != 0 || viewportsSeen.count(size) != 0) {
        notable.push_back(SizeText(size));
      }
    }
    std::printf(
        "soak passed: seed %u, %d frames (%d with an input, %d refused without one), %d instances "
        "on 2 contexts (%d instantiations, %d context switches), %zu output sizes and %zu instance "
        "viewports seen (%s), %.1f s, frames mean %.0f ms, slowest %.0f ms (output %s, viewport "
        "%s)\n",
        options.seed, options.frames, processed, refused, kInstances, instantiations,
        contextSwitches, sizesSeen.size(), viewportsSeen.size(),
        notable.empty() ? "no extreme one" : ("among them " + Join(notable, " ")).c_str(), seconds,
        processed > 0 ? totalMs / processed : 0.0, worstMs, SizeText(worstSize).c_str(),
        SizeText(worstViewport).c_str());
  }

  const SoakOptions& options;
  Dice dice;
  HostSession session{"tessera-soak"};
  PluginLibrary& plugin = session.Plugin();
  std::vector<ParamInfo> params;
  std::vector<ParamSetting> pinned;  // the --set parameters
  HostGLContext* const contexts = ProcessContexts();
  LiveObjects baseline[2];
  Slot slots[kInstances];
  Slot* current = nullptr;
  int frame = 0;
  double hostTime = 0.0;
  std::vector<std::string> notes;  // what changed in this frame before the failing call

  int processed = 0;
  int refused = 0;
  int instantiations = 0;
  int contextSwitches = 0;
  std::set<Size> sizesSeen;      // host framebuffers
  std::set<Size> viewportsSeen;  // what the instances were told
  double totalMs = 0.0;
  double worstMs = 0.0;
  Size worstSize;
  Size worstViewport;
};

bool ParseCount(const char* text, unsigned long max, unsigned long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (*end != '\0' || text[0] == '-' || parsed > max) return false;
  value = static_cast<unsigned long>(parsed);
  return true;
}

}  // namespace

std::string SoakUsage() {
  return R"(tessera-soak: drives a plugin through plugMain like a hostile host, at random but
replayable from a seed, and stops at the first fault.

Usage: [SOAK_FRAMES=N] [SOAK_SEED=S] tessera-soak [--plugin PATH] [--set Name=value ...]
  SOAK_FRAMES   frames to run (default 3000)
  SOAK_SEED     seed of the random choices, 0..4294967295 (default 20240607)
  --plugin PATH plugin library (default: Zel_TesseraMosaic next to this program)
  --set N=V     set a parameter on every instance when it is made and never change it at
                random (repeatable; names and option labels as tessera-render's --set)
A passing run prints one summary line and exits 0. A fault prints what failed, the frame and
the seed that replay it (SOAK_FRAMES set to that frame stops right there) and what was going on,
and exits 1.
)";
}

bool ParseSoakOptions(int argc, const char* const* argv, SoakOptions& options, std::string& error) {
  unsigned long value = 0;
  if (const char* frames = std::getenv("SOAK_FRAMES"); frames != nullptr && *frames != '\0') {
    if (!ParseCount(frames, 100000000ul, value) || value == 0) {
      error = "SOAK_FRAMES wants a number of frames from 1, not \"" + std::string(frames) + "\"";
      return false;
    }
    options.frames = static_cast<int>(value);
  }
  if (const char* seed = std::getenv("SOAK_SEED"); seed != nullptr && *seed != '\0') {
    if (!ParseCount(seed, 0xFFFFFFFFul, value)) {
      error = "SOAK_SEED wants a number from 0 to 4294967295, not \"" + std::string(seed) + "\"";
      return false;
    }
    options.seed = static_cast<uint32_t>(value);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--plugin" && i + 1 < argc && argv[i + 1][0] != '\0') {
      options.pluginPath = argv[++i];
    } else if (arg == "--set" && i + 1 < argc) {
      options.settings.push_back(argv[++i]);
    } else if (arg.rfind("--plugin=", 0) == 0 && arg.size() > 9) {
      options.pluginPath = arg.substr(9);
    } else {
      error = "unknown or incomplete option " + arg + " (see --help)";
      return false;
    }
  }
  return true;
}

int RunSoak(const SoakOptions& options) {
#if !defined(_WIN32)
  // Mesa hands freed names out again with this, so the count over a fixed range of names at the
  // end sees every object left behind. A value already set is kept.
  setenv("force_gl_names_reuse", "true", 0);
#endif
  return Soak(options).Run();
}

}  // namespace tessera::hostkit
