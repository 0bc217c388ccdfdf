// The lists of the views. Every change is bracketed by a record in the list header (what it does and
// to which node) and reaches a consistent forward chain by one store: a process killed at any point
// leaves either the old or the new list plus a record from which list_repair finishes the change.
// Stores are published in program order (src/shared_store.h), so that what another process finds
// after a death is a prefix of the change.
#include "src/list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <set>

#include "port/failure.h"
#include "src/messages.h"
#include "src/shared_store.h"

namespace vfstore {

thread_local std::uint64_t list_walk_steps = 0;

namespace {

Move nothing(Move answer, _mitem*& out) {
  out = nullptr;
  return answer;
}

Move arrive(View& view, ListNode& node, _mitem*& out) {
  view.move_cursor().at(node, view.list());
  out = &node.item;
  return Move::kOk;
}

// Counts the steps of a walk: more than the heap could hold nodes means the list runs in a circle.
class Steps {
 public:
  explicit Steps(const Segment& segment) : limit_(segment.max_nodes()), left_(limit_) {}
  ~Steps() { list_walk_steps += limit_ - left_; }
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;
  void take() {
    if (left_ == 0) Segment::damaged(message::kListCircle);
    --left_;
  }

 private:
  std::uint64_t limit_;
  std::uint64_t left_;
};

ListNode* first_with_key(const SharedList& list, const Segment& segment, std::uint32_t key) {
  Steps steps(segment);
  for (ListNode* n = segment.node(list.head); n; n = segment.node(n->next)) {
    steps.take();
    if (n->item.key == key) return n;
  }
  return nullptr;
}

ListNode* last_with_key(const SharedList& list, const Segment& segment, std::uint32_t key) {
  Steps steps(segment);
  for (ListNode* n = segment.node(list.tail); n; n = segment.node(n->prev)) {
    steps.take();
    if (n->item.key == key) return n;
  }
  return nullptr;
}

// The cursor's current node when it is known to be still in the list: no item was removed since it
// became current, or a walk meets it with the same generation. A node's storage is read only once it
// is known to be in the list. Null when it is gone.
ListNode* current_node(const SharedList& list, const Segment& segment, const Cursor& cursor) {
  if (list.removals == cursor.removals) return cursor.node;
  Steps steps(segment);
  for (ListNode* n = segment.node(list.head); n; n = segment.node(n->next)) {
    steps.take();
    if (n == cursor.node && n->generation == cursor.generation) return n;
  }
  return nullptr;
}

// The node a move from the cursor's item seeks: the first (for Next) or last (for Prev) item with
// the current item's key as it is now, or with the key it had once it is gone.
ListNode* sought(View& view, bool from_head) {
  const SharedList& list = view.list();
  const Segment& segment = view.segment();
  const Cursor& cursor = view.cursor();
  ListNode* current = current_node(list, segment, cursor);
  if (current != nullptr) {
    if (ListNode* found =
            view.key_index(from_head).nearest_with_key_of(list, segment, *current, view.holds_begun()))
      return found;
  }
  const std::uint32_t key = current ? current->item.key : cursor.current_key;
  return from_head ? first_with_key(list, segment, key) : last_with_key(list, segment, key);
}

// Releases the chain recorded in `changing`, one node at a time; the record always names the
// nodes not yet released.
void release_chain(SharedList& list, Segment& segment) {
  segment.nodes().give_back_chain(segment, list.changing);
}

void finish(SharedList& list) {
  publish(list.change, ListChange::kNone);
  publish(list.changing, static_cast<ListNode*>(nullptr));
  publish(list.releasing, std::uint32_t{0});
}

// Rebuilds the backward links, the tail, the size and the next generation from the forward chain.
void rebuild_from_forward_chain(SharedList& list, const Segment& segment) {
  ListNode* prev = nullptr;
  std::uint64_t size = 0;
  std::uint64_t next_generation = list.next_generation;
  Steps steps(segment);
  for (ListNode* n = segment.node(list.head); n; n = segment.node(n->next)) {
    steps.take();
    publish(n->prev, prev);
    prev = n;
    ++size;
    if (n->generation >= next_generation) next_generation = n->generation + 1;
  }
  publish(list.tail, prev);
  publish(list.size, size);
  publish(list.next_generation, next_generation);
}

// A change the holder itself left open when a call of its failed half way (the segment's lock not
// had in time, say) is finished before the next change overwrites its record.
void settle(SharedList& list, Segment& segment) {
  if (observe(list.change) != ListChange::kNone) list_repair(list, segment);
}

}  // namespace

void list_add(View& view, const _mitem& item) {
  SharedList& list = view.list();
  settle(list, view.segment());
  ListNode* node = view.nodes().take(view.segment());
  if (node == nullptr) throw Failure(message::kListFull);
  ListNode* tail = view.segment().node(list.tail);
  new (node) ListNode{nullptr, tail, list.next_generation, item};  // the node is ours alone yet
  publish(list.changing, node);
  publish(list.change, ListChange::kAdd);
  publish(tail ? tail->next : list.head, node);  // the commit: the forward chain now holds the node
  publish(list.tail, node);
  publish(list.size, list.size + 1);
  publish(list.next_generation, list.next_generation + 1);
  finish(list);
}

void list_erase(View& view) {
  SharedList& list = view.list();
  settle(list, view.segment());
  if (!list.head) return;
  publish(list.changing, list.head);
  publish(list.change, ListChange::kErase);
  publish(list.head,
          static_cast<ListNode*>(nullptr));  // the commit: the list is empty, the old chain is the record's
  publish(list.tail, static_cast<ListNode*>(nullptr));
  publish(list.size, std::uint64_t{0});
  publish(list.removals, list.removals + 1);
  release_chain(list, view.segment());
  finish(list);
}

std::size_t list_size(View& view) {
  return view.list().size;
}

Move list_remove(View& view, std::uint32_t key) {
  SharedList& list = view.list();
  settle(list, view.segment());
  const Segment& segment = view.segment();
  ListNode* node = first_with_key(list, segment, key);
  if (node == nullptr) {
    view.move_cursor().unpositioned();
    return Move::kGone;
  }
  ListNode* prev = segment.node(node->prev);
  ListNode* next = segment.node(node->next);
  publish(list.changing, node);
  publish(list.releasing, std::uint32_t{0});
  publish(list.change, ListChange::kRemove);
  publish(prev ? prev->next : list.head, next);  // the commit
  publish(next ? next->prev : list.tail, prev);
  publish(list.size, list.size - 1);
  publish(list.removals, list.removals + 1);
  view.nodes().give_back(view.segment(), node, list.releasing);
  finish(list);
  view.move_cursor().before_first();
  return Move::kOk;
}

void list_release_all(SharedList& list, Segment& segment) {
  // An add or remove left open by a holder that died is finished first, so that its node is not lost.
  if (list.change == ListChange::kAdd || list.change == ListChange::kRemove) list_repair(list, segment);
  if (list.change != ListChange::kErase) {
    publish(list.changing, list.head);
    publish(list.change, ListChange::kErase);
  }
  publish(list.head, static_cast<ListNode*>(nullptr));
  publish(list.tail, static_cast<ListNode*>(nullptr));
  publish(list.size, std::uint64_t{0});
  publish(list.removals, list.removals + 1);
  release_chain(list, segment);
  finish(list);
}

void list_repair(SharedList& list, Segment& segment) {
  switch (observe(list.change)) {
    case ListChange::kNone:
      return;
    case ListChange::kAdd: {
      // Linked or not, the node is whole: link it when the chain does not reach it yet.
      ListNode* node = segment.node(list.changing);
      ListNode* last = nullptr;
      bool linked = false;
      Steps steps(segment);
      for (ListNode* n = segment.node(list.head); n; n = segment.node(n->next)) {
        steps.take();
        linked = linked || n == node;
        last = n;
      }
      if (node && !linked) {
        publish(node->next, static_cast<ListNode*>(nullptr));
        publish(last ? last->next : list.head, node);
      }
      break;
    }
    case ListChange::kRemove: {
      // Until `releasing` is set the node is still ours to read; unlink it if the chain still has it.
      // After that it may be released already, and is left alone (at worst its bytes stay lost).
      ListNode* node = list.releasing == 0 ? segment.node(list.changing) : nullptr;
      if (node) {
        ListNode* prev = nullptr;
        Steps steps(segment);
        for (ListNode* n = segment.node(list.head); n; prev = n, n = segment.node(n->next)) {
          steps.take();
          if (n != node) continue;
          publish(prev ? prev->next : list.head, n->next);
          break;
        }
        publish(list.removals, list.removals + 1);
        segment.nodes().give_back(segment, node, list.releasing);
      }
      break;
    }
    case ListChange::kErase:
      publish(list.head, static_cast<ListNode*>(nullptr));
      publish(list.removals, list.removals + 1);
      release_chain(list, segment);
      break;
  }
  rebuild_from_forward_chain(list, segment);
  finish(list);
}

std::vector<std::string> list_check(const SharedList& list, const Segment& segment) {
  std::vector<std::string> problems;
  if (list.change != ListChange::kNone) return problems;
  const auto chunks = segment.chunk_map();
  std::set<const ListNode*> seen;
  const ListNode* prev = nullptr;
  std::uint64_t length = 0;
  try {
    for (const ListNode* n = segment.node(list.head); n; n = segment.node(n->next)) {
      if (!segment.is_node(chunks, n)) {
        problems.push_back("a link leads to " + std::to_string(segment.offset_of(n)) +
                           ", no node of the pool");
        return problems;
      }
      if (!seen.insert(n).second) {
        problems.push_back(std::string(message::kListCircle) + " (at item " + std::to_string(length + 1) +
                           ")");
        return problems;
      }
      if (segment.node(n->prev) != prev)
        problems.push_back("item " + std::to_string(length + 1) + " has a backward link to another item");
      prev = n;
      ++length;
    }
    if (segment.node(list.tail) != prev) problems.push_back("the tail is not the last item");
  } catch (const Failure& failure) {
    problems.push_back(std::string(failure.what()).substr(std::strlen(message::kSegmentDamaged)) +
                       " (after item " + std::to_string(length) + ")");
    return problems;
  }
  if (length != list.size)
    problems.push_back(std::to_string(length) + " items, recorded " + std::to_string(list.size));
  return problems;
}

Move list_find(View& view, std::uint32_t key, _mitem*& found) {
  SharedList& list = view.list();
  if (!list.head) {
    view.move_cursor().unpositioned();
    return nothing(Move::kNoFurther, found);
  }
  ListNode* node = first_with_key(list, view.segment(), key);
  if (node == nullptr) {
    view.move_cursor().after_last();
    return nothing(Move::kNoFurther, found);
  }
  return arrive(view, *node, found);
}

Move list_first(View& view, _mitem*& out) {
  view.key_index(true).reset();  // a new walk reads every key as it is now
  ListNode* head = view.segment().node(view.list().head);
  if (!head) {
    view.move_cursor().after_last();
    return nothing(Move::kNoFurther, out);
  }
  return arrive(view, *head, out);
}

Move list_last(View& view, _mitem*& out) {
  view.key_index(false).reset();
  ListNode* tail = view.segment().node(view.list().tail);
  if (!tail) {
    view.move_cursor().after_last();
    return nothing(Move::kNoFurther, out);
  }
  return arrive(view, *tail, out);
}

// The current item's key is read again (or its copy, when the item is gone) and sought from the head,
// through the handle's index of the keys met so far.
Move list_next(View& view, _mitem*& out) {
  SharedList& list = view.list();
  Cursor& cursor = view.cursor();
  if (!list.head) {
    view.move_cursor().after_last();
    return nothing(Move::kNoFurther, out);
  }
  if (cursor.start) return list_first(view, out);
  if (cursor.end) return Move::kNoFurther;

  const Segment& segment = view.segment();
  ListNode* found = cursor.positioned() ? sought(view, true) : nullptr;
  if (found == nullptr) {
    view.move_cursor().after_last();
    return nothing(Move::kGone, out);
  }
  ListNode* next = segment.node(found->next);
  if (next == found || cursor.moves >= segment.max_nodes()) Segment::damaged(message::kListCircle);
  if (!next) {
    view.move_cursor().after_last();
    return nothing(Move::kNoFurther, out);
  }
  const std::uint64_t moves = cursor.moves + 1;
  arrive(view, *next, out);
  cursor.moves = moves;
  return Move::kOk;
}

// The current item's key is read again (or its copy, when the item is gone) and sought from the tail,
// through the handle's index of the keys met so far.
Move list_prev(View& view, _mitem*& out) {
  SharedList& list = view.list();
  Cursor& cursor = view.cursor();
  if (!list.head) {
    view.move_cursor().before_first();
    return nothing(Move::kNoEarlier, out);
  }
  if (cursor.start) return Move::kNoEarlier;
  if (cursor.end) return list_last(view, out);

  const Segment& segment = view.segment();
  ListNode* found = cursor.positioned() ? sought(view, false) : nullptr;
  if (found == nullptr) {
    view.move_cursor().unpositioned();
    return nothing(Move::kGone, out);
  }
  ListNode* prev = segment.node(found->prev);
  if (prev == found || cursor.moves >= segment.max_nodes()) Segment::damaged(message::kListCircle);
  if (!prev) {
    view.move_cursor().before_first();
    return nothing(Move::kNoEarlier, out);
  }
  const std::uint64_t moves = cursor.moves + 1;
  arrive(view, *prev, out);
  cursor.moves = moves;
  return Move::kOk;
}

}  // namespace vfstore

namespace vfstore {

Cursor& View::move_cursor() {
  // The current item's key changed in place while it was current: the indices learn it before the
  // cursor leaves it, as a seek would see it.
  if (cursor_.node != nullptr && list_->removals == cursor_.removals &&
      cursor_.node->item.key != cursor_.current_key) {
    const std::uint64_t holds = holds_begun();
    next_index_.rekeyed(*list_, *cursor_.node, holds);
    prev_index_.rekeyed(*list_, *cursor_.node, holds);
  }
  return cursor_;
}

void KeyIndex::rekeyed(const SharedList& list, ListNode& node, std::uint64_t holds) {
  if (edge_ == nullptr || stale(list, holds) || nearer(*edge_, node)) return;  // not covered
  const std::uint32_t key = node.item.key;
  ListNode* known = lookup(key);
  if (known == nullptr || known->item.key != key || nearer(node, *known)) put(key, &node);
}

void KeyIndex::reset() {
  edge_ = nullptr;
  used_ = 0;
  if (++epoch_ == 0) {  // after 2^32 resets the old epochs come round again: empty every slot
    for (Slot& slot : slots_)
      slot.epoch = 0;
    epoch_ = 1;
  }
}

bool KeyIndex::stale(const SharedList& list, std::uint64_t holds) const {
  return list.removals != removals_ || (!from_head_ && list.next_generation != next_generation_) ||
         holds != holds_;
}

ListNode* KeyIndex::nearest_with_key_of(const SharedList& list, const Segment& segment, ListNode& current,
                                        std::uint64_t holds) {
  if (edge_ == nullptr || stale(list, holds)) {
    reset();
    removals_ = list.removals;
    next_generation_ = list.next_generation;
    holds_ = holds;
  }
  if (!cover(list, segment, current)) return nullptr;
  const std::uint32_t key = current.item.key;
  ListNode* known = lookup(key);
  if (known != nullptr && known->item.key == key) {
    if (nearer(*known, current) || known == &current) return known;
    put(key, &current);  // the current item's key was changed in place to one met farther on
    return &current;
  }
  if (known == nullptr) {
    // No node of the stretch had this key when it was read: the current item's key was changed in
    // place since, and it is the nearest with it.
    put(key, &current);
    return &current;
  }
  // The node recorded for the key has another key now: seek the key from the end, up to `current`.
  Steps steps(segment);
  const bip::offset_ptr<ListNode>& end = from_head_ ? list.head : list.tail;
  for (ListNode* n = segment.node(end); n; n = segment.node(from_head_ ? n->next : n->prev)) {
    steps.take();
    if (n->item.key != key) continue;
    put(key, n);
    return n;
  }
  return nullptr;
}

bool KeyIndex::cover(const SharedList& list, const Segment& segment, const ListNode& current) {
  if (edge_ != nullptr && !nearer(*edge_, current)) return true;
  Steps steps(segment);
  ListNode* n = edge_ ? segment.node(from_head_ ? edge_->next : edge_->prev)
                      : segment.node(from_head_ ? list.head : list.tail);
  for (; n; n = segment.node(from_head_ ? n->next : n->prev)) {
    steps.take();
    insert(n->item.key, n);
    edge_ = n;
    if (n == &current) return true;
  }
  return false;
}

ListNode* KeyIndex::lookup(std::uint32_t key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.epoch != epoch_) return nullptr;
    if (slot.key == key) return slot.node;
  }
}

void KeyIndex::insert(std::uint32_t key, ListNode* node) {
  Slot* slot = slot_for(key);
  if (slot->epoch == epoch_) return;
  *slot = Slot{key, epoch_, node};
  ++used_;
}

void KeyIndex::put(std::uint32_t key, ListNode* node) {
  Slot* slot = slot_for(key);
  if (slot->epoch != epoch_) ++used_;
  *slot = Slot{key, epoch_, node};
}

KeyIndex::Slot* KeyIndex::slot_for(std::uint32_t key) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.epoch != epoch_ || slot.key == key) return &slot;
  }
}

void KeyIndex::grow() {
  std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2), Slot{0, 0, nullptr});
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& from : old) {
    if (from.epoch != epoch_) continue;
    std::size_t i = hash(from.key) & mask;
    while (slots_[i].epoch == epoch_)
      i = (i + 1) & mask;
    slots_[i] = from;
  }
}

}  // namespace vfstore
