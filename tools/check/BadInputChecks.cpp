// Bad host input: frames without a usable input, a 1x1 viewport and resizes, and input no host
// sends (parameter values that are no numbers, a null input list, a deleted texture, a viewport
// larger than GL allows, time running backwards). A plugin may refuse any of these
// (FF_FAIL) or draw a frame, but must not crash, raise a GL error or change the host's state,
// and must draw the next good frame as before.
#include <functional>
#include <initializer_list>
#include <limits>

#include "tools/check/CheckHost.h"
#include "tools/host/GLStateCheck.h"
#include "tools/host/UnusableInput.h"

namespace tessera::hostkit {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  const char* name;
  BadInputTier tier;
  bool aboutInputs;  // the case is about the input textures: nothing to do for a source
  // When set, a GL error the case adds is a note (what happened, no fault), with this reason.
  const char* glErrorNote;
  void (*run)(CheckHost& host, HostOutput& out, void* instance,
              const std::vector<ParamInfo>& params, Findings& found);
};

// Frames whose record carries no usable input, one of each given kind.
void ProcessUnusable(CheckHost& host, HostOutput& out, void* instance,
                     std::initializer_list<UnusableInput> kinds, Findings& found) {
  for (UnusableInput kind : kinds) {
    UnusableFrame frame(kind, out.input.Texture(), out.frame.Fbo(),
                        host.Inputs() == 2 ? &out.second.Texture() : nullptr);
    host.ProcessRecord(out, instance, frame.Record(), found,
                       std::string("process (17) of a frame with ") + Describe(kind));
  }
}

void NoInput(CheckHost& host, HostOutput& out, void* instance, const std::vector<ParamInfo>&,
             Findings& found) {
  ProcessUnusable(host, out, instance,
                  {UnusableInput::kNoInputs, UnusableInput::kNullEntry, UnusableInput::kHandleZero},
                  found);
}

void NullList(CheckHost& host, HostOutput& out, void* instance, const std::vector<ParamInfo>&,
              Findings& found) {
  ProcessUnusable(host, out, instance, {UnusableInput::kNullList, UnusableInput::kNoRecord}, found);
}

// A frame record with `texture` as its first input (and a mixer's good second one), made like
// any other process call.
void ProcessWith(CheckHost& host, HostOutput& out, void* instance, FFGLTextureStruct& texture,
                 Findings& found, const std::string& what) {
  FFGLTextureStruct* list[2] = {&texture, &out.second.Texture()};
  ProcessOpenGLStruct record{static_cast<FFUInt32>(host.Inputs()), list, out.frame.Fbo()};
  host.ProcessRecord(out, instance, &record, found, "process (17) of a frame with " + what);
}

void ZeroSize(CheckHost& host, HostOutput& out, void* instance, const std::vector<ParamInfo>&,
              Findings& found) {
  FFGLTextureStruct texture{0, 0, 0, 0, out.input.Handle()};
  ProcessWith(host, out, instance, texture, found, "a 0x0 input");
  texture.Width = static_cast<FFUInt32>(out.frame.Width());
  texture.HardwareWidth = texture.Width;
  ProcessWith(host, out, instance, texture, found, "an input 0 pixels high");
}

void DeletedTexture(CheckHost& host, HostOutput& out, void* instance, const std::vector<ParamInfo>&,
                    Findings& found) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &name);
  const FFUInt32 w = static_cast<FFUInt32>(out.frame.Width());
  const FFUInt32 h = static_cast<FFUInt32>(out.frame.Height());
  FFGLTextureStruct texture{w, h, w, h, name};
  ProcessWith(host, out, instance, texture, found, "a deleted input texture");
}

// No host sends these (ranges come from the range query, sliders send finite values): each
// number parameter in turn is set to NaN, +inf and -inf with a frame after each, then back to
// its default, so a crash or a GL error names the parameter and the value.
void NonNumbers(CheckHost& host, HostOutput& out, void* instance,
                const std::vector<ParamInfo>& params, Findings& found) {
  const std::pair<float, const char*> values[] = {{kNaN, "NaN"}, {kInf, "+inf"}, {-kInf, "-inf"}};
  int k = 1;
  for (const ParamInfo& p : params) {
    if (!Settable(p)) continue;
    for (const auto& [value, label] : values) {
      const std::string what = p.name + " at " + label;
      host.SetParam(out, instance, p.index, value, found, "set parameter (8) " + what);
      host.ProcessClipFrame(out, instance, k++, found, "process (17) of a frame with " + what);
    }
    host.SetParam(out, instance, p.index, p.defaultValue, found,
                  "set parameter (8) " + p.name + " back to its default");
  }
}

// An instance made at 1x1 and drawn there, resized to the output's size and drawn there, and
// resized back: each frame into a framebuffer of the instance's size, as hosts do it.
void SmallAndResized(CheckHost& host, HostOutput& out, void*, const std::vector<ParamInfo>&,
                     Findings& found) {
  std::string error;
  HostOutput* tiny = host.AddOutput(error, 1, 1);
  if (tiny == nullptr) {
    found.Add("host: " + error);
    return;
  }
  const std::string size = SizeText(out.frame.Viewport());
  void* small = host.Instantiate(*tiny, found, "instantiate (18)");
  if (small == nullptr) return;
  for (int k = 0; k < 2; ++k)
    host.ProcessClipFrame(*tiny, small, k, found,
                          "process (17) of a 1x1 frame, instance made at 1x1");
  host.Resize(out, small, out.frame.Viewport(), found, "resize (23) from 1x1 to " + size);
  for (int k = 2; k < 4; ++k) {
    const std::string what = "process (17) of a " + size + " frame, instance resized from 1x1";
    if (host.ProcessClipFrame(out, small, k, found, what) != FF_SUCCESS)
      found.Add(what + ": answered FF_FAIL");
  }
  host.Resize(*tiny, small, tiny->frame.Viewport(), found, "resize (23) from " + size + " to 1x1");
  host.ProcessClipFrame(*tiny, small, 4, found,
                        "process (17) of a 1x1 frame, instance resized back to 1x1");
  host.Deinstantiate(*tiny, small, found, "de-instantiate (19) the instance made at 1x1");
}

// A viewport twice GL's largest texture: an instance asked for at that size (refusing is fine)
// and, when made, resized to the output's size and drawn there; and the case's instance resized
// to it and back before the good frame after.
void HugeViewport(CheckHost& host, HostOutput& out, void* instance, const std::vector<ParamInfo>&,
                  Findings& found) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const FFUInt32 huge = static_cast<FFUInt32>(maxSize) * 2;
  const FFGLViewportStruct hugeViewport{0, 0, huge, huge};
  const std::string hugeText =
      SizeText(hugeViewport) + " (GL's largest texture is " + std::to_string(maxSize) + ")";
  const std::string size = SizeText(out.frame.Viewport());
  void* big = host.InstantiateAt(out, hugeViewport, found, "instantiate (18) at " + hugeText);
  if (big != nullptr) {
    host.Resize(out, big, out.frame.Viewport(), found,
                "resize (23) of the instance made at " + hugeText + " to " + size);
    host.ProcessClipFrame(out, big, 1, found,
                          "process (17) of a " + size + " frame, instance resized from huge");
    host.Deinstantiate(out, big, found, "de-instantiate (19) the instance made at the huge size");
  }
  host.Resize(out, instance, hugeViewport, found,
              "resize (23) of an instance made at " + size + " to " + hugeText);
  host.Resize(out, instance, out.frame.Viewport(), found, "resize (23) back to " + size);
}

void TimeBack(CheckHost& host, HostOutput& out, void* instance, const std::vector<ParamInfo>&,
              Findings& found) {
  const double times[] = {10.0, 10.5, 5.0, 0.0, 2.0};
  std::string error;
  if (!host.UploadClipFrame(out, 1, error)) {
    found.Add("host: " + error);
    return;
  }
  for (double seconds : times) {
    const std::string what = "process (17) of a frame at " + Number(seconds) + " s";
    FFGLTextureStruct* list[2] = {&out.input.Texture(), &out.second.Texture()};
    ProcessOpenGLStruct record{static_cast<FFUInt32>(host.Inputs()), list, out.frame.Fbo()};
    if (host.ProcessRecordAt(out, instance, &record, seconds, found, what) != FF_SUCCESS)
      found.Add(what + " answered FF_FAIL");
  }
}

constexpr BadInputTier kIn = BadInputTier::kInContract;
constexpr BadInputTier kOut = BadInputTier::kOutOfContract;

// Binding a deleted name raises GL_INVALID_OPERATION, and only a glIsTexture every frame
// avoids it, which plugins built on the published helper layer do not make: so that error is
// told, not held against the plugin. A crash, a hang or anything else the case adds is not.
const char* const kDeletedNameNote =
    " (binding a deleted name raises it, and only a glIsTexture every frame avoids it)";

const Case kCases[] = {
    {"bad input: no input texture", kIn, true, nullptr, NoInput},
    {"bad input: a zero-size texture", kIn, true, nullptr, ZeroSize},
    {"bad input: a 1x1 viewport and resizes", kIn, false, nullptr, SmallAndResized},
    {"bad input: NaN and infinite parameter values", kOut, false, nullptr, NonNumbers},
    {"bad input: a null input list", kOut, true, nullptr, NullList},
    {"bad input: a deleted texture", kOut, true, kDeletedNameNote, DeletedTexture},
    {"bad input: a viewport larger than GL allows", kOut, false, nullptr, HugeViewport},
    {"bad input: time going back", kOut, false, nullptr, TimeBack},
};

const Case* FindCase(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

BadInputTier TierOf(const std::string& name) {
  const Case* c = FindCase(name);
  return c != nullptr ? c->tier : BadInputTier::kInContract;
}

bool CountsRefusedObjects(const std::string& name) {
  const Case* c = FindCase(name);
  return c != nullptr && c->aboutInputs && c->tier == BadInputTier::kInContract;
}

bool AboutInputs(const std::string& name) {
  const Case* c = FindCase(name);
  return c != nullptr && c->aboutInputs;
}

const std::vector<std::string>& BadInputCaseNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const Case& c : kCases) list.push_back(c.name);
    return list;
  }();
  return names;
}

CaseFindings RunBadInputCase(HostSession& session, const std::vector<ParamInfo>& params,
                             const CheckOptions& options, const std::string& name,
                             const std::set<std::string>& baseline,
                             const std::function<void(const std::string&)>& beforeCall) {
  const Case* found = FindCase(name);
  CaseFindings result;
  Findings& problems = result.problems;
  if (found == nullptr) {
    problems.Add("no case of that name");
    return result;
  }
  CheckHost host(session, options);
  host.LogStateTo(&result.state);
  host.SetStage(name);
  host.BeforeEveryCall(beforeCall);
  host.AddToBaseline(baseline);
  std::string error;
  if (!host.Create(error)) {
    problems.Add("an OpenGL context: " + error);
    return result;
  }
  HostOutput* out = host.AddOutput(error);
  const std::string size = out != nullptr ? SizeText(out->frame.Viewport()) : std::string();
  void* instance = out != nullptr ? host.Instantiate(*out, problems, "instantiate (18)") : nullptr;
  if (out == nullptr || instance == nullptr) {
    problems.Add(out == nullptr ? "host: " + error
                                : "instantiate (18) at " + size + " answered FF_FAIL");
  } else if (host.ProcessClipFrame(*out, instance, 0, problems,
                                   "process (17) of a good frame before the case") != FF_SUCCESS) {
    problems.Add("a good frame before the case answered FF_FAIL");
  } else {
    const bool count = CountsRefusedObjects(name);
    const LiveObjects before = count ? CountLiveObjects() : LiveObjects{};
    const int calls = host.ProcessCalls();
    // The instance and the good frame before the case are the baseline: a GL error they raise
    // is the plugin's on any frame, named by the state check, and the case fails only for what
    // it adds. Outside the contract, whatever else only the case's own calls leave changed
    // belongs to the case and its tier.
    host.MakeCalls(found->tier == BadInputTier::kOutOfContract
                       ? CheckHost::Calls::kOutOfContractCase
                       : CheckHost::Calls::kInContractCase);
    if (found->glErrorNote != nullptr) host.GLErrorsTo(&result.notes);
    found->run(host, *out, instance, params, problems);
    host.GLErrorsTo(nullptr);
    host.MakeCalls(CheckHost::Calls::kInContractCase);
    if (count) {
      // The driver frees what the plugin deleted once the GPU is done with it.
      glFinish();
      const LiveObjects after = CountLiveObjects();
      const int frames = host.ProcessCalls() - calls;
      if (after != before)
        result.objects.Add(name + ": " + GrowthText(before, after, frames, "refused frame"));
    }
    if (host.ProcessClipFrame(*out, instance, 4, problems,
                              "process (17) of the good frame after the case") != FF_SUCCESS)
      problems.Add("the good frame after the case answered FF_FAIL");
  }
  if (instance != nullptr) host.Deinstantiate(*out, instance, problems, "de-instantiate (19)");
  host.Destroy();
  if (found->glErrorNote != nullptr) result.notes.AppendToFirst(found->glErrorNote);
  return result;
}

}  // namespace tessera::hostkit
