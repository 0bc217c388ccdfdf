// The segment settings and the store accessor.
#include <gtest/gtest.h>

#include "port/platform.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

using SegmentAttach = StoreTest;

TEST_F(SegmentAttach, FirstAttachCreatesOnlyWithAWorkableSize) {
  struct Row {
    std::int32_t size;
    std::int32_t result;
  } rows[] = {{0, 1}, {-1, 1}, {-(1 << 20), 1}, {16, 1}, {1 << 16, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    const std::string name = unique_object("seg");
    EXPECT_EQ(KRshm_SegmentAttach(name.c_str(), row.size), row.result);
    EXPECT_EQ(shm_exists(name), row.result == 0);
    if (row.result != 0) {
      EXPECT_FALSE(shm_exists(port::Lifetime::companion_name(name)));
    }
    Store::instance().reset();
  }
}

TEST_F(SegmentAttach, FailedAttachIsRetriedWithTheNewSettings) {
  const std::string name = unique_object("seg");
  EXPECT_EQ(KRshm_SegmentAttach(name.c_str(), 16), 1);
  EXPECT_EQ(KRvf_ViewAttach(unique_view("v").c_str()), nullptr);
  EXPECT_EQ(KRshm_SegmentAttach(name.c_str(), 1 << 16), 0);
  ViewHandle* view = KRvf_ViewAttach(unique_view("v").c_str());
  EXPECT_NE(view, nullptr);
  KRvf_ViewDetach(view);
}

TEST_F(SegmentAttach, LaterNamesAreIgnoredOnceAttached) {
  const std::string first = unique_object("seg");
  const std::string second = unique_object("seg");
  ASSERT_EQ(KRshm_SegmentAttach(first.c_str(), 1 << 16), 0);
  EXPECT_EQ(KRshm_SegmentAttach(second.c_str(), 1 << 16), 0);
  EXPECT_EQ(KRshm_SegmentAttach(second.c_str(), 0), 0);
  EXPECT_TRUE(shm_exists(first));
  EXPECT_FALSE(shm_exists(second));
}

TEST_F(SegmentAttach, NamesTheSystemRefusesAreMappedNotRefused) {
  const std::string name = "/" + tag() + "a/b";
  ASSERT_EQ(KRshm_SegmentAttach(name.c_str(), 1 << 16), 0);
  EXPECT_TRUE(shm_exists(port::object_name(name)));
  Store::instance().reset();
  EXPECT_FALSE(shm_exists(port::object_name(name)));
  EXPECT_FALSE(shm_exists(port::Lifetime::companion_name(port::object_name(name))));
}

TEST_F(SegmentAttach, DetachingTheLastProcessRemovesTheSegment) {
  const std::string name = unique_object("seg");
  ASSERT_EQ(KRshm_SegmentAttach(name.c_str(), 1 << 16), 0);
  ViewHandle* view = KRvf_ViewAttach(unique_view("v").c_str());
  _mitem item = make_item(1);
  KRvf_ListAdd(view, &item);
  KRvf_ViewDetach(view);
  Store::instance().reset();
  EXPECT_FALSE(shm_exists(name));
  // With nobody attached there is no segment to open any more.
  EXPECT_EQ(KRshm_SegmentAttach(name.c_str(), 0), 1);
}

using FullSegment = StoreTest;

TEST_F(FullSegment, AddWithoutRoomFailsAndLeavesTheListAlone) {
  attach_test_segment(16 << 10);
  ViewHandle* view = KRvf_ViewAttach(unique_view("v").c_str());
  ASSERT_NE(view, nullptr);
  const _mitem item = make_item(5);
  int added = 0;
  while (KRvf_ListAdd(view, &item) == 0)
    ++added;
  EXPECT_GT(added, 0);
  EXPECT_EQ(KRvf_ListSize(view), added);

  // No room for another view's counter and list either; the attach that failed half way leaves
  // nothing of it behind.
  Segment& segment = Store::instance().storage().segment();
  const std::uint64_t named = segment.named_count();
  EXPECT_EQ(KRvf_ViewAttach(unique_view("other").c_str()), nullptr);
  EXPECT_EQ(segment.named_count(), named);
  EXPECT_EQ(segment_problems(segment), "");

  EXPECT_EQ(KRvf_ListErase(view), 0);
  EXPECT_EQ(KRvf_ListAdd(view, &item), 0);
  EXPECT_EQ(KRvf_ListSize(view), 1);
  KRvf_ViewDetach(view);
}

}  // namespace
}  // namespace vfstore::test
