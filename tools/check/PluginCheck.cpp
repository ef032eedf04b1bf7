// The run, in the order a host meets a plugin: its identity and parameter list without GL, then
// an instance on a GL context through a few frames of a moving picture with transparency, then
// bad host input. Every stage that runs plugin code runs in a child process of the checker (the
// checker run again), which hands over what it found as records as it goes: a crash or a hang
// then ends that stage only, and is reported with whatever was found before it.
#include "tools/check/PluginCheck.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tools/check/CheckHost.h"
#include "tools/check/ChildProcess.h"
#include "tools/check/HostReads.h"
#include "tools/check/PluginLog.h"
#include "tools/check/Records.h"

namespace tessera::hostkit {
namespace {

// ------------------------------------------------------------------------------------------
// Records: what a child hands its parent, one line each, as fields (Records.h)

// The first field says what a record is.
constexpr char kPluginRecord[] = "plugin";        // id, name, type, version, type code
constexpr char kRendererRecord[] = "renderer";    // the OpenGL the instance checks ran on
constexpr char kBeginRecord[] = "begin";          // stage index, stage, check about to run
constexpr char kResultRecord[] = "result";        // a check's result
constexpr char kStateRecord[] = "state";          // what calls left changed (a StateLog)
constexpr char kBaselineRecord[] = "baseline";    // a change good calls left
constexpr char kEndRecord[] = "end";              // how the stages ended: one of these
constexpr char kEndGo[] = "go";                   //   every stage ran: on to bad input
constexpr char kEndStop[] = "stop";               //   nothing more can be checked
constexpr char kEndNoInstance[] = "no instance";  // the plugin made no instance

// Appends records to a file as they come, each flushed, so that a crash keeps them; without a
// file, keeps them in memory (the checks run in this process).
class RecordSink {
 public:
  explicit RecordSink(const std::string& path) {
    if (!path.empty()) file.open(path, std::ios::binary | std::ios::trunc);
  }
  void Write(const std::vector<std::string>& fields) {
    if (file.is_open()) {
      file << EncodeFields(fields) << '\n';
      file.flush();
    } else {
      records.push_back(fields);
    }
  }
  const std::vector<std::vector<std::string>>& Records() const { return records; }

 private:
  std::ofstream file;
  std::vector<std::vector<std::string>> records;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  // Reading up to a zero byte takes in a whole text file, line breaks included. A file that does
  // not exist gives an empty string, which RunCaseInChild relies on when a child ended before
  // writing.
  std::getline(file, text, '\0');
  return text;
}

std::vector<std::vector<std::string>> ReadRecords(const std::filesystem::path& path) {
  std::vector<std::vector<std::string>> records;
  const std::string text = ReadFile(path);
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields = DecodeFields(text.substr(begin, end - begin));
    if (!fields.empty()) records.push_back(std::move(fields));
    begin = end + 1;
  }
  return records;
}

std::vector<std::string> EncodeResult(const CheckResult& r) {
  std::vector<std::string> names, values;
  for (const Figure& f : r.figures) {
    char value[40];
    std::snprintf(value, sizeof value, "%.17g", f.value);
    names.push_back(f.name);
    values.push_back(value);
  }
  return {kResultRecord,
          r.name,
          std::to_string(static_cast<int>(r.status)),
          r.detail,
          EncodeFields(r.findings),
          EncodeFields(names),
          EncodeFields(values),
          EncodeFields(r.driverMessages),
          EncodeFields(r.pluginLog)};
}

bool DecodeResult(const std::vector<std::string>& fields, CheckResult& r) {
  if (fields.size() < 9) return false;
  r.name = fields[1];
  const int status = std::atoi(fields[2].c_str());
  if (status < 0 || status > static_cast<int>(CheckStatus::kNoted)) return false;
  r.status = static_cast<CheckStatus>(status);
  r.detail = fields[3];
  r.findings = DecodeFields(fields[4]);
  const std::vector<std::string> names = DecodeFields(fields[5]);
  const std::vector<std::string> values = DecodeFields(fields[6]);
  for (size_t k = 0; k < names.size() && k < values.size(); ++k)
    r.figures.push_back({names[k], std::strtod(values[k].c_str(), nullptr)});
  r.driverMessages = DecodeFields(fields[7]);
  r.pluginLog = DecodeFields(fields[8]);
  return true;
}

// The plugin's log lines that arrived since the last result join a result that found
// something, on its first finding; lines logged during a check that found nothing explain
// nothing and are dropped.
void AttachLog(CheckResult& r) {
  const std::vector<std::string> lines = TakeNewPluginLogLines();
  if (lines.empty() || r.status == CheckStatus::kPassed || r.status == CheckStatus::kSkipped ||
      r.findings.empty())
    return;
  const std::string quote = PluginLogQuote(lines);
  const std::string& first = r.findings.front();
  if (r.detail.compare(0, first.size(), first) == 0) r.detail.insert(first.size(), quote);
  r.findings.front() += quote;
  for (const std::string& line : lines) r.pluginLog.push_back(line);
}

void AttachLog(Findings& found) {
  const std::vector<std::string> lines = TakeNewPluginLogLines();
  if (lines.empty() || found.None()) return;
  found.AppendToFirst(PluginLogQuote(lines));
  for (const std::string& line : lines) found.AddPluginLog(line);
}

// ------------------------------------------------------------------------------------------
// The stages that run plugin code, in order

enum Stage { kLoading, kOneInstance, kInstanceCycles, kSideBySide, kCost, kStages };

const char* const kLoads = "loads, answers its information record and initialises";
const char* const kObjects = "no GL objects left over refused frames";
const char* const kStateCheck = "the default GL state after every call";
const char* const kContextCheck = "an OpenGL context for the instance checks";

// The checks after one instance, in report order, for a plugin that makes no instance.
std::vector<std::string> LaterInstanceChecks(const CheckOptions& options) {
  std::vector<std::string> names = {
      "no GL objects left over instance cycles", "no memory growth over instance cycles",
      "instances interleaved on one context give the same pixels as each alone",
      "instances on two contexts that share nothing give the same pixels as each alone"};
  if (options.cost) names.push_back("cost per frame");
  return names;
}

// Runs the stages from `from` on, writing what they find to `sink`. The loading stage always
// runs (every later stage needs the plugin loaded), but reports only when `from` is itself.
// `beforeCall` is told of each call about to be made.
void RunStages(const CheckOptions& options, int from, RecordSink& sink,
               const std::function<void(const std::string&)>& beforeCall) {
  const auto call = [&](const std::string& what) {
    if (beforeCall) beforeCall(what);
  };
  CheckReport report;
  bool quiet = from > kLoading;
  int stage = kLoading;
  StateLog state;  // what the calls left changed since the last record of it
  CheckHost* host = nullptr;
  std::set<std::string> baselineWritten;
  const auto flush = [&] {
    if (!state.None()) sink.Write({kStateRecord, state.Serialise()});
    state = StateLog{};
    if (host == nullptr) return;
    for (const std::string& change : host->Baseline())
      if (baselineWritten.insert(change).second) sink.Write({kBaselineRecord, change});
  };
  // Begin records are written even while quiet: a crash on loading again must be seen as one.
  report.OnBegin([&](const std::string& stageName, const std::string& check) {
    flush();
    sink.Write({kBeginRecord, std::to_string(stage), stageName, check});
  });
  report.OnResult([&](CheckResult& r) {
    AttachLog(r);
    if (!quiet) sink.Write(EncodeResult(r));
  });
  const auto end = [&](const char* how) {
    flush();
    sink.Write({kEndRecord, how});
  };

  HostSession session("tessera-check");
  session.SetLogCallback(PluginLogCallback());
  session.BeforeEachStep(call);
  std::string error;
  report.Begin("loading", kLoads);
  const bool opened = session.Open(options.pluginPath, error);
  report.Add(kLoads, opened, error);
  if (!opened) return end(kEndStop);
  const PluginInfoStruct& info = *session.Info();
  {
    const char* type = PluginTypeName(info.PluginType);
    std::string version;
    if (const PluginExtendedInfoStruct* extended = session.Plugin().GetExtendedInfo())
      version = std::to_string(extended->PluginMajorVersion) + "." +
                std::to_string(extended->PluginMinorVersion);
    // "an effect" -> "effect"
    sink.Write({kPluginRecord, Escaped(FixedText(info.PluginUniqueID, sizeof info.PluginUniqueID)),
                Escaped(FixedText(info.PluginName, sizeof info.PluginName)),
                type != nullptr ? std::string(type).substr(std::string(type).find(' ') + 1)
                                : "type " + std::to_string(info.PluginType),
                version, std::to_string(info.PluginType)});
  }
  report.Begin("loading", "input counts fit the plugin type, minimum at most maximum");
  call("capabilities (10)");
  CheckIdentity(session.Plugin(), info, report);
  report.Begin("loading", "parameter names");
  call("the parameter queries (4, 5, 6, 15, 31, 35, 36, 41, 51)");
  std::vector<std::string> hostNames;
  const std::vector<ParamInfo> params = QueryParamsAsHosts(session.Plugin(), &hostNames);
  report.Begin("loading", "an index past the last refused");
  call("the parameter queries of the index past the last (5, 6)");
  CheckParameters(session.Plugin(), params, hostNames, report);
  if (PluginTypeName(info.PluginType) == nullptr) {
    report.Skip("the instance checks", "not an effect, source or mixer: nothing to draw it as");
    return end(kEndStop);
  }
  if (!options.settings.empty()) {
    std::string problems;
    for (const std::string& text : options.settings) {
      ParamSetting setting;
      std::string why;
      if (!ResolveSetting(params, text, setting, why))
        problems += (problems.empty() ? "" : "; ") + why;
    }
    report.Add("the parameters given with --set", problems.empty(), problems);
    if (!problems.empty()) return end(kEndStop);
  }
  quiet = false;
  if (from <= kLoading) from = kOneInstance;

  CheckHost checkHost(session, options);
  stage = from;
  report.Begin("one instance", kContextCheck);
  if (!checkHost.Create(error)) {
    report.Add(kContextCheck, false, error);
    return end(kEndStop);
  }
  host = &checkHost;
  sink.Write(
      {kRendererRecord, checkHost.Context().Version() + ", " + checkHost.Context().Renderer()});
  checkHost.LogStateTo(&state);
  checkHost.BeforeEveryCall(beforeCall);
  const char* how = kEndGo;
  for (stage = from; stage < kStages; ++stage) {
    if (stage == kOneInstance && !CheckInstance(checkHost, params, report)) {
      how = kEndNoInstance;
      break;
    }
    if (stage == kInstanceCycles) CheckInstanceCycles(checkHost, report);
    if (stage == kSideBySide) CheckSharing(checkHost, params, report);
    if (stage == kCost && options.cost) CheckCost(checkHost, report);
  }
  flush();
  checkHost.Destroy();
  host = nullptr;
  session.Close();
  end(how);
}

// What the stages found, gathered from their records.
struct StageFindings {
  std::vector<CheckResult> results;
  PluginIdentity plugin;
  FFUInt32 pluginType = FF_EFFECT;
  std::string renderer;
  StateLog state;
  std::set<std::string> baseline;
  int stage = kLoading;  // the stage and check the last begin record named
  std::string stageName = "loading";
  std::string check = kLoads;
  std::string how;  // the end record's, empty without one
};

void Gather(const std::vector<std::vector<std::string>>& records, StageFindings& found) {
  for (const std::vector<std::string>& r : records) {
    const std::string& kind = r[0];
    if (kind == kPluginRecord && r.size() >= 6) {
      found.plugin.id = r[1];
      found.plugin.name = r[2];
      found.plugin.type = r[3];
      found.plugin.version = r[4];
      found.pluginType = static_cast<FFUInt32>(std::strtoul(r[5].c_str(), nullptr, 10));
    } else if (kind == kRendererRecord && r.size() >= 2) {
      found.renderer = r[1];
    } else if (kind == kBeginRecord && r.size() >= 4) {
      found.stage = std::atoi(r[1].c_str());
      found.stageName = r[2];
      found.check = r[3];
    } else if (kind == kResultRecord) {
      CheckResult result;
      if (DecodeResult(r, result)) found.results.push_back(std::move(result));
    } else if (kind == kStateRecord && r.size() >= 2) {
      found.state.Add(StateLog::Parse(r[1]));
    } else if (kind == kBaselineRecord && r.size() >= 2) {
      found.baseline.insert(r[1]);
    } else if (kind == kEndRecord && r.size() >= 2) {
      found.how = r[1];
    }
  }
}

// A temporary file of this process: "tessera-check-<pid>-<n><suffix>".
std::filesystem::path TemporaryPath(const std::string& suffix) {
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("tessera-check-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++counter) +
          suffix);
}

// The arguments every child of the checker gets: the plugin and the run's options.
std::vector<std::string> ChildArguments(const CheckOptions& options) {
  std::vector<std::string> arguments = {
      options.pluginPath, "--size",
      std::to_string(options.width) + "x" + std::to_string(options.height), "--frames",
      std::to_string(options.frames)};
  if (options.premultiplied) arguments.push_back("--premultiplied");
  if (options.cost) arguments.push_back("--cost");
  if (options.wallClock) arguments.push_back("--wall-clock");
  for (const std::string& setting : options.settings) {
    arguments.push_back("--set");
    arguments.push_back(setting);
  }
  return arguments;
}

// A child that ends with a result file and, before each call, what the call is in a file of its
// own. Its time limit starts anew with every call it begins: it has hung when a call has not
// returned after the limit.
struct ChildRun {
  ChildOutcome outcome;
  std::string result;    // the result file, read once the child ended
  std::string lastCall;  // what the last call begun was
};

ChildRun RunCheckerChild(const CheckOptions& options, std::vector<std::string> arguments,
                         std::vector<std::vector<std::string>>* records) {
  const std::filesystem::path resultPath = TemporaryPath(".txt");
  std::filesystem::path callPath = resultPath;
  callPath += ".call";
  std::error_code ignored;
  std::filesystem::remove(resultPath, ignored);
  std::filesystem::remove(callPath, ignored);
  arguments.push_back("--case-result");
  arguments.push_back(resultPath.string());
  std::filesystem::file_time_type lastSeen{};
  const auto progressed = [&] {
    std::error_code missing;
    const auto written = std::filesystem::last_write_time(callPath, missing);
    if (missing || written == lastSeen) return false;
    lastSeen = written;
    return true;
  };
  ChildRun run;
  run.outcome = RunChild(options.checkerPath, arguments, options.timeoutSeconds, progressed);
  if (records != nullptr)
    *records = ReadRecords(resultPath);
  else
    run.result = ReadFile(resultPath);
  run.lastCall = ReadFile(callPath);
  std::filesystem::remove(resultPath, ignored);
  std::filesystem::remove(callPath, ignored);
  return run;
}

// "crashed in one instance: signal 11 (Segmentation fault) during process (17), frame 1".
std::string Interruption(const ChildRun& run, const std::string& stage) {
  const std::string during = run.lastCall.empty() ? std::string() : " during " + run.lastCall;
  const ChildOutcome& o = run.outcome;
  if (!o.started) return "the checker's child process: " + o.description;
  if (o.hung) return o.description + " in " + stage + during;
  if (o.crashed) return "crashed in " + stage + ": " + o.description + during;
  return "ended in " + stage + " with " + o.description + during;
}

// The stages, each stretch of them in a child process: after a crash or a hang the stages after
// the one it ended carry on in a new child; after one while loading, nothing can.
StageFindings RunStagesInChildren(const CheckOptions& options) {
  StageFindings found;
  int from = kLoading;
  while (from < kStages) {
    std::vector<std::string> arguments = ChildArguments(options);
    arguments.push_back("--stages-from");
    arguments.push_back(std::to_string(from));
    std::vector<std::vector<std::string>> records;
    const ChildRun run = RunCheckerChild(options, arguments, &records);
    found.how.clear();
    Gather(records, found);
    const ChildOutcome& o = run.outcome;
    if (o.started && !o.hung && !o.crashed && o.exitCode == 0 && !found.how.empty()) break;
    // Charged to the check under way, unless that one was reported already.
    bool reported = false;
    for (const CheckResult& r : found.results) reported = reported || r.name == found.check;
    CheckResult crash;
    crash.name = reported ? found.stageName + " (after \"" + found.check + "\")" : found.check;
    crash.detail = Interruption(run, found.stageName);
    crash.findings = {crash.detail};
    found.results.push_back(crash);
    if (found.stage <= kLoading) {
      found.how = kEndStop;
      break;
    }
    if (found.check == kInstantiates && !reported) {
      found.how = kEndNoInstance;
      break;
    }
    from = std::max(from, found.stage) + 1;
    found.how = kEndGo;
    if (from == kCost && !options.cost) break;
  }
  return found;
}

// ------------------------------------------------------------------------------------------
// Bad input

// One case in a child process of the checker, which writes the case's problems, its notes,
// what its calls left changed and the GL objects its refused frames left alive, as four fields.
CaseFindings RunCaseInChild(const CheckOptions& options, const std::string& name,
                            const std::string& baselinePath) {
  std::vector<std::string> arguments = ChildArguments(options);
  arguments.insert(arguments.end(), {"--case", name});
  if (!baselinePath.empty()) arguments.insert(arguments.end(), {"--baseline", baselinePath});
  const ChildRun run = RunCheckerChild(options, arguments, nullptr);
  std::vector<std::string> sections = DecodeFields(run.result);
  sections.resize(4);
  CaseFindings found;
  found.state = StateLog::Parse(sections[2]);
  found.objects = Findings::Parse(sections[3]);
  const ChildOutcome& o = run.outcome;
  const std::string during = run.lastCall.empty() ? std::string() : " during " + run.lastCall;
  Findings& problems = found.problems;
  if (!o.started) {
    problems.Add("the case's process: " + o.description);
  } else if (o.hung) {
    problems.Add(o.description + during);
  } else if (o.crashed) {
    problems.Add("crashed (" + o.description + ")" + during);
  } else {
    problems = Findings::Parse(sections[0]);
    found.notes = Findings::Parse(sections[1]);
    if (o.exitCode != 0 && problems.None())
      problems.Add("the case's process ended with " + o.description);
  }
  return found;
}

// The bad-input cases, each in a child process of the checker when it can run one, so a crash
// or a hang ends only that case; told what good calls left changed in the instance checks.
constexpr size_t kCasesAtOnce = 4;
void CheckBadInput(const CheckOptions& options, const StageFindings& stages, StateLog& state,
                   CheckReport& report) {
  const bool source = stages.pluginType == FF_SOURCE;
  std::filesystem::path baselinePath;
  std::error_code ignored;
  std::unique_ptr<HostSession> session;  // for the cases run in this process
  std::vector<ParamInfo> params;
  if (!options.checkerPath.empty()) {
    baselinePath = TemporaryPath(".baseline");
    std::ofstream file(baselinePath, std::ios::binary);
    file << EncodeFields({stages.baseline.begin(), stages.baseline.end()});
  } else {
    session = std::make_unique<HostSession>("tessera-check");
    session->SetLogCallback(PluginLogCallback());
    std::string error;
    if (!session->Open(options.pluginPath, error)) {
      report.Add("loading the plugin again for the bad-input cases", false, error);
      return;
    }
    params = QueryParamsAsHosts(session->Plugin());
  }
  // The cases that apply, each run in a child of its own: a few at a time, since each is
  // mostly a process starting and a context being made.
  std::vector<std::string> names;
  for (const std::string& name : BadInputCaseNames())
    if (!source || !AboutInputs(name)) names.push_back(name);
  std::vector<CaseFindings> found(names.size());
  if (session != nullptr) {
    for (size_t k = 0; k < names.size(); ++k) {
      found[k] = RunBadInputCase(*session, params, options, names[k], stages.baseline);
      AttachLog(found[k].problems.None() ? found[k].notes : found[k].problems);
    }
  } else {
    std::atomic<size_t> next{0};
    const auto work = [&] {
      for (size_t k = next++; k < names.size(); k = next++)
        found[k] = RunCaseInChild(options, names[k], baselinePath.string());
    };
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kCasesAtOnce && w < names.size(); ++w) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
  }
  Findings objects;
  size_t k = 0;
  for (const std::string& name : BadInputCaseNames()) {
    if (k >= names.size() || names[k] != name) {
      report.Skip(name, "a source takes no input");
      continue;
    }
    const CaseFindings& result = found[k++];
    state.Add(result.state);
    objects.Add(result.objects);
    if (TierOf(name) == BadInputTier::kOutOfContract)
      report.AddOutOfContract(name, result.problems, options.strict, result.notes);
    else if (result.problems.None() && !result.notes.None())
      report.AddOutOfContract(name, result.problems, true, result.notes);
    else
      report.Add(name, result.problems);
  }
  if (!baselinePath.empty()) std::filesystem::remove(baselinePath, ignored);
  if (source)
    report.Skip(kObjects, "a source takes no input, so no frame is refused for it");
  else
    report.Add(kObjects, objects);
}

}  // namespace

std::string OptionsProblem(const CheckOptions& options) {
  if (options.frames < 1 || options.frames > 1000) return "--frames wants 1 to 1000";
  if (options.width < 1 || options.height < 1 || options.width > 8192 || options.height > 8192)
    return "--size wants WxH, each 1 to 8192";
  if (options.timeoutSeconds < 1 || options.timeoutSeconds > 3600)
    return "--timeout wants 1 to 3600 seconds";
  return {};
}

CheckReport RunPluginChecks(const CheckOptions& options) {
  CheckReport report;
  const std::string problem = OptionsProblem(options);
  if (!problem.empty()) {
    report.Add("the checker's options", false, problem);
    return report;
  }
  StageFindings stages;
  if (options.checkerPath.empty()) {
    RecordSink sink("");
    RunStages(options, kLoading, sink, {});
    Gather(sink.Records(), stages);
  } else {
    stages = RunStagesInChildren(options);
  }
  PluginIdentity identity = stages.plugin;
  identity.path = options.pluginPath;
  report.SetPlugin(identity);
  report.SetRenderer(stages.renderer);
  for (const CheckResult& r : stages.results) report.Append(r);
  if (stages.how == kEndStop || stages.how.empty()) return report;
  StateLog state = stages.state;
  if (stages.how == kEndNoInstance) {
    const std::string why = "no instance was made (see \"" + std::string(kInstantiates) + "\")";
    for (const std::string& name : LaterInstanceChecks(options)) report.Skip(name, why);
    for (const std::string& name : BadInputCaseNames()) report.Skip(name, why);
    report.Skip(kObjects, why);
  } else {
    CheckBadInput(options, stages, state, report);
  }
  report.Add(kStateCheck, state.Report());
  return report;
}

int RunIsolatedStages(const CheckOptions& options, int from, const std::string& resultPath) {
  RecordSink sink(resultPath);
  const std::string callPath = resultPath + ".call";
  RunStages(options, from, sink, [&callPath](const std::string& what) {
    std::ofstream call(callPath, std::ios::binary | std::ios::trunc);
    call << what;
  });
  return 0;
}

int RunIsolatedCase(const CheckOptions& options, const std::string& caseName,
                    const std::string& resultPath, const std::string& baselinePath) {
  CaseFindings found;
  HostSession session("tessera-check");
  session.SetLogCallback(PluginLogCallback());
  // What the call about to be made is, for the parent to name should this process crash or hang.
  const std::string callPath = resultPath + ".call";
  const auto beforeCall = [&callPath](const std::string& what) {
    std::ofstream call(callPath, std::ios::binary | std::ios::trunc);
    call << what;
  };
  session.BeforeEachStep(beforeCall);
  std::set<std::string> baseline;
  if (!baselinePath.empty()) {
    for (const std::string& change : DecodeFields(ReadFile(baselinePath))) baseline.insert(change);
  }
  std::string error;
  if (!session.Open(options.pluginPath, error)) {
    found.problems.Add("loading the plugin: " + error);
  } else {
    beforeCall("the parameter queries (4, 5, 6, 15, 31, 35, 36, 41, 51)");
    found = RunBadInputCase(session, QueryParamsAsHosts(session.Plugin()), options, caseName,
                            baseline, beforeCall);
    session.Close();
  }
  AttachLog(found.problems.None() ? found.notes : found.problems);
  std::ofstream result(resultPath, std::ios::binary);
  result << EncodeFields({found.problems.Serialise(), found.notes.Serialise(),
                          found.state.Serialise(), found.objects.Serialise()});
  return found.problems.None() ? 0 : 1;
}

}  // namespace tessera::hostkit
