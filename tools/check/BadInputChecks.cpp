// Bad host input: frames without a usable input, parameter values that are no numbers,
// viewports far outside the usual, time running backwards. A plugin may refuse any of these
// (FF_FAIL) or draw a frame, but must not crash, raise a GL error or change the host's state,
// and must draw the next good frame as before.
#include <initializer_list>
#include <limits>

#include "tools/check/CheckHost.h"
#include "tools/check/UnusableInput.h"

namespace tessera::hostkit {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  const char* name;
  void (*run)(CheckHost& host, HostOutput& out, void* instance,
              const std::vector<ParamInfo>& params, Findings& found);
};

// Frames whose record carries no usable input, one of each given kind.
void ProcessUnusable(CheckHost& host, HostOutput& out, void* instance,
                     std::initializer_list<UnusableInput> kinds, Findings& found) {
  for (UnusableInput kind : kinds) {
    UnusableFrame frame(kind, out.input.Texture(), out.frame.Fbo());
    host.ProcessRecord(out, instance, frame.Record(), found,
                       std::string("a frame with ") + Describe(kind));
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

// A frame record with one input, made like any other process call.
void ProcessWith(CheckHost& host, HostOutput& out, void* instance, FFGLTextureStruct& texture,
                 Findings& found, const std::string& what) {
  FFGLTextureStruct* list[1] = {&texture};
  ProcessOpenGLStruct record{1, list, out.frame.Fbo()};
  host.ProcessRecord(out, instance, &record, found, what);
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

void NonNumbers(CheckHost& host, HostOutput& out, void* instance,
                const std::vector<ParamInfo>& params, Findings& found) {
  const std::pair<float, const char*> values[] = {{kNaN, "NaN"}, {kInf, "+inf"}, {-kInf, "-inf"}};
  int k = 1;
  for (const auto& [value, label] : values) {
    for (const ParamInfo& p : params) {
      if (!Settable(p)) continue;
      host.SetParam(out, instance, p.index, value, found, std::string("set ") + label);
    }
    host.ProcessClipFrame(out, instance, k++, found, std::string("a frame after ") + label);
  }
  host.SetParams(out, instance, params, DefaultValues(params), found, "set the defaults back");
}

void Viewports(CheckHost& host, HostOutput& out, void*, const std::vector<ParamInfo>&,
               Findings& found) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const FFUInt32 huge = static_cast<FFUInt32>(maxSize) * 2;
  const FFGLViewportStruct hugeViewport{0, 0, huge, huge};
  const std::string hugeText = std::to_string(huge) + "x" + std::to_string(huge);
  void* big = host.InstantiateAt(out, hugeViewport, found, "instantiate at " + hugeText);
  if (big != nullptr) {
    host.ProcessClipFrame(out, big, 1, found, "a frame of an instance made at " + hugeText);
    host.Deinstantiate(out, big, found, "de-instantiate the " + hugeText + " instance");
  }
  std::string error;
  HostOutput* tiny = host.AddOutput(error, 1, 1);
  if (tiny == nullptr) {
    found.Add("host: " + error);
    return;
  }
  void* small = host.Instantiate(*tiny, found, "instantiate at 1x1");
  if (small == nullptr) return;
  for (int k = 0; k < 2; ++k) host.ProcessClipFrame(*tiny, small, k, found, "a 1x1 frame");
  host.Deinstantiate(*tiny, small, found, "de-instantiate the 1x1 instance");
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
    const std::string what = "a frame at " + Number(seconds) + " s";
    host.Checked(out, found, what + " (time)",
                 [&] { return host.Plugin().SetTime(instance, seconds); });
    FFGLTextureStruct& texture = out.input.Texture();
    FFGLTextureStruct* list[1] = {&texture};
    ProcessOpenGLStruct record{1, list, out.frame.Fbo()};
    if (host.ProcessRecord(out, instance, &record, found, what) != FF_SUCCESS)
      found.Add(what + " failed");
  }
}

const Case kCases[] = {
    {"bad input: no input texture", NoInput},
    {"bad input: a null input list", NullList},
    {"bad input: a zero-size texture", ZeroSize},
    {"bad input: a deleted texture", DeletedTexture},
    {"bad input: NaN and infinite parameter values", NonNumbers},
    {"bad input: huge and tiny viewports", Viewports},
    {"bad input: time going back", TimeBack},
};

}  // namespace

const std::vector<std::string>& BadInputCaseNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const Case& c : kCases) list.push_back(c.name);
    return list;
  }();
  return names;
}

std::string RunBadInputCase(HostSession& session, const std::vector<ParamInfo>& params,
                            const CheckOptions& options, const std::string& name, Findings& state) {
  const Case* found = nullptr;
  for (const Case& c : kCases)
    if (name == c.name) found = &c;
  if (found == nullptr) return "no case of that name";
  CheckHost host(session, options);
  host.LogStateTo(&state);
  host.SetStage(name);
  host.KeepGLErrorsWithCalls(true);
  std::string error;
  if (!host.Create(error)) return "an OpenGL context: " + error;
  Findings problems;
  HostOutput* out = host.AddOutput(error);
  void* instance = out != nullptr ? host.Instantiate(*out, problems, "instantiate") : nullptr;
  if (out == nullptr || instance == nullptr) {
    problems.Add(out == nullptr ? "host: " + error : "instantiate answered FF_FAIL");
  } else if (host.ProcessClipFrame(*out, instance, 0, problems, "a good frame") != FF_SUCCESS) {
    problems.Add("a good frame before the case failed");
  } else {
    found->run(host, *out, instance, params, problems);
    // Later on the clip than any case's own frames: time going back is a case of its own.
    if (host.ProcessClipFrame(*out, instance, 4, problems, "the good frame after") != FF_SUCCESS)
      problems.Add("the good frame after the case failed");
  }
  if (instance != nullptr) host.Deinstantiate(*out, instance, problems, "de-instantiate");
  host.Destroy();
  return problems.Text();
}

}  // namespace tessera::hostkit
