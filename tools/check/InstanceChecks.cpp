// The checks on instances: parameters set and read back, frames of a moving picture with the
// GL state compared after every call, instances made and released over and over, and instances
// side by side on one context and on two.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/check/CheckHost.h"
#include "tools/check/HostReads.h"
#include "tools/check/ProcessMemory.h"
#include "tools/host/GLStateCheck.h"
#include "tools/media/ImageIO.h"

namespace tessera::hostkit {
namespace {

// The largest difference of any channel between two frames, in 1/255 steps.
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 255;
  int largest = 0;
  for (size_t k = 0; k < a.size(); ++k) largest = std::max(largest, std::abs(a[k] - b[k]));
  return largest;
}

// Frames that may differ by rounding alone.
constexpr int kSamePixels = 1;

using Frames = std::vector<std::vector<uint8_t>>;

// Frames 0..count-1 of one fresh instance with the given values, alone on `host`.
bool RenderAlone(CheckHost& host, HostOutput& out, const std::vector<ParamInfo>& params,
                 const std::vector<float>& values, int count, Frames& frames, Findings& state) {
  void* instance = host.Instantiate(out, state, "instantiate (18)");
  if (instance == nullptr) {
    state.Add("instantiate (18) answered FF_FAIL");
    return false;
  }
  host.SetParams(out, instance, params, values, state, "set parameter (8)");
  frames.clear();
  bool ok = true;
  for (int k = 0; k < count; ++k) {
    if (host.ProcessClipFrame(out, instance, k, state, "process (17)") != FF_SUCCESS) {
      state.Add("process (17) of frame " + std::to_string(k + 1) + " answered FF_FAIL");
      ok = false;
    }
    frames.push_back(out.frame.ReadPixels());
  }
  host.Deinstantiate(out, instance, state, "de-instantiate (19)");
  return ok;
}

// Where `got` first strays from `want`, or empty.
std::string CompareFrames(const Frames& want, const Frames& got, const std::string& who) {
  for (size_t k = 0; k < want.size() && k < got.size(); ++k) {
    const int difference = LargestDifference(want[k], got[k]);
    if (difference > kSamePixels)
      return who + ", frame " + std::to_string(k + 1) +
             ": differs from the instance alone by up to " + std::to_string(difference) + "/255";
  }
  return {};
}

// One of two instances run side by side: where it lives, its settings and its frames alone.
struct Side {
  CheckHost& host;
  HostOutput& out;
  const std::vector<float>& values;
  const Frames& alone;
  std::string name;  // "A", "on the second context", ...
};

// Makes both instances, sets them and runs them frame by frame in turn, each side's context made
// current before its calls (which changes nothing when both share one); where a side strays
// from its frames alone goes to `found`.
void RunInTurn(Side (&sides)[2], const std::vector<ParamInfo>& params, int count, Findings& found) {
  void* instances[2] = {nullptr, nullptr};
  for (int s = 0; s < 2; ++s) {
    sides[s].host.MakeCurrent();
    instances[s] =
        sides[s].host.Instantiate(sides[s].out, found, "instantiate (18) " + sides[s].name);
  }
  if (instances[0] == nullptr || instances[1] == nullptr) {
    found.Add("instantiate (18) answered FF_FAIL");
  } else {
    for (int s = 0; s < 2; ++s) {
      sides[s].host.MakeCurrent();
      sides[s].host.SetParams(sides[s].out, instances[s], params, sides[s].values, found,
                              "set parameter (8) " + sides[s].name);
    }
    Frames got[2];
    for (int k = 0; k < count; ++k) {
      for (int s = 0; s < 2; ++s) {
        sides[s].host.MakeCurrent();
        sides[s].host.ProcessClipFrame(sides[s].out, instances[s], k, found,
                                       "process (17) " + sides[s].name);
        got[s].push_back(sides[s].out.frame.ReadPixels());
      }
    }
    for (int s = 0; s < 2; ++s) {
      const std::string stray = CompareFrames(sides[s].alone, got[s], "instance " + sides[s].name);
      if (!stray.empty()) found.Add(stray);
    }
  }
  for (int s = 1; s >= 0; --s) {
    if (instances[s] == nullptr) continue;
    sides[s].host.MakeCurrent();
    sides[s].host.Deinstantiate(sides[s].out, instances[s], found,
                                "de-instantiate (19) " + sides[s].name);
  }
}

// A display name (51) asked as hosts ask: on the instance, with a request whose buffer the
// plugin copies the name into (at most maxToWrite characters, no terminator added). The
// request's buffer is zeroed up to maxToWrite and filled with a guard byte after it.
struct DisplayNameAnswer {
  bool answered = false;
  std::string text;      // up to the first zero
  bool overran = false;  // wrote past maxToWrite
};

constexpr char kGuardByte = '\x5a';

DisplayNameAnswer AskDisplayName(PluginLibrary& plugin, FFUInt32 index, void* instance,
                                 FFUInt32 maxToWrite) {
  std::vector<char> buffer(maxToWrite + 16, kGuardByte);
  std::fill(buffer.begin(), buffer.begin() + maxToWrite, '\0');
  GetStringStruct request{index, {buffer.data(), maxToWrite}};
  DisplayNameAnswer answer;
  answer.answered =
      plugin.Call(FF_GET_PARAMETER_DISPLAY_NAME, &request, instance).UIntValue == FF_SUCCESS;
  answer.text = std::string(buffer.data(), strnlen(buffer.data(), maxToWrite));
  answer.overran = std::any_of(buffer.begin() + maxToWrite, buffer.end(),
                               [](char c) { return c != kGuardByte; });
  return answer;
}

// The old form, which hosts do not use: a call whose input is the index, answered with a char*,
// asked globally and on the instance. Empty when refused both ways.
std::string OldFormDisplayName(PluginLibrary& plugin, FFUInt32 index, void* instance) {
  for (void* on : {static_cast<void*>(nullptr), instance}) {
    const void* text = plugin.Call(FF_GET_PARAMETER_DISPLAY_NAME, index, on).PointerValue;
    if (!IsRefusal(text))
      return Escaped(std::string(static_cast<const char*>(text),
                                 strnlen(static_cast<const char*>(text), 256)));
  }
  return {};
}

// Display names as hosts ask for them. An empty one, or a refusal, means "show the name"; a
// plugin that answers only the old form answers hosts nothing they can use either, so it fails
// with what they then show.
void CheckDisplayNames(CheckHost& host, HostOutput& out, void* instance,
                       const std::vector<ParamInfo>& params, Findings& state, CheckReport& report) {
  constexpr FFUInt32 kRoom = 256;
  constexpr FFUInt32 kShortRoom = 3;
  Findings found;
  size_t answered = 0, empty = 0, oldForm = 0;
  std::vector<std::string> shownInstead;  // "Mix_Rate" instead of "Mix Rate"
  bool underscores = false;
  for (const ParamInfo& p : params) {
    const std::string which = "parameter " + std::to_string(p.index) + " \"" + p.name + "\"";
    const DisplayNameAnswer answer =
        host.Checked(out, state, "display name (51) of " + p.name,
                     [&] { return AskDisplayName(host.Plugin(), p.index, instance, kRoom); });
    if (!answer.answered) {
      const std::string old =
          host.Checked(out, state, "display name (51) of " + p.name + " by index",
                       [&] { return OldFormDisplayName(host.Plugin(), p.index, instance); });
      if (old.empty()) continue;
      ++oldForm;
      if (old != p.name) {
        shownInstead.push_back("\"" + p.name + "\" instead of \"" + old + "\"");
        underscores = underscores || p.name.find('_') != std::string::npos;
      }
      continue;
    }
    ++answered;
    if (answer.text.empty()) ++empty;
    if (!AllPrintable(answer.text))
      found.Add(which + ": display name \"" + Escaped(answer.text) +
                "\" has bytes outside printable ASCII");
    if (answer.overran)
      found.Add(which + ": display name (51) wrote past the " + std::to_string(kRoom) +
                " characters the request allowed");
    if (answer.text.size() > kShortRoom && !answer.overran) {
      const DisplayNameAnswer shortAnswer = host.Checked(
          out, state,
          "display name (51) of " + p.name + " into " + std::to_string(kShortRoom) + " characters",
          [&] { return AskDisplayName(host.Plugin(), p.index, instance, kShortRoom); });
      if (shortAnswer.overran)
        found.Add(which + ": display name (51) wrote past the " + std::to_string(kShortRoom) +
                  " characters the request allowed");
    }
  }
  if (oldForm > 0) {
    constexpr size_t kExamples = 3;
    std::string examples;
    for (size_t k = 0; k < shownInstead.size() && k < kExamples; ++k)
      examples += (k > 0 ? ", " : "") + shownInstead[k];
    if (shownInstead.size() > kExamples)
      examples += ", and " + std::to_string(shownInstead.size() - kExamples) + " more";
    found.Add("display name (51) answered only as an index, not into a host's request, for " +
              std::to_string(oldForm) + " of " + std::to_string(params.size()) +
              " parameters: hosts get FF_FAIL and show each name as it is" +
              (underscores ? ", with underscores" : "") +
              (examples.empty() ? std::string() : " (" + examples + ")"));
  }
  const char* const kName = "display names, asked on an instance";
  if (!found.None())
    report.Add(kName, found);
  else if (answered == 0)
    report.Measured(kName, "refused for every parameter: hosts show the names");
  else
    report.Measured(
        kName, std::to_string(answered) + " of " + std::to_string(params.size()) +
                   " answered into the host's request" +
                   (empty > 0 ? ", " + std::to_string(empty) + " of them empty (the name is shown)"
                              : std::string()));
}

bool SameFloat(float got, float want) {
  return std::fabs(got - want) <= 1e-6f * std::max(1.0f, std::fabs(want));
}

// Each parameter set to a value other than its default and read back, the way its type carries
// values, then set back to its default.
void SetThenGet(CheckHost& host, HostOutput& out, void* instance,
                const std::vector<ParamInfo>& params, Findings& state, Findings& found) {
  PluginLibrary& plugin = host.Plugin();
  const std::vector<float> others = OtherValues(params);
  for (size_t k = 0; k < params.size(); ++k) {
    const ParamInfo& p = params[k];
    const std::string what = "set parameter (8) " + p.name;
    const ParamKind kind = KindOf(p.type);
    if (kind == ParamKind::kText) {
      const char* const kText = "tessera-check";
      host.Checked(out, state, what, [&] { return plugin.SetParamText(instance, p.index, kText); });
      const std::string got = plugin.GetParamText(instance, p.index);
      if (got != kText)
        found.Add(p.name + " (" + ParamTypeName(p.type) + "): set \"" + kText + "\", got \"" + got +
                  "\"");
      host.Checked(out, state, what,
                   [&] { return plugin.SetParamText(instance, p.index, p.defaultText.c_str()); });
      continue;
    }
    if (!Settable(p)) continue;
    const float value = others[k];
    host.SetParam(out, instance, p.index, value, state, what);
    const float got = plugin.GetParam(instance, p.index);
    // An event is momentary: it may have fallen back to 0 already.
    const bool momentary = kind == ParamKind::kEvent && got == 0.0f;
    if (!SameFloat(got, value) && !momentary)
      found.Add(p.name + " (" + ParamTypeName(p.type) + "): set " + Number(value) + ", got " +
                Number(got));
    host.SetParam(out, instance, p.index, p.defaultValue, state, what);
    if (kind == ParamKind::kEvent && !SameFloat(plugin.GetParam(instance, p.index), 0.0f) &&
        p.defaultValue == 0.0f)
      found.Add(p.name + " (Event): set 0, got " + Number(plugin.GetParam(instance, p.index)));
  }
}

}  // namespace

const char* const kInstantiates = "instantiates on GL";

bool CheckInstance(CheckHost& host, const std::vector<ParamInfo>& params, CheckReport& report) {
  const CheckOptions& options = host.Options();
  std::string error;
  const char* const kStage = "one instance";
  report.Begin(kStage, kInstantiates);
  HostOutput* out = host.AddOutput(error);
  if (out == nullptr) {
    report.Add(kInstantiates, false, "a host framebuffer: " + error);
    return false;
  }
  host.SetStage(kStage);
  Findings state;  // goes to the host's state log
  void* instance = host.Instantiate(*out, state, "instantiate (18)");
  report.Add(kInstantiates, instance != nullptr, "instantiate (18) answered FF_FAIL");
  if (instance == nullptr) return false;

  report.Begin(kStage, "display names, asked on an instance");
  CheckDisplayNames(host, *out, instance, params, state, report);
  report.Begin(kStage, "set then get returns the value");
  Findings setGet;
  SetThenGet(host, *out, instance, params, state, setGet);
  report.Add("set then get returns the value", setGet);
  report.Begin(kStage, "setting an index past the last refused");
  const FFUInt32 past = static_cast<FFUInt32>(params.size());
  report.Add("setting an index past the last refused",
             host.SetParam(*out, instance, past, 0.5f, state, "set parameter (8) past the last") ==
                 FF_FAIL,
             "set parameter (8) for index " + std::to_string(past) + " answered FF_SUCCESS");

  // Frames at the defaults, then one at each other setting of each parameter (the others at
  // their defaults), so that a plugin that passes its input through at the defaults is still
  // seen drawing.
  report.Begin(kStage, "processes a moving picture with transparency");
  Findings processing, premultiplied;
  const auto frame = [&](int k, const std::string& when) {
    if (host.ProcessClipFrame(*out, instance, k, state, "process (17), " + when) != FF_SUCCESS)
      processing.Add(when + ": process (17) answered FF_FAIL");
    if (options.premultiplied && premultiplied.None()) {
      const std::string problem = ColourAboveAlpha(out->frame.ReadImage(), 0);
      if (!problem.empty()) premultiplied.Add(when + ": " + problem);
    }
  };
  for (int k = 0; k < options.frames; ++k) frame(k, "frame " + std::to_string(k + 1));
  const std::vector<ParamValue> settings = CoverageValues(params);
  int k = options.frames;
  for (const ParamValue& setting : settings) {
    const float was = host.Plugin().GetParam(instance, setting.index);
    host.SetParam(*out, instance, setting.index, setting.value, state,
                  "set parameter (8) " + setting.text);
    frame(k++, "a frame with " + setting.text);
    host.SetParam(*out, instance, setting.index, was, state, "set parameter (8) back");
  }
  const std::string covered = std::to_string(options.frames) + " frames at the defaults, then " +
                              std::to_string(settings.size()) +
                              " at other settings (each parameter at its extremes and middle)";
  if (processing.None())
    report.Measured("processes a moving picture with transparency", covered);
  else
    report.Add("processes a moving picture with transparency", processing);
  host.Deinstantiate(*out, instance, state, "de-instantiate (19)");
  if (options.premultiplied) {
    if (premultiplied.None())
      report.Measured("premultiplied output", covered);
    else
      report.Add("premultiplied output", premultiplied);
  }
  return true;
}

void CheckInstanceCycles(CheckHost& host, CheckReport& report) {
  report.Begin("instance cycles", "no GL objects left over instance cycles");
  std::string error;
  HostOutput* out = host.AddOutput(error);
  if (out == nullptr) {
    report.Add("no GL objects left over instance cycles", false, "a host framebuffer: " + error);
    return;
  }
  host.SetStage("instance cycles");
  Findings state;  // goes to the host's state log
  bool ran = true;
  const auto cycle = [&] {
    void* instance = host.Instantiate(*out, state, "instantiate (18)");
    if (instance == nullptr) {
      ran = false;
      return;
    }
    for (int k = 0; k < 2; ++k) host.ProcessClipFrame(*out, instance, k, state, "process (17)");
    host.Deinstantiate(*out, instance, state, "de-instantiate (19)");
    // The driver frees what the instance deleted once the GPU is done with it.
    glFinish();
  };
  // The first cycle may make what a plugin keeps for the context or the process (programs,
  // caches); every later one must give back every GL object it made.
  cycle();
  const LiveObjects objectsBefore = CountLiveObjects();
  // Memory, sampled after every cycle. The driver frees what an instance deleted some time
  // after the call: llvmpipe within a few cycles, give or take a few megabytes at any sample;
  // zink only when the command batches that used it are recycled, tens of megabytes over the
  // first cycles. So the lowest sample of the last four cycles is compared with the lowest of
  // the four before them: passing moments of extra memory drop out, and a plugin that keeps
  // something per instance is four instances' worth higher.
  constexpr int kWindow = 4;
  std::vector<int64_t> samples;
  for (int c = 0; c < 2 * kWindow; ++c) {
    cycle();
    samples.push_back(ProcessMemoryInUse());
  }
  const int64_t growth = *std::min_element(samples.begin() + kWindow, samples.end()) -
                         *std::min_element(samples.begin(), samples.begin() + kWindow);
  const LiveObjects objectsAfter = CountLiveObjects();
  constexpr int kCycles = 2 * kWindow;
  if (!ran) {
    report.Add("no GL objects left over instance cycles", false,
               "instantiate (18) answered FF_FAIL");
    report.Add("no memory growth over instance cycles", false, "instantiate (18) answered FF_FAIL");
    return;
  }
  report.Add("no GL objects left over instance cycles", objectsBefore == objectsAfter,
             GrowthText(objectsBefore, objectsAfter, kCycles,
                        "cycle of instantiate, 2 frames, de-instantiate"));
  // The driver's own memory wanders: with llvmpipe the samples of one run spread over up to
  // 9 MB, and this difference came out between -6 and +5 MB on our plugin in a dozen runs. A
  // plugin that keeps a frame's worth per instance (8 MB at 1920x1080) grows 32 MB here; what
  // leaks less is left to the GL object count.
  constexpr int64_t kAllowedGrowth = 16 << 20;
  char figure[64];
  std::snprintf(figure, sizeof figure, "%.2f MB from cycles 2-%d to cycles %d-%d",
                static_cast<double>(growth) / (1 << 20), kWindow + 1, kWindow + 2, kCycles + 1);
  if (growth <= kAllowedGrowth)
    report.Measured("no memory growth over instance cycles", figure,
                    {{"growth_mb", static_cast<double>(growth) / (1 << 20)}});
  else
    report.Add("no memory growth over instance cycles", false, std::string("grew ") + figure);
}

void CheckSharing(CheckHost& host, const std::vector<ParamInfo>& params, CheckReport& report) {
  const char* const kOneContext =
      "instances interleaved on one context give the same pixels as each alone";
  const char* const kTwoContexts =
      "instances on two contexts that share nothing give the same pixels as each alone";
  const int count = host.Options().frames;
  report.Begin("instances side by side", kOneContext);
  std::string error;
  HostOutput* outA = host.AddOutput(error);
  HostOutput* outB = outA != nullptr ? host.AddOutput(error) : nullptr;
  if (outB == nullptr) {
    report.Add(kOneContext, false, "host framebuffers: " + error);
    return;
  }
  host.SetStage("instances side by side");
  const std::vector<float> valuesA = DefaultValues(params);
  const std::vector<float> valuesB = OtherValues(params);
  Findings alone;
  Frames framesA, againA, framesB;
  const bool ok = RenderAlone(host, *outA, params, valuesA, count, framesA, alone) &&
                  RenderAlone(host, *outA, params, valuesA, count, againA, alone) &&
                  RenderAlone(host, *outB, params, valuesB, count, framesB, alone);
  if (!ok || !alone.None()) {
    report.Add(kOneContext, false, "alone: " + alone.Text());
    report.Add(kTwoContexts, false, "alone: " + alone.Text());
    return;
  }
  const std::string repeat = CompareFrames(framesA, againA, "a second instance alone");
  if (!repeat.empty()) {
    const std::string why =
        "not repeatable: " + repeat + " (the plugin follows a clock of its own)";
    report.Skip(kOneContext, why);
    report.Skip(kTwoContexts, why);
    return;
  }

  // Two instances with different settings, frame by frame in turn on one context.
  {
    Findings found;
    Side sides[2] = {{host, *outA, valuesA, framesA, "A"}, {host, *outB, valuesB, framesB, "B"}};
    RunInTurn(sides, params, count, found);
    report.Add(kOneContext, found);
  }

  // The same on a second context that shares no object with the first, switching between the
  // two every frame as a host with two output windows does.
  report.Begin("instances on two contexts", kTwoContexts);
  CheckHost other(host.Session(), host.Options());
  std::string otherError;
  HostOutput* outOther = nullptr;
  other.LogStateTo(host.Log());
  other.BeforeEveryCall(host.BeforeCallHook());
  other.SetStage("instances on two contexts");
  Findings found;
  if (!other.Create(otherError) || (outOther = other.AddOutput(otherError)) == nullptr) {
    found.Add("a second context: " + otherError);
  } else {
    Side sides[2] = {{host, *outA, valuesA, framesA, "on the first context"},
                     {other, *outOther, valuesB, framesB, "on the second context"}};
    RunInTurn(sides, params, count, found);
  }
  other.Destroy();
  host.MakeCurrent();
  report.Add(kTwoContexts, found);
}

}  // namespace tessera::hostkit
