// The kit's plugin layers. `ffglqs::Plugin` owns the main program, the full-screen quad and
// the clocks, and runs the per-frame sequence around four hooks: GL initialisation, update,
// render and GL release. `ffglqs::Effect` makes it a one-input effect.
#pragma once

#include <string>
#include <vector>

#include "kit/Clock.h"
#include "kit/FFGLPlugin.h"
#include "kit/FFGLScreenQuad.h"
#include "kit/FFGLShader.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
 public:
  ~Plugin() override = default;

  FFResult InitGL(const FFGLViewportStruct& viewport) final;
  FFResult DeInitGL() final;
  FFResult ProcessOpenGL(ProcessOpenGLStruct& frame) final;

  // The kit header, one uniform declaration per parameter, then the text.
  std::string CreateFragmentShader(const std::string& text) const;
  const std::string& GetFragmentShader() const { return fragmentShaderCode; }

  // Sets the standard uniforms and every parameter's uniform on the bound program.
  void SendDefaultUniforms(ffglex::FFGLShader& program);
  void SendParams(ffglex::FFGLShader& program);

  const ShaderClock& Clock() const { return clock; }
  const ffglex::FFGLShader& Shader() const { return shader; }

 protected:
  Plugin();

  // A parameter's index is its order of registration; `group` names the section hosts that
  // fold their list show it in.
  void AddRangeParam(std::string name, std::string group, float defaultValue, float minimum,
                     float maximum);
  void AddOptionParam(std::string name, std::string group, std::vector<std::string> labels,
                      FFUInt32 defaultIndex);
  void AddBoolParam(std::string name, std::string group, bool defaultValue);
  void SetFragmentShader(std::string text) { fragmentShaderCode = std::move(text); }

  // Hooks. Each runs with the host's context current.
  virtual FFResult InitGPU() { return FF_SUCCESS; }
  // Whether the frame can be drawn at all, asked before the frame makes its first GL call: a
  // frame refused here fails with the host's GL state, bindings and error flag as they were.
  // The plugin as such draws every frame.
  virtual bool CanDraw(const ProcessOpenGLStruct& /*frame*/) const { return true; }
  virtual void Update() {}
  // Runs only for frames CanDraw accepted.
  virtual FFResult RenderFrame(ProcessOpenGLStruct& frame) = 0;
  virtual void ReleaseGPU() {}

  // The viewport bound when the frame being processed began (x, y, width, height): the
  // host's, which the frame hands back. It normally agrees with the kit viewport
  // (currentViewport); a host that switches to a framebuffer of another size without a resize
  // call sets only this one.
  const GLint* FrameViewport() const { return frameViewport; }

  ffglex::FFGLShader shader;
  ffglex::FFGLScreenQuad quad;
  std::string fragmentHeader;
  std::string vertexShaderCode;

 private:
  std::string fragmentShaderCode;
  ShaderClock clock;
  GLint frameViewport[4] = {0, 0, 0, 0};
};

class Effect : public Plugin {
 public:
  ~Effect() override = default;

 protected:
  Effect();

  // A frame is drawn from input 0: it must be there, with a handle, a picture size and a
  // handle that names a texture.
  bool CanDraw(const ProcessOpenGLStruct& frame) const override;
  // Input 0 of a frame CanDraw accepted.
  static const FFGLTextureStruct& Input(const ProcessOpenGLStruct& frame) {
    return *frame.inputTextures[0];
  }
};

}  // namespace ffglqs
