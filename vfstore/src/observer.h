// A look into the shared objects for administrators' tools: the views of a segment with their user
// counts, the items of one view, the figures of a queue. An observer joins no object and counts as no
// user; it changes nothing, except that taking a lock whose holder died finishes what that holder left
// half done, as every taker of that lock must.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/observer.h"
#include "port/platform.h"
#include "src/segment.h"
#include "vfstore.h"

namespace vfstore {

struct ViewSummary {
  std::string name;
  UserCount users;
  std::uint64_t items;  // as last recorded by a holder of the view's lock
  port::LockState lock;
};

// Meant for a process that does not use the store itself. Whatever it follows in the segment is
// checked to lie in the segment first, so a damaged segment gives fewer answers, never a crash.
// What the full consistency check of a segment found.
struct CheckReport {
  std::vector<std::string> damage;  // one text per finding; empty when the segment is whole
  std::vector<std::string> notes;   // left open by a process that died (the next user finishes it), or
                                    // not looked at (a view whose lock stayed held)
};

class SegmentObserver {
 public:
  // Maps the segment called `name` by its users. Throws Failure when no live process is attached to
  // a segment of that name, or when what is there is no segment (or not yet one).
  explicit SegmentObserver(std::string_view name);
  ~SegmentObserver();
  SegmentObserver(const SegmentObserver&) = delete;
  SegmentObserver& operator=(const SegmentObserver&) = delete;

  // Every view of the segment, sorted by name.
  std::vector<ViewSummary> views();

  // Copies of the items of `view` in list order, taken under the view's lock, waiting at most `wait`
  // for it. Throws Failure when the segment has no such view, when nobody has its lock open, or when
  // the lock is not had in time.
  std::vector<_mitem> items(std::string_view view, std::chrono::milliseconds wait);

  // The full consistency check, read only: the heap, the directory and the node pool under the
  // segment's lock, then each view's list under its lock (waiting at most `wait` for each) and the
  // segment's. Nothing is repaired, not even what a holder that died left open. Throws Failure when
  // the segment's lock is not had in time.
  CheckReport check(std::chrono::milliseconds wait);

 private:
  port::SharedMemory memory_;
  std::optional<Segment> segment_;
};

struct QueueFigures {
  std::size_t capacity;
  std::size_t package_size;
  std::size_t pending;
};

// The figures of the queue called `name` by its users. Throws Failure when no live process has it
// open, or when what is there is no queue.
QueueFigures observe_queue(std::string_view name);

}  // namespace vfstore
