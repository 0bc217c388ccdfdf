// The built libzonetable.so as a program loads it: the trace service is found by its SONAME at load and
// receives the load's trace lines; the exports answer from the loaded table.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zonetable.h"

#include "scratch_folder.h"
#include "tests/trace_lines.h"

namespace {

using zonetable::testing::read_lines;

class Library : public ::testing::Test {
 protected:
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
    unsetenv("TRACESVC_FILE");
  }
  void load() {
    library_ = dlopen(ZONETABLE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  template <typename F>
  F* symbol(const char* name) {
    return reinterpret_cast<F*>(dlsym(library_, name));
  }

  const voicemsg::test::ScratchFolder scratch_{"zonetable-library"};
  const std::string trace_file_ = scratch_.file("library.trace");
  void* library_ = nullptr;
};

TEST_F(Library, LoadTracesThroughTheServiceItFindsBySoname) {
  setenv("TRACESVC_FILE", trace_file_.c_str(), 1);
  load();
  const std::vector<std::string> lines = read_lines(trace_file_);
  ASSERT_FALSE(lines.empty());
  const std::string summary = "TimeZoneManager: timeZoneCount=90, initializedFromRegistry=";
  std::size_t summaries = 0, zone_lines = 0;
  for (const std::string& line : lines) {
    if (line.starts_with(summary)) ++summaries;
    if (line.starts_with("TimeZoneManager: id=")) ++zone_lines;
  }
  EXPECT_EQ(summaries, 1u);
  // One line per matched key, then the summary with their count.
  EXPECT_EQ(lines.back(), summary + std::to_string(zone_lines));
  if (getenv("ZONETABLE_REGISTRY_FILE") == nullptr &&
      !std::filesystem::exists(ZONETABLE_SITE_REGISTRY_FILE)) {
    EXPECT_EQ(lines.back(), summary + "90");
  }
}

TEST_F(Library, NoTraceFileWithoutTheServiceVariable) {
  unsetenv("TRACESVC_FILE");
  load();
  EXPECT_FALSE(std::filesystem::exists(trace_file_));
  auto count = symbol<int32_t()>("zonetable_GetTimeZoneCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 90);
}

TEST_F(Library, ShowOrderPositionsOutsideTheTableGiveZone26) {
  load();
  auto by_order = symbol<const TimeZoneInfo*(int32_t)>("zonetable_GetTimeZoneInfoByShowOrder");
  ASSERT_NE(by_order, nullptr);
  for (int32_t p = 0; p < 90; ++p) {
    const TimeZoneInfo* z = by_order(p);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->id >= 0 && z->id < 90) << p;
  }
  EXPECT_EQ(by_order(-1)->id, 26);
  EXPECT_EQ(by_order(90)->id, 26);
}

}  // namespace
