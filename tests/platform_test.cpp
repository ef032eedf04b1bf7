// Operating-system services: environment presence, the Documents folder, the clocks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Platform.h"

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

TEST(PlatformTest, MissingFilesAreReportedAndNotOpened) {
  EXPECT_FALSE(platform::PathExists("no/such/folder/perf_on"));
  EXPECT_EQ(platform::OpenFile("no/such/folder/perf.log", "rb"), nullptr);
}

}  // namespace
