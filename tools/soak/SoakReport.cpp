/*
 * Turns the state of a run into text, either a fault's description on stderr or one summary line
 * on stdout. Fail throws the message as a Fault; PrintFault later joins it with the scene the
 * caller hands over, while PrintSummary reads the totals that SoakLog::Processed gathered frame by
 * frame. The small text helpers at the top feed both printers.
 */
#include "tools/soak/SoakReport.h"

#include <cstdio>
#include <utility>

namespace tessera::hostkit::soak {

void Fail(std::string what) {
  throw Fault{std::move(what)};
}

std::string Number(double value) {
  // Nine significant digits are enough to read a float back to the same value; the longest result,
  // sign and exponent included, fits well within 32 characters.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}
std::string Number(float value) {
  return Number(static_cast<double>(value));
}

std::string ResultText(FFResult result) {
  if (result == FF_SUCCESS) return "FF_SUCCESS";
  if (result == FF_FAIL) return "FF_FAIL";
  return std::to_string(result);
}

// The separator goes in only once text has content, so "a" and "b" with "; " give "a; b" and an
// empty list gives an empty string.
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

void SoakLog::Processed(const Slot& slot, double ms) {
  ++processed;
  totalMs += ms;
  // The strict comparison keeps the earliest of equally slow frames, and the size and viewport
  // move together with the time so that all three describe the same frame.
  if (ms > worstMs) {
    worstMs = ms;
    worstSize = slot.output;
    worstViewport = slot.viewport;
  }
  sizesSeen.insert(slot.output);
  viewportsSeen.insert(slot.viewport);
}

std::string ReplayCommand(const SoakOptions& options, int frame) {
  // Clamps the frame to what a run can have: with 500 frames, a set-up fault at 0 replays 1 frame
  // and a fault at 501 replays all 500.
  const int frames = frame < 1 ? 1 : frame > options.frames ? options.frames : frame;
  std::string command = "SOAK_SEED=" + std::to_string(options.seed) +
                        " SOAK_FRAMES=" + std::to_string(frames) + " tessera-soak";
  if (!options.pluginPath.empty()) command += " --plugin " + options.pluginPath;
  for (const std::string& setting : options.settings) command += " --set '" + setting + "'";
  return command + "   (or: make soak SOAK_SEED=" + std::to_string(options.seed) +
         " SOAK_FRAMES=" + std::to_string(frames) + ")";
}

void PrintFault(const Fault& fault, const FaultScene& scene) {
  const SoakOptions& options = scene.options;
  const int frame = scene.frame;
  const std::string when = frame < 1                ? "during set-up"
                           : frame > options.frames ? "at the end"
                                                    : "at frame " + std::to_string(frame);
  std::fprintf(stderr, "soak FAULT %s of %d (seed %u): %s\n", when.c_str(), options.frames,
               options.seed, fault.what.c_str());
  std::fprintf(stderr, "  replay: %s\n", ReplayCommand(options, frame).c_str());
  // Without a slot there is no instance to describe, so the notes and parameters are left out as
  // well.
  if (scene.slot == nullptr) return;
  const Slot& slot = *scene.slot;
  const Size hardware = slot.Hardware();
  std::fprintf(stderr,
               "  instance %d on context %s: output %s, instance viewport %s, input %s "
               "allocated %s%s, picture %s, host time %s s\n",
               slot.number, kContextNames[slot.context], SizeText(slot.output).c_str(),
               SizeText(slot.viewport).c_str(), SizeText(slot.picture).c_str(),
               SizeText(hardware).c_str(), slot.zeroHardwareFields ? " (the record says 0x0)" : "",
               PictureName(slot.kind), Number(scene.hostTime).c_str());
  const std::vector<std::string>& notes = scene.log.notes;
  std::fprintf(stderr, "  %s: %s\n", frame > options.frames ? "at the end" : "this frame",
               notes.empty() ? "no changes before the call" : Join(notes, "; ").c_str());
  const std::vector<ParamInfo>& params = scene.params;
  std::vector<std::string> changed;
  // Stops at the shorter list, so a slot whose values are not filled yet is still printed.
  for (size_t i = 0; i < slot.values.size() && i < params.size(); ++i) {
    if (FloatBits(slot.values[i]) != FloatBits(params[i].defaultValue)) {
      changed.push_back(params[i].name + "=" + Number(slot.values[i]));
    }
  }
  std::fprintf(stderr, "  parameters away from their defaults: %s\n",
               changed.empty() ? "none" : Join(changed, " ").c_str());
}

void PrintSummary(const SoakOptions& options, const SoakLog& log,
                  const std::vector<Size>& rareSizes, double seconds) {
  std::vector<std::string> notable;
  // A size counts whether it was seen as an output or as a viewport, and is listed once, in the
  // order of rareSizes.
  for (const Size& size : rareSizes) {
    if (log.sizesSeen.count(size) != 0 || log.viewportsSeen.count(size) != 0) {
      notable.push_back(SizeText(size));
    }
  }
  // The mean covers only frames passed to Processed, since refused ones add no time; with none
  // processed it prints 0 instead of dividing by zero.
  std::printf(
      "soak passed: seed %u, %d frames (%d with an input, %d refused without one), %d instances "
      "on 2 contexts (%d instantiations, %d context switches), %zu output sizes and %zu instance "
      "viewports seen (%s), %.1f s, frames mean %.0f ms, slowest %.0f ms (output %s, viewport "
      "%s)\n",
      options.seed, options.frames, log.processed, log.refused, kInstances, log.instantiations,
      log.contextSwitches, log.sizesSeen.size(), log.viewportsSeen.size(),
      notable.empty() ? "no extreme one" : ("among them " + Join(notable, " ")).c_str(), seconds,
      log.processed > 0 ? log.totalMs / log.processed : 0.0, log.worstMs,
      SizeText(log.worstSize).c_str(), SizeText(log.worstViewport).c_str());
}

}  // namespace tessera::hostkit::soak
