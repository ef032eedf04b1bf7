#include "tools/check/CheckHost.h"

#include <cstdio>

#include "tools/SyntheticClip.h"

namespace tessera::hostkit {

void Findings::Add(const std::string& problem) {
  if (++count > kSpelledOut) return;
  if (!text.empty()) text += "; ";
  text += problem;
}

std::string Findings::Text() const {
  if (count <= kSpelledOut) return text;
  return text + "; and " + std::to_string(count - kSpelledOut) + " more";
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool HostOutput::Create(int width, int height, std::string& error) {
  return frame.Create(width, height, error);
}

void HostOutput::Destroy() {
  input.Destroy();
  frame.Destroy();
}

bool IsGLError(const std::string& leak) {
  return leak.rfind("GL error", 0) == 0;
}

double ClipSeconds(int frame) {
  return 1.0 + frame / 30.0;
}

bool CheckHost::Create(std::string& error) {
  if (!context.Create()) {
    error = context.Error();
    return false;
  }
  session.SetStateCheck(true);
  ResetDefaultState(kHostClearColour);
  return true;
}

void CheckHost::Destroy() {
  if (context.Valid() && context.MakeCurrent()) {
    for (auto& out : outputs) out->Destroy();
  }
  outputs.clear();
  context.Destroy();
}

HostOutput* CheckHost::AddOutput(std::string& error, int width, int height) {
  auto out = std::make_unique<HostOutput>();
  if (!out->Create(width > 0 ? width : options.width, height > 0 ? height : options.height, error))
    return nullptr;
  outputs.push_back(std::move(out));
  return outputs.back().get();
}

void* CheckHost::Instantiate(HostOutput& out, Findings& state, const std::string& what) {
  return InstantiateAt(out, out.frame.Viewport(), state, what);
}

void* CheckHost::InstantiateAt(HostOutput& out, const FFGLViewportStruct& viewport, Findings& state,
                               const std::string& what) {
  void* instance = Checked(out, state, what, [&] { return Plugin().Instantiate(viewport); });
  if (instance && !options.settings.empty()) {
    if (!settingsResolved) {
      settingsResolved = true;
      std::string error;
      const std::vector<ParamInfo> params = QueryParams(Plugin());
      for (const std::string& text : options.settings) {
        ParamSetting setting;
        if (ResolveSetting(params, text, setting, error)) settings.push_back(setting);
      }
    }
    for (const ParamSetting& s : settings)
      SetParam(out, instance, s.index, s.value, state, what + ", then --set " + s.text);
  }
  return instance;
}

FFResult CheckHost::Deinstantiate(HostOutput& out, void* instance, Findings& state,
                                  const std::string& what) {
  return Checked(out, state, what, [&] { return Plugin().Deinstantiate(instance); });
}

FFResult CheckHost::SetParam(HostOutput& out, void* instance, FFUInt32 index, float value,
                             Findings& state, const std::string& what) {
  return Checked(out, state, what, [&] { return Plugin().SetParam(instance, index, value); });
}

void CheckHost::SetParams(HostOutput& out, void* instance, const std::vector<ParamInfo>& params,
                          const std::vector<float>& values, Findings& state,
                          const std::string& what) {
  for (size_t k = 0; k < params.size() && k < values.size(); ++k) {
    const ParamInfo& p = params[k];
    if (!Settable(p)) continue;
    SetParam(out, instance, p.index, values[k], state, what);
  }
}

bool CheckHost::UploadClipFrame(HostOutput& out, int k, std::string& error) {
  // Frames of the options' size are made once; another size (the 1x1 case) each time.
  if (out.frame.Width() != options.width || out.frame.Height() != options.height)
    return out.input.Upload(
        RenderSyntheticClip(out.frame.Width(), out.frame.Height(), ClipSeconds(k)), 0, 0, error);
  while (clip.size() <= static_cast<size_t>(k)) {
    clip.push_back(RenderSyntheticClip(options.width, options.height,
                                       ClipSeconds(static_cast<int>(clip.size()))));
  }
  return out.input.Upload(clip[static_cast<size_t>(k)], 0, 0, error);
}

FFResult CheckHost::ProcessClipFrame(HostOutput& out, void* instance, int k, Findings& state,
                                     const std::string& what) {
  std::string error;
  if (!UploadClipFrame(out, k, error)) {
    state.Add("host: " + error);
    return FF_FAIL;
  }
  Checked(out, state, what + " (time)", [&] { return Plugin().SetTime(instance, ClipSeconds(k)); });
  FFGLTextureStruct* textures[1] = {&out.input.Texture()};
  ProcessOpenGLStruct record{1, textures, out.frame.Fbo()};
  return ProcessRecord(out, instance, &record, state, what);
}

FFResult CheckHost::ProcessRecord(HostOutput& out, void* instance, ProcessOpenGLStruct* record,
                                  Findings& state, const std::string& what) {
  out.frame.Bind();
  out.frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
  const FFResult result = Checked(out, state, what, [&] {
    return Plugin().Call(FF_PROCESS_OPENGL, static_cast<const void*>(record), instance).UIntValue;
  });
  glFinish();
  return result;
}

std::vector<float> DefaultValues(const std::vector<ParamInfo>& params) {
  std::vector<float> values;
  for (const ParamInfo& p : params) values.push_back(p.defaultValue);
  return values;
}

std::vector<float> OtherValues(const std::vector<ParamInfo>& params) {
  std::vector<float> values;
  for (const ParamInfo& p : params) {
    float value = p.defaultValue;
    if (p.type == FF_TYPE_BOOLEAN) {
      value = p.defaultValue > 0.5f ? 0.0f : 1.0f;
    } else if (p.type == FF_TYPE_OPTION) {
      for (const ParamOption& o : p.options)
        if (o.value != p.defaultValue) {
          value = o.value;
          break;
        }
    } else {
      const float min = p.hasRange ? p.min : 0.0f;
      const float max = p.hasRange ? p.max : 1.0f;
      value = min + 0.25f * (max - min);
      if (value == p.defaultValue) value = min + 0.75f * (max - min);
    }
    values.push_back(value);
  }
  return values;
}

}  // namespace tessera::hostkit
