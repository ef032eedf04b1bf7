// Frame cost measured from outside, as a host sees it: the built plugin loaded and driven
// through plugMain, each frame's picture uploaded, the frame drawn and read back. Beside it,
// a host that only copies its input to its framebuffer (the same upload, a draw with a
// trivial program, the same read-back), at the same size: every frame cost is printed as a
// multiple of that copy, with the plugin's own pass timing per slot. Figures from a software
// renderer compare with each other, not with a graphics card.
//   cost_bench [frames] [WxH ...] [Name=value ...] [--plugin PATH ...]
// frames: timed frames per case (default 30), rounded up to whole 30-frame periods of the
// pass timing, with as many untimed frames first (at least 60); WxH: only the cases of these sizes;
// Name=value: parameters set on every case (as tessera-render's --set), to see what a stage
// costs; --plugin: the plugin to time (default: Zel_TesseraMosaic.so beside the bench), given
// more than once to time several builds in the same cases, each row naming its plugin.
//
// The machine's speed drifts within a run and between runs (a copy of a 1920x1080 frame has
// taken from 8 to 17 ms), so within a case every side takes turns frame by frame: one frame of
// the copying host, one of each plugin, again and again, the untimed frames too. Every side
// then sees the same machine, and each side prints the median of its frames and the spread of
// the middle half of them; with several plugins, `vs 1` compares each frame with plugin 1's
// frame of the same turn.
// The analysis fields cost the same at every output size (480 texels wide), so every case also
// times a copy at 480x270, the fields' size at 16:9, among its turns, and prints the fields
// slot as a multiple of it. The segmentation network (Mask Source "Find Person") has cases of
// its own at 1280x720 and 1920x1080; its time is part of the fields slot and is also timed by
// itself, as the plugin's person span (FX_PASS_SPANS), printed in a column of its own and as a
// multiple of a 1920x1080 copy ("xHD", timed among the case's turns): one inference of the
// network against the copy of one HD frame. Debris (Material "Fragment", Debris at the top of
// its range) and Studio 3D (at the top of its range) have cases of their own at 1280x720 and
// 1920x1080.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchStats.h"
#include "kit/GL.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostGLContext.h"
#include "tools/host/HostParams.h"
#include "tools/host/HostSession.h"
#include "tools/host/PluginLibrary.h"
#include "tools/media/SyntheticClip.h"

namespace {

using tessera::bench::Quartiles;
using tessera::bench::QuartilesOf;
using tessera::bench::SlotTimes;
using tessera::hostkit::HostFrame;
using tessera::hostkit::Image;
using tessera::hostkit::InputTexture;
using tessera::hostkit::ParamInfo;
using tessera::hostkit::ParamSetting;
using tessera::hostkit::PluginLibrary;
using Clock = std::chrono::steady_clock;

constexpr int kClipFrames = 8;  // the clip's pictures cycle, so upload costs stay real
constexpr int kPeriod = 30;     // frames per report of the plugin's pass timing

const char* kCopyVertex = R"(#version 410 core
out vec2 uv;
void main()
{
  vec2 corner = vec2( float( gl_VertexID & 1 ), float( gl_VertexID >> 1 ) );
  uv = corner;
  gl_Position = vec4( corner * 2.0 - 1.0, 0.0, 1.0 );
}
)";

const char* kCopyFragment = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 maxUV;
void main()
{
  fragColor = texture( src, uv * maxUV );
}
)";

GLuint Compile(GLenum kind, const char* text) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

// The host that only copies: a trivial program over a vertex-less quad.
class CopyHost {
 public:
  CopyHost() {
    program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, kCopyVertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kCopyFragment);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glGenVertexArrays(1, &vao);
  }
  ~CopyHost() {
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
  }
  CopyHost(const CopyHost&) = delete;
  CopyHost& operator=(const CopyHost&) = delete;
  void Draw(const FFGLTextureStruct& input) const {
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.Handle);
    glUniform1i(glGetUniformLocation(program, "src"), 0);
    glUniform2f(glGetUniformLocation(program, "maxUV"),
                static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
  }

 private:
  GLuint program = 0;
  GLuint vao = 0;
};

struct Size {
  int width;
  int height;
  bool operator==(const Size& other) const {
    return width == other.width && height == other.height;
  }
  bool operator<(const Size& other) const {
    return std::make_pair(width, height) < std::make_pair(other.width, other.height);
  }
  std::string Text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// What a case turns on beyond the plugin's defaults.
enum class Extra { kNone, kFindPerson, kDebris, kStudio3D };

const char* ExtraLabel(Extra extra) {
  switch (extra) {
    case Extra::kFindPerson:
      return "find";
    case Extra::kDebris:
      return "debris";
    case Extra::kStudio3D:
      return "3d";
    case Extra::kNone:
      break;
  }
  return "-";
}

struct Case {
  Size size;
  const char* scale;  // Render_Scale option label
  Extra extra = Extra::kNone;
};

// The plugin's standard error goes to a file while a case runs; after each plugin frame the
// bench reads the pass-timing reports that frame wrote, so a report is known to come from the
// plugin whose frame just ran even when several plugins report in the same case.
class CapturedStderr {
 public:
  CapturedStderr() : path("/tmp/tessera_cost_bench_" + std::to_string(getpid()) + ".txt") {
    std::fflush(stderr);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) return;
    saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
    reader = open(path.c_str(), O_RDONLY);
  }
  ~CapturedStderr() {
    Restore();
    if (reader >= 0) close(reader);
    std::remove(path.c_str());
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // The whole pass-timing lines ("passes ms:" and "spans ms:") written since the last call.
  std::vector<std::string> NewReports() {
    std::vector<std::string> reports;
    if (reader < 0) return reports;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(reader, buffer, sizeof buffer)) > 0)
      pending.append(buffer, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos;
         end = pending.find('\n', start)) {
      const std::string line = pending.substr(start, end - start);
      if (line.rfind("passes ms:", 0) == 0 || line.rfind("spans ms:", 0) == 0)
        reports.push_back(line);
      start = end + 1;
    }
    pending.erase(0, start);
    return reports;
  }

  // Standard error back where it was (also done by the destructor).
  void Restore() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
  }

 private:
  std::string path;
  std::string pending;  // a line not yet ended
  int saved = -1;
  int reader = -1;
};

std::vector<Image> ClipPictures(Size size) {
  std::vector<Image> pictures;
  for (int k = 0; k < kClipFrames; ++k)
    pictures.push_back(
        tessera::hostkit::RenderSyntheticClip(size.width, size.height, 1.0 + k / 30.0));
  return pictures;
}

// The CPU time of the whole process, the renderer's threads included: on a software renderer
// this is the work a frame costs, and unlike the wall clock it does not grow when other
// programs share the machine.
double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double MsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// A loaded plugin and the name its rows carry.
struct TimedPlugin {
  std::string path;
  std::string label;
  tessera::hostkit::HostSession session{"cost_bench"};
};

// One side of a case: the copying host at some size, or an instance of a plugin, with its own
// framebuffer and input texture and the times of its timed frames.
struct Side {
  std::string label;  // the copy's name, or the plugin's label
  Size size{0, 0};
  const std::vector<Image>* pictures = nullptr;
  TimedPlugin* plugin = nullptr;  // null: the copying host
  void* instance = nullptr;
  HostFrame frame;
  InputTexture input;
  std::vector<double> wall;
  std::vector<double> cpu;
  std::vector<std::string> reports;  // pass timing that arrived in the timed frames

  ~Side() {
    if (instance) plugin->session.Plugin().Deinstantiate(instance);
    input.Destroy();
    frame.Destroy();
  }
};

// One frame of a side: upload of the clip's picture, the frame (the plugin's, waited for as a
// presenting host does, or the copy), read-back. Frame k plays host time 1 + k/60 s.
bool RunFrame(Side& side, const CopyHost& copy, int k, bool timed, std::string& error) {
  const Clock::time_point begin = Clock::now();
  const double cpuBegin = CpuMs();
  if (!side.input.Upload((*side.pictures)[k % kClipFrames], 0, 0, error)) return false;
  if (side.plugin) {
    side.plugin->session.Plugin().SetTime(side.instance, 1.0 + k / 60.0);
    std::vector<std::string> leaks;  // no state check here
    double ms = 0.0;
    side.plugin->session.Process(side.instance, side.frame, side.input.Texture(), 0, leaks, ms);
  } else {
    side.frame.Bind();
    glViewport(0, 0, side.size.width, side.size.height);
    copy.Draw(side.input.Texture());
  }
  const std::vector<uint8_t> pixels = side.frame.ReadPixels();
  if (timed) {
    side.wall.push_back(MsSince(begin));
    side.cpu.push_back(CpuMs() - cpuBegin);
  }
  return true;
}

// How many 30-frame reports the lines hold (a report is its slot line and its span line).
size_t ReportCount(const std::vector<std::string>& lines) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("passes ms:", 0) == 0;
  }));
}

// The case's rounds: `untimed` and then `timed` of them, every side one frame a round. Each
// round starts one side further on, so no side always follows the same one (the frame before
// leaves the caches and the renderer's threads in its own state).
bool RunRounds(std::vector<std::unique_ptr<Side>>& sides, const CopyHost& copy, int untimed,
               int timed, std::string& error) {
  CapturedStderr capture;
  const size_t count = sides.size();
  for (int k = 0; k < untimed + timed; ++k) {
    for (size_t turn = 0; turn < count; ++turn) {
      Side& side = *sides[(static_cast<size_t>(k) + turn) % count];
      if (!RunFrame(side, copy, k, k >= untimed, error)) return false;
      if (!side.plugin) continue;
      std::vector<std::string> reports = capture.NewReports();
      if (k >= untimed) side.reports.insert(side.reports.end(), reports.begin(), reports.end());
    }
  }
  return true;
}

// Each timed frame of `side` over the frame of `reference` in the same round.
std::vector<double> RoundRatios(const std::vector<double>& side,
                                const std::vector<double>& reference) {
  std::vector<double> ratios;
  for (size_t k = 0; k < side.size() && k < reference.size(); ++k)
    if (reference[k] > 0.0) ratios.push_back(side[k] / reference[k]);
  return ratios;
}

// A parameter by its name in the plugin's table, set to the top of its range.
bool TopOfRange(const std::vector<ParamInfo>& params, const std::string& name,
                ParamSetting& setting) {
  for (const ParamInfo& p : params) {
    if (p.name != name) continue;
    setting.index = p.index;
    setting.value = p.hasRange ? p.max : 1.0f;
    setting.text = name;
    return true;
  }
  return false;
}

// Adds the settings that make a case: its Render_Scale and what its extra turns on. False,
// with `error` set, when the plugin has no such parameter or option.
bool CaseSettings(const std::vector<ParamInfo>& params, const Case& c,
                  std::vector<ParamSetting>& settings, std::string& error) {
  std::vector<std::string> assignments;
  assignments.push_back("Render_Scale=" + std::string(c.scale));
  if (c.extra == Extra::kFindPerson) assignments.push_back("Mask_Source=Find Person");
  if (c.extra == Extra::kDebris) assignments.push_back("Material=Fragment");
  for (const std::string& assignment : assignments) {
    ParamSetting setting;
    if (!tessera::hostkit::ResolveSetting(params, assignment, setting, error)) return false;
    settings.push_back(setting);
  }
  std::string top;
  if (c.extra == Extra::kDebris) top = "Debris";
  if (c.extra == Extra::kStudio3D) top = "Studio_3D";
  if (!top.empty()) {
    ParamSetting setting;
    if (!TopOfRange(params, top, setting)) {
      error = "the plugin has no parameter " + top;
      return false;
    }
    settings.push_back(setting);
  }
  return true;
}

// Loading the same file twice gives the same library back (dlopen counts it once), and its
// instances would share the library's state: its shared targets, and its pass timer, whose
// reports could no longer be told apart. A path naming a file loaded already is loaded from a
// private copy instead, as a second build of the same code would be. The copy is removed once
// loaded.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string PrivateCopy(const std::string& path, size_t number) {
  const std::string copyPath =
      "/tmp/tessera_cost_bench_" + std::to_string(getpid()) + "_" + std::to_string(number) + ".so";
  std::ifstream in(path, std::ios::binary);
  std::ofstream out(copyPath, std::ios::binary);
  out << in.rdbuf();
  return out.good() ? copyPath : std::string();
}

std::string Percent(double spread) {
  char text[16];
  std::snprintf(text, sizeof text, "%3.0f%%", spread);
  return text;
}

// The case's rows: one per side in the frame table, printed now, and one per plugin in the
// table of pass timing, added to `slotRows` to be printed at the end. `hdCopy` is null when the
// case timed no copy at 1920x1080.
void PrintSides(const Case& c, const std::vector<std::unique_ptr<Side>>& sides,
                const Side& caseCopy, const Side& fieldCopy, const Side* hdCopy,
                std::vector<std::string>& slotRows) {
  const std::string sizeText = c.size.Text();
  const Quartiles copyWall = QuartilesOf(caseCopy.wall);
  const Quartiles copyCpu = QuartilesOf(caseCopy.cpu);
  const Side* first = nullptr;
  for (const auto& sidePointer : sides) {
    const Side& side = *sidePointer;
    const Quartiles wall = QuartilesOf(side.wall);
    const Quartiles cpu = QuartilesOf(side.cpu);
    std::printf("%-9s %-5s %-6s %-4s %8.2f %4s ", sizeText.c_str(), c.scale, ExtraLabel(c.extra),
                side.label.c_str(), wall.median, Percent(wall.SpreadPercent()).c_str());
    const bool caseSize = side.size == c.size;
    if (caseSize)
      std::printf("%6.1f", wall.median / copyWall.median);
    else
      std::printf("%6s", "-");
    std::printf(" %8.2f %4s ", cpu.median, Percent(cpu.SpreadPercent()).c_str());
    if (caseSize)
      std::printf("%6.1f", cpu.median / copyCpu.median);
    else
      std::printf("%6s", "-");
    if (side.plugin && first) {
      const Quartiles vsWall = QuartilesOf(RoundRatios(side.wall, first->wall));
      const Quartiles vsCpu = QuartilesOf(RoundRatios(side.cpu, first->cpu));
      std::printf(" %6.3f %4s %8.3f %4s", vsWall.median, Percent(vsWall.SpreadPercent()).c_str(),
                  vsCpu.median, Percent(vsCpu.SpreadPercent()).c_str());
    }
    std::printf("\n");
    if (!side.plugin) continue;
    if (!first) first = &side;
    const SlotTimes s = tessera::bench::SlotMedians(side.reports);
    char hd[16] = "    -";
    if (hdCopy) {
      std::snprintf(hd, sizeof hd, "%5.2f",
                    s[tessera::bench::kPersonColumn] / QuartilesOf(hdCopy->wall).median);
    }
    char row[256];
    std::snprintf(row, sizeof row,
                  "%-9s %-5s %-6s %-3s %2zu | %7.2f %7.2f %5.1f %7.2f %7.2f %7.2f %7.2f %7.2f "
                  "%7.2f %7.2f %s",
                  sizeText.c_str(), c.scale, ExtraLabel(c.extra), side.label.c_str(),
                  ReportCount(side.reports), s[0], s[1], s[1] / QuartilesOf(fieldCopy.wall).median,
                  s[2], s[3], s[4], s[5], s[6], s[7], s[tessera::bench::kPersonColumn], hd);
    slotRows.emplace_back(row);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30;
  std::vector<std::string> pluginPaths;
  std::vector<std::string> rest;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--plugin" && k + 1 < argc) {
      pluginPaths.push_back(argv[++k]);
    } else if (k == 1 && !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      frames = std::max(1, std::atoi(arg.c_str()));
    } else {
      rest.push_back(arg);
    }
  }
  // Pass timing is decided when the plugin is loaded; the spans give the network's own time.
  setenv("FX_PASS_TIMES", "1", 1);
  setenv("FX_PASS_SPANS", "1", 1);
  if (pluginPaths.empty()) {
    const std::string self = argv[0];
    const std::string folder =
        self.find('/') == std::string::npos ? std::string(".") : self.substr(0, self.rfind('/'));
    pluginPaths.push_back(folder + "/Zel_TesseraMosaic.so");
  }
  tessera::hostkit::HostGLContext context;
  if (!context.Create()) {
    std::fprintf(stderr, "cost_bench: no OpenGL 4.1 core context: %s\n", context.Error().c_str());
    return 1;
  }
  std::vector<std::unique_ptr<TimedPlugin>> plugins;
  for (const std::string& path : pluginPaths) {
    auto timed = std::make_unique<TimedPlugin>();
    timed->path = path;
    timed->label = std::to_string(plugins.size() + 1);
    std::string loadPath = path;
    std::string note;
    for (const auto& earlier : plugins) {
      if (!SameFile(path, earlier->path)) continue;
      loadPath = PrivateCopy(path, plugins.size() + 1);
      if (loadPath.empty()) {
        std::fprintf(stderr, "cost_bench: cannot copy %s to load it again\n", path.c_str());
        return 1;
      }
      note = " (the same file as plugin " + earlier->label + ", loaded from a copy of its own)";
      break;
    }
    std::string error;
    const bool opened = timed->session.Open(loadPath, error);
    if (loadPath != path) std::remove(loadPath.c_str());
    if (!opened) {
      std::fprintf(stderr, "cost_bench: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    std::printf("plugin %s: %s%s\n", timed->label.c_str(), path.c_str(), note.c_str());
    plugins.push_back(std::move(timed));
  }
  const auto params = tessera::hostkit::QueryParams(plugins.front()->session.Plugin());
  std::vector<ParamSetting> settings;
  std::vector<std::string> onlySizes;
  for (const std::string& arg : rest) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(arg.c_str(), "%dx%d%c", &w, &h, &tail) == 2) {
      onlySizes.push_back(arg);
      continue;
    }
    ParamSetting setting;
    std::string error;
    if (!tessera::hostkit::ResolveSetting(params, arg, setting, error)) {
      std::fprintf(stderr, "cost_bench: %s\n", error.c_str());
      return 2;
    }
    settings.push_back(setting);
    std::printf("%s\n", arg.c_str());
  }

  const Case cases[] = {{{640, 360}, "Auto"},
                        {{640, 360}, "Full"},
                        {{1280, 720}, "Auto"},
                        {{1280, 720}, "Full"},
                        {{1280, 720}, "Auto", Extra::kFindPerson},
                        {{1280, 720}, "Auto", Extra::kDebris},
                        {{1280, 720}, "Auto", Extra::kStudio3D},
                        {{1920, 1080}, "Auto"},
                        {{1920, 1080}, "Full"},
                        {{1920, 1080}, "Auto", Extra::kFindPerson},
                        {{1920, 1080}, "Auto", Extra::kDebris},
                        {{1920, 1080}, "Auto", Extra::kStudio3D}};
  const int periods = (frames + kPeriod - 1) / kPeriod;
  const int timedFrames = periods * kPeriod;
  // At least two periods untimed: a plugin may do one-off work in an instance's first second
  // (this one prepares its person network in the background from the 30th frame, for about
  // 13 frames), which a host pays once and a frame's cost should not show.
  const int untimedFrames = std::max(timedFrames, 2 * kPeriod);
  const bool several = plugins.size() > 1;
  const Size fieldSize{480, 270};
  const Size hdSize{1920, 1080};
  std::printf(
      "%d timed frames per side and case after %d untimed, the sides taking turns frame by frame.\n"
      "ms: median wall time per frame (upload, draw, read-back); cpu: median of the process's CPU\n"
      "time per frame, all threads; iqr: p25 to p75 over the median; x copy: over the copy.\n"
      "side: copy (only copying, at the case's size), 480 and HD (copying 480x270 for x480 and\n"
      "1920x1080 for xHD below), or the plugin. with: what the case turns on (find: Mask Source\n"
      "Find Person; debris: Debris with Material Fragment, pieces in flight; 3d: Studio 3D)%s\n",
      timedFrames, untimedFrames,
      several ? ".\nvs 1, cpu vs 1: median over the timed rounds of the frame over plugin 1's "
                "frame of the same round"
              : "");
  std::printf("%-9s %-5s %-6s %-4s %8s %4s %6s %8s %4s %6s", "size", "scale", "with", "side", "ms",
              "iqr", "x copy", "cpu", "iqr", "x copy");
  if (several) std::printf(" %6s %4s %8s %4s", "vs 1", "iqr", "cpu vs 1", "iqr");
  std::printf("\n");
  std::fflush(stdout);

  std::map<Size, std::vector<Image>> pictures;
  const auto picturesOf = [&pictures](Size size) -> const std::vector<Image>* {
    auto found = pictures.find(size);
    if (found == pictures.end()) found = pictures.emplace(size, ClipPictures(size)).first;
    return &found->second;
  };
  const CopyHost copy;
  std::vector<std::string> slotRows;
  for (const Case& c : cases) {
    const std::string sizeText = c.size.Text();
    if (!onlySizes.empty() &&
        std::find(onlySizes.begin(), onlySizes.end(), sizeText) == onlySizes.end())
      continue;
    std::string error;
    std::vector<ParamSetting> caseSettings;
    if (!CaseSettings(params, c, caseSettings, error)) {
      std::printf("%-9s %-5s %-6s skipped: %s\n", sizeText.c_str(), c.scale, ExtraLabel(c.extra),
                  error.c_str());
      continue;
    }
    std::vector<std::unique_ptr<Side>> sides;
    const auto addSide = [&](const std::string& label, Size size, TimedPlugin* plugin) -> Side* {
      auto side = std::make_unique<Side>();
      side->label = label;
      side->size = size;
      side->pictures = picturesOf(size);
      side->plugin = plugin;
      if (!side->frame.Create(size.width, size.height, error)) return nullptr;
      sides.push_back(std::move(side));
      return sides.back().get();
    };
    bool ready = addSide("copy", c.size, nullptr) && addSide("480", fieldSize, nullptr);
    const bool ownHdCopy = c.extra == Extra::kFindPerson && !(c.size == hdSize);
    if (ready && ownHdCopy) ready = addSide("HD", hdSize, nullptr) != nullptr;
    for (const auto& timed : plugins) {
      Side* side = ready ? addSide(timed->label, c.size, timed.get()) : nullptr;
      if (!side) {
        ready = false;
        break;
      }
      PluginLibrary& plugin = timed->session.Plugin();
      const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(c.size.width),
                                        static_cast<FFUInt32>(c.size.height)};
      side->instance = plugin.Instantiate(viewport);
      if (!side->instance) {
        error = "plugin " + timed->label + " refused an instance";
        ready = false;
        break;
      }
      for (const auto& setting : caseSettings)
        plugin.SetParam(side->instance, setting.index, setting.value);
      for (const auto& setting : settings)
        plugin.SetParam(side->instance, setting.index, setting.value);
    }
    // Whole reports of the plugin's 30-frame pass timing: each plugin's untimed frames fill
    // whole periods, so the reports that arrive in its timed frames cover timed frames only.
    // The untimed frames are also what the debris rows need: the pieces tear off the walking
    // figure from the first frames on, and after a second of host time (60 frames at 1/60 s)
    // they are spread over the whole frame, so the timed frames draw dozens in flight
    // and some lying on the ground while more are born (as frames read back at 1280x720 show).
    if (!ready || !RunRounds(sides, copy, untimedFrames, timedFrames, error)) {
      std::fprintf(stderr, "cost_bench: %s\n", error.c_str());
      return 1;
    }

    const Side* hdCopy = ownHdCopy ? sides[2].get() : c.size == hdSize ? sides[0].get() : nullptr;
    PrintSides(c, sides, *sides[0], *sides[1], hdCopy, slotRows);
  }

  std::printf(
      "\nThe plugin's pass timing per slot, ms (FX_PASS_TIMES): each slot's median over the\n"
      "30-frame reports that came in the timed frames (n: how many); x480: fields over the case's\n"
      "480x270 copy; person: the network's own time, part of fields; xHD: person over the case's\n"
      "1920x1080 copy.\n");
  std::printf("%-9s %-5s %-6s %-3s %2s | %7s %7s %5s %7s %7s %7s %7s %7s %7s %7s %5s\n", "size",
              "scale", "with", "plg", "n", "stab", "fields", "x480", "hist", "pre", "state", "main",
              "blit", "debris", "person", "xHD");
  for (const std::string& row : slotRows) std::printf("%s\n", row.c_str());
  for (const auto& timed : plugins) timed->session.Close();
  return 0;
}
