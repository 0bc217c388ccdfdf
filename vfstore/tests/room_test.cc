// Room the node pool took for items and no longer uses goes back to the heap for new views.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/handles.h"
#include "src/segment.h"
#include "src/store.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

class RoomTest : public StoreTest {
 protected:
  // Attaches new views until one fails, detaches them all and says how many there were.
  static int views_that_fit(const std::string& what) {
    std::vector<ViewHandle*> views;
    for (;;) {
      ViewHandle* view = KRvf_ViewAttach(unique_view(what + std::to_string(views.size())).c_str());
      if (view == nullptr) break;
      views.push_back(view);
    }
    for (ViewHandle* view : views)
      EXPECT_EQ(KRvf_ViewDetach(view), 0);
    return static_cast<int>(views.size());
  }
};

// Lists are filled (until the segment is full, or by random adds, removes and erases over several
// lists) and then erased while their views stay attached: afterwards nearly as many new views fit
// as in a fresh segment.
TEST_F(RoomTest, ErasedItemsLeaveRoomForNewViews) {
  struct Row {
    const char* what;
    int lists;
    bool churn;
  } rows[] = {
      {"one list filled until the segment is full", 1, false},
      {"random adds, removes and erases in eight lists", 8, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    attach_test_segment(1 << 20);
    const int fresh = views_that_fit("fresh");
    ASSERT_GT(fresh, 100);

    std::vector<ViewHandle*> lists;
    for (int i = 0; i < row.lists; ++i) {
      lists.push_back(KRvf_ViewAttach(unique_view("items" + std::to_string(i)).c_str()));
      ASSERT_NE(lists.back(), nullptr);
    }
    std::mt19937 random(7);
    if (!row.churn) {
      for (std::uint32_t key = 0;; ++key) {
        const _mitem item = make_item(key);
        if (KRvf_ListAdd(lists[0], &item) != 0) break;
      }
    } else {
      for (int step = 0; step < 20000; ++step) {
        ViewHandle* view = lists[random() % lists.size()];
        const _mitem item = make_item(random() % 64);
        const unsigned what = random() % 100;
        if (what < 60)
          KRvf_ListAdd(view, &item);
        else if (what < 99)
          KRvf_ListRemove(view, &item);
        else
          KRvf_ListErase(view);
      }
    }
    for (ViewHandle* view : lists)
      ASSERT_EQ(KRvf_ListErase(view), 0);
    EXPECT_EQ(segment_problems(Store::instance().storage().segment()), "");

    const int after = views_that_fit("after");
    EXPECT_GE(after * 10, fresh * 9) << after << " views fit after the erase, " << fresh
                                     << " in the fresh segment";
    EXPECT_EQ(segment_problems(Store::instance().storage().segment()), "");
    for (ViewHandle* view : lists)
      EXPECT_EQ(KRvf_ViewDetach(view), 0);
    Store::instance().reset();
  }
}

// A stray write that marks a chunk still holding items for return is taken back before any node
// moves: only the idle chunk goes to the heap, and the items stay whole.
TEST_F(RoomTest, AStrayMarkOnAChunkInUseReturnsNothingOfIt) {
  attach_test_segment(1 << 20);
  ViewHandle* kept = KRvf_ViewAttach(unique_view("kept").c_str());
  ViewHandle* erased = KRvf_ViewAttach(unique_view("erased").c_str());
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(erased, nullptr);
  for (std::uint32_t key = 0; key < 64; ++key) {
    const _mitem item = make_item(key);
    ASSERT_EQ(KRvf_ListAdd(kept, &item), 0);
  }
  for (std::uint32_t key = 0; key < 64; ++key) {
    const _mitem item = make_item(key);
    ASSERT_EQ(KRvf_ListAdd(erased, &item), 0);
  }
  ASSERT_EQ(KRvf_ListErase(erased), 0);
  Segment& segment = Store::instance().storage().segment();
  const auto chunks = segment.chunk_map();
  ASSERT_EQ(chunks.size(), 2u);
  auto in_use = chunks.upper_bound(segment.offset_of(resolve(kept)->list().head.get()));
  ASSERT_NE(in_use, chunks.begin());
  --in_use;
  segment.at<NodeChunk>(in_use->first - sizeof(NodeChunk))->returning = 1;

  EXPECT_TRUE(segment.return_idle_chunks());
  EXPECT_EQ(segment.nodes().carved(), 64u);
  EXPECT_EQ(segment_problems(segment), "");
  EXPECT_EQ(KRvf_ListSize(kept), 64);
  _mitem* at = nullptr;
  int items = 0;
  for (std::int32_t rc = KRvf_ListFirst(kept, &at); rc == 0; rc = KRvf_ListNext(kept, &at))
    EXPECT_EQ(at->key, static_cast<std::uint32_t>(items++));
  EXPECT_EQ(items, 64);
  EXPECT_EQ(KRvf_ViewDetach(erased), 0);
  EXPECT_EQ(KRvf_ViewDetach(kept), 0);
}

}  // namespace
}  // namespace vfstore::test
