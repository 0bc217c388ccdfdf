// The list operations of a view and the moves of its cursor. None takes a lock: callers hold the view
// lock across their list work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/segment.h"
#include "src/view.h"

namespace vfstore {

// Answers of the searching and moving operations. They are positions, not errors.
enum class Move : std::int32_t {
  kOk = 0,
  kNoEarlier = 1,  // also the answer of Prev from before the first item
  kNoFurther = 2,  // also "not found" for find
  kGone = 3,       // the current item is no longer in the list, or there is none
};

// Nodes read by the walks of list operations in the calling thread (seeks, repairs, index upkeep):
// the tests' measure of what a cursor move costs.
extern thread_local std::uint64_t list_walk_steps;

// Throws Failure when the segment has no room for the node; the list is then unchanged.
void list_add(View& view, const _mitem& item);
void list_erase(View& view);
Move list_remove(View& view, std::uint32_t key);
std::size_t list_size(View& view);
// On kOk `found` is the first item with `key`, else null.
Move list_find(View& view, std::uint32_t key, _mitem*& found);

// Each move writes the new current item, or null, to `out`, except where the cursor stays untouched.
Move list_first(View& view, _mitem*& out);
Move list_last(View& view, _mitem*& out);
Move list_next(View& view, _mitem*& out);
Move list_prev(View& view, _mitem*& out);

// What is wrong with `list`, read only, one text per finding: every link leads to a node of the pool,
// each met once, the backward links mirror the forward chain, the tail is its last node and the size
// its length. Empty when the list is whole. A change left open is no finding (its next locker
// finishes it) and is not looked at further. Never throws but for memory.
std::vector<std::string> list_check(const SharedList& list, const Segment& segment);

// Releases every node of `list` (its destruction at the last detach).
void list_release_all(SharedList& list, Segment& segment);
// Finishes a change that a holder killed in the middle of it left behind, and rebuilds the backward
// links, the tail and the size from the forward chain. A list without a change in progress is left
// as it is.
void list_repair(SharedList& list, Segment& segment);

}  // namespace vfstore
