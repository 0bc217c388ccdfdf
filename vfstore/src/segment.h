// The shared segment: a header holding the segment's lock and an undo journal, then a heap of our own
// with a directory of named objects (the views' user counts and lists) and the chunks of the node
// pool. Every change to the heap, the directory or the pool's chunks is journaled: a process killed
// in the middle of one leaves a journal from which the next taker of the lock undoes it.
#pragma once

#include <atomic>
#include <boost/interprocess/offset_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "port/failure.h"
#include "port/platform.h"
#include "src/messages.h"
#include "src/shared_store.h"
#include "vfstore.h"

namespace vfstore {

namespace bip = boost::interprocess;

using UserCount = std::int32_t;

// One item of a list, taken from the node pool. The generation tells a node from a later one at the
// same address.
struct ListNode {
  bip::offset_ptr<ListNode> next;
  bip::offset_ptr<ListNode> prev;
  std::uint64_t generation;
  _mitem item;
};

// What a list change is doing, written before it starts and cleared after it ends, so that whoever
// takes the view lock from a holder that died can finish it.
enum class ListChange : std::uint32_t { kNone, kAdd, kRemove, kErase };

// A view's list in the segment, named "<view>_list". The forward chain from `head` is what counts:
// every change reaches a consistent list by one store to it, and repair rebuilds the rest from it.
struct SharedList {
  bip::offset_ptr<ListNode> head;
  bip::offset_ptr<ListNode> tail;
  std::uint64_t size = 0;
  std::uint64_t next_generation = 1;
  std::uint64_t removals = 0;  // raised by every remove and erase
  ListChange change = ListChange::kNone;
  std::uint32_t releasing = 0;         // 1 once the removed node is being given back to the pool
  bip::offset_ptr<ListNode> changing;  // the node added or removed, or the chain being released
};

class Segment;

// The nodes of all lists, under the segment's lock. The free stack is whole between any two stores,
// so a taking or giving back needs no journal: a death costs at most the one node in flight. The pool
// grows by chunks taken from the heap in one journaled step; chunks whose nodes are all free go back
// to the heap when a view finds no room (Segment::return_idle_chunks).
class NodePool {
 public:
  // A node for an add, or null when neither the pool nor the heap has room for one.
  ListNode* take(Segment& segment);
  // Gives back the chain held in `*chain`, one node at a time: `*chain` always names the nodes not
  // yet given back, so whoever finishes a dead holder's release goes on from there.
  void give_back_chain(Segment& segment, bip::offset_ptr<ListNode>& chain);
  // Gives back one node. `*releasing` is set before the node moves, so a repair never gives it back
  // twice.
  void give_back(Segment& segment, ListNode* node, std::uint32_t& releasing);
  std::uint64_t carved() const { return carved_; }
  // The top of the free stack, for the checker's and the tests' eyes.
  bip::offset_ptr<ListNode>& free_chain() { return free_; }
  std::uint64_t free_count(Segment& segment);

 private:
  friend class Segment;
  static constexpr std::size_t kChunkNodes = 64;

  bip::offset_ptr<ListNode> free_;
  std::uint64_t carved_ = 0;  // nodes ever taken from the heap
  std::uint64_t chunks_ = 0;  // offset of the newest chunk, 0 when none
};

// A pool chunk: the offset of the chunk before it, its node count, whether it is being given back
// to the heap, then its nodes.
struct NodeChunk {
  std::uint64_t older;
  std::uint64_t nodes;
  std::uint64_t returning;  // 1 once chosen to go back: its nodes are all free and leave the stack
  std::uint64_t reserved;   // keeps the nodes 16-byte aligned
};

// The undo journal of the operation in progress: for every store to heap, directory or pool-chunk
// state, where it went and what was there before. An entry is written before `count` covers it, and
// `count` before the store; clearing `count` commits the operation.
struct Journal {
  static constexpr std::size_t kEntries = 128;
  struct Entry {
    std::uint64_t offset;  // from the start of the segment
    std::uint64_t size;    // 1 to 8 bytes
    std::uint64_t old;
  };
  std::uint64_t count;
  Entry entries[kEntries];
};

// The segment's own record at the start of the shared memory. Offsets count from its first byte.
struct SegmentHeader {
  static constexpr std::uint64_t kMagic = 0x7666'7365'676d'6e03;  // "vfsegmn" 3
  std::uint64_t magic;
  std::uint64_t heap_bytes;  // the heap's size; it starts right after the header
  port::SharedMutex lock;    // recursive and robust: guards all that follows
  std::uint64_t free_head;   // the first free block, 0 when none; free blocks are in address order
  std::uint64_t free_bytes;
  std::uint64_t directory;     // the newest named entry, 0 when none
  std::uint64_t named;         // how many entries the directory holds
  std::uint64_t named_check;   // ~named: a stray write to either is told from a real count
  std::uint64_t destroying;    // the list a last detach is destroying, until it is gone
  std::uint64_t returning;     // 1 while idle pool chunks are marked, 2 while they go back to the heap
  std::uint64_t buckets;       // the name index: an array of Bucket in the heap's first block
  std::uint64_t bucket_count;  // a power of two, fixed at format
  NodePool nodes;
  Journal journal;
};

inline constexpr std::size_t kSegmentHeaderBytes = 4096;
static_assert(sizeof(SegmentHeader) <= kSegmentHeaderBytes);

// Directory entries read by name lookups in the calling thread: the tests' measure of what a lookup
// costs.
extern thread_local std::uint64_t directory_steps;

// Called before every store of a journaled operation, before its commit and before each restore of a
// rollback; null but in tests, which use it to kill a process at a chosen store.
extern void (*journal_step_hook)();

// A process's handle on one mapped segment: its lock, its journaled heap and its directory of named
// objects. Heap and directory calls are made inside atomic_func (or from within the lock, for the
// pool's growth), which makes their stores one operation.
class Segment {
 public:
  // The smallest heap a segment can have.
  static constexpr std::size_t kMinHeapBytes = 1024;

  // Lays out an empty segment in `memory`, `bytes` long and zeroed. Throws Failure when too small.
  static void format(void* memory, std::size_t bytes);
  // Takes the segment laid out in `memory`. Throws Failure when `memory` holds none of this layout.
  Segment(void* memory, std::size_t bytes);
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  SegmentHeader& header() const { return *reinterpret_cast<SegmentHeader*>(base_); }
  NodePool& nodes() const { return header().nodes; }

  // Holds the segment's lock for a scope. Taking it from a holder that died undoes that holder's
  // open operation and finishes a list destruction it left half done.
  class Guard {
   public:
    explicit Guard(Segment& segment) : segment_(segment) { segment_.lock(); }
    ~Guard() { segment_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Segment& segment_;
  };

  // Runs `f` under the lock as one operation: when it throws, or its process dies before the
  // outermost call returns, its journaled stores are undone. Nests.
  template <typename F>
  void atomic_func(F&& f) {
    Guard guard(*this);
    ++depth_;
    try {
      f();
    } catch (...) {
      if (--depth_ == 0) rollback();
      throw;
    }
    if (--depth_ == 0) commit();
  }
  // Makes the stores so far final; the operation goes on with an empty journal.
  void commit();

  // A journaled store. The field lies in the segment.
  template <typename T>
  void set(T& field, const T& value) {
    static_assert(sizeof(T) <= 8 && std::is_trivially_destructible_v<T>);
    record(&field, sizeof(T));
    publish(field, value);
  }

  // Heap blocks of at least `bytes`, 16-byte aligned; null when there is no room.
  void* allocate(std::size_t bytes);
  void deallocate(void* room);

  // The named object, or null (also when it has fewer than `bytes`). Reads only the entries of the
  // name's bucket.
  void* find(std::string_view name, std::size_t bytes) const;
  template <typename T>
  T* find(std::string_view name) const {
    return static_cast<T*>(find(name, sizeof(T)));
  }
  // A new object under a name not in use. Throws Failure when there is no room.
  template <typename T, typename... Args>
  T* construct(std::string_view name, Args&&... args) {
    void* room = add_entry(name, sizeof(T));
    return new (room) T(std::forward<Args>(args)...);
  }
  template <typename T>
  T* find_or_construct(std::string_view name) {
    if (T* found = find<T>(name)) return found;
    return construct<T>(name);
  }
  // Removes the named object `object` and frees its room. Throws Failure when it is not one.
  // Reads only the entries of the name's bucket.
  void destroy(const void* object);
  std::uint64_t named_count() const { return header().named; }
  // Calls f(name, object, object_bytes) for every named object, newest first. Throws Failure
  // (segment damaged) when a link leads to no entry, the chain runs in a circle or its length is not
  // the count recorded.
  template <typename F>
  void for_each_named(F&& f) const {
    std::uint64_t seen = 0;
    for (std::uint64_t at = header().directory; at != 0;) {
      const Entry* e = entry_at(at);
      if (e == nullptr) damaged(message::kBadEntry);
      if (++seen > max_steps()) damaged(message::kDirectoryCircle);
      ++directory_steps;
      f(std::string_view(e->name, e->name_length), entry_object(e), e->object_bytes);
      at = e->next;
    }
    if (seen != header().named) damaged(message::kDirectoryCount);
  }

  // The last detach's destruction of `list` with all its items, within an operation: recorded in
  // the header and committed first, so that a taker of the lock after a death finishes it.
  void destroy_list(SharedList& list);

  // Gives every pool chunk whose nodes are all free back to the heap; false when there was none, or
  // when called within an operation (whose stores it must not commit). Takes the lock. A death half
  // way is finished by the next taker of the lock.
  bool return_idle_chunks();

  // Whether an operation of a holder that died is still open (its journal, or a list destruction):
  // the next taker of the lock finishes it.
  bool open_operation() const;

  // Runs `f` under the lock, read only: a holder that died is not recovered from (its open operation
  // stays for the next taker of the lock). `dead_holder` tells whether the lock said its holder died.
  // Throws Failure when the lock is not had within port::held_wait().
  template <typename F>
  void inspect(F&& f) {
    const port::LockStatus status = header().lock.lock_within(port::held_wait());
    if (status == port::LockStatus::kTimedOut) throw Failure(message::kSegmentLockBusy);
    struct Unlock {
      port::SharedMutex& mutex;
      ~Unlock() { mutex.unlock(); }
    } unlock{header().lock};
    f(status == port::LockStatus::kRecovered);
  }

  // One slot of the name index: the newest entry whose name hashes here, and how many there are.
  struct Bucket {
    std::uint64_t head;
    std::uint64_t count;
  };
  // The bucket of `name`, for lookups and for the tests' eyes.
  Bucket& bucket_for(std::string_view name) const;

  // Whether `bytes` at `p` lie wholly in the heap.
  bool holds(const void* p, std::size_t bytes) const;
  // The node a link in the segment leads to: null for a null link. Throws Failure (segment damaged)
  // when the node would not lie wholly in the heap or is misaligned, so that a stray write to a link
  // costs a failure result, never a wild read or write.
  ListNode* node(const bip::offset_ptr<ListNode>& link) const {
    if (!link) return nullptr;
    ListNode* n = link.get();
    const auto at = reinterpret_cast<std::uintptr_t>(n);
    if (at < heap_begin_ || at > heap_last_node_ || at % alignof(ListNode) != 0)
      damaged(message::kBadListLink);
    return n;
  }
  // More steps than the heap could hold nodes: a walk that long runs in a circle.
  std::uint64_t max_nodes() const { return heap_bytes_ / sizeof(ListNode) + 1; }
  // Throws Failure "segment damaged: <what>".
  [[noreturn]] static void damaged(std::string_view what);
  std::uint64_t offset_of(const void* p) const { return static_cast<const char*>(p) - base_; }
  template <typename T>
  T* at(std::uint64_t offset) const {
    return reinterpret_cast<T*>(base_ + offset);
  }

  // The pool's chunks as first node offset -> node count, for checks of lists: where a node may be.
  std::map<std::uint64_t, std::uint64_t> chunk_map() const;
  // Whether `n` is a node of one of `chunks` (from chunk_map()).
  bool is_node(const std::map<std::uint64_t, std::uint64_t>& chunks, const ListNode* n) const;

  // Under the lock: empty when the heap blocks tile the heap, the free list is sorted, coalesced and
  // covers exactly the free blocks, every directory entry and pool chunk is an allocated block and
  // every allocated block is one of them, the free nodes lie in the chunks, and no operation is
  // open. Otherwise what is wrong.
  std::string check() const;

 private:
  // A directory entry: in the directory (newest first, linked both ways) and in the chain of its
  // name's bucket. Its object follows at `object_at`, preceded by the entry's own offset, so that
  // destroy() finds the entry from the object.
  struct Entry {
    std::uint64_t next;   // the next older entry, 0 at the end
    std::uint64_t prev;   // the next newer entry, 0 at the head
    std::uint64_t chain;  // the next entry of the same bucket, 0 at its end
    std::uint64_t object_bytes;
    std::uint32_t name_length;
    std::uint32_t object_at;  // from the entry's start
    char name[];
  };
  // The cheap checks of every lookup: the head, the count and its complement agree.
  void check_directory_head() const;
  void check_linked(std::uint64_t offset, const Entry& e) const;

  void lock();
  void unlock();
  void recover();
  void rollback();
  void record(void* field, std::size_t size);
  void* add_entry(std::string_view name, std::size_t object_bytes);
  const Entry* entry_at(std::uint64_t offset) const;
  // More than the heap could hold blocks: a walk that long follows a cycle.
  std::uint64_t max_steps() const { return heap_bytes_ / 32 + 1; }
  bool sound_block(std::uint64_t offset) const;
  // The parts of check(); each appends what it finds wrong to `problems`.
  bool check_heap(std::map<std::uint64_t, bool>& blocks, std::string& problems) const;
  void check_directory(const std::map<std::uint64_t, bool>& blocks, std::set<std::uint64_t>& owned,
                       std::string& problems) const;
  void check_pool(const std::map<std::uint64_t, bool>& blocks, std::set<std::uint64_t>& owned,
                  std::string& problems) const;
  void* entry_object(const Entry* e) const {
    return const_cast<char*>(reinterpret_cast<const char*>(e)) + e->object_at;
  }
  friend class NodePool;
  void grow_pool();
  // The part of a return that starts once chunks are chosen: their nodes leave the free stack, one
  // store each, then the chunks go back to the heap in journaled batches.
  void finish_return();

  char* base_;
  std::size_t bytes_;
  // Taken once at construction, so that a stray write to the header cannot widen what holds() accepts.
  std::uint64_t heap_bytes_;
  std::uintptr_t heap_begin_;
  std::uintptr_t heap_last_node_;  // the last address where a whole node fits in the heap
  std::uint64_t bucket_mask_;      // bucket count less one, taken once like the heap's size
  int depth_ = 0;                  // nesting of atomic_func in the thread holding the lock
  int held_ = 0;                   // nesting of the lock in the thread holding it
};

}  // namespace vfstore
