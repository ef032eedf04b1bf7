// tessera-soak's command line: the usage text and the options, from SOAK_FRAMES and SOAK_SEED
// in the environment, then the arguments.
#include <cstdlib>
#include <string>

#include "tools/soak/Soak.h"

namespace tessera::hostkit {
namespace {

// Succeeds only if strtoull used up the whole text, so "12x" and a lone space are refused. A
// number too big for it comes back as its largest value, which is above both limits passed below.
// On failure `value` keeps what it held.
bool ParseCount(const char* text, unsigned long max, unsigned long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  // strtoull accepts a minus and wraps, turning "-18446744073709551615" into 1, so the range test
  // alone would not catch it.
  if (*end != '\0' || text[0] == '-' || parsed > max) return false;
  value = static_cast<unsigned long>(parsed);
  return true;
}

}  // namespace

std::string SoakUsage() {
  return R"(tessera-soak: drives a plugin through plugMain like a hostile host, at random but
replayable from a seed, and stops at the first fault.

Usage: [SOAK_FRAMES=N] [SOAK_SEED=S] tessera-soak [--plugin PATH] [--set Name=value ...]
  SOAK_FRAMES   frames to run (default 3000)
  SOAK_SEED     seed of the random choices, 0..4294967295 (default 20240607)
  --plugin PATH plugin library (default: Zel_TesseraMosaic next to this program)
  --set N=V     set a parameter on every instance when it is made and never change it at
                random (repeatable; names and option labels as tessera-render's --set)
A passing run prints one summary line and exits 0. A fault prints what failed, the frame and
the seed that replay it (SOAK_FRAMES set to that frame stops right there) and what was going on,
and exits 1.
)";
}

// Arguments are read after the environment. An unset or empty variable leaves its option as the
// caller set it; on false, `error` is filled and options already read stay changed.
bool ParseSoakOptions(int argc, const char* const* argv, SoakOptions& options, std::string& error) {
  unsigned long value = 0;
  if (const char* frames = std::getenv("SOAK_FRAMES"); frames != nullptr && *frames != '\0') {
    // The upper limit also keeps the cast to int, and the driver's frames + 1, from overflowing.
    if (!ParseCount(frames, 100000000ul, value) || value == 0) {
      error = "SOAK_FRAMES wants a number of frames from 1, not \"" + std::string(frames) + "\"";
      return false;
    }
    options.frames = static_cast<int>(value);
  }
  if (const char* seed = std::getenv("SOAK_SEED"); seed != nullptr && *seed != '\0') {
    // Zero is a valid seed, unlike a frame count of zero.
    if (!ParseCount(seed, 0xFFFFFFFFul, value)) {
      error = "SOAK_SEED wants a number from 0 to 4294967295, not \"" + std::string(seed) + "\"";
      return false;
    }
    options.seed = static_cast<uint32_t>(value);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad argument after --help still fails.
      options.help = true;
    } else if (arg == "--plugin" && i + 1 < argc && argv[i + 1][0] != '\0') {
      options.pluginPath = argv[++i];
    } else if (arg == "--set" && i + 1 < argc) {
      // Taken unparsed, in the order given; SoakChecks::Open resolves it.
      options.settings.push_back(argv[++i]);
    } else if (arg.rfind("--plugin=", 0) == 0 && arg.size() > 9) {
      // 9 is the length of "--plugin=".
      options.pluginPath = arg.substr(9);
    } else {
      error = "unknown or incomplete option " + arg + " (see --help)";
      return false;
    }
  }
  return true;
}

}  // namespace tessera::hostkit
