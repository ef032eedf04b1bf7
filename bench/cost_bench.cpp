// Frame cost measured from outside, as a host sees it: the built plugin loaded and driven
// through plugMain, each frame's picture uploaded, the frame drawn and read back. Beside it,
// a host that only copies its input to its framebuffer (the same upload, a draw with a
// trivial program, the same read-back), in the same run and at the same sizes: every frame
// cost is printed as a multiple of that copy, with the plugin's own pass timing per slot.
// Figures from a software renderer compare with each other, not with a graphics card.
//   cost_bench [frames] [WxH ...] [Name=value ...] [--plugin PATH ...]
// frames: timed frames per case (default 30), rounded up to whole 30-frame periods of the
// pass timing, with as many untimed frames first; WxH: only the cases of these sizes;
// Name=value: parameters set on every case (as tessera-render's --set), to see what a stage
// costs; --plugin: the plugin to time (default: Zel_TesseraMosaic.so beside the bench), given
// more than once to time several builds case by case in one run, each row naming its plugin.
// The analysis fields cost the same at every output size (480 texels wide), so the bench also
// times a copy at 480x270, the fields' size at 16:9, and prints the fields slot as a multiple
// of it. The segmentation network (Mask Source "Find Person") has cases of its own at 1280x720
// and 1920x1080 and a slot of its own ("person"), printed also as a multiple of a 1920x1080
// copy ("xHD"): one inference of the network against the copy of one HD frame.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/GL.h"
#include "tools/host/HostFrame.h"
#include "tools/host/HostGLContext.h"
#include "tools/host/HostParams.h"
#include "tools/host/HostSession.h"
#include "tools/host/PluginLibrary.h"
#include "tools/media/SyntheticClip.h"

namespace {

using tessera::hostkit::HostFrame;
using tessera::hostkit::Image;
using tessera::hostkit::InputTexture;
using tessera::hostkit::PluginLibrary;
using Clock = std::chrono::steady_clock;

constexpr int kClipFrames = 8;  // the clip's pictures cycle, so upload costs stay real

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
};

struct Case {
  Size size;
  const char* scale;  // Render_Scale option label
  float scaleIndex;
  bool findPerson = false;  // Mask_Source "Find Person"
};

// The plugin's pass-timing lines go to standard error; while a case runs it goes to a file
// the bench reads the last line of.
class CapturedStderr {
 public:
  CapturedStderr() : path("/tmp/tessera_cost_bench_" + std::to_string(getpid()) + ".txt") {
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file) {
      dup2(fileno(file), STDERR_FILENO);
      std::fclose(file);
    }
  }
  ~CapturedStderr() { Restore(); }
  std::string LastLine() {
    Restore();
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
      if (line.rfind("passes ms:", 0) == 0) last = line;
    std::remove(path.c_str());
    return last;
  }

 private:
  void Restore() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
  }
  std::string path;
  int saved = -1;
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
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The middle of a run's per-frame times: a frame slowed by something else on the machine
// moves a mean, not a median.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double MsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

struct CopyCost {
  double wallMs = 0.0;
  double cpuMs = 0.0;
};

// Medians of the copying host at one size: upload, a trivial draw, read-back.
bool TimeCopy(Size size, const std::vector<Image>& pictures, int frames, CopyCost& cost,
              std::string& error) {
  HostFrame frame;
  InputTexture input;
  if (!frame.Create(size.width, size.height, error)) return false;
  CopyHost copy;
  std::vector<double> wall, cpu;
  for (int k = 0; k < 2 * frames; ++k) {
    const Clock::time_point begin = Clock::now();
    const double cpuBegin = CpuMs();
    input.Upload(pictures[k % kClipFrames], 0, 0, error);
    frame.Bind();
    glViewport(0, 0, size.width, size.height);
    copy.Draw(input.Texture());
    const std::vector<uint8_t> pixels = frame.ReadPixels();
    if (k >= frames) {
      wall.push_back(MsSince(begin));
      cpu.push_back(CpuMs() - cpuBegin);
    }
  }
  input.Destroy();
  frame.Destroy();
  cost.wallMs = Median(wall);
  cost.cpuMs = Median(cpu);
  return true;
}

// A loaded plugin and the name its rows carry.
struct TimedPlugin {
  std::string path;
  std::string label;
  tessera::hostkit::HostSession session{"cost_bench"};
};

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
  // Pass timing is decided when the plugin is loaded.
  setenv("FX_PASS_TIMES", "1", 1);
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
    timed->label = pluginPaths.size() > 1 ? std::to_string(plugins.size() + 1) : "";
    std::string error;
    if (!timed->session.Open(path, error)) {
      std::fprintf(stderr, "cost_bench: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    plugins.push_back(std::move(timed));
  }
  if (plugins.size() > 1)
    for (const auto& p : plugins) std::printf("plugin %s: %s\n", p->label.c_str(), p->path.c_str());
  const auto params = tessera::hostkit::QueryParams(plugins.front()->session.Plugin());
  FFUInt32 renderScaleIndex = 0;
  for (const auto& p : params)
    if (p.name == "Render_Scale") renderScaleIndex = p.index;
  std::vector<tessera::hostkit::ParamSetting> settings;
  std::vector<std::string> onlySizes;
  for (const std::string& arg : rest) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(arg.c_str(), "%dx%d%c", &w, &h, &tail) == 2) {
      onlySizes.push_back(arg);
      continue;
    }
    tessera::hostkit::ParamSetting setting;
    std::string error;
    if (!tessera::hostkit::ResolveSetting(params, arg, setting, error)) {
      std::fprintf(stderr, "cost_bench: %s\n", error.c_str());
      return 2;
    }
    settings.push_back(setting);
    std::printf("%s\n", arg.c_str());
  }

  FFUInt32 maskSourceIndex = 0;
  for (const auto& p : params)
    if (p.name == "Mask_Source") maskSourceIndex = p.index;
  const Case cases[] = {{{640, 360}, "Auto", 0.0f},        {{640, 360}, "Full", 1.0f},
                        {{1280, 720}, "Auto", 0.0f},       {{1280, 720}, "Full", 1.0f},
                        {{1280, 720}, "Auto", 0.0f, true}, {{1920, 1080}, "Auto", 0.0f},
                        {{1920, 1080}, "Full", 1.0f},      {{1920, 1080}, "Auto", 0.0f, true}};
  const int periods = (frames + 29) / 30;
  std::string error;
  const Size fieldSize{480, 270};
  CopyCost fieldCopy;
  if (!TimeCopy(fieldSize, ClipPictures(fieldSize), periods * 30, fieldCopy, error)) {
    std::fprintf(stderr, "cost_bench: %s\n", error.c_str());
    return 1;
  }
  const Size hdSize{1920, 1080};
  CopyCost hdCopy;
  if (!TimeCopy(hdSize, ClipPictures(hdSize), periods * 30, hdCopy, error)) {
    std::fprintf(stderr, "cost_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "%d frames per case after as many untimed; median ms per frame (upload, draw, read-back);\n"
      "cpu: the process's CPU time per frame, all threads; copy at 480x270: %.2f ms, cpu %.2f ms;\n"
      "x480: the fields slot over the 480x270 copy; copy at 1920x1080: %.2f ms;\n"
      "mask: the mask source (find: Find Person); person: the network's slot, xHD: over the "
      "1920x1080 copy\n",
      periods * 30, fieldCopy.wallMs, fieldCopy.cpuMs, hdCopy.wallMs);
  std::printf(
      "%-10s %-5s %-5s %-3s %8s %8s %7s %8s %8s %7s | %7s %7s %6s %7s %7s %7s %7s %7s %7s %7s "
      "%6s\n",
      "size", "scale", "mask", "plg", "copy", "frame", "x copy", "cpu copy", "cpu", "x copy",
      "stab", "fields", "x480", "hist", "pre", "state", "main", "blit", "debris", "person", "xHD");
  Size current{0, 0};
  std::vector<Image> pictures;
  CopyCost copyCost;
  for (const Case& c : cases) {
    const std::string sizeText = std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
    if (!onlySizes.empty() &&
        std::find(onlySizes.begin(), onlySizes.end(), sizeText) == onlySizes.end())
      continue;
    if (c.size.width != current.width || c.size.height != current.height) {
      current = c.size;
      pictures = ClipPictures(c.size);
      // The copy, once per size.
      if (!TimeCopy(c.size, pictures, periods * 30, copyCost, error)) {
        std::fprintf(stderr, "cost_bench: %s\n", error.c_str());
        return 1;
      }
    }
    for (const auto& timed : plugins) {
      PluginLibrary& plugin = timed->session.Plugin();
      HostFrame frame;
      InputTexture input;
      if (!frame.Create(c.size.width, c.size.height, error)) {
        std::fprintf(stderr, "cost_bench: %s\n", error.c_str());
        return 1;
      }
      const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(c.size.width),
                                        static_cast<FFUInt32>(c.size.height)};
      void* instance = plugin.Instantiate(viewport);
      if (!instance) {
        std::fprintf(stderr, "cost_bench: the plugin refused an instance\n");
        return 1;
      }
      plugin.SetParam(instance, renderScaleIndex, c.scaleIndex);
      if (c.findPerson) plugin.SetParam(instance, maskSourceIndex, 2.0f);
      for (const auto& setting : settings) plugin.SetParam(instance, setting.index, setting.value);
      std::vector<double> wall, cpuTimes;
      std::string slots;
      {
        // Whole reports of the plugin's 30-frame pass timing: the untimed frames fill one
        // period, the timed ones the next.
        CapturedStderr capture;
        const int untimed = periods * 30;
        const int timedFrames = untimed;
        for (int k = 0; k < untimed + timedFrames; ++k) {
          const Clock::time_point begin = Clock::now();
          const double cpuBegin = CpuMs();
          input.Upload(pictures[k % kClipFrames], 0, 0, error);
          plugin.SetTime(instance, 1.0 + k / 60.0);
          std::vector<std::string> leaks;  // no state check here
          double ms = 0.0;
          timed->session.Process(instance, frame, input.Texture(), 0, leaks, ms);
          const std::vector<uint8_t> pixels = frame.ReadPixels();
          if (k >= untimed) {
            wall.push_back(MsSince(begin));
            cpuTimes.push_back(CpuMs() - cpuBegin);
          }
        }
        slots = capture.LastLine();
      }
      plugin.Deinstantiate(instance);
      input.Destroy();
      frame.Destroy();

      double s[9] = {};
      std::sscanf(slots.c_str(),
                  "passes ms: stab %lf fields %lf hist %lf pre %lf state %lf main %lf blit %lf "
                  "debris %lf person %lf",
                  &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8]);
      const double total = Median(wall);
      const double cpu = Median(cpuTimes);
      std::printf(
          "%-10s %-5s %-5s %-3s %8.2f %8.2f %7.1f %8.2f %8.2f %7.1f | %7.2f %7.2f %6.1f %7.2f "
          "%7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %6.2f\n",
          sizeText.c_str(), c.scale, c.findPerson ? "find" : "-", timed->label.c_str(),
          copyCost.wallMs, total, total / copyCost.wallMs, copyCost.cpuMs, cpu,
          cpu / copyCost.cpuMs, s[0], s[1], s[1] / fieldCopy.wallMs, s[2], s[3], s[4], s[5], s[6],
          s[7], s[8], s[8] / hdCopy.wallMs);
      std::fflush(stdout);
    }
  }
  for (const auto& timed : plugins) timed->session.Close();
  return 0;
}
