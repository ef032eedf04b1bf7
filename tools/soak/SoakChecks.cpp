/*
 * Carries out the single steps of a soak run against the plugin and fails the run on the first
 * answer or side effect that breaks a rule. A run goes from Open and CreateContexts through calls
 * on slots, each slot pairing a plugin instance with its own framebuffer, input and context, to
 * ReleaseSlot and CheckContextsAsMade; after a fault ReleaseAfterFault takes over. Most plugin
 * calls pass through HostCall, which compares GL state around them. Slots also mirror the
 * parameter values and viewport the plugin was last given, and later checks read that mirror. Code
 * following a Fail counts on not being reached.
 */
#include "tools/soak/SoakChecks.h"

#include <cmath>
#include <cstdio>

#include "tools/host/PluginLibrary.h"

namespace tessera::hostkit::soak {
namespace {

// Names probed when counting live GL objects at the start and the end.
constexpr GLuint kNameRange = 8192;

// The host's two contexts, made once and kept for the life of the process: tearing down Mesa's
// software rasteriser leaves allocations of its generated code behind, which would drown a leak
// report of the plugin's own.
HostGLContext* ProcessContexts() {
  // The static pointer is set on the first call only, so every SoakChecks in the process works on
  // the same array.
  static HostGLContext* const contexts = new HostGLContext[kContexts];
  return contexts;
}

// GL_TEXTURE_BINDING_2D reports on the active unit, so the active unit is checked first. With
// another unit active, or another texture bound, nothing is touched and the state comparison still
// sees what the plugin left.
void UnbindFromUnitZero(GLuint texture) {
  GLint unit = 0;
  GLint bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  if (unit != GL_TEXTURE0) return;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (static_cast<GLuint>(bound) == texture) glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

SoakChecks::SoakChecks(SoakLog& runLog) : log(runLog), contexts(ProcessContexts()) {}

// ---- Set-up and tear-down ----

void SoakChecks::Open(const std::string& pluginPath, const std::vector<std::string>& settings) {
  // The parameter list has to be read before the settings, because each setting text is resolved
  // against it. The resolved settings wait in pinned until Instantiate applies them to each new
  // instance.
  const std::string path = pluginPath.empty() ? DefaultPluginPath() : pluginPath;
  std::string error;
  if (!session.Open(path, error)) Fail(error);
  session.SetStateCheck(true);
  params = QueryParams(plugin);
  if (params.empty()) Fail("the plugin lists no parameters");
  for (const std::string& text : settings) {
    ParamSetting setting;
    if (!ResolveSetting(params, text, setting, error)) Fail("--set " + text + ": " + error);
    pinned.push_back(setting);
  }
}

// Object names are counted in whichever context is current, so each baseline is taken straight
// after its own context is made, before any slot puts a framebuffer, input or instance there.
// CheckContextsAsMade compares against these counts at the end.
void SoakChecks::CreateContexts() {
  for (int c = 0; c < kContexts; ++c) {
    if (!contexts[c].Create()) Fail("no OpenGL 4.1 core context: " + contexts[c].Error());
    baseline[c] = CountLiveObjects(kNameRange);
  }
}

// The instance goes first because Deinstantiate still runs its call with the slot's framebuffer.
// The slot's context must already be current; nothing here switches to it.
void SoakChecks::ReleaseSlot(Slot& slot) {
  if (slot.instance != nullptr) Deinstantiate(slot);
  slot.input.Destroy();
  slot.frame.Destroy();
  CheckHostErrors("releasing the host's framebuffer and input");
}

// Call this only after ReleaseSlot has run for every slot, since any framebuffer or input still
// held would count as a leak.
void SoakChecks::CheckContextsAsMade() {
  for (int c = 0; c < kContexts; ++c) {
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
  // The plugin is de-initialised with no context current, so this step, unlike Reinitialise, gives
  // it no GL to work with.
  HostGLContext::ReleaseCurrent();
  const FFResult result = plugin.Deinitialise();
  // The session is told before the answer is judged, so its flag is already down if the next line
  // fails.
  session.SetInitialised(false);
  if (result != FF_SUCCESS) Fail("de-initialise (10) answered " + ResultText(result));
}

// Cleans up without judging anything: answers are ignored and HostCall is bypassed, because a
// second Fail here would get in the way of the fault already found. A slot whose context was never
// made or cannot be made current is skipped, as its GL objects cannot be reached.
void SoakChecks::ReleaseAfterFault(Slots& slots) {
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

// ---- Calls ----

// The host's own GL work (framebuffers, uploads, read-backs) must not raise errors either:
// one here is a fault of this program, reported all the same.
void SoakChecks::CheckHostErrors(const std::string& what) {
  // GL can hold several error flags and glGetError hands back one per call. The first is kept for
  // the message and the loop drains the rest, so they do not surface again at the next check. An
  // invalid operation, for instance, is printed as 0x0502.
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
auto SoakChecks::HostCall(Slot& slot, const std::string& what, bool bindInput, Call&& call) {
  // Errors left by the host's own work are caught here, before they could be blamed on the plugin.
  // The return type is deduced, so this definition must stay above the functions that use it. A
  // state difference is reported ahead of a bad answer, because the caller judges the result only
  // after this returns.
  CheckHostErrors("before " + what);
  std::vector<std::string> diffs;
  auto result = session.Checked(
      slot.frame, bindInput && slot.input.Valid() ? slot.input.Handle() : 0, diffs, call);
  if (!diffs.empty()) Fail(what + " left the host's GL state changed: " + Join(diffs, "; "));
  return result;
}

// ---- The host's changes ----

void SoakChecks::MakeCurrent(const Slot& slot) {
  HostGLContext& context = contexts[slot.context];
  // Returning early keeps the log and the contextSwitches count to real switches.
  if (context.IsCurrent()) return;
  if (!context.MakeCurrent()) {
    Fail("cannot make context " + std::string(kContextNames[slot.context]) +
         " current: " + context.Error());
  }
  log.Note("context " + std::string(kContextNames[slot.context]) + " made current");
  ++log.contextSwitches;
}

// Replaces the framebuffer without telling the plugin. After going from 640x360 to 1280x720,
// slot.output is 1280x720 while slot.viewport stays 640x360 until Resize or a new Instantiate.
void SoakChecks::SetOutput(Slot& slot, Size size) {
  std::string error;
  if (!slot.frame.Create(size.width, size.height, error)) Fail("host: " + error);
  slot.frame.Bind();
  // Fresh framebuffer storage has undefined contents, so it is cleared before anything can read
  // it.
  slot.frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
  CheckHostErrors("making a " + SizeText(size) + " framebuffer");
  slot.output = size;
  if (slot.inputFollowsOutput) slot.picture = size;
}

void SoakChecks::Instantiate(Slot& slot) {
  const FFGLViewportStruct viewport = slot.frame.Viewport();
  slot.instance =
      HostCall(slot, "instantiate (18)", false, [&] { return plugin.Instantiate(viewport); });
  if (slot.instance == nullptr) {
    Fail("instantiate (18) answered FF_FAIL for a " + SizeText(slot.output) + " viewport");
  }
  slot.viewport = slot.output;
  // The mirror starts from the listed defaults, in list order, and is later addressed by parameter
  // index. That works only while each parameter's index equals its position in params.
  slot.values.clear();
  for (const ParamInfo& param : params) slot.values.push_back(param.defaultValue);
  for (const ParamSetting& s : pinned) {
    const FFResult result = HostCall(slot, "set parameter (5) --set " + s.text, false, [&] {
      return plugin.SetParam(slot.instance, s.index, s.value);
    });
    if (result != FF_SUCCESS)
      Fail("set parameter (5) --set " + s.text + " answered " + ResultText(result));
    // The value is read back rather than copied from the setting, so the mirror holds what the
    // plugin stored.
    slot.values[s.index] = GetParam(slot, s.index);
  }
  ++log.instantiations;
}

void SoakChecks::Deinstantiate(Slot& slot) {
  void* instance = slot.instance;
  // Cleared before the call, so that if the call or its checks fail, ReleaseAfterFault does not
  // release the same instance a second time.
  slot.instance = nullptr;
  const FFResult result =
      HostCall(slot, "de-instantiate (19)", false, [&] { return plugin.Deinstantiate(instance); });
  if (result != FF_SUCCESS) Fail("de-instantiate (19) answered " + ResultText(result));
}

// The slot lends only its framebuffer for the state check; its instance pointer is neither used
// nor changed.
void SoakChecks::Reinitialise(Slot& slot) {
  const FFResult down =
      HostCall(slot, "de-initialise (10)", false, [&] { return plugin.Deinitialise(); });
  if (down != FF_SUCCESS) Fail("de-initialise (10) answered " + ResultText(down));
  const FFResult up = HostCall(slot, "initialise (34)", false, [&] { return plugin.Initialise(); });
  if (up != FF_SUCCESS) Fail("initialise (34) answered " + ResultText(up));
}

// The counterpart of SetOutput: it changes the viewport the plugin is told and leaves the
// framebuffer alone. slot.viewport moves only once the plugin has accepted.
void SoakChecks::Resize(Slot& slot, Size size) {
  const FFGLViewportStruct viewport{0, 0, static_cast<GLuint>(size.width),
                                    static_cast<GLuint>(size.height)};
  const FFResult result = HostCall(slot, "resize (" + SizeText(size) + ")", false,
                                   [&] { return plugin.Resize(slot.instance, viewport); });
  log.Note("FF_RESIZE to " + SizeText(size) + ": " + ResultText(result));
  if (result != FF_SUCCESS) {
    Fail("FF_RESIZE to " + SizeText(size) + " answered " + ResultText(result));
  }
  slot.viewport = size;
}

// ---- Parameters, time and beat ----

float SoakChecks::GetParam(Slot& slot, FFUInt32 index) {
  // The answer is one 32-bit word holding either the float's bits or FF_FAIL. 0.5 arrives as
  // 0x3F000000, while FF_FAIL is all ones, a NaN pattern that no finite value shares. The index
  // must be a listed one, since the failure message looks up its name.
  const FFUInt32 bits = HostCall(slot, "get parameter (4)", false, [&] {
    return plugin.Call(FF_GET_PARAMETER, index, slot.instance).UIntValue;
  });
  if (bits == FF_FAIL) Fail("get parameter (4) of " + params[index].name + " answered FF_FAIL");
  return BitsFloat(bits);
}

// Studio_3D above its off threshold for this instance.
bool SoakChecks::StudioLightOn(const Slot& slot) const {
  // Reads the slot's mirror instead of asking the plugin. A plugin without this parameter counts
  // as having the light off.
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i].name == "Studio_3D") return slot.values[i] > 0.001f;
  return false;
}

// Reads the value, sets it and reads it again, so both the answer and its effect can be judged.
void SoakChecks::SetParameter(Slot& slot, const ParamInfo& param, float value) {
  const bool option = param.type == FF_TYPE_OPTION;
  const std::string what = param.name + "=" + Number(value);
  const float before = GetParam(slot, param.index);
  const FFResult result = HostCall(slot, "set parameter (5) " + what, false, [&] {
    return plugin.SetParam(slot.instance, param.index, value);
  });
  const float stored = GetParam(slot, param.index);
  // Bits are compared because a NaN never equals itself as a float.
  log.Note(what + ": " + ResultText(result) +
           (FloatBits(stored) != FloatBits(value) ? ", stored " + Number(stored) : ""));
  // NaN and infinities must be refused and leave the old value intact to the bit. The mirror needs
  // no update on this path.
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
  // A switch sent 0.7 must store 1, and one sent 0.5 must store 0. An option may store the value
  // sent or fall back to 0; any other type must store exactly what was sent.
  if (toggle ? stored != (value > 0.5f ? 1.0f : 0.0f)
             : !(stored == value || (option && stored == 0.0f))) {
    Fail("set parameter (5) " + what + " stored " + Number(stored));
  }
  slot.values[param.index] = stored;
}

// Calls the plugin directly instead of using GetParam, which treats FF_FAIL as a fault and indexes
// params; here FF_FAIL is the required answer to both calls.
void SoakChecks::ProbeIndexThatNamesNoParameter(Slot& slot, FFUInt32 index) {
  log.Note("parameter index " + std::to_string(index) + " set and read");
  const FFResult set = HostCall(slot, "set parameter (5) index " + std::to_string(index), false,
                                [&] { return plugin.SetParam(slot.instance, index, 0.5f); });
  if (set != FF_FAIL) {
    Fail("set parameter (5) with index " + std::to_string(index) + " answered " + ResultText(set));
  }
  const FFUInt32 got =
      HostCall(slot, "get parameter (4) index " + std::to_string(index), false,
               [&] { return plugin.Call(FF_GET_PARAMETER, index, slot.instance).UIntValue; });
  if (got != FF_FAIL) {
    Fail("get parameter (4) with index " + std::to_string(index) + " answered " +
         std::to_string(got));
  }
}

void SoakChecks::AskDisplayText(Slot& slot, const ParamInfo& param) {
  const std::string text = HostCall(slot, "parameter display (7) " + param.name, false, [&] {
    return plugin.ParamDisplay(slot.instance, param.index);
  });
  if (text.empty()) Fail("parameter display (7) of " + param.name + " answered no text");
}

void SoakChecks::RefuseTime(Slot& slot, double noNumber) {
  const FFResult result = HostCall(slot, "set time (" + Number(noNumber) + ")", false,
                                   [&] { return plugin.SetTime(slot.instance, noNumber); });
  // Noted before the check, so the log already holds the answer when the run stops on it. SetTime
  // writes no such note.
  log.Note("time " + Number(noNumber) + ": " + ResultText(result));
  if (result != FF_FAIL) {
    Fail("set time (" + Number(noNumber) + ") answered " + ResultText(result));
  }
}

void SoakChecks::SetTime(Slot& slot, double hostTime) {
  const FFResult result = HostCall(slot, "set time (" + Number(hostTime) + ")", false,
                                   [&] { return plugin.SetTime(slot.instance, hostTime); });
  if (result != FF_SUCCESS) {
    Fail("set time (" + Number(hostTime) + ") answered " + ResultText(result));
  }
}

// An ordinary beat must be accepted, an odd one may be answered either way, and one marked
// noNumber must be refused. A noNumber choice has to be marked odd as well, otherwise the first
// two checks together would reject every answer.
void SoakChecks::SendBeat(Slot& slot, const BeatChoice& choice) {
  const SetBeatinfoStruct& beat = choice.beat;
  const std::string what = "beat " + Number(beat.bpm) + " bpm, bar phase " + Number(beat.barPhase);
  const FFResult result = HostCall(slot, "set beat (" + what + ")", false, [&] {
    return plugin.SetBeat(slot.instance, beat.bpm, beat.barPhase);
  });
  if (choice.odd) log.Note(what + ": " + ResultText(result));
  if (!choice.odd && result != FF_SUCCESS) Fail(what + " answered " + ResultText(result));
  if (choice.noNumber && result != FF_FAIL) Fail(what + " answered " + ResultText(result));
}

// ---- Frames ----

void SoakChecks::ProcessFrame(Slot& slot, double seconds, Backdrop backdrop, bool bindInput) {
  const Size hardware = slot.Hardware();
  std::string error;
  // The picture may be smaller than the texture that holds it, so the hardware size is passed
  // separately.
  if (!slot.input.Upload(MakePicture(slot.kind, slot.picture, seconds), hardware.width,
                         hardware.height, error)) {
    Fail("host: " + error);
  }
  slot.frame.Bind();
  // Any other backdrop leaves the framebuffer as it was, so the plugin draws over earlier
  // contents.
  if (backdrop == Backdrop::kCleared) {
    slot.frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
  } else if (backdrop == Backdrop::kOpaque) {
    slot.frame.Clear(0.25f, 0.5f, 0.75f, 1.0f);
  }
  CheckHostErrors("uploading the input and clearing the framebuffer");

  FFGLTextureStruct texture = slot.input.Texture();
  // Only this local record is altered; the uploaded texture keeps its real size.
  if (slot.zeroHardwareFields) {
    texture.HardwareWidth = 0;
    texture.HardwareHeight = 0;
  }
  // This call goes through session.Process, which also yields the time taken, so HostCall's check
  // beforehand is repeated here.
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
  // A failed read-back is reported before the colour verdict, which would otherwise rest on pixels
  // that never arrived.
  CheckHostErrors("reading the output back");
  if (!invalid.empty() && !StudioLightOn(slot))
    Fail("the output is not valid premultiplied colour: " + invalid);
  log.Processed(slot, ms);
}

// Sends a process call the plugin must refuse and compares the framebuffer's bytes before and
// after, since a refusal must draw nothing.
void SoakChecks::ProcessWithoutInput(Slot& slot, UnusableInput kind, bool clearFirst,
                                     bool bindInput) {
  if (clearFirst) {
    slot.frame.Bind();
    // A colour with red above alpha and no zero channel, so that even a clear to transparent black
    // would show up as a change.
    slot.frame.Clear(0.9f, 0.1f, 0.5f, 0.7f);
  }
  const std::vector<uint8_t> before = slot.frame.ReadPixels();
  CheckHostErrors("reading the framebuffer back");

  // Has to outlive the call, because the plugin is handed a pointer obtained from it.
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
  log.Note(what + ": " + ResultText(result));
  if (result != FF_FAIL) Fail(what + " answered " + ResultText(result) + ", not FF_FAIL");

  const std::vector<uint8_t> after = slot.frame.ReadPixels();
  CheckHostErrors("reading the framebuffer back");
  size_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i] ? 1 : 0;
  if (changed != 0) {
    Fail(what + " changed " + std::to_string(changed) + " byte(s) of the host framebuffer");
  }
  ++log.refused;
}

}  // namespace tessera::hostkit::soak
