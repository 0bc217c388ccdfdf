// publish() writes an offset_ptr's word itself; what it writes must be what Boost's assignment writes,
// and must lead to the same target.
#include <gtest/gtest.h>

#include "src/segment.h"
#include "src/shared_store.h"

namespace vfstore::test {
namespace {

TEST(SharedStore, APublishedLinkIsWhatBoostsAssignmentMakes) {
  ListNode nodes[3]{};
  ListNode* const targets[] = {nullptr, &nodes[0], &nodes[1], &nodes[2]};
  for (ListNode* target : targets) {
    SCOPED_TRACE(target == nullptr ? -1 : target - nodes);
    bip::offset_ptr<ListNode>& published = nodes[0].next;  // nodes[0] is also the link's own node
    bip::offset_ptr<ListNode>& assigned = nodes[1].next;
    published = &nodes[2];
    publish(published, target);
    assigned = target;
    EXPECT_EQ(published.get(), target);
    EXPECT_EQ(assigned.get(), target);
    EXPECT_EQ(
        published.get_offset() - assigned.get_offset(),
        target == nullptr ? 0 : reinterpret_cast<char*>(&assigned) - reinterpret_cast<char*>(&published));
  }
}

TEST(SharedStore, PublishedValuesAreObserved) {
  std::uint64_t word = 1;
  publish(word, std::uint64_t{42});
  EXPECT_EQ(observe(word), 42u);
  ListChange change = ListChange::kNone;
  publish(change, ListChange::kErase);
  EXPECT_EQ(observe(change), ListChange::kErase);
}

}  // namespace
}  // namespace vfstore::test
