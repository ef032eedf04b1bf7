// The soak's checks: every plugMain call made the way a host makes it (default state, the
// slot's framebuffer bound) and held to what must come back. Every call is checked for GL
// errors and for the host state it must hand back; every frame with an input must succeed with
// valid premultiplied colour; frames without a usable input must be refused and leave the
// host's framebuffer as it was; at the end no GL object the plugin made may be left on either
// context. The host's own GL work is checked for errors too. The first check that fails throws
// a Fault (SoakReport.h); what the calls change goes into the log's notes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/host/GLStateCheck.h"
#include "tools/host/HostGLContext.h"
#include "tools/host/HostParams.h"
#include "tools/host/HostSession.h"
#include "tools/host/UnusableInput.h"
#include "tools/soak/SoakRandom.h"
#include "tools/soak/SoakReport.h"
#include "tools/soak/SoakSlot.h"

namespace tessera::hostkit::soak {

using Slots = std::array<Slot, kInstances>;

class SoakChecks {
 public:
  explicit SoakChecks(SoakLog& runLog);

  // ---- Set-up and tear-down ----

  // Loads and initialises the plugin with the state check on, reads its parameters and resolves
  // the --set settings against them.
  void Open(const std::string& pluginPath, const std::vector<std::string>& settings);
  // Makes both contexts and counts the GL objects each holds before any instance.
  void CreateContexts();
  const std::vector<ParamInfo>& Params() const { return params; }
  // The --set parameters: set on every instance when it is made, never changed at random.
  const std::vector<ParamSetting>& Pinned() const { return pinned; }

  // De-instantiates the slot's instance if it has one and deletes the host's framebuffer and
  // input, with the slot's context current.
  void ReleaseSlot(Slot& slot);
  // With every slot released: each context holds what it held when it was made, and the plugin
  // de-initialises.
  void CheckContextsAsMade();
  // Best effort after a fault (and a no-op after the end's checks): nothing checked. The
  // contexts stay.
  void ReleaseAfterFault(Slots& slots);

  // ---- The host's changes ----

  void MakeCurrent(const Slot& slot);
  // A new host framebuffer of `size`, cleared; the input follows it when the slot says so.
  void SetOutput(Slot& slot, Size size);
  // A fresh instance for the slot's framebuffer, with the --set parameters.
  void Instantiate(Slot& slot);
  void Deinstantiate(Slot& slot);
  // De-initialise and initialise while instances live, as hosts do when they rescan plugins.
  void Reinitialise(Slot& slot);
  void Resize(Slot& slot, Size size);

  // ---- Parameters, time and beat ----

  // A finite value is stored as sent (an option may store 0 for one that names no label; a
  // switch keeps 1 for anything above a half and 0 otherwise); a value that is no number is
  // refused and the old one kept.
  void SetParameter(Slot& slot, const ParamInfo& param, float value);
  // Setting and getting `index`, which names no parameter, are refused.
  void ProbeIndexThatNamesNoParameter(Slot& slot, FFUInt32 index);
  void AskDisplayText(Slot& slot, const ParamInfo& param);
  // A time that is no number is refused; any other is taken.
  void RefuseTime(Slot& slot, double noNumber);
  void SetTime(Slot& slot, double hostTime);
  // A beat from a tempo is taken, an odd one answered either way, one whose bar phase is no
  // number refused.
  void SendBeat(Slot& slot, const BeatChoice& choice);

  // ---- Frames ----

  // Uploads the clip at `seconds` as the slot's input and processes a frame over `backdrop`.
  void ProcessFrame(Slot& slot, double seconds, Backdrop backdrop, bool bindInput);
  // A frame record without a usable input: refused, and not a byte of the host's picture
  // changed.
  void ProcessWithoutInput(Slot& slot, UnusableInput kind, bool clearFirst, bool bindInput);

 private:
  void CheckHostErrors(const std::string& what);
  template <typename Call>
  auto HostCall(Slot& slot, const std::string& what, bool bindInput, Call&& call);
  float GetParam(Slot& slot, FFUInt32 index);
  bool StudioLightOn(const Slot& slot) const;

  SoakLog& log;
  HostSession session{"tessera-soak"};
  PluginLibrary& plugin = session.Plugin();
  std::vector<ParamInfo> params;
  std::vector<ParamSetting> pinned;
  HostGLContext* const contexts;
  LiveObjects baseline[kContexts];
};

}  // namespace tessera::hostkit::soak
