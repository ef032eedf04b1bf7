// The soak's run: three instances, two sharing one GL context and one alone on a second, driven
// through plugMain by a seeded random host that changes sizes, inputs, parameters and time under
// them. Each frame picks an instance and its changes (SoakRandom.h) and makes every call through
// the checks (SoakChecks.h); the first fault stops the run and is reported (SoakReport.h).
#include <chrono>
#include <cstdlib>
#include <string>

#include "tools/soak/Soak.h"
#include "tools/soak/SoakChecks.h"
#include "tools/soak/SoakRandom.h"
#include "tools/soak/SoakReport.h"
#include "tools/soak/SoakSlot.h"

namespace tessera::hostkit {
namespace soak {
namespace {

class SoakDriver {
 public:
  explicit SoakDriver(const SoakOptions& soakOptions)
      : options(soakOptions), dice(soakOptions.seed) {}

  int Run() {
    const auto start = std::chrono::steady_clock::now();
    bool passed = false;
    try {
      Start();
      for (frame = 1; frame <= options.frames; ++frame) RunFrame();
      frame = options.frames + 1;
      Finish();
      passed = true;
    } catch (const Fault& fault) {
      PrintFault(fault, FaultScene{options, frame, current, hostTime, checks.Params(), log});
    }
    checks.ReleaseAfterFault(slots);
    if (!passed) return kSoakFault;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintSummary(options, log, RareSizes(), seconds);
    return kSoakPassed;
  }

 private:
  // ---------------------------------------------------------------------------------------
  // Set-up and tear-down

  void Start() {
    checks.Open(options.pluginPath, options.settings);
    checks.CreateContexts();
    for (int i = 0; i < kInstances; ++i) {
      Slot& slot = slots[i];
      slot.number = i + 1;
      slot.context = i < 2 ? 0 : 1;  // two instances share context A; B has the third alone
      current = &slot;
      checks.MakeCurrent(slot);
      checks.SetOutput(slot, OrdinarySize(dice));
      slot.kind = PickPicture(dice);
      checks.Instantiate(slot);
    }
  }

  // Everything released with every call checked, then both contexts must be as they started.
  void Finish() {
    log.notes.clear();
    log.Note("every instance de-instantiated, the host's framebuffers and inputs deleted");
    for (Slot& slot : slots) {
      current = &slot;
      checks.MakeCurrent(slot);
      checks.ReleaseSlot(slot);
    }
    checks.CheckContextsAsMade();
  }

  // ---------------------------------------------------------------------------------------
  // One frame: some changes at random, then the process call

  void RunFrame() {
    log.notes.clear();
    Slot& slot = slots[dice.Below(kInstances)];
    current = &slot;
    checks.MakeCurrent(slot);
    if (dice.Chance(0.015)) {
      log.Note("instance replaced by a fresh one");
      checks.Deinstantiate(slot);
      checks.Instantiate(slot);
    }
    if (dice.Chance(0.004)) {
      log.Note("de-initialise (10) and initialise (34) with instances alive");
      checks.Reinitialise(slot);
    }
    if (dice.Chance(0.08)) {
      ChangeOutput(slot);
    } else if (dice.Chance(0.03)) {
      checks.Resize(slot, PickOutputSize(dice));
    }
    if (dice.Chance(0.06)) ChangeInput(slot);
    if (dice.Chance(0.06)) {
      slot.kind = PickPicture(dice);
      log.Note(std::string("picture: ") + PictureName(slot.kind));
    }
    if (dice.Chance(0.3)) {
      const int count = dice.Between(1, 4);
      for (int i = 0; i < count; ++i) SetRandomParameter(slot);
    }
    if (dice.Chance(0.03)) {
      const auto count = static_cast<FFUInt32>(checks.Params().size());
      checks.ProbeIndexThatNamesNoParameter(slot, PickIndexThatNamesNoParameter(dice, count));
    }
    if (dice.Chance(0.05)) checks.AskDisplayText(slot, RandomParameter());
    MoveTime(slot);
    if (dice.Chance(0.3)) checks.SendBeat(slot, PickBeat(dice));
    // Some hosts leave the input bound on unit 0 when they call.
    const bool bindInput = dice.Chance(0.2);
    if (bindInput) log.Note("input left bound on unit 0");
    if (dice.Chance(0.06)) {
      const auto kind = static_cast<UnusableInput>(dice.Below(kUnusableInputKinds));
      const bool clearFirst = dice.Chance(0.5);
      checks.ProcessWithoutInput(slot, kind, clearFirst, bindInput);
    } else {
      const Backdrop backdrop = PickBackdrop(dice);
      checks.ProcessFrame(slot, frame * kFrameStep, backdrop, bindInput);
    }
  }

  void ChangeOutput(Slot& slot) {
    const Size size = PickOutputSize(dice);
    log.Note("output " + SizeText(slot.output) + " -> " + SizeText(size));
    checks.SetOutput(slot, size);
    // Most hosts tell the instance; some only hand it the new framebuffer.
    if (dice.Chance(0.85)) {
      checks.Resize(slot, size);
    } else {
      log.Note("instance not told of the new size");
    }
  }

  void ChangeInput(Slot& slot) {
    PickInput(dice, slot);
    log.Note("input " + SizeText(slot.picture) + " allocated " + SizeText(slot.Hardware()) +
             (slot.zeroHardwareFields ? " (the record says 0x0)" : ""));
  }

  const ParamInfo& RandomParameter() {
    const std::vector<ParamInfo>& params = checks.Params();
    return params[dice.Below(static_cast<uint32_t>(params.size()))];
  }

  void SetRandomParameter(Slot& slot) {
    const ParamInfo& param = RandomParameter();
    for (const ParamSetting& s : checks.Pinned())
      if (s.index == param.index) return;  // kept as --set put it
    const float value =
        param.type == FF_TYPE_OPTION ? OptionValue(dice, param) : StandardValue(dice, param);
    checks.SetParameter(slot, param, value);
  }

  void MoveTime(Slot& slot) {
    const TimeMove move = soak::MoveTime(dice, hostTime);
    if (move.sendsNoNumberFirst) checks.RefuseTime(slot, move.noNumber);
    hostTime = move.time;
    if (move.jumped) log.Note("time jumps to " + Number(hostTime) + " s");
    checks.SetTime(slot, hostTime);
  }

  const SoakOptions& options;
  Dice dice;
  SoakLog log;
  SoakChecks checks{log};
  Slots slots;
  Slot* current = nullptr;
  int frame = 0;
  double hostTime = 0.0;
};

}  // namespace
}  // namespace soak

int RunSoak(const SoakOptions& options) {
#if !defined(_WIN32)
  // Mesa hands freed names out again with this, so the count over a fixed range of names at the
  // end sees every object left behind. A value already set is kept.
  setenv("force_gl_names_reuse", "true", 0);
#endif
  return soak::SoakDriver(options).Run();
}

}  // namespace tessera::hostkit
