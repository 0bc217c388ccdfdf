// The directory of named objects: what a lookup costs as the segment fills with views.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/segment.h"
#include "src/store.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

class DirectoryTest : public StoreTest {};

// A second handle's attach and detach of a view read as many directory entries with 3,000 other
// views in the segment as with 10.
TEST_F(DirectoryTest, ASecondHandleReadsNoMoreEntriesInAFullerSegment) {
  std::uint64_t steps[2] = {};
  const int others[2] = {10, 3000};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(std::to_string(others[round]) + " other views");
    attach_test_segment(4 << 20);
    std::vector<ViewHandle*> views;
    for (int i = 0; i < others[round]; ++i) {
      views.push_back(KRvf_ViewAttach(unique_view("other" + std::to_string(i)).c_str()));
      ASSERT_NE(views.back(), nullptr);
    }
    const std::string name = unique_view("second");
    ViewHandle* first = KRvf_ViewAttach(name.c_str());
    ASSERT_NE(first, nullptr);
    directory_steps = 0;
    ViewHandle* second = KRvf_ViewAttach(name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(KRvf_ViewDetach(second), 0);
    steps[round] = directory_steps;
    EXPECT_EQ(KRvf_ViewDetach(first), 0);
    for (ViewHandle* view : views)
      EXPECT_EQ(KRvf_ViewDetach(view), 0);
    EXPECT_EQ(segment_problems(Store::instance().storage().segment()), "");
    Store::instance().reset();
  }
  EXPECT_LE(steps[1], 2 * steps[0] + 16)
      << steps[0] << " entries read with 10 views, " << steps[1] << " with 3000";
}

}  // namespace
}  // namespace vfstore::test
