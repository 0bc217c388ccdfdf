#include "src/walk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "scratch_folder.h"
#include "tests/hook_capture.h"

namespace fs = std::filesystem;

namespace mailmorph {
namespace {

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    visited.clear();
    stop_at = 0;
  }
  std::wstring dir() const { return dir_.wstring(); }

  static inline std::vector<std::wstring> visited;
  static inline std::vector<std::wstring> paths;
  static inline size_t stop_at;
  static uint32_t record(const std::wstring& path, const port::DirEntry& entry) {
    visited.push_back(entry.name);
    paths.push_back(path);
    return visited.size() == stop_at ? 7 : 0;
  }

  voicemsg::test::ScratchFolder scratch_{"mailmorph-walk"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Walk, DotEntriesFirstThenByteOrder) {
  for (const char* name : {"b", "%s", "a", "B", "\xff", "!x", "\xc3\xa9", "sub"}) {
    std::ofstream(dir_ / name) << "x";
  }
  HookCapture hooks;
  EXPECT_EQ(walk_directory(dir(), record), 0u);
  const std::vector<std::wstring> expected{L".", L"..", L"!x",  L"%s",     L"B",
                                           L"a", L"b",  L"sub", L"\u00e9", L"\xDCFF"};
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(paths[2], dir() + L"/!x");
  EXPECT_EQ(hooks.errors, L"");
}

TEST_F(Walk, OnlyDotEntries) {
  HookCapture hooks;
  EXPECT_EQ(walk_directory(dir(), record), 0u);
  EXPECT_EQ(visited, (std::vector<std::wstring>{L".", L".."}));
}

TEST_F(Walk, VisitorStopsTheWalkSilently) {
  for (const char* name : {"a", "b", "c"})
    std::ofstream(dir_ / name) << "x";
  stop_at = 3;
  HookCapture hooks;
  EXPECT_EQ(walk_directory(dir(), record), 7u);
  EXPECT_EQ(visited, (std::vector<std::wstring>{L".", L"..", L"a"}));
  EXPECT_EQ(hooks.errors, L"");
}

TEST_F(Walk, UnreadableDirectoryIsReported) {
  std::ofstream(dir_ / "file") << "x";
  struct Case {
    std::wstring path;
    uint32_t code;
    std::wstring report;
  };
  const Case cases[] = {
      {dir() + L"/missing", ENOENT, L"Error! File cannot be read No such file or directory\n\n"},
      {dir() + L"/file", ENOTDIR, L"Error! File cannot be read Not a directory\n\n"},
  };
  for (const auto& c : cases) {
    HookCapture hooks;
    EXPECT_EQ(walk_directory(c.path, record), c.code);
    EXPECT_EQ(hooks.errors, c.report);
  }
  EXPECT_TRUE(visited.empty());
}

}  // namespace
}  // namespace mailmorph
