// A small pass-through FFGL 2.1 effect written straight against plugMain, for tessera-check's own
// test. Built once as a plugin that keeps every rule a host relies on, and once per fault: the
// build names the fault in CHECK_FAULT, and that build breaks exactly one rule, the way a real
// plugin gets it wrong, so the test can hold the checker to naming it.
//
// Two parameters: Mix (0..1, default 1), the share of the input shown, and Channels (Colour,
// Swap RB, Grey), a colour matrix from a small table. At the defaults the output is the input,
// premultiplied as it came. Display names (51) are answered as hosts ask for them: on an
// instance, copied into the buffer of the host's request.
//
// CHECK_KIND builds correct plugins that answer the way other plugins do, which the checker must
// accept as well:
//   sdk_style  an empty display name (51) for one parameter (show the name); a null pointer for
//              the name (5) of an index past the last; Red, Green and Blue parameters (a tint),
//              a Boolean (Invert) and an Event (Flash: one frame of the input's alpha as white,
//              then it falls back to 0)
//   source     a source: no input, a picture of its own that moves with host time
//   mixer      a mixer: two inputs, Mix the share of the first over the second
//   fixed_name_fields
//              names (5) kept as older versions of the published helper layer keep them: each in
//              a 16-character field, Mix's name 16 characters long and so with no terminator
//              before the next field (its type code 10, a line feed); no display names (51)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kit/FFGL.h"

#include <chrono>
#include <thread>

#ifndef CHECK_FAULT
#define CHECK_FAULT ""
#endif
#ifndef CHECK_KIND
#define CHECK_KIND ""
#endif

namespace {

// ------------------------------------------------------------------------------------------
// Which rule this build breaks ("" for none)

constexpr std::string_view kFault = CHECK_FAULT;

constexpr std::string_view kFaults[] = {"",
                                        "bad_id",
                                        "default_out_of_range",
                                        "index_past_last_answered",
                                        "set_get_quantised",
                                        "set_past_last_accepted",
                                        "texture_left_bound",
                                        "framebuffer_leak",
                                        "memory_growth",
                                        "crash_without_input",
                                        "trusts_input_texture",
                                        "nan_param_crash",
                                        "huge_viewport_gl_error",
                                        "time_back_crash",
                                        "shared_state_between_instances",
                                        "program_shared_between_contexts",
                                        "straight_alpha",
                                        "hangs_without_input",
                                        "leaks_on_refused_frames",
                                        "straight_alpha_when_mixed",
                                        "default_past_last_answered",
                                        "interleaved_off_by_two",
                                        "unprintable_name",
                                        "display_name_by_index",
                                        "wrong_uniform_type",
                                        "shader_fails_logged",
                                        "throws_at_load",
                                        "crashes_on_second_context",
                                        "display_name_past_buffer"};

constexpr bool KnownFault() {
  for (std::string_view fault : kFaults)
    if (fault == kFault) return true;
  return false;
}
static_assert(KnownFault(), "CHECK_FAULT names no fault of this plugin");

constexpr bool Fault(std::string_view name) {
  return kFault == name;
}

constexpr std::string_view kKind = CHECK_KIND;
static_assert(kKind.empty() || kKind == "sdk_style" || kKind == "source" || kKind == "mixer" ||
                  kKind == "fixed_name_fields",
              "CHECK_KIND names no kind of this plugin");
constexpr bool kSdkStyle = kKind == "sdk_style";
constexpr bool kSource = kKind == "source";
constexpr bool kMixer = kKind == "mixer";
constexpr bool kFixedNameFields = kKind == "fixed_name_fields";
constexpr FFUInt32 kInputs = kSource ? 0 : kMixer ? 2 : 1;

// ------------------------------------------------------------------------------------------
// Identity and parameters

const PluginInfoStruct kInfo = {2,
                                1,
                                {'T', 'C', Fault("bad_id") ? '\x07' : 'H', 'K'},
                                "Check Effect",
                                kSource  ? FF_SOURCE
                                : kMixer ? FF_MIXER
                                         : FF_EFFECT};

const PluginExtendedInfoStruct kExtendedInfo = {
    1, 0, "A pass-through effect for tessera-check's own test", "Zel", 0, nullptr};

constexpr FFUInt32 kMix = 0;
constexpr FFUInt32 kChannels = 1;
// The sdk_style parameters.
constexpr FFUInt32 kRed = 2;
constexpr FFUInt32 kGreen = 3;
constexpr FFUInt32 kBlue = 4;
constexpr FFUInt32 kInvert = 5;
constexpr FFUInt32 kFlash = 6;
constexpr FFUInt32 kAllParams = 7;
constexpr FFUInt32 kParamCount = kSdkStyle ? kAllParams : 2;

struct ParamDecl {
  const char* name;
  FFUInt32 type;
  float defaultValue;
  float min;
  float max;
  const char* displayName;  // empty: show the name
};

const ParamDecl kParams[kAllParams] = {
    {Fault("unprintable_name") ? "Mix\nRate\xc3\xa9" : "Mix", FF_TYPE_STANDARD,
     Fault("default_out_of_range") ? 1.5f : 1.0f, 0.0f, 1.0f, "Mix"},
    {"Channels", FF_TYPE_OPTION, 0.0f, 0.0f, 2.0f, "Channel matrix"},
    {"Red", FF_TYPE_RED, 1.0f, 0.0f, 1.0f, kSdkStyle ? "" : "Red"},
    {"Green", FF_TYPE_GREEN, 1.0f, 0.0f, 1.0f, "Tint green"},
    {"Blue", FF_TYPE_BLUE, 1.0f, 0.0f, 1.0f, "Tint blue"},
    {"Invert", FF_TYPE_BOOLEAN, 0.0f, 0.0f, 1.0f, "Invert"},
    {"Flash", FF_TYPE_EVENT, 0.0f, 0.0f, 1.0f, "Flash"},
};

// fixed_name_fields: a name field and the field after it, as that helper layer lays them out.
struct FixedNameField {
  char name[16];
  FFUInt32 type;
};
const FixedNameField kFixedNames[2] = {
    {{'M', 'i', 'x', '_', 'O', 'f', '_', 'T', 'h', 'e', '_', 'I', 'n', 'p', 'u', 't'},
     FF_TYPE_STANDARD},
    {{'C', 'h', 'a', 'n', 'n', 'e', 'l', 's'}, FF_TYPE_OPTION},
};

// The Channels elements: labels, and the colour matrix each selects (column-major, as GL
// reads it). Every matrix keeps premultiplied colour at most alpha.
constexpr FFUInt32 kChannelCount = 3;
const std::array<const char*, kChannelCount> kChannelLabels = {"Colour", "Swap RB", "Grey"};
using Matrix3 = std::array<float, 9>;
constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;
const std::array<Matrix3, kChannelCount> kChannelMatrices = {{
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {0, 0, 1, 0, 1, 0, 1, 0, 0},
    {kLumaR, kLumaR, kLumaR, kLumaG, kLumaG, kLumaG, kLumaB, kLumaB, kLumaB},
}};

// The table entry for a Channels value. Hosts send any float (a generic slider, say), so the
// value is clamped to the elements before it becomes an index. nan_param_crash takes the value
// as it came: a NaN or an infinity becomes an index far outside the table, and the bounds-checked
// lookup throws, which ends the host's process.
size_t ChannelIndex(float value) {
  if constexpr (Fault("nan_param_crash")) return static_cast<size_t>(static_cast<int>(value));
  const float clamped = std::clamp(value, 0.0f, static_cast<float>(kChannelCount - 1));
  return static_cast<size_t>(std::lround(clamped));
}

// ------------------------------------------------------------------------------------------
// GL entry points and the program

bool LoadEntryPoints() {
  // Loaded once per process, with the first instance's context current.
  static bool tried = false;
  static bool ready = false;
  if (tried) return ready;
  tried = true;
  glewExperimental = GL_TRUE;
  const GLenum status = glewInit();
  // Debian's GLEW is built for GLX: under EGL it loads every core entry point, then reports
  // that there is no GLX display. That is fine when the entry points are there.
  ready = status == GLEW_OK ||
          (status == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader && glCreateProgram &&
           glGenVertexArrays && glGenSamplers && glBindSampler && glBindFramebuffer &&
           glUniformMatrix3fv && glActiveTexture);
  return ready;
}

const char* const kVertexShader = R"(#version 410 core
out vec2 uv;
void main() {
  // One triangle over the whole viewport: uv corners (0,0), (2,0), (0,2).
  uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(
uniform sampler2D inputTexture;
uniform vec2 uvScale;
uniform mat3 channels;
uniform float mixAmount;
#if INPUTS == 0
uniform float time;
#endif
#if INPUTS == 2
uniform sampler2D secondTexture;
uniform vec2 secondScale;
#endif
#if OFF_BY_TWO
uniform float offByTwo;
#endif
#if SDK_STYLE
uniform vec3 tint;
uniform float invert;
uniform float flash;
#endif
in vec2 uv;
out vec4 colour;
void main() {
#if INPUTS == 0
  // A source's own picture: a colour ramp whose coverage sweeps across with time.
  float coverage = 0.5 + 0.5 * sin(time * 3.0 + uv.x * 6.0);
  vec4 c = vec4(uv.x, uv.y, 0.5, 1.0) * coverage;
#else
  vec4 c = texture(inputTexture, uv * uvScale);
#endif
  // Every step keeps premultiplied colour at most alpha.
  c = vec4(channels * c.rgb, c.a);
#if SHADER_FAILS
  c *= notDeclared;
#endif
#if SDK_STYLE
  c.rgb = mix(c.rgb, vec3(c.a) - c.rgb, invert) * tint;
  c.rgb = mix(c.rgb, vec3(c.a), flash);
#endif
  c *= mixAmount;
#if INPUTS == 2
  c += texture(secondTexture, uv * secondScale) * (1.0 - mixAmount);
#endif
#if OFF_BY_TWO
  // Whole 1/255 steps, so that a frame drawn right after another instance's is darker by
  // exactly two of them.
  c = floor(c * 255.0 + 0.5);
  c = vec4(max(c.rgb - offByTwo, vec3(0.0)), c.a) / 255.0;
#endif
#if STRAIGHT_OUTPUT == 1
  if (c.a > 0.0) c.rgb /= c.a;
#elif STRAIGHT_OUTPUT == 2
  // Straight alpha only off the defaults: the defaults pass the input through untouched.
  if (mixAmount < 1.0 && c.a > 0.0) c.rgb /= c.a;
#endif
  colour = c;
}
)";

// The host's log (SetLogCallback), or null.
FFLogCallback hostLog = nullptr;

void Log(const std::string& line) {
  if (hostLog == nullptr) return;
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  hostLog(text.data());
}

GLuint CompileShader(GLenum type, const std::string& source) {
  const GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    // What went wrong goes to the host's log, the compiler's own lines included.
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string info(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, info.data());
    Log(std::string("Check Effect: the ") + (type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
        " shader did not compile:\n" + info.c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint MakeProgram() {
  const std::string fragment =
      std::string("#version 410 core\n#define STRAIGHT_OUTPUT ") +
      (Fault("straight_alpha")              ? "1"
       : Fault("straight_alpha_when_mixed") ? "2"
                                            : "0") +
      "\n#define INPUTS " + std::to_string(kInputs) + "\n#define SHADER_FAILS " +
      (Fault("shader_fails_logged") ? "1" : "0") + "\n#define SDK_STYLE " +
      (kSdkStyle ? "1" : "0") + "\n#define OFF_BY_TWO " +
      (Fault("interleaved_off_by_two") ? "1" : "0") + "\n" + kFragmentShader;
  const GLuint vertexShader = CompileShader(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragmentShader = CompileShader(GL_FRAGMENT_SHADER, fragment);
  GLuint program = 0;
  if (vertexShader != 0 && fragmentShader != 0) {
    program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  return program;
}

// The fault of program_shared_between_contexts: one program for every live instance, made by
// the first and deleted with the last, as if GL names were valid on any context.
GLuint sharedProgram = 0;
int sharedProgramUsers = 0;

// ------------------------------------------------------------------------------------------
// Instances

struct Instance {
  float values[kAllParams] = {};
  // The Channels value's table entries.
  const Matrix3* channelMatrix = nullptr;
  const char* channelLabel = nullptr;
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLuint sampler = 0;
  GLint uvScaleLocation = -1;
  GLint secondScaleLocation = -1;
  GLint channelsLocation = -1;
  GLint mixLocation = -1;
  GLint timeLocation = -1;
  GLint tintLocation = -1;
  GLint invertLocation = -1;
  GLint flashLocation = -1;
  GLint offByTwoLocation = -1;
  FFGLViewportStruct viewport{0, 0, 0, 0};
  double time = 0.0;
  std::string display;
  // Only the faults use these.
  GLuint framebuffer = 0;
  GLuint scratchTexture = 0;
  GLuint viewportTexture = 0;
  std::vector<float> history;
  unsigned serial = 0;
};

// Handles handed out and not yet taken back: anything else is refused, never dereferenced.
std::unordered_set<const Instance*> liveInstances;

// The fault of shared_state_between_instances: Mix kept once for all instances.
float sharedMix = 1.0f;

// The fault of interleaved_off_by_two: which instance drew last, by a serial number (an address
// may come back for the next instance).
unsigned lastSerial = 0;
unsigned serials = 0;

// The fault of memory_growth: what every instance took and nobody gives back. Kept reachable,
// so a leak checker stays quiet and only the checker's memory check can see it.
std::vector<void*> keptBlocks;

float& MixSlot(Instance& self) {
  if constexpr (Fault("shared_state_between_instances")) return sharedMix;
  return self.values[kMix];
}

void StoreParam(Instance& self, FFUInt32 index, float value) {
  if (index == kMix) {
    MixSlot(self) = value;
  } else if (index == kChannels) {
    self.values[index] = value;
    const size_t channel = ChannelIndex(value);
    self.channelMatrix = &kChannelMatrices.at(channel);
    self.channelLabel = kChannelLabels.at(channel);
  } else if (index == kInvert || index == kFlash) {
    self.values[index] = value >= 0.5f ? 1.0f : 0.0f;
  } else {
    self.values[index] = std::clamp(value, 0.0f, 1.0f);
  }
}

// The fault of huge_viewport_gl_error: a texture of the viewport's size, however large.
void AllocateViewportTexture(Instance& self) {
  if (self.viewportTexture == 0) glGenTextures(1, &self.viewportTexture);
  glBindTexture(GL_TEXTURE_2D, self.viewportTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(self.viewport.width),
               static_cast<GLsizei>(self.viewport.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ReleaseGL(Instance& self) {
  if constexpr (Fault("program_shared_between_contexts")) {
    if (self.program != 0 && --sharedProgramUsers == 0) {
      glDeleteProgram(sharedProgram);
      sharedProgram = 0;
    }
  } else {
    glDeleteProgram(self.program);
  }
  self.program = 0;
  glDeleteVertexArrays(1, &self.vertexArray);
  glDeleteSamplers(1, &self.sampler);
  glDeleteTextures(1, &self.viewportTexture);
  glDeleteTextures(1, &self.scratchTexture);
  if constexpr (!Fault("framebuffer_leak")) glDeleteFramebuffers(1, &self.framebuffer);
  self.vertexArray = self.sampler = self.viewportTexture = self.scratchTexture = 0;
  self.framebuffer = 0;
}

bool MakeGL(Instance& self) {
  if constexpr (Fault("program_shared_between_contexts")) {
    if (sharedProgram == 0) sharedProgram = MakeProgram();
    if (sharedProgram != 0) ++sharedProgramUsers;
    self.program = sharedProgram;
  } else {
    self.program = MakeProgram();
  }
  if (self.program == 0) return false;
  self.uvScaleLocation = glGetUniformLocation(self.program, "uvScale");
  self.secondScaleLocation = glGetUniformLocation(self.program, "secondScale");
  self.channelsLocation = glGetUniformLocation(self.program, "channels");
  self.mixLocation = glGetUniformLocation(self.program, "mixAmount");
  self.timeLocation = glGetUniformLocation(self.program, "time");
  self.tintLocation = glGetUniformLocation(self.program, "tint");
  self.invertLocation = glGetUniformLocation(self.program, "invert");
  self.flashLocation = glGetUniformLocation(self.program, "flash");
  self.offByTwoLocation = glGetUniformLocation(self.program, "offByTwo");
  // The second input's unit, for a mixer.
  glUseProgram(self.program);
  glUniform1i(glGetUniformLocation(self.program, "secondTexture"), 1);
  glUseProgram(0);
  // Core profile draws only with a vertex array bound; the triangle needs no attributes.
  glGenVertexArrays(1, &self.vertexArray);
  // The plugin's own sampling state, so the host's texture parameters stay untouched.
  glGenSamplers(1, &self.sampler);
  glSamplerParameteri(self.sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(self.sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(self.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(self.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if constexpr (Fault("framebuffer_leak")) {
    // A framebuffer exists once bound; the host's binding goes back at once.
    GLint hostFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &hostFramebuffer);
    glGenFramebuffers(1, &self.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, self.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(hostFramebuffer));
  }
  if constexpr (Fault("huge_viewport_gl_error")) AllocateViewportTexture(self);
  if constexpr (Fault("memory_growth")) {
    constexpr size_t kBlock = size_t{32} << 20;
    void* block = std::malloc(kBlock);
    if (block != nullptr) std::memset(block, 1, kBlock);
    keptBlocks.push_back(block);
  }
  return self.vertexArray != 0 && self.sampler != 0;
}

// Whether an input is one the plugin can draw from.
bool UsableInput(const FFGLTextureStruct* input) {
  if (input == nullptr) return false;
  if constexpr (Fault("trusts_input_texture")) return true;
  return input->Width != 0 && input->Height != 0 && input->HardwareWidth >= input->Width &&
         input->HardwareHeight >= input->Height && glIsTexture(input->Handle) == GL_TRUE;
}

void SetScale(GLint location, const FFGLTextureStruct* input) {
  // The picture may sit in a larger allocation: uv 0..1 covers only the picture.
  if (input == nullptr) return;
  glUniform2f(location, static_cast<float>(input->Width) / static_cast<float>(input->HardwareWidth),
              static_cast<float>(input->Height) / static_cast<float>(input->HardwareHeight));
}

// The fault of leaks_on_refused_frames: a scratch target made before the input is looked at,
// deleted only at the end of a drawn frame.
void MakeScratch(Instance& self) {
  glGenTextures(1, &self.scratchTexture);
  glBindTexture(GL_TEXTURE_2D, self.scratchTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLint hostFramebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &hostFramebuffer);
  glGenFramebuffers(1, &self.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, self.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(hostFramebuffer));
}

FFResult Process(Instance& self, const ProcessOpenGLStruct& record) {
  if constexpr (Fault("leaks_on_refused_frames")) MakeScratch(self);
  if constexpr (Fault("hangs_without_input")) {
    // Waits for an input that never comes.
    while (record.numInputTextures == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if constexpr (!Fault("crash_without_input")) {
    if (record.numInputTextures < kInputs || (kInputs > 0 && record.inputTextures == nullptr))
      return FF_FAIL;
  }
  const FFGLTextureStruct* input = kInputs > 0 ? record.inputTextures[0] : nullptr;
  const FFGLTextureStruct* second = kInputs > 1 ? record.inputTextures[1] : nullptr;
  if (kInputs > 0 && input == nullptr) return FF_FAIL;
  if ((kInputs > 0 && !UsableInput(input)) || (kInputs > 1 && !UsableInput(second))) return FF_FAIL;

  // Draws into the host's framebuffer at the viewport the host set, then hands back every
  // binding it changed: the state is the host's default again.
  GLint hostFramebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &hostFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.HostFBO);
  glUseProgram(self.program);
  SetScale(self.uvScaleLocation, input);
  SetScale(self.secondScaleLocation, second);
  glUniform1f(self.timeLocation, static_cast<float>(self.time));
  glUniformMatrix3fv(self.channelsLocation, 1, GL_FALSE, self.channelMatrix->data());
  glUniform3f(self.tintLocation, self.values[kRed], self.values[kGreen], self.values[kBlue]);
  glUniform1f(self.invertLocation, self.values[kInvert]);
  glUniform1f(self.flashLocation, self.values[kFlash]);
  // The event is spent on this frame.
  self.values[kFlash] = 0.0f;
  glUniform1f(self.mixLocation, std::clamp(MixSlot(self), 0.0f, 1.0f));
  // A float uniform set as an integer: GL refuses it with GL_INVALID_OPERATION, every frame.
  if constexpr (Fault("wrong_uniform_type")) glUniform1i(self.mixLocation, 1);
  if constexpr (Fault("interleaved_off_by_two")) {
    // A rounding state kept for the process, not the instance: only an instance that draws
    // twice in a row gets its own picture.
    glUniform1f(self.offByTwoLocation, lastSerial == self.serial ? 0.0f : 2.0f);
    lastSerial = self.serial;
  }
  if (second != nullptr) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, second->Handle);
    glBindSampler(1, self.sampler);
  }
  glActiveTexture(GL_TEXTURE0);
  if (input != nullptr) glBindTexture(GL_TEXTURE_2D, input->Handle);
  glBindSampler(0, self.sampler);
  glBindVertexArray(self.vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glBindSampler(0, 0);
  if constexpr (!Fault("texture_left_bound")) glBindTexture(GL_TEXTURE_2D, 0);
  if (second != nullptr) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(1, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(hostFramebuffer));
  if constexpr (Fault("leaks_on_refused_frames")) {
    glDeleteFramebuffers(1, &self.framebuffer);
    glDeleteTextures(1, &self.scratchTexture);
    self.framebuffer = self.scratchTexture = 0;
  }
  return FF_SUCCESS;
}

FFResult SetTime(Instance& self, double seconds) {
  if (!std::isfinite(seconds)) return FF_FAIL;
  if constexpr (Fault("time_back_crash")) {
    // One Mix sample per 1/60 s since the previous frame (a long pause starts afresh): an
    // unsigned count, which time going back turns into a wish for most of memory.
    const size_t ticks = seconds - self.time > 10.0
                             ? 0
                             : static_cast<size_t>(static_cast<int64_t>(seconds * 60.0) -
                                                   static_cast<int64_t>(self.time * 60.0));
    self.history.assign(ticks, MixSlot(self));
  }
  self.time = seconds;
  return FF_SUCCESS;
}

// ------------------------------------------------------------------------------------------
// plugMain's answers

FFMixed UInt(FFUInt32 value) {
  FFMixed result;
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

const ParamDecl* Param(FFUInt32 index) {
  return index < kParamCount ? &kParams[index] : nullptr;
}

FFMixed Instantiate(const FFGLViewportStruct* viewport) {
  if (viewport == nullptr || !LoadEntryPoints()) return Fail();
  if constexpr (Fault("crashes_on_second_context")) {
    // Asserts that a live instance's program is one it can use, as if every instance shared
    // one context: on a second context, which shares nothing, the name is no program.
    if (!liveInstances.empty() && glIsProgram((*liveInstances.begin())->program) != GL_TRUE)
      std::abort();
  }
  auto instance = std::make_unique<Instance>();
  instance->viewport = *viewport;
  instance->serial = ++serials;
  for (FFUInt32 i = 0; i < kAllParams; ++i) StoreParam(*instance, i, kParams[i].defaultValue);
  if (!MakeGL(*instance)) {
    ReleaseGL(*instance);
    return Fail();
  }
  liveInstances.insert(instance.get());
  return Pointer(instance.release());
}

FFMixed GlobalCall(FFUInt32 code, FFMixed input) {
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_GET_INFO:
      return Pointer(&kInfo);
    case FF_GET_EXTENDED_INFO:
      return Pointer(&kExtendedInfo);
    case FF_INITIALISE_V2:
      // Reads a setting it cannot do without, and lets the exception out of the C call.
      if constexpr (Fault("throws_at_load")) throw std::runtime_error("no settings file");
      return UInt(FF_SUCCESS);
    case FF_DEINITIALISE:
      return UInt(FF_SUCCESS);
    case FF_GET_PLUGIN_CAPS:
      switch (index) {
        case FF_CAP_SET_TIME:
          return UInt(FF_TRUE);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
          return UInt(kInputs);
        default:
          return UInt(FF_FALSE);
      }
    case FF_GET_NUM_PARAMETERS:
      return UInt(kParamCount);
    case FF_GET_PARAMETER_NAME:
      if constexpr (Fault("index_past_last_answered")) {
        if (index == kParamCount) return Pointer("Spare");
      }
      if constexpr (kSdkStyle) {
        if (index >= kParamCount) return Pointer(nullptr);
      }
      if constexpr (kFixedNameFields) {
        return index < kParamCount ? Pointer(kFixedNames[index].name) : Fail();
      }
      {
        const ParamDecl* param = Param(index);
        return param ? Pointer(param->name) : Fail();
      }
    case FF_GET_PARAMETER_DISPLAY_NAME: {
      // display_name_by_index only: the old form, a global call whose input is the index,
      // answered with a char*. Hosts ask with a request on the instance instead.
      const ParamDecl* param = Param(index);
      return param ? Pointer(param->displayName) : Fail();
    }
    case FF_GET_PARAMETER_DEFAULT: {
      // The name past the last is refused, the default not.
      if constexpr (Fault("default_past_last_answered")) {
        if (index == kParamCount) return UInt(FloatBits(0.5f));
      }
      const ParamDecl* param = Param(index);
      return param ? UInt(FloatBits(param->defaultValue)) : Fail();
    }
    case FF_GET_PARAMETER_TYPE: {
      const ParamDecl* param = Param(index);
      return param ? UInt(param->type) : Fail();
    }
    case FF_GET_PARAMETER_USAGE:
      return Param(index) ? UInt(0) : Fail();
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
      const ParamDecl* param = Param(index);
      if (param == nullptr) return Fail();
      return UInt(param->type == FF_TYPE_OPTION ? kChannelCount : 0);
    }
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      // Both queries carry the same two numbers.
      const auto* query = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
      if (query == nullptr || query->ParameterNumber != kChannels ||
          query->ElementNumber >= kChannelCount)
        return Fail();
      if (code == FF_GET_PARAMETER_ELEMENT_NAME)
        return Pointer(kChannelLabels[query->ElementNumber]);
      return UInt(FloatBits(static_cast<float>(query->ElementNumber)));
    }
    case FF_GET_RANGE: {
      auto* query = static_cast<GetRangeStruct*>(input.PointerValue);
      const ParamDecl* param = query ? Param(query->parameterNumber) : nullptr;
      if (param == nullptr) return Fail();
      query->range = RangeStruct{param->min, param->max};
      return UInt(FF_SUCCESS);
    }
    case FF_GET_PARAMETER_GROUP: {
      const auto* query = static_cast<const GetStringStruct*>(input.PointerValue);
      if (query == nullptr || query->stringBuffer.address == nullptr ||
          query->stringBuffer.maxToWrite == 0 || Param(query->parameterNumber) == nullptr)
        return Fail();
      return UInt(FF_SUCCESS);  // no groups: nothing to copy
    }
    case FF_INSTANTIATE_GL:
      return Instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    default:
      return Fail();
  }
}

FFMixed InstanceCall(FFUInt32 code, FFMixed input, Instance& self) {
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_SET_PARAMETER: {
      const auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
      if (set == nullptr) return Fail();
      if (set->ParameterNumber >= kParamCount)
        return UInt(Fault("set_past_last_accepted") ? FF_SUCCESS : FF_FAIL);
      float value = BitsFloat(set->NewParameterValue.UIntValue);
      if constexpr (!Fault("nan_param_crash")) {
        if (!std::isfinite(value)) return Fail();
      }
      if constexpr (Fault("set_get_quantised")) value = std::round(value * 10.0f) / 10.0f;
      StoreParam(self, set->ParameterNumber, value);
      return UInt(FF_SUCCESS);
    }
    case FF_GET_PARAMETER:
      if (index >= kParamCount) return Fail();
      return UInt(FloatBits(index == kMix ? MixSlot(self) : self.values[index]));
    case FF_GET_PARAMETER_DISPLAY: {
      if (index >= kParamCount) return Fail();
      if (index == kChannels) {
        self.display = self.channelLabel;
      } else {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f",
                      static_cast<double>(index == kMix ? MixSlot(self) : self.values[index]));
        self.display = text;
      }
      return Pointer(self.display.c_str());
    }
    case FF_GET_PARAMETER_VISIBILITY:
      return index < kParamCount ? UInt(FF_TRUE) : Fail();
    case FF_GET_PARAMETER_EVENTS: {
      auto* events = static_cast<GetParamEventsStruct*>(input.PointerValue);
      if (events == nullptr) return Fail();
      events->numEvents = 0;  // no parameter changes on its own
      return UInt(FF_SUCCESS);
    }
    case FF_GET_INPUT_STATUS:
      return index < kInputs ? UInt(FF_INPUT_INUSE) : Fail();
    case FF_GET_PARAMETER_DISPLAY_NAME: {
      // As hosts ask: a request on the instance; at most maxToWrite characters copied into the
      // host's buffer, no terminator added. An empty name copies nothing.
      if constexpr (kFixedNameFields) return Fail();
      const auto* request = static_cast<const GetStringStruct*>(input.PointerValue);
      const ParamDecl* param = request ? Param(request->parameterNumber) : nullptr;
      if (param == nullptr || request->stringBuffer.address == nullptr ||
          request->stringBuffer.maxToWrite == 0)
        return Fail();
      if constexpr (Fault("display_name_past_buffer")) {
        // The whole name and a terminator, whatever the request allows.
        std::strcpy(request->stringBuffer.address, param->displayName);
        return UInt(FF_SUCCESS);
      }
      const size_t length =
          std::min<size_t>(std::strlen(param->displayName), request->stringBuffer.maxToWrite);
      std::memcpy(request->stringBuffer.address, param->displayName, length);
      return UInt(FF_SUCCESS);
    }
    case FF_PROCESS_OPENGL: {
      const auto* record = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
      return record ? UInt(Process(self, *record)) : Fail();
    }
    case FF_SET_TIME: {
      const auto* seconds = static_cast<const double*>(input.PointerValue);
      return seconds ? UInt(SetTime(self, *seconds)) : Fail();
    }
    case FF_RESIZE: {
      const auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      if (viewport == nullptr) return Fail();
      self.viewport = *viewport;
      if constexpr (Fault("huge_viewport_gl_error")) AllocateViewportTexture(self);
      return UInt(FF_SUCCESS);
    }
    case FF_DEINSTANTIATE_GL:
      ReleaseGL(self);
      liveInstances.erase(&self);
      delete &self;
      return UInt(FF_SUCCESS);
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_SET_SAMPLERATE:
      return UInt(FF_SUCCESS);
    default:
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
      return true;
    case FF_GET_PARAMETER_DISPLAY_NAME:
      return !Fault("display_name_by_index");
    default:
      return false;
  }
}

// Nothing here throws in the correct build; a fault that throws ends the process, as an
// exception reaching a host's C call would.
FFMixed Dispatch(FFUInt32 code, FFMixed input, void* handle) noexcept {
  if (!IsInstanceCode(code)) return GlobalCall(code, input);
  auto* instance = static_cast<Instance*>(handle);
  if (handle == nullptr || liveInstances.count(instance) == 0) return Fail();
  return InstanceCall(code, input, *instance);
}

}  // namespace

FFGL_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue,
                                       void* instanceID) {
  return Dispatch(functionCode, inputValue, instanceID);
}

FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback) {
  hostLog = callback;
}
