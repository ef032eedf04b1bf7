// The instance surface that the entry dispatch talks to: the parameter list, the values the
// host sends between frames, and the GL life of an instance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/FFGL.h"
#include "kit/FFGLParams.h"

class CFFGLPlugin {
 public:
  virtual ~CFFGLPlugin() = default;
  CFFGLPlugin(const CFFGLPlugin&) = delete;
  CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

  // Parameters, in registration order.
  FFUInt32 GetNumParams() const { return static_cast<FFUInt32>(params.size()); }
  const ffglqs::Param* GetParam(FFUInt32 index) const;
  // Shared handle of the parameter with exactly this name, or null.
  std::shared_ptr<ffglqs::Param> GetParam(const std::string& name) const;
  FFResult SetFloatParameter(FFUInt32 index, float value);
  // The current value printed for the host, valid until the next call on this instance.
  const char* GetParameterDisplay(FFUInt32 index);

  // Values the host sends between frames; they take effect at the next frame.
  void SetTime(double seconds) { hostTime = seconds; }
  void SetBeatInfo(float tempo, float phase) {
    bpm = tempo;
    barPhase = phase;
  }
  void SetHostInfo(const char* name, const char* version);
  void SetSampleRate(FFUInt32 rate) { sampleRate = rate; }
  void Resize(const FFGLViewportStruct& viewport) { currentViewport = viewport; }
  void SetConnected(bool isConnected) { connected = isConnected; }
  bool IsConnected() const { return connected; }
  int GetMinInputs() const { return minInputs; }
  int GetMaxInputs() const { return maxInputs; }

  // GL life, driven by the entry dispatch with the host's context current.
  virtual FFResult InitGL(const FFGLViewportStruct& viewport) = 0;
  virtual FFResult DeInitGL() = 0;
  virtual FFResult ProcessOpenGL(ProcessOpenGLStruct& frame) = 0;

 protected:
  CFFGLPlugin() = default;

  void AddParam(std::shared_ptr<ffglqs::Param> param) { params.push_back(std::move(param)); }
  void SetMinInputs(int count) { minInputs = count; }
  void SetMaxInputs(int count) { maxInputs = count; }
  const std::vector<std::shared_ptr<ffglqs::Param>>& Params() const { return params; }

  double hostTime = 0.0;
  float bpm = 120.0f;
  float barPhase = 0.0f;
  FFGLViewportStruct currentViewport{0, 0, 0, 0};
  std::string hostName;
  std::string hostVersion;
  FFUInt32 sampleRate = 0;
  bool connected = false;

 private:
  std::vector<std::shared_ptr<ffglqs::Param>> params;
  int minInputs = 1;
  int maxInputs = 1;
  char displayText[17] = {};
};
