// Room the node pool took for items and no longer uses goes back to the heap for new views.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vfstore::test
