// The performance log: the shared scan of the candidate folders and the environment, the
// lines of perf.log with their fields and widths, and the switch through real frames. The
// log's clock is the test's, so 5-second periods pass in a few frames; the environment and
// the Documents folder are the test's too, pointing into a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "framework/diagnostics/PerfLog.h"
#include "platform/Platform.h"
#include "tests/support/CaseName.h"
#include "tests/support/Rig.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using testgpu::Rig;

// A folder of its own under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    static int count = 0;
    path = fs::temp_directory_path() / ("tessera_perf_" + std::to_string(platform::MonotonicNs()) +
                                        "_" + std::to_string(++count));
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // A path inside from UTF-8 text, and the UTF-8 text of a path inside.
  fs::path In(const std::string& utf8) const { return path / fs::u8path(utf8); }
  std::string Text(const std::string& utf8) const { return In(utf8).u8string(); }

 private:
  fs::path path;
};

// The environment and Documents folder the scan sees.
struct FakeSystem {
  std::map<std::string, std::string> variables;
  std::string documents;
  int documentsAsked = 0;

  fx::PerfSystem Source() {
    fx::PerfSystem source;
    source.getEnv = [this](const char* name, std::string* value) {
      const auto found = variables.find(name);
      if (found == variables.end()) return false;
      if (value) *value = found->second;
      return true;
    };
    source.documentsFolder = [this] {
      ++documentsAsked;
      return documents;
    };
    return source;
  }
};

std::string Sep() {
  return std::string(1, platform::PathSeparator());
}

// The lines of a file, each without its newline; none when it does not exist.
std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One line of perf.log split into its fields, each as printed (padding included).
struct LogLine {
  std::string time, name, width, height, scale, fps, gpu, gpuMax, cpu, cpuMax;
};

// The line's fields when it has the log's layout and every field its minimum width.
std::optional<LogLine> ParseLine(const std::string& text) {
  static const std::regex layout(
      "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)  (.{16})  ( *\\d+)x(\\d+ *) scale ( *\\d+)%  "
      "( *\\d+\\.\\d) fps  gpu ( *-?\\d+\\.\\d\\d) ms \\(max ( *\\d+\\.\\d\\d)\\)  "
      "cpu ( *\\d+\\.\\d\\d) ms \\(max ( *\\d+\\.\\d\\d)\\)");
  std::smatch m;
  if (!std::regex_match(text, m, layout)) return std::nullopt;
  LogLine line{m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10]};
  const bool wideEnough = line.width.size() >= 5 && line.height.size() >= 5 &&
                          line.scale.size() >= 3 && line.fps.size() >= 5 && line.gpu.size() >= 6 &&
                          line.gpuMax.size() >= 6 && line.cpu.size() >= 5 &&
                          line.cpuMax.size() >= 5;
  if (!wideEnough) return std::nullopt;
  return line;
}

// The one line a log must hold.
LogLine OnlyLine(const fs::path& file) {
  const std::vector<std::string> lines = ReadLines(file);
  EXPECT_EQ(lines.size(), 1u) << file;
  if (lines.empty()) return {};
  const std::optional<LogLine> line = ParseLine(lines[0]);
  EXPECT_TRUE(line) << "not in the log's format: \"" << lines[0] << "\"";
  return line.value_or(LogLine{});
}

// ---- The shared scan, without GL -----------------------------------------------------------

TEST(PerfScanTest, CandidatesInOrderWithDuplicatesKept) {
  FakeSystem system;
  system.documents = "D";
  system.variables = {{"OneDrive", "O"}, {"USERPROFILE", "U"}, {"PUBLIC", "U"}};
  fx::PerfScan scan(system.Source());
  const std::string s = Sep();
  const std::vector<std::string> expected = {
      "D" + s + "ZelFX" + s, "O" + s + "Documents" + s + "ZelFX" + s,
      "U" + s + "Documents" + s + "ZelFX" + s, "U" + s + "Documents" + s + "ZelFX" + s};
  EXPECT_EQ(scan.Folders(), expected);
  // The environment folder's suffix is 17 characters.
  EXPECT_EQ(expected[1].size(), 1u + 17u);
}

TEST(PerfScanTest, AbsentSourcesAddNoCandidate) {
  FakeSystem system;
  system.variables = {{"PUBLIC", "P"}};
  fx::PerfScan scan(system.Source());
  const std::string s = Sep();
  EXPECT_EQ(scan.Folders(), std::vector<std::string>{"P" + s + "Documents" + s + "ZelFX" + s});
}

// The list is rebuilt while it is empty and kept once it holds a folder; the Documents folder
// is asked for once whatever happens.
TEST(PerfScanTest, ListIsKeptOnceFoundAndDocumentsAskedOnce) {
  FakeSystem system;
  fx::PerfScan scan(system.Source());
  EXPECT_TRUE(scan.Folders().empty());
  system.documents = "D";  // too late: asked already
  system.variables["USERPROFILE"] = "U";
  ASSERT_EQ(scan.Folders().size(), 1u);
  system.variables["PUBLIC"] = "P";
  EXPECT_EQ(scan.Folders().size(), 1u);
  EXPECT_EQ(system.documentsAsked, 1);
}

class PerfScanFolderTest : public testing::Test {
 protected:
  PerfScanFolderTest() {
    system.documents = temp.Text("docs");
    system.variables["OneDrive"] = temp.Text("one");
    for (const char* folder : {"docs/ZelFX", "one/Documents/ZelFX"})
      fs::create_directories(temp.In(folder));
  }
  std::string First() const { return temp.Text("docs") + Sep() + "ZelFX" + Sep(); }
  std::string Second() const {
    return temp.Text("one") + Sep() + "Documents" + Sep() + "ZelFX" + Sep();
  }

  TempFolder temp;
  FakeSystem system;
};

// A scan is made at most every 3 s; FX_PERF and the markers are looked at again each time.
TEST_F(PerfScanFolderTest, RescansEveryThreeSeconds) {
  fx::PerfScan scan(system.Source());
  system.variables["FX_PERF"] = "";
  scan.Refresh(100.0);
  EXPECT_TRUE(scan.Enabled());
  EXPECT_EQ(scan.Folder(), First());

  system.variables.erase("FX_PERF");
  scan.Refresh(102.9);
  EXPECT_TRUE(scan.Enabled());
  scan.Refresh(103.0);
  EXPECT_FALSE(scan.Enabled());
  EXPECT_EQ(scan.Folder(), "");

  std::ofstream(temp.In("one/Documents/ZelFX/perf_on")).put('1');
  scan.Refresh(105.9);
  EXPECT_FALSE(scan.Enabled());
  scan.Refresh(106.0);
  EXPECT_TRUE(scan.Enabled());
  EXPECT_EQ(scan.Folder(), Second());
}

// A platform without GPU timers or user folders (the browser) never switches the log on,
// whatever FX_PERF and the markers say.
TEST_F(PerfScanFolderTest, PlatformThatCannotLogStaysOff) {
  system.variables["FX_PERF"] = "1";
  std::ofstream(temp.In("docs/ZelFX/perf_on")).put('1');
  fx::PerfSystem source = system.Source();
  source.canLog = false;
  fx::PerfScan scan(source);
  scan.Refresh(100.0);
  EXPECT_FALSE(scan.Enabled());
  EXPECT_EQ(scan.Folder(), "");
}

// A clock that went back more than 10 s before the next scan's time rescans at once instead
// of waiting for the old time to come round again.
struct JumpCase {
  const char* name;
  double now;
  bool rescans;
};

class PerfScanJumpTest : public PerfScanFolderTest, public testing::WithParamInterface<JumpCase> {};

TEST_P(PerfScanJumpTest, ClockGoingBack) {
  fx::PerfScan scan(system.Source());
  system.variables["FX_PERF"] = "1";
  scan.Refresh(1000.0);  // next scan at 1003
  ASSERT_TRUE(scan.Enabled());
  system.variables.erase("FX_PERF");
  scan.Refresh(GetParam().now);
  EXPECT_EQ(scan.Enabled(), !GetParam().rescans);
}

INSTANTIATE_TEST_SUITE_P(Jumps, PerfScanJumpTest,
                         testing::Values(JumpCase{"same_time", 1000.0, false},
                                         JumpCase{"a_little_back", 995.0, false},
                                         JumpCase{"ten_seconds_before_the_scan", 993.0, false},
                                         JumpCase{"further_back", 992.9, true},
                                         JumpCase{"far_back", 1.0, true},
                                         JumpCase{"due", 1003.0, true}),
                         CaseName());

// The process's own scan starts at the user's Documents folder.
TEST(PerfScanTest, ProcessScanStartsInTheDocumentsFolder) {
  const std::string documents = platform::DocumentsFolder();
  if (documents.empty()) GTEST_SKIP() << "no Documents folder on this machine";
  ASSERT_FALSE(fx::PerfFolders().empty());
  EXPECT_EQ(fx::PerfFolders().front(), documents + Sep() + "ZelFX" + Sep());
  EXPECT_EQ(&fx::PerfFolders(), &fx::ProcessPerfScan().Folders());
}

// ---- An instance's statistics and lines ----------------------------------------------------

// Live query objects among the first names (Mesa counts a query once it has been used).
int LiveQueries() {
  int live = 0;
  for (GLuint name = 1; name <= 4096; ++name) live += glIsQuery(name) ? 1 : 0;
  return live;
}

// Statistics driven directly, the test playing the frame driver and the clock.
class PerfStatsTest : public testgpu::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    system.variables["FX_PERF"] = "0";
    system.documents = temp.Text("docs");
    fs::create_directories(temp.In("docs/ZelFX"));
    stats.UseSources(scan, [this] { return now; });
  }
  void TearDown() override { stats.ReleaseGPU(); }

  void Frame(double begin, double end, int width = 1920, int height = 1080, float scale = 1.0f) {
    now = begin;
    stats.BeginFrame();
    now = end;
    stats.EndFrame(width, height, scale);
    glFinish();  // as a host's frame would, so that results are ready at the next frame
  }
  fs::path Log() const { return temp.In("docs/ZelFX/perf.log"); }

  TempFolder temp;
  FakeSystem system;
  fx::PerfScan scan{system.Source()};
  fx::PerfStats stats;
  double now = 100.0;
};

// The period's CPU times in ms, the frame rate over the period, the host size and the render
// scale, each at its width.
TEST_F(PerfStatsTest, LineCarriesThePeriodsFigures) {
  Frame(100.0, 100.002, 7680, 4320, 0.5f);
  Frame(102.0, 102.004, 7680, 4320, 0.5f);
  Frame(104.0, 104.006, 7680, 4320, 0.5f);
  EXPECT_TRUE(ReadLines(Log()).empty());
  Frame(105.0, 105.008, 7680, 4320, 0.5f);
  const LogLine line = OnlyLine(Log());
  EXPECT_EQ(line.name, "Zel TesseraMosai");
  EXPECT_EQ(line.width, " 7680");
  EXPECT_EQ(line.height, "4320 ");
  EXPECT_EQ(line.scale, " 50");
  EXPECT_EQ(line.fps, "  0.8");  // 4 frames in 5.008 s
  EXPECT_EQ(line.cpu, " 5.00");
  EXPECT_EQ(line.cpuMax, " 8.00");
  EXPECT_NE(line.gpu, " -1.00");  // three frames' results were ready by the next frame
  EXPECT_GE(std::stod(line.gpuMax), std::stod(line.gpu));
}

// A host calling slower than every 5 s gets a line per call, with the true rate. A period
// whose GPU results never came back shows -1.00 and a maximum of 0.
TEST_F(PerfStatsTest, SlowHostGetsALinePerCallAndNoGpuResultShowsMinusOne) {
  Frame(100.0, 105.5, 160, 90, 0.75f);
  const LogLine first = OnlyLine(Log());
  EXPECT_EQ(first.width + "x" + first.height, "  160x90   ");
  EXPECT_EQ(first.scale, " 75");
  EXPECT_EQ(first.fps, "  0.2");
  EXPECT_EQ(first.gpu, " -1.00");
  EXPECT_EQ(first.gpuMax, "  0.00");
  EXPECT_EQ(first.cpu, "5500.00");
  EXPECT_EQ(first.cpuMax, "5500.00");

  Frame(113.5, 113.501, 160, 90, 1.0f);
  const std::vector<std::string> lines = ReadLines(Log());
  ASSERT_EQ(lines.size(), 2u);
  const std::optional<LogLine> second = ParseLine(lines[1]);
  ASSERT_TRUE(second) << lines[1];
  EXPECT_EQ(second->scale, "100");
  EXPECT_EQ(second->fps, "  0.1");  // one frame in 8.001 s
  EXPECT_EQ(second->cpu, " 1.00");
}

// Releasing the GPU side deletes the queries; the next frame makes new ones, and the period
// goes on as if nothing happened.
TEST_F(PerfStatsTest, ReleaseDeletesTheQueriesAndKeepsThePeriod) {
  const int before = LiveQueries();
  for (double t : {100.0, 101.0, 102.0, 103.0}) Frame(t, t + 0.001);
  EXPECT_EQ(LiveQueries() - before, 8);
  stats.ReleaseGPU();
  EXPECT_EQ(LiveQueries(), before);
  Frame(104.0, 104.001);
  EXPECT_EQ(LiveQueries() - before, 2);
  Frame(105.0, 105.001);
  EXPECT_EQ(OnlyLine(Log()).fps, "  1.2");  // six frames, before and after the release
}

// ---- The switch through real frames --------------------------------------------------------

// Instances on the test's clock and scan, their host framebuffer 160 x 90. The kit viewport
// 160 x 16 keeps the analysis fields at 480 x 48, which keeps the frames cheap.
class PerfLogTest : public testgpu::GpuTest {
 protected:
  std::unique_ptr<Rig> MakeRig(int hostWidth = 160, int hostHeight = 90) {
    if (!scan) scan = std::make_unique<fx::PerfScan>(system.Source());
    auto rig = std::make_unique<Rig>(160, 16, hostWidth, hostHeight);
    rig->Perf().UseSources(*scan, [this] { return now; });
    return rig;
  }
  void FrameAt(Rig& rig, double t) {
    now = t;
    rig.Frame();
  }
  // Candidate folder i (0: Documents, then OneDrive, USERPROFILE, PUBLIC), made to exist.
  fs::path Candidate(int i) const {
    static const char* const folders[] = {"docs/ZelFX", "one/Documents/ZelFX",
                                          "user/Documents/ZelFX", "public/Documents/ZelFX"};
    return temp.In(folders[i]);
  }
  void UseFourCandidates() {
    system.documents = temp.Text("docs");
    system.variables["OneDrive"] = temp.Text("one");
    system.variables["USERPROFILE"] = temp.Text("user");
    system.variables["PUBLIC"] = temp.Text("public");
    for (int i = 0; i < 4; ++i) fs::create_directories(Candidate(i));
  }

  TempFolder temp;
  FakeSystem system;
  std::unique_ptr<fx::PerfScan> scan;
  double now = 100.0;
};

enum class Marker { None, File, Folder };

struct SwitchCase {
  const char* name;
  bool fxPerf;
  Marker marker;
  int markerIn;  // candidate holding the marker
  int logIn;     // candidate the log must be in, -1 for none
};

class PerfSwitchTest : public PerfLogTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(PerfSwitchTest, LogGoesWhereTheSwitchSays) {
  const SwitchCase& c = GetParam();
  UseFourCandidates();
  if (c.fxPerf) system.variables["FX_PERF"] = "0";
  if (c.marker == Marker::File) std::ofstream(Candidate(c.markerIn) / "perf_on").put('\n');
  if (c.marker == Marker::Folder) fs::create_directories(Candidate(c.markerIn) / "perf_on");

  auto rig = MakeRig();
  for (double t : {100.0, 101.0, 102.0, 103.0, 104.0}) FrameAt(*rig, t);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(Candidate(i) / "perf.log"));
  FrameAt(*rig, 105.0);
  for (int i = 0; i < 4; ++i) {
    if (i != c.logIn) {
      EXPECT_FALSE(fs::exists(Candidate(i) / "perf.log")) << "candidate " << i;
      continue;
    }
    const LogLine line = OnlyLine(Candidate(i) / "perf.log");
    EXPECT_EQ(line.name, "Zel TesseraMosai");
    EXPECT_EQ(line.width + "x" + line.height, "  160x90   ");
    EXPECT_EQ(line.scale, "100");
    EXPECT_EQ(line.fps, "  1.2");
    EXPECT_EQ(line.cpu, " 0.00");  // the test's clock stands still within a frame
    EXPECT_NE(line.gpu, " -1.00");
  }
  EXPECT_EQ(rig->Perf().Enabled(), c.logIn >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, PerfSwitchTest,
    testing::Values(
        SwitchCase{"fx_perf_set_to_zero_logs_to_the_first_folder", true, Marker::None, 0, 0},
        SwitchCase{"marker_file", false, Marker::File, 0, 0},
        SwitchCase{"marker_folder", false, Marker::Folder, 0, 0},
        SwitchCase{"marker_in_the_second_folder_wins_over_fx_perf", true, Marker::File, 1, 1},
        SwitchCase{"marker_folder_in_the_last_folder", false, Marker::Folder, 3, 3},
        SwitchCase{"nothing_keeps_it_off", false, Marker::None, 0, -1}),
    CaseName());

// Taking the marker away stops the log within the instance's check and the shared scan
// (3 s each); putting it back starts it again with a fresh period.
TEST_F(PerfLogTest, MarkerRemovedStopsAndMarkerBackStarts) {
  UseFourCandidates();
  const fs::path marker = Candidate(0) / "perf_on";
  std::ofstream(marker).put('\n');
  auto rig = MakeRig();
  // Frames once a second until `end`, or until the log is on or off as `until` says.
  const auto framesUntil = [&](double end, bool until) {
    while (now + 1.0 <= end) {
      FrameAt(*rig, now + 1.0);
      if (rig->Perf().Enabled() == until) return;
    }
  };
  FrameAt(*rig, 100.0);
  framesUntil(106.0, false);
  ASSERT_EQ(ReadLines(Candidate(0) / "perf.log").size(), 1u);

  fs::remove(marker);
  const double removed = now;
  framesUntil(removed + 6.0, false);
  EXPECT_FALSE(rig->Perf().Enabled()) << "still on at " << now;
  framesUntil(116.0, true);  // past the end of the period that was running
  EXPECT_EQ(ReadLines(Candidate(0) / "perf.log").size(), 1u);

  fs::create_directories(marker);
  const double added = now;
  framesUntil(added + 6.0, true);
  ASSERT_TRUE(rig->Perf().Enabled()) << "still off at " << now;
  const double on = now;
  framesUntil(on + 4.0, false);
  EXPECT_EQ(ReadLines(Candidate(0) / "perf.log").size(), 1u);  // the new period is 5 s long
  framesUntil(on + 5.0, false);
  EXPECT_EQ(ReadLines(Candidate(0) / "perf.log").size(), 2u);
}

// A folder that does not exist loses the line; the instance goes on measuring, and once the
// folder is there the next period's line arrives.
TEST_F(PerfLogTest, MissingFolderLosesTheLineAndKeepsRunning) {
  system.documents = temp.Text("missing");
  system.variables["FX_PERF"] = "";
  auto rig = MakeRig();
  for (double t : {100.0, 101.0, 102.0, 103.0, 104.0, 105.0}) FrameAt(*rig, t);
  EXPECT_TRUE(rig->Perf().Enabled());
  EXPECT_FALSE(fs::exists(temp.In("missing")));  // never created by the log

  fs::create_directories(temp.In("missing/ZelFX"));
  for (double t : {106.0, 107.0, 108.0, 109.0, 110.0}) FrameAt(*rig, t);
  EXPECT_EQ(OnlyLine(temp.In("missing/ZelFX/perf.log")).fps, "  1.0");  // 5 frames since 105
}

// Frames the driver refuses (no input) are neither timed nor counted, and cannot write a
// line even when one is due.
TEST_F(PerfLogTest, RefusedFramesAreNotCounted) {
  UseFourCandidates();
  system.variables["FX_PERF"] = "1";
  auto rig = MakeRig();
  for (double t : {100.0, 101.0, 102.0, 103.0, 104.0}) {
    FrameAt(*rig, t);
    now = t + 0.5;
    EXPECT_EQ(rig->ProcessWithoutInput(), FF_FAIL);
  }
  now = 105.0;
  EXPECT_EQ(rig->ProcessWithoutInput(), FF_FAIL);
  EXPECT_FALSE(fs::exists(Candidate(0) / "perf.log"));
  FrameAt(*rig, 105.5);
  EXPECT_EQ(OnlyLine(Candidate(0) / "perf.log").fps, "  1.1");  // 6 frames in 5.5 s
}

// Instances keep their own statistics and each appends its own line to the one file.
TEST_F(PerfLogTest, InstancesAppendTheirOwnLines) {
  UseFourCandidates();
  system.variables["FX_PERF"] = "1";
  auto big = MakeRig(160, 90);
  auto small = MakeRig(96, 54);
  for (double t : {100.0, 101.0, 102.0, 103.0, 104.0, 105.0}) {
    FrameAt(*big, t);
    FrameAt(*small, t);
    if (t < 105.0) FrameAt(*big, t + 0.5);
  }
  const std::vector<std::string> lines = ReadLines(Candidate(0) / "perf.log");
  ASSERT_EQ(lines.size(), 2u);
  const std::optional<LogLine> first = ParseLine(lines[0]);
  const std::optional<LogLine> second = ParseLine(lines[1]);
  ASSERT_TRUE(first && second) << lines[0] << "\n" << lines[1];
  EXPECT_EQ(first->width + "x" + first->height + first->fps, "  160x90     2.2");
  EXPECT_EQ(second->width + "x" + second->height + second->fps, "   96x54     1.2");
}

// A folder whose name is not ASCII: UTF-8 text on the way in, the system's own file names on
// the way out.
TEST_F(PerfLogTest, LogInAFolderWithANonAsciiName) {
  const std::string name = u8"Z\u00e9l \u30c6\u30b9\u30c8";
  system.documents = temp.Text(name);
  fs::create_directories(temp.In(name + "/ZelFX/perf_on"));
  auto rig = MakeRig();
  for (double t : {100.0, 101.0, 102.0, 103.0, 104.0, 105.0}) FrameAt(*rig, t);
#if defined(_WIN32)
  const fs::path folder = temp.In("") / fs::path(L"Z\u00e9l \u30c6\u30b9\u30c8");
#else
  const fs::path folder = temp.In(name);
#endif
  EXPECT_EQ(OnlyLine(folder / "ZelFX" / "perf.log").fps, "  1.2");
}

#if defined(_WIN32)
// Environment values come as the C runtime hands them out, in the ANSI code page: a profile
// folder named with a character outside ASCII still finds its marker and gets its log.
TEST_F(PerfLogTest, AnsiEnvironmentValueFindsItsFolder) {
  const fs::path profile = temp.In("") / fs::path(L"caf\u00e9");
  const std::wstring wide = profile.wstring();
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                       nullptr, &lossy);
  std::string ansi(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, ansi.data(), size, nullptr,
                      &lossy);
  if (lossy) GTEST_SKIP() << "the ANSI code page has no e-acute";
  ansi.resize(static_cast<size_t>(size - 1));
  ASSERT_NE(ansi, profile.u8string()) << "the ANSI bytes must differ from UTF-8 here";

  system.variables["USERPROFILE"] = ansi;
  fs::create_directories(profile / "Documents" / "ZelFX" / "perf_on");
  auto rig = MakeRig();
  for (double t : {100.0, 101.0, 102.0, 103.0, 104.0, 105.0}) FrameAt(*rig, t);
  EXPECT_EQ(rig->Perf().Folder(), ansi + "\\Documents\\ZelFX\\");
  EXPECT_EQ(OnlyLine(profile / "Documents" / "ZelFX" / "perf.log").fps, "  1.2");
}
#endif

// GPU timing and the query objects of instances that come and go: none is left behind.
TEST_F(PerfLogTest, InstancesLeaveNoQueryBehind) {
  UseFourCandidates();
  system.variables["FX_PERF"] = "1";
  const int before = LiveQueries();
  {
    auto rig = MakeRig();
    for (double t : {100.0, 101.0, 102.0, 103.0, 104.0, 105.0}) FrameAt(*rig, t);
    EXPECT_EQ(LiveQueries() - before, 8);
  }
  EXPECT_EQ(LiveQueries(), before);
}

}  // namespace
