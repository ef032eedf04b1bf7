// Operating-system services: environment presence, the Documents folder, the clocks, local
// time text, and on Windows the conversion of paths to UTF-16.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "platform/Platform.h"

#if defined(_WIN32)
#include <shlobj.h>
#include <windows.h>

#include "tests/support/CaseName.h"
#endif

namespace {

TEST(PlatformTest, AVariableCountsWhenPresentEvenIfEmpty) {
#if defined(_WIN32)
  _putenv_s("TESSERA_PLATFORM_EMPTY", "");
  // Windows removes a variable set to an empty value; presence with a value is what counts.
  _putenv_s("TESSERA_PLATFORM_SET", "0");
#else
  setenv("TESSERA_PLATFORM_EMPTY", "", 1);
  setenv("TESSERA_PLATFORM_SET", "0", 1);
  std::string empty = "unchanged";
  EXPECT_TRUE(platform::GetEnv("TESSERA_PLATFORM_EMPTY", &empty));
  EXPECT_EQ(empty, "");
#endif
  std::string value;
  EXPECT_TRUE(platform::GetEnv("TESSERA_PLATFORM_SET", &value));
  EXPECT_EQ(value, "0");
  EXPECT_FALSE(platform::GetEnv("TESSERA_PLATFORM_NEVER_SET_ANYWHERE"));
}

#if !defined(_WIN32)
TEST(PlatformTest, DocumentsFolderIsUnderHome) {
  const char* saved = std::getenv("HOME");
  const std::string home = saved ? saved : "";
  setenv("HOME", "/home/vj", 1);
  EXPECT_EQ(platform::DocumentsFolder(), "/home/vj/Documents");
  unsetenv("HOME");
  EXPECT_EQ(platform::DocumentsFolder(), "");
  if (saved) setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(platform::PathSeparator(), '/');
}
#endif

TEST(PlatformTest, ClocksCountNanoseconds) {
  const int64_t monotonic = platform::MonotonicNs();
  const int64_t wall = platform::WallClockNs();
  // Calendar time after 2020 in nanoseconds.
  EXPECT_GT(wall, int64_t{1577836800} * 1000000000);
  int64_t later = platform::MonotonicNs();
  while (later == monotonic) later = platform::MonotonicNs();
  EXPECT_GT(later, monotonic);
  EXPECT_LT(later - monotonic, int64_t{1000000000});
}

TEST(PlatformTest, LocalTimeIsDateAndTimeToTheSecond) {
  const int64_t wall = platform::WallClockNs();
  const std::string text = platform::LocalTimeText(wall);
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
      << text;
  const time_t seconds = static_cast<time_t>(wall / 1000000000);
  char expected[32] = {};
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", std::localtime(&seconds));
  EXPECT_EQ(text, expected);
}

TEST(PlatformTest, MissingFilesAreReportedAndNotOpened) {
  EXPECT_FALSE(platform::PathExists("no/such/folder/perf_on"));
  EXPECT_EQ(platform::OpenFile("no/such/folder/perf.log", "rb"), nullptr);
}

#if defined(_WIN32)
struct WidePathCase {
  const char* name;
  std::string bytes;
  std::wstring wide;
};

class WidePathTest : public testing::TestWithParam<WidePathCase> {};

TEST_P(WidePathTest, Converts) {
  EXPECT_EQ(platform::ToWidePath(GetParam().bytes), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Paths, WidePathTest,
                         testing::Values(WidePathCase{"ascii", "C:\\Users\\vj\\",
                                                      L"C:\\Users\\vj\\"},
                                         // Valid UTF-8 is never read in the ANSI code page (which
                                         // would give two characters for each of these).
                                         WidePathCase{"utf8", u8"D:\\Z\u00e9l\\\u30c6\u30b9\u30c8",
                                                      L"D:\\Z\u00e9l\\\u30c6\u30b9\u30c8"},
                                         WidePathCase{"empty", "", L""}),
                         CaseName());

// Bytes that are not UTF-8 are taken in the ANSI code page, as getenv hands them out.
TEST(WidePathFallbackTest, InvalidUtf8IsReadInTheAnsiCodePage) {
  const std::string bytes = "C:\\Users\\Jos\xE9\\";
  const std::wstring converted = platform::ToWidePath(bytes);
  if (GetACP() == 1252) {
    EXPECT_EQ(converted, L"C:\\Users\\Jos\u00e9\\");
  } else {
    wchar_t expected[64] = {};
    MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, expected, 64);
    EXPECT_EQ(converted, expected);
  }
}

// The Documents folder is the shell's, asked for once and the same on every call.
TEST(PlatformTest, DocumentsFolderComesFromTheShell) {
  wchar_t shell[MAX_PATH] = {};
  ASSERT_TRUE(
      SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, shell)));
  const std::string documents = platform::DocumentsFolder();
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(platform::ToWidePath(documents), std::wstring(shell));
  EXPECT_TRUE(platform::PathExists(documents));
  EXPECT_EQ(platform::DocumentsFolder(), documents);
  EXPECT_EQ(platform::PathSeparator(), '\\');
}
#endif

}  // namespace
