#include <atomic>

#include "src/segment.h"

namespace vfstore {
namespace {

void in_order() {
  std::atomic_thread_fence(std::memory_order_release);
}

}  // namespace

ListNode* NodePool::take(Segment& segment) {
  Segment::Guard guard(segment);
  if (!free_) segment.atomic_func([&] { segment.grow_pool(); });
  ListNode* node = free_.get();
  if (node == nullptr) return nullptr;
  free_ = node->next;  // the commit: the node is the caller's
  in_order();
  return node;
}

void NodePool::give_back_chain(Segment& segment, bip::offset_ptr<ListNode>& chain) {
  Segment::Guard guard(segment);
  while (ListNode* node = chain.get()) {
    chain = node->next;
    in_order();
    node->next = free_;
    in_order();
    free_ = node;
  }
}

void NodePool::give_back(Segment& segment, ListNode* node, std::uint32_t& releasing) {
  Segment::Guard guard(segment);
  releasing = 1;
  in_order();
  node->next = free_;
  in_order();
  free_ = node;
}

std::uint64_t NodePool::free_count(Segment& segment) {
  Segment::Guard guard(segment);
  std::uint64_t count = 0;
  for (ListNode* n = free_.get(); n; n = n->next.get())
    ++count;
  return count;
}

}  // namespace vfstore
