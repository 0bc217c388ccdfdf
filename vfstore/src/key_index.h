// A handle's private index of where each key first occurs in a list, seen from one end, so that a
// cursor move finds the node its key leads to without a seek from that end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/segment.h"

namespace vfstore {

// Covers a stretch of the list from one end (the head for Next, the tail for Prev) and maps each key
// met there to its nearest node to that end. The stretch grows as the cursor moves away from the end
// and is dropped when the list changes under it (any removal, and for the tail end any add), at a
// new hold of the view lock, and when a walk starts (First or Last). Keys are those the nodes had
// when the stretch reached them, or that the cursor's item was given in place while current; an
// answer is checked against the node's key now, and a stale one is sought afresh.
class KeyIndex {
 public:
  explicit KeyIndex(bool from_head) : from_head_(from_head) {}

  // Drops what is covered, so that the next lookup reads the keys as they are now.
  void reset();

  // The node nearest to this end that has the key of `current` (a node in `list`, whose key is
  // read now). Null when the list does not lead to `current` from this end (a damaged list): the
  // caller then seeks.
  // `holds` is the count of holds of the view's lock begun in this process (View::holds_begun): an
  // index lasts one hold, since between holds any process may change keys in place.
  ListNode* nearest_with_key_of(const SharedList& list, const Segment& segment, ListNode& current,
                                std::uint64_t holds);

  // `node`, current until now, was given a new key in place: it is the nearest with that key when
  // the one recorded is farther or has another key now.
  void rekeyed(const SharedList& list, ListNode& node, std::uint64_t holds);

  // Process memory held by the index.
  std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    std::uint32_t key;
    std::uint32_t epoch;  // a slot of another epoch is empty
    ListNode* node;
  };

  bool stale(const SharedList& list, std::uint64_t holds) const;
  // Reads the nodes after the stretch up to `current`; false when the list ends first.
  bool cover(const SharedList& list, const Segment& segment, const ListNode& current);
  // The nearest node with `key` of the stretch, or null.
  ListNode* lookup(std::uint32_t key) const;
  void insert(std::uint32_t key, ListNode* node);  // keeps a node already there
  void put(std::uint32_t key, ListNode* node);     // replaces it
  Slot* slot_for(std::uint32_t key);
  void grow();
  static std::size_t hash(std::uint32_t key) {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9e37'79b9'7f4a'7c15) >> 32);
  }
  // Whether `a` lies nearer to this end than `b`. Nodes are added at the tail with rising
  // generations, so the forward chain is in generation order.
  bool nearer(const ListNode& a, const ListNode& b) const {
    return from_head_ ? a.generation < b.generation : a.generation > b.generation;
  }

  bool from_head_;
  std::vector<Slot> slots_;
  std::uint32_t epoch_ = 1;
  std::size_t used_ = 0;
  ListNode* edge_ = nullptr;  // the farthest node covered, null when nothing is
  std::uint64_t removals_ = 0;
  std::uint64_t next_generation_ = 0;
  std::uint64_t holds_ = 0;  // the hold of the lock in which the stretch was read
};

}  // namespace vfstore
