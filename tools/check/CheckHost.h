// What the instance checks share: a GL context of the checker's own with, per instance, a
// host framebuffer and an input picture, and every plugMain call made as a host makes it, with
// what the call left changed in the GL state written down.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/check/DriverMessages.h"
#include "tools/check/Findings.h"
#include "tools/check/PluginCheck.h"
#include "tools/check/StateLog.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostGLContext.h"
#include "tools/host/HostParams.h"
#include "tools/host/HostSession.h"

namespace tessera::hostkit {

std::string Number(double value);
// Only characters 0x20..0x7e (an empty text is printable).
bool AllPrintable(const std::string& text);

// What is alive after `times` repeats of some work that was not alive before: "+1 texture per
// cycle" when every kind grew evenly, else the total "over 8 cycles".
std::string GrowthText(const LiveObjects& before, const LiveObjects& after, int times,
                       const std::string& per);

// A state difference that is a GL error the call raised.
bool IsGLError(const std::string& leak);

// One host output: the framebuffer an instance draws into and the picture it is given (and a
// mixer's second picture).
struct HostOutput {
  HostFrame frame;
  InputTexture input;
  InputTexture second;
  bool Create(int width, int height, std::string& error);
  void Destroy();
};

// The moving picture every check shows: the built-in clip, figure over transparency, at
// 30 frames a second from one second in. A mixer's second input runs this many frames ahead.
double ClipSeconds(int frame);
constexpr int kSecondInputLead = 15;
// "160x90".
std::string SizeText(const FFGLViewportStruct& viewport);

class CheckHost {
 public:
  CheckHost(HostSession& hostSession, const CheckOptions& checkOptions)
      : session(hostSession), options(checkOptions) {}
  ~CheckHost() = default;
  CheckHost(const CheckHost&) = delete;
  CheckHost& operator=(const CheckHost&) = delete;

  // Makes the context (sharing nothing with any other) and leaves it current.
  bool Create(std::string& error);
  // Releases the outputs, then the context.
  void Destroy();
  bool MakeCurrent() { return context.MakeCurrent(); }
  const HostGLContext& Context() const { return context; }
  HostSession& Session() { return session; }
  const CheckOptions& Options() const { return options; }
  PluginLibrary& Plugin() { return session.Plugin(); }
  // The inputs a frame carries for the plugin's type: 0 for a source, 2 for a mixer, else 1.
  int Inputs() const;

  // A new output of the options' size (or the size given); null with `error` set on failure.
  HostOutput* AddOutput(std::string& error, int width = 0, int height = 0);

  // Calls made the way a host makes them: the output bound with its viewport, the state as the
  // host hands it over, and anything the call left changed or any GL error noted as `what`
  // (for Instantiate followed by " at WxH", the output's size).
  void* Instantiate(HostOutput& out, Findings& state, const std::string& what);
  void* InstantiateAt(HostOutput& out, const FFGLViewportStruct& viewport, Findings& state,
                      const std::string& what);
  FFResult Deinstantiate(HostOutput& out, void* instance, Findings& state, const std::string& what);
  FFResult Resize(HostOutput& out, void* instance, const FFGLViewportStruct& viewport,
                  Findings& state, const std::string& what);
  FFResult SetParam(HostOutput& out, void* instance, FFUInt32 index, float value, Findings& state,
                    const std::string& what);
  // Sets every standard and option parameter to the given values.
  void SetParams(HostOutput& out, void* instance, const std::vector<ParamInfo>& params,
                 const std::vector<float>& values, Findings& state, const std::string& what);
  // Frame `k` of the clip as the output's input pictures, as many as the plugin takes.
  bool UploadClipFrame(HostOutput& out, int k, std::string& error);
  // Frame `k` of the clip as the output's first input, whatever the plugin takes.
  bool UploadClipPicture(HostOutput& out, int k, std::string& error);
  // Frame `k` of the clip: pictures uploaded, time set to the clip's (or just after the
  // instance's last time, should that be later: host time never stands still or goes back
  // here), output cleared to transparent black, processed and waited for.
  FFResult ProcessClipFrame(HostOutput& out, void* instance, int k, Findings& state,
                            const std::string& what);
  // Process calls made so far.
  int ProcessCalls() const { return processCalls; }
  // Any process record on the next frame's time, made with the output bound.
  FFResult ProcessRecord(HostOutput& out, void* instance, ProcessOpenGLStruct* record,
                         Findings& state, const std::string& what);
  // The same at the time given, which may go back.
  FFResult ProcessRecordAt(HostOutput& out, void* instance, ProcessOpenGLStruct* record,
                           double seconds, Findings& state, const std::string& what);

  // A call of any kind, checked like the others.
  template <typename Call>
  auto Checked(HostOutput& out, Findings& state, const std::string& what, Call&& call) {
    if (beforeCall) beforeCall(what);
    std::vector<std::string> leaks;
    auto result = session.Checked(out.frame, 0, leaks, [&] {
      driver.Clear();
      auto answer = call();
      // Before the state probe makes GL calls of its own.
      driverErrors = driver.Errors();
      return answer;
    });
    Route(leaks, state, what);
    return result;
  }

  // Whose calls are being made, which decides where what they leave changed goes:
  //   kGood     good input: it goes to the log, and is the baseline the cases compare with
  //   kInContractCase
  //             bad input hosts send, and the good frame after any case: a GL error the
  //             baseline has goes to the log, a new one to the call's findings; any other change
  //             to the log (a binding left behind is named once, whichever call showed it)
  //   kOutOfContractCase
  //             input no host sends: what the baseline has goes to the log, anything new to the
  //             call's findings (it belongs to the case and its tier)
  // Without a log everything goes to the call's findings.
  enum class Calls { kGood, kInContractCase, kOutOfContractCase };
  void MakeCalls(Calls kind) { calls = kind; }
  // With a log, what the calls leave changed goes there, under the stage's name, as above: one
  // check then names a plugin's state faults, whichever check's calls showed them.
  void LogStateTo(StateLog* log) { stateLog = log; }
  StateLog* Log() const { return stateLog; }
  void SetStage(std::string name) { stage = std::move(name); }
  // What good calls left changed, GL errors with what the driver said about them.
  const std::set<std::string>& Baseline() const { return baseline; }
  void AddToBaseline(const std::set<std::string>& changes) {
    baseline.insert(changes.begin(), changes.end());
  }
  // Told what each call is before it is made: a crash can then name the call it ended.
  void BeforeEveryCall(std::function<void(const std::string&)> hook) {
    beforeCall = std::move(hook);
  }
  const std::function<void(const std::string&)>& BeforeCallHook() const { return beforeCall; }
  // Tells the hook of work under way that makes no checked call (the timed frames of the cost
  // check), so that a child process of the checker is not taken for hung.
  void Announce(const std::string& what) {
    if (beforeCall) beforeCall(what);
  }
  // GL errors that would go to a call's findings go here instead (null: to the call's).
  void GLErrorsTo(Findings* sink) { glErrorSink = sink; }

 private:
  bool UploadPicture(HostOutput& out, InputTexture& input, int index, std::string& error);
  // Sends what a call left changed where `calls` says.
  void Route(const std::vector<std::string>& leaks, Findings& state, const std::string& what);

  HostSession& session;
  const CheckOptions& options;
  HostGLContext context;
  std::vector<std::unique_ptr<HostOutput>> outputs;
  std::vector<Image> clip;  // frames of the clip made so far, by index
  StateLog* stateLog = nullptr;
  std::string stage;
  Calls calls = Calls::kGood;
  Findings* glErrorSink = nullptr;
  std::set<std::string> baseline;  // what good calls (and in-contract cases' bindings) left
  DriverMessages driver;
  std::vector<std::string> driverErrors;  // what the driver said during the last call
  std::function<void(const std::string&)> beforeCall;
  std::map<void*, double> lastTime;  // by live instance, the host time it was last given
  int processCalls = 0;
  std::vector<ParamSetting> settings;  // the options' settings, resolved on first use
  bool settingsResolved = false;
};

// The defaults, and values inside each range other than the defaults (an event triggered).
std::vector<float> DefaultValues(const std::vector<ParamInfo>& params);
std::vector<float> OtherValues(const std::vector<ParamInfo>& params);
// Settings other than the default that a picture check also draws at: each number parameter at
// its two extremes and its middle, each option's first, middle and last element, a switch
// flipped, an event triggered.
struct ParamValue {
  FFUInt32 index = 0;
  float value = 0.0f;
  std::string text;  // "Mix at 0"
};
std::vector<ParamValue> CoverageValues(const std::vector<ParamInfo>& params);
// The range a number parameter is set in: the range query's answer, or 0..1.
void RangeOf(const ParamInfo& p, float& min, float& max);

// A fixed-size identity field up to its first zero.
std::string FixedText(const char* text, size_t size);
// "an effect", "a source", "a mixer", or null for any other type.
const char* PluginTypeName(FFUInt32 type);

// The checks without GL, in report order: the identity, then the parameter list (`hostNames`:
// each name as hosts read it; the params' names are the same, escaped).
void CheckIdentity(const PluginLibrary& plugin, const PluginInfoStruct& info, CheckReport& report);
void CheckParameters(const PluginLibrary& plugin, const std::vector<ParamInfo>& params,
                     const std::vector<std::string>& hostNames, CheckReport& report);

// The instance checks, in report order, each on a host of its own or the one given. The first
// says whether the plugin made an instance at all.
extern const char* const kInstantiates;  // "instantiates on GL"
bool CheckInstance(CheckHost& host, const std::vector<ParamInfo>& params, CheckReport& report);
void CheckInstanceCycles(CheckHost& host, CheckReport& report);
void CheckSharing(CheckHost& host, const std::vector<ParamInfo>& params, CheckReport& report);
void CheckCost(CheckHost& host, CheckReport& report);

// The cases of bad host input, each of which may crash the plugin.
const std::vector<std::string>& BadInputCaseNames();
// Input hosts send, and input the FFGL contract rules out (no host sends it), whose faults are
// warnings unless the run is strict.
enum class BadInputTier { kInContract, kOutOfContract };
BadInputTier TierOf(const std::string& caseName);
// The case is about the input textures, so a source (which takes none) has nothing to show.
bool AboutInputs(const std::string& caseName);
// What one case found.
struct CaseFindings {
  Findings problems;  // a crash, a hang, a GL error or a change the case adds, a refused frame
  Findings notes;     // what happened and fails nothing (a deleted texture's GL error)
  Findings objects;   // the GL objects the case's refused frames left alive (in-contract input)
  StateLog state;     // what the case's calls left changed that belongs to the state check
};
// Runs one case in this process on a context of its own; no problems when it passed.
// A GL error that the plugin's good frames do not raise fails the case (or is its note). What
// else the calls left changed in the GL state goes to `state`, for the state check, except
// what only the own calls of a case outside the contract left changed: that belongs to the
// case. `baseline` is what good calls left changed in the instance checks.
// `beforeCall` (may be empty) is told what each call is before it is made.
CaseFindings RunBadInputCase(HostSession& session, const std::vector<ParamInfo>& params,
                             const CheckOptions& options, const std::string& name,
                             const std::set<std::string>& baseline = {},
                             const std::function<void(const std::string&)>& beforeCall = {});
// Whether a case's refused frames are counted for GL objects left alive.
bool CountsRefusedObjects(const std::string& caseName);

}  // namespace tessera::hostkit
