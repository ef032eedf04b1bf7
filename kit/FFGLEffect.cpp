// Main-program compilation, the per-frame sequence and the effect header texts.
#include "kit/FFGLEffect.h"

#include <algorithm>

#include "kit/FFGLHostState.h"
#include "platform/Platform.h"

namespace ffglqs {
namespace {

constexpr const char* kPluginHeader = TESSERA_GLSL_VERSION
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n";

constexpr const char* kEffectHeader =
    "in vec2 i_uv;\n"
    "uniform sampler2D inputTexture;\n";

// Texture coordinates of the input run over 0..maxUV, the visible part of a texture that
// may be allocated larger than the picture.
constexpr const char* kEffectVertexShader = TESSERA_GLSL_VERSION
    "uniform vec2 maxUV;\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "  gl_Position = vPosition;\n"
    "  i_uv = vUV * maxUV;\n"
    "}\n";

}  // namespace

Plugin::Plugin() : fragmentHeader(kPluginHeader), clock(platform::WallClockNs()) {}

void Plugin::AddRangeParam(std::string name, std::string group, float defaultValue, float minimum,
                           float maximum) {
  AddParam(ParamRange::Create(std::move(name), std::move(group), defaultValue, {minimum, maximum}));
}

void Plugin::AddOptionParam(std::string name, std::string group, std::vector<std::string> labels,
                            FFUInt32 defaultIndex) {
  AddParam(ParamOption::Create(std::move(name), std::move(group), std::move(labels), defaultIndex));
}

void Plugin::AddBoolParam(std::string name, std::string group, bool defaultValue) {
  AddParam(ParamBool::Create(std::move(name), std::move(group), defaultValue));
}

std::string Plugin::CreateFragmentShader(const std::string& text) const {
  std::string result = fragmentHeader;
  for (const auto& param : Params()) result += "uniform float " + param->GetName() + ";\n";
  return result + text;
}

FFResult Plugin::InitGL(const FFGLViewportStruct& viewport) {
  const ffglex::HostStateGuard handBack(ffglex::HostStateGuard::ReadCurrent{});
  currentViewport = viewport;
  const bool ready = shader.Compile(vertexShaderCode, CreateFragmentShader(fragmentShaderCode)) &&
                     quad.Initialise() && InitGPU() == FF_SUCCESS;
  if (!ready) {
    DeInitGL();
    return FF_FAIL;
  }
  return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
  const ffglex::HostStateGuard handBack(ffglex::HostStateGuard::ReadCurrent{});
  shader.FreeGLResources();
  quad.Release();
  ReleaseGPU();
  return FF_SUCCESS;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct& frame) {
  if (!connected) connected = true;
  clock.Advance(platform::WallClockNs(), hostTime, DemoClockEnabled());
  // A frame that cannot be drawn leaves before anything below touches GL: the guard would
  // bind the host's framebuffer name on the way out, and a name that is no framebuffer would
  // leave an error behind for the host.
  if (!CanDraw(frame)) return FF_FAIL;
  // Every path out of a drawn frame hands the host's framebuffer, viewport and default state
  // back here, once.
  const ffglex::HostStateGuard handBack(frame.HostFBO);
  std::copy(handBack.Viewport(), handBack.Viewport() + 4, frameViewport);
  SendDefaultUniforms(shader);
  SendParams(shader);
  Update();
  // This plugin registers no trigger parameters, so nothing is reset after the frame.
  return RenderFrame(frame);
}

void Plugin::SendDefaultUniforms(ffglex::FFGLShader& program) {
  program.Set("time", clock.Time());
  program.Set("deltaTime", clock.DeltaTime());
  program.Set("frame", static_cast<int>(clock.Frame()));
  program.Set("resolution", static_cast<float>(currentViewport.width),
              static_cast<float>(currentViewport.height));
  program.Set("bpm", bpm);
  program.Set("phase", barPhase);
}

void Plugin::SendParams(ffglex::FFGLShader& program) {
  for (const auto& param : Params()) program.Set(param->GetName().c_str(), param->GetValue());
}

Effect::Effect() {
  fragmentHeader += kEffectHeader;
  vertexShaderCode = kEffectVertexShader;
  SetMinInputs(1);
  SetMaxInputs(1);
}

bool Effect::CanDraw(const ProcessOpenGLStruct& frame) const {
  // The record alone refuses most frames, without a GL call.
  if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return false;
  const FFGLTextureStruct& input = *frame.inputTextures[0];
  if (input.Handle == 0 || input.Width == 0 || input.Height == 0) return false;
  // Which names are textures only GL knows: a stale or made-up handle would be bound and
  // sampled by every pass. The query binds nothing and raises no error, so even a frame it
  // refuses leaves the host's state as it was.
  return glIsTexture(input.Handle) == GL_TRUE;
}

}  // namespace ffglqs
