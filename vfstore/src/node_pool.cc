#include "src/segment.h"
#include "src/shared_store.h"

namespace vfstore {

ListNode* NodePool::take(Segment& segment) {
  Segment::Guard guard(segment);
  if (!free_) segment.atomic_func([&] { segment.grow_pool(); });
  ListNode* node = segment.node(free_);
  if (node == nullptr) return nullptr;
  publish(free_, node->next);  // the commit: the node is the caller's
  return node;
}

void NodePool::give_back_chain(Segment& segment, bip::offset_ptr<ListNode>& chain) {
  Segment::Guard guard(segment);
  std::uint64_t steps = segment.max_nodes();
  while (ListNode* node = segment.node(chain)) {
    if (steps-- == 0) Segment::damaged(message::kListCircle);
    publish(chain, node->next);
    publish(node->next, free_);
    publish(free_, node);
  }
}

void NodePool::give_back(Segment& segment, ListNode* node, std::uint32_t& releasing) {
  Segment::Guard guard(segment);
  publish(releasing, std::uint32_t{1});
  publish(node->next, free_);
  publish(free_, node);
}

std::uint64_t NodePool::free_count(Segment& segment) {
  Segment::Guard guard(segment);
  std::uint64_t count = 0;
  for (ListNode* n = segment.node(free_); n; n = segment.node(n->next))
    if (++count > segment.max_nodes()) Segment::damaged(message::kListCircle);
  return count;
}

}  // namespace vfstore
