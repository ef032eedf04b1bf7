// Files written whole or not at all: when the finished part file cannot take the target's
// place, the write fails with a message and no part file stays behind; on the CPU, so it runs
// under Wine as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tools/media/ImageIO.h"
#include "tools/media/PartFile.h"

namespace {

namespace fs = std::filesystem;
using tessera::hostkit::Image;

// The names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct BlockedCase {
  std::string name;
  // Writes `target`, which is a folder holding a file, so the rename onto it fails.
  std::function<bool(const fs::path& target, std::string& error)> write;
};

void PrintTo(const BlockedCase& c, std::ostream* out) {
  *out << c.name;
}

class BlockedTargetTest : public testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedTargetTest, FailsAndLeavesNoPartFile) {
  const fs::path folder = fs::current_path() / "part_file_test_files" / GetParam().name;
  fs::remove_all(folder);
  const fs::path target = folder / "frame.png";
  fs::create_directories(target);
  std::ofstream(target / "keep.txt") << "the folder in the way";

  std::string error;
  EXPECT_FALSE(GetParam().write(target, error));
  EXPECT_NE(error, "");
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"frame.png"}) << "a part file stayed";
  EXPECT_EQ(Listing(target), std::vector<std::string>{"keep.txt"});
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, BlockedTargetTest,
    testing::Values(BlockedCase{"png",
                                [](const fs::path& target, std::string& error) {
                                  Image picture(4, 4);
                                  return tessera::hostkit::WritePng(target.u8string(), picture,
                                                                    error);
                                }},
                    BlockedCase{"any_part_file",
                                [](const fs::path& target, std::string& error) {
                                  const std::string part =
                                      tessera::hostkit::PartFilePath(target.u8string());
                                  std::ofstream(fs::u8path(part)) << "finished data";
                                  return tessera::hostkit::CommitPartFile(part, target.u8string(),
                                                                          error);
                                }}),
    CaseName());

}  // namespace
