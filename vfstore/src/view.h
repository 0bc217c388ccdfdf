// A process's attachment to one named list, with its user count and its system-wide lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "port/platform.h"
#include "src/key_index.h"
#include "src/segment.h"

namespace vfstore {

inline constexpr std::chrono::milliseconds kViewLockWait{60000};
// Names this long or longer are refused.
inline constexpr std::size_t kViewNameLimit = 260;

// The cursor of one handle. The current node may be released through another handle, so the cursor
// never reads it unless it knows the node is still in the list: either no item was removed since it
// became current, or a walk meets it with the same generation. Otherwise the key copied when it
// became current is sought.
struct Cursor {
  ListNode* node = nullptr;
  _mitem* current = nullptr;
  std::uint64_t generation = 0;
  std::uint64_t removals = 0;  // the list's removal count when the node became current
  std::uint32_t current_key = 0;
  std::uint64_t moves = 0;  // Next or Prev moves since the walk began: more than the heap holds is a circle
  bool start = false;
  bool end = false;

  void unpositioned() { *this = Cursor{}; }
  void before_first() { *this = Cursor{.start = true}; }
  void after_last() { *this = Cursor{.end = true}; }
  void at(ListNode& n, const SharedList& list) {
    *this = Cursor{.node = &n,
                   .current = &n.item,
                   .generation = n.generation,
                   .removals = list.removals,
                   .current_key = n.item.key};
  }
  bool positioned() const { return node != nullptr; }
};

class View {
 public:
  // Throws Failure when the storage, the lock or the room in the segment is missing.
  static std::unique_ptr<View> attach(std::string_view name);
  // Closes the lock opening; the lock stays held if the calling thread holds it.
  ~View() = default;

  // Lowers the user count; the last detach of a name destroys its list with every item.
  void detach();
  // True when the calling thread holds the lock afterwards. Taking it from a holder that died
  // finishes the list change that holder left half done.
  bool lock(std::chrono::milliseconds wait = kViewLockWait);
  void unlock();
  UserCount users() const;
  // The holds of the view's lock begun in this process so far (see port::NamedLock).
  std::uint64_t holds_begun() const;

  SharedList& list() { return *list_; }
  Segment& segment() { return *segment_; }
  NodePool& nodes() { return segment_->nodes(); }
  Cursor& cursor() { return cursor_; }
  // The cursor, to be moved: a key its item was given in place reaches the key indices first.
  Cursor& move_cursor();
  // The index of keys that Next (from the head) or Prev (from the tail) seeks through.
  KeyIndex& key_index(bool from_head) { return from_head ? next_index_ : prev_index_; }
  const std::string& name() const { return name_; }

 private:
  View(std::unique_ptr<port::NamedLock> lock, SharedList* list, Segment* segment, std::string name)
      : lock_(std::move(lock)), list_(list), segment_(segment), name_(std::move(name)) {}

  std::unique_ptr<port::NamedLock> lock_;
  SharedList* list_;
  Segment* segment_;
  std::string name_;
  Cursor cursor_;
  KeyIndex next_index_{true};
  KeyIndex prev_index_{false};
};

}  // namespace vfstore
