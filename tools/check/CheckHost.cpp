/*
 * Makes a plugin's calls the way a host would and sorts what each call leaves changed in the GL
 * state. Create comes first, then AddOutput, Instantiate and the frames; Destroy ends it. The
 * calls to an instance run through the Checked template, which collects the differences and the
 * driver's messages and passes them to Route, where the current call kind and the baseline pick
 * the log or the findings. The process calls also share a last host time per instance, from which
 * the next frame's time follows. The free functions at the end choose the parameter values that
 * checks draw with.
 */
#include "tools/check/CheckHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/check/HostReads.h"
#include "tools/media/SyntheticClip.h"

namespace tessera::hostkit {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool AllPrintable(const std::string& text) {
  // Bytes from 0x80 up fail whichever way char is signed: as negative values they are below 0x20,
  // as positive ones above 0x7e.
  for (char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

bool HostOutput::Create(int width, int height, std::string& error) {
  return frame.Create(width, height, error);
}

void HostOutput::Destroy() {
  input.Destroy();
  second.Destroy();
  frame.Destroy();
}

std::string GrowthText(const LiveObjects& before, const LiveObjects& after, int times,
                       const std::string& per) {
  const LiveObjects change = after - before;
  const std::string alive =
      " (" + before.Describe() + " alive before, " + after.Describe() + " after)";
  // With no repeats there is nothing to divide by, so the plain total is told. A case that made no
  // process call gets here with 0.
  if (times < 1) return change.DescribeChange() + alive;
  const LiveObjects each = change.DividedBy(times);
  // The per-repeat share is only told if adding it up `times` times gives the change again.
  // Subtracting minusEach adds one share. 16 textures over 8 cycles give 2 each and rebuild to 16;
  // with 9 over 8 no whole share adds up to 9, so the total is told "over 8 cycles".
  const LiveObjects minusEach = LiveObjects{} - each;
  LiveObjects rebuilt;
  for (int k = 0; k < times; ++k) rebuilt = rebuilt - minusEach;
  if (rebuilt == change) return each.DescribeChange() + " per " + per + alive;
  return change.DescribeChange() + " over " + std::to_string(times) + " " + per + "s" + alive;
}

bool IsGLError(const std::string& leak) {
  // Searching from position 0 backwards can match only at the start, so this is a prefix test.
  return leak.rfind("GL error", 0) == 0;
}

double ClipSeconds(int frame) {
  return 1.0 + frame / 30.0;
}

std::string SizeText(const FFGLViewportStruct& viewport) {
  return std::to_string(viewport.width) + "x" + std::to_string(viewport.height);
}

int CheckHost::Inputs() const {
  const PluginInfoStruct* info = session.Info();
  // A source gets 0 and a mixer 2; a missing info record counts as an effect with 1.
  if (info != nullptr && info->PluginType == FF_SOURCE) return 0;
  if (info != nullptr && info->PluginType == FF_MIXER) return 2;
  return 1;
}

bool CheckHost::Create(std::string& error) {
  if (!context.Create()) {
    error = context.Error();
    return false;
  }
  session.SetStateCheck(true);
  driver.Install();
  ResetDefaultState(kHostClearColour);
  return true;
}

void CheckHost::Route(const std::vector<std::string>& leaks, Findings& state,
                      const std::string& what) {
  // The driver's messages belong to the call as a whole, so they are joined once and attached to
  // each GL error of that call, not to other changes.
  std::string said;
  for (const std::string& message : driverErrors)
    said += (said.empty() ? "" : "; ") + Escaped(message);
  for (const std::string& leak : leaks) {
    const bool error = IsGLError(leak);
    // This full text is the baseline's key. A GL error therefore counts as known only if the
    // driver also said the same about it; the same error with other driver words is new.
    const std::string change =
        error && !said.empty() ? leak + "; the driver said: \"" + said + "\"" : leak;
    const std::string message = error ? said : std::string();
    bool toLog = true;
    switch (calls) {
      case Calls::kGood:
        baseline.insert(change);
        break;
      case Calls::kInContractCase:
        // A new error is not added to the baseline, so it is reported again if a later call raises
        // it. Other changes are added, so an out-of-contract case that shows the same one later
        // sends it to the log.
        if (error)
          toLog = baseline.count(change) > 0;
        else
          baseline.insert(change);
        break;
      case Calls::kOutOfContractCase:
        toLog = baseline.count(change) > 0;
        break;
    }
    // Without a log the baseline is still kept up, but everything lands in the findings. The
    // separate GL error sink takes only errors that were not already sent to the log.
    if (stateLog != nullptr && toLog) {
      stateLog->Add(stage + ", " + what, change, message);
    } else {
      Findings& sink = error && glErrorSink != nullptr ? *glErrorSink : state;
      sink.Add(what + ": " + change);
      if (!message.empty()) sink.AddDriverMessage(message);
    }
  }
}

void CheckHost::Destroy() {
  // GL objects can be deleted only while their context is current, so the outputs go before the
  // context. If it cannot be made current, the deletes are skipped.
  if (context.Valid() && context.MakeCurrent()) {
    for (auto& out : outputs) out->Destroy();
  }
  outputs.clear();
  context.Destroy();
}

HostOutput* CheckHost::AddOutput(std::string& error, int width, int height) {
  auto out = std::make_unique<HostOutput>();
  // Each side falls back to the options' size on its own when it is 0 or less. An output that
  // fails to be created is not kept.
  if (!out->Create(width > 0 ? width : options.width, height > 0 ? height : options.height, error))
    return nullptr;
  // The vector holds pointers, so an output stays at its address when the vector grows, and those
  // handed out earlier remain valid until Destroy.
  outputs.push_back(std::move(out));
  return outputs.back().get();
}

void* CheckHost::Instantiate(HostOutput& out, Findings& state, const std::string& what) {
  return InstantiateAt(out, out.frame.Viewport(), state,
                       what + " at " + SizeText(out.frame.Viewport()));
}

void* CheckHost::InstantiateAt(HostOutput& out, const FFGLViewportStruct& viewport, Findings& state,
                               const std::string& what) {
  // The plugin is told `viewport`, while the call is checked against the output's own framebuffer;
  // the two may differ, as when an instance is asked for at a size no framebuffer could have.
  void* instance = Checked(out, state, what, [&] { return Plugin().Instantiate(viewport); });
  if (instance && !options.settings.empty()) {
    if (!settingsResolved) {
      // Set before the query, so the settings are looked up once per host, at the first instance
      // made, and reused for later ones.
      settingsResolved = true;
      std::string error;
      const std::vector<ParamInfo> params = QueryParamsAsHosts(Plugin());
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
  // A later instance may be given the same address; without this it would inherit the old one's
  // time and start late.
  lastTime.erase(instance);
  return Checked(out, state, what, [&] { return Plugin().Deinstantiate(instance); });
}

FFResult CheckHost::Resize(HostOutput& out, void* instance, const FFGLViewportStruct& viewport,
                           Findings& state, const std::string& what) {
  return Checked(out, state, what, [&] { return Plugin().Resize(instance, viewport); });
}

FFResult CheckHost::SetParam(HostOutput& out, void* instance, FFUInt32 index, float value,
                             Findings& state, const std::string& what) {
  return Checked(out, state, what, [&] { return Plugin().SetParam(instance, index, value); });
}

void CheckHost::SetParams(HostOutput& out, void* instance, const std::vector<ParamInfo>& params,
                          const std::vector<float>& values, Findings& state,
                          const std::string& what) {
  // Values pair with parameters by position, while the plugin is addressed by p.index. Skipped
  // parameters still use up their value, so both lists must keep the same order.
  for (size_t k = 0; k < params.size() && k < values.size(); ++k) {
    const ParamInfo& p = params[k];
    if (!Settable(p)) continue;
    SetParam(out, instance, p.index, values[k], state, what);
  }
}

bool CheckHost::UploadClipFrame(HostOutput& out, int k, std::string& error) {
  const int inputs = Inputs();
  // A source uploads nothing and succeeds. For a mixer, k = 4 shows clip frame 4 on the first
  // input and frame 19 on the second.
  return (inputs < 1 || UploadClipPicture(out, k, error)) &&
         (inputs < 2 || UploadPicture(out, out.second, k + kSecondInputLead, error));
}

bool CheckHost::UploadClipPicture(HostOutput& out, int k, std::string& error) {
  return UploadPicture(out, out.input, k, error);
}

bool CheckHost::UploadPicture(HostOutput& out, InputTexture& input, int index, std::string& error) {
  // Frames of the options' size are made once; another size (the 1x1 case) each time.
  if (out.frame.Width() != options.width || out.frame.Height() != options.height)
    return input.Upload(
        RenderSyntheticClip(out.frame.Width(), out.frame.Height(), ClipSeconds(index)), 0, 0,
        error);
  // Missing frames are rendered in order, so that clip[i] is frame i: asking for 19 first renders
  // 0 to 19. The index must not be negative, since as size_t it would be huge.
  while (clip.size() <= static_cast<size_t>(index)) {
    clip.push_back(RenderSyntheticClip(options.width, options.height,
                                       ClipSeconds(static_cast<int>(clip.size()))));
  }
  return input.Upload(clip[static_cast<size_t>(index)], 0, 0, error);
}

FFResult CheckHost::ProcessClipFrame(HostOutput& out, void* instance, int k, Findings& state,
                                     const std::string& what) {
  std::string error;
  // A failed upload returns before any plugin call, so neither the process count nor the
  // instance's time moves.
  if (!UploadClipFrame(out, k, error)) {
    state.Add("host: " + error);
    return FF_FAIL;
  }
  FFGLTextureStruct* textures[2] = {&out.input.Texture(), &out.second.Texture()};
  ProcessOpenGLStruct record{static_cast<FFUInt32>(Inputs()), Inputs() > 0 ? textures : nullptr,
                             out.frame.Fbo()};
  const auto last = lastTime.find(instance);
  double seconds = ClipSeconds(k);
  // Equal times are moved on too. After a frame at 2.0 s, clip frame 4 (about 1.133 s) is given at
  // about 2.033 s instead.
  if (last != lastTime.end() && seconds <= last->second) seconds = last->second + 1.0 / 30.0;
  return ProcessRecordAt(out, instance, &record, seconds, state, what);
}

FFResult CheckHost::ProcessRecord(HostOutput& out, void* instance, ProcessOpenGLStruct* record,
                                  Findings& state, const std::string& what) {
  const auto last = lastTime.find(instance);
  const double seconds = last != lastTime.end() ? last->second + 1.0 / 30.0 : ClipSeconds(0);
  return ProcessRecordAt(out, instance, record, seconds, state, what);
}

FFResult CheckHost::ProcessRecordAt(HostOutput& out, void* instance, ProcessOpenGLStruct* record,
                                    double seconds, Findings& state, const std::string& what) {
  // Noted before the calls and whatever they answer, so a refused frame also moves time on. A time
  // that went back is stored as well, and the next frame follows from that.
  lastTime[instance] = seconds;
  ++processCalls;
  Checked(out, state, "set time (20) to " + Number(seconds) + " s before " + what,
          [&] { return Plugin().SetTime(instance, seconds); });
  // Binding and clearing happen outside the checked calls, so the host's own GL work is not taken
  // for a change the plugin made. Clearing keeps an earlier frame from showing through when the
  // plugin draws nothing.
  out.frame.Bind();
  out.frame.Clear(0.0f, 0.0f, 0.0f, 0.0f);
  const FFResult result = Checked(out, state, what, [&] {
    return Plugin().Call(FF_PROCESS_OPENGL, static_cast<const void*>(record), instance).UIntValue;
  });
  // Waits for the GPU, so the frame is complete when the caller reads it or counts objects.
  glFinish();
  return result;
}

std::vector<float> DefaultValues(const std::vector<ParamInfo>& params) {
  std::vector<float> values;
  for (const ParamInfo& p : params) values.push_back(p.defaultValue);
  return values;
}

void RangeOf(const ParamInfo& p, float& min, float& max) {
  min = p.hasRange ? p.min : 0.0f;
  max = p.hasRange ? p.max : 1.0f;
}

std::vector<ParamValue> CoverageValues(const std::vector<ParamInfo>& params) {
  std::vector<ParamValue> settings;
  for (const ParamInfo& p : params) {
    std::vector<float> values;
    float min = 0.0f, max = 1.0f;
    RangeOf(p, min, max);
    switch (KindOf(p.type)) {
      case ParamKind::kSwitch:
        values = {p.defaultValue > 0.5f ? 0.0f : 1.0f};
        break;
      case ParamKind::kEvent:
        values = {1.0f};
        break;
      case ParamKind::kOption:
        // With five options these are elements 0, 2 and 4. A short list repeats elements, which
        // the loop below drops.
        if (!p.options.empty())
          values = {p.options.front().value, p.options[p.options.size() / 2].value,
                    p.options.back().value};
        break;
      case ParamKind::kInteger:
        // The middle is rounded to a whole number: 0 to 5 gives 2.5, which becomes 3.
        values = {min, std::round(0.5f * (min + max)), max};
        break;
      case ParamKind::kColour:
      case ParamKind::kPosition:
      case ParamKind::kStandard:
        values = {min, 0.5f * (min + max), max};
        break;
      case ParamKind::kText:
      case ParamKind::kBuffer:
      case ParamKind::kUnknown:
        break;
    }
    // Starting with the default leaves it out of the settings along with duplicates: a 0 to 1
    // slider with default 0.5 yields only 0 and 1.
    std::vector<float> done = {p.defaultValue};
    for (float value : values) {
      if (std::find(done.begin(), done.end(), value) != done.end()) continue;
      done.push_back(value);
      settings.push_back({p.index, value, p.name + " at " + Number(value)});
    }
  }
  return settings;
}

std::vector<float> OtherValues(const std::vector<ParamInfo>& params) {
  std::vector<float> values;
  for (const ParamInfo& p : params) {
    float value = p.defaultValue;
    float min = 0.0f, max = 1.0f;
    RangeOf(p, min, max);
    switch (KindOf(p.type)) {
      case ParamKind::kSwitch:
        value = p.defaultValue > 0.5f ? 0.0f : 1.0f;
        break;
      case ParamKind::kEvent:
        value = 1.0f;
        break;
      case ParamKind::kOption:
        // Takes the first option that differs from the default; if none does, the default stays.
        for (const ParamOption& o : p.options)
          if (o.value != p.defaultValue) {
            value = o.value;
            break;
          }
        break;
      case ParamKind::kInteger:
        value = std::round(min + 0.25f * (max - min));
        // The second try at three quarters avoids landing on the default. For 0 to 10 the first
        // try is 3 (2.5 rounded); with a default of 3 it becomes 8 (7.5 rounded).
        if (value == p.defaultValue) value = std::round(min + 0.75f * (max - min));
        break;
      case ParamKind::kColour:
      case ParamKind::kPosition:
      case ParamKind::kStandard:
        value = min + 0.25f * (max - min);
        if (value == p.defaultValue) value = min + 0.75f * (max - min);
        break;
      case ParamKind::kText:
      case ParamKind::kBuffer:
      case ParamKind::kUnknown:
        break;
    }
    // One value is added for every parameter, even text and buffers, which keep their default, so
    // positions match `params` as SetParams expects.
    values.push_back(value);
  }
  return values;
}

}  // namespace tessera::hostkit
