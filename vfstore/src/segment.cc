// The segment's heap, directory and journal. The heap is a first-fit allocator over an address-ordered
// free list whose neighbours coalesce on free; allocations are rare (a view's objects, the pool's
// chunks), so its walks are cheap enough. Every store to heap or directory state goes through set(),
// which journals the old value first.
#include "src/segment.h"

#include <algorithm>
#include <map>
#include <set>

#include "src/failure.h"
#include "src/list.h"
#include "src/messages.h"

namespace vfstore {

void (*journal_step_hook)() = nullptr;

namespace {

// Every block starts with its size (header included) and, when free, the next free block's offset
// (0 at the end); an allocated block carries kAllocated there instead.
struct Block {
  std::uint64_t size;
  std::uint64_t next;
};
constexpr std::uint64_t kAllocated = ~std::uint64_t{0};
constexpr std::uint64_t kAlign = 16;
constexpr std::uint64_t kMinBlock = 32;
static_assert(sizeof(Block) == kAlign);

constexpr std::uint64_t round_up(std::uint64_t n) {
  return (n + kAlign - 1) & ~(kAlign - 1);
}

void step() {
  if (journal_step_hook) journal_step_hook();
}

}  // namespace

void Segment::format(void* memory, std::size_t bytes) {
  if (bytes < kSegmentHeaderBytes + kMinHeapBytes) throw Failure(message::kStorageFailed);
  const std::uint64_t heap_bytes = (bytes - kSegmentHeaderBytes) & ~(kAlign - 1);
  auto* header = new (memory) SegmentHeader{};
  header->heap_bytes = heap_bytes;
  header->lock.init(port::SharedMutex::Kind::kRecursive);
  auto* first = reinterpret_cast<Block*>(static_cast<char*>(memory) + kSegmentHeaderBytes);
  *first = Block{heap_bytes, 0};
  header->free_head = kSegmentHeaderBytes;
  header->free_bytes = heap_bytes;
  std::atomic_thread_fence(std::memory_order_release);
  header->magic = SegmentHeader::kMagic;  // last: a segment half laid out is none
}

Segment::Segment(void* memory, std::size_t bytes) : base_(static_cast<char*>(memory)), bytes_(bytes) {
  if (bytes < kSegmentHeaderBytes) throw Failure(message::kStorageFailed);
  const SegmentHeader& h = header();
  if (std::atomic_ref<std::uint64_t>(header().magic).load() != SegmentHeader::kMagic ||
      h.heap_bytes < kMinHeapBytes || bytes - kSegmentHeaderBytes < h.heap_bytes ||
      h.heap_bytes % kAlign != 0)
    throw Failure(message::kStorageFailed);
}

// Lock and recovery ---------------------------------------------------------------------------------

// The outermost taker in this process also finishes an operation left open when the mutex did not
// say its holder died: a recovery that failed half way (its taker got the news and lost it) leaves
// the journal or the destruction record open, and no live holder ever lets the lock go that way.
void Segment::lock() {
  const port::LockStatus status = header().lock.lock_within(port::held_wait());
  if (status == port::LockStatus::kTimedOut) throw Failure(message::kSegmentLockBusy);
  if (++held_ > 1 || (status != port::LockStatus::kRecovered && !open_operation())) return;
  try {
    recover();
  } catch (...) {
    unlock();
    throw;
  }
}

void Segment::unlock() {
  --held_;
  header().lock.unlock();
}

bool Segment::open_operation() const {
  return header().journal.count != 0 || header().destroying != 0;
}

void Segment::recover() {
  port::debug_log("segment lock taken over from a holder that died");
  rollback();
  if (header().destroying == 0) return;
  port::debug_log("finishing the destruction of a list left by a process that died");
  auto* list = at<SharedList>(header().destroying);
  if (!holds(list, sizeof *list)) throw Failure(message::kSegmentDamaged);
  atomic_func([&] { destroy_list(*list); });
}

void Segment::record(void* field, std::size_t size) {
  Journal& journal = header().journal;
  const std::uint64_t n = journal.count;
  if (n >= Journal::kEntries) throw Failure(message::kJournalFull);
  step();
  Journal::Entry& entry = journal.entries[n];
  entry.offset = offset_of(field);
  entry.size = size;
  entry.old = 0;
  std::memcpy(&entry.old, field, size);
  in_order();
  journal.count = n + 1;  // from here the old value is restored if the process dies
  in_order();
  step();
}

void Segment::commit() {
  step();
  in_order();
  header().journal.count = 0;
  in_order();
}

// Restores the recorded values newest first. Running it again after a death half way restores the
// same values, so a recovery may itself be killed. The test hook runs before each restore too.
void Segment::rollback() {
  Journal& journal = header().journal;
  const std::uint64_t count = std::min<std::uint64_t>(journal.count, Journal::kEntries);
  for (std::uint64_t n = count; n-- > 0;) {
    const Journal::Entry entry = journal.entries[n];
    if (entry.size == 0 || entry.size > 8 || entry.offset < sizeof(std::uint64_t) * 2 ||
        entry.offset > bytes_ - entry.size)
      continue;  // never written by us: a torn segment is left as it is
    step();
    std::memcpy(base_ + entry.offset, &entry.old, entry.size);
  }
  in_order();
  journal.count = 0;
  in_order();
}

// Heap -----------------------------------------------------------------------------------------------

bool Segment::holds(const void* p, std::size_t bytes) const {
  const char* c = static_cast<const char*>(p);
  const char* begin = base_ + kSegmentHeaderBytes;
  const char* end = begin + header().heap_bytes;
  return c >= begin && c <= end && bytes <= static_cast<std::size_t>(end - c);
}

void* Segment::allocate(std::size_t bytes) {
  SegmentHeader& h = header();
  if (bytes > h.heap_bytes) return nullptr;
  const std::uint64_t need = std::max(round_up(bytes + sizeof(Block)), kMinBlock);
  std::uint64_t* link = &h.free_head;
  for (std::uint64_t steps = max_steps(); *link != 0 && steps > 0; --steps) {
    const std::uint64_t offset = *link;
    auto* block = at<Block>(offset);
    if (offset % kAlign != 0 || !holds(block, sizeof *block)) break;
    if (block->size < need) {
      link = &block->next;
      continue;
    }
    if (block->size - need >= kMinBlock) {
      auto* rest = at<Block>(offset + need);
      set(rest->size, block->size - need);
      set(rest->next, block->next);
      set(*link, offset + need);
      set(block->size, need);
    } else {
      set(*link, block->next);
    }
    set(block->next, kAllocated);
    set(h.free_bytes, h.free_bytes - block->size);
    return block + 1;
  }
  return nullptr;
}

void Segment::deallocate(void* room) {
  SegmentHeader& h = header();
  auto* block = static_cast<Block*>(room) - 1;
  if (!holds(block, sizeof *block) || block->next != kAllocated) throw Failure(message::kSegmentDamaged);
  const std::uint64_t offset = offset_of(block);
  // The free neighbours: the last free block before this one, and the first after it.
  std::uint64_t* link = &h.free_head;
  std::uint64_t before = 0;
  for (std::uint64_t steps = max_steps(); *link != 0 && *link < offset; --steps) {
    if (steps == 0 || !holds(at<Block>(*link), sizeof(Block))) throw Failure(message::kSegmentDamaged);
    before = *link;
    link = &at<Block>(before)->next;
  }
  const std::uint64_t after = *link;
  set(h.free_bytes, h.free_bytes + block->size);
  if (after != 0 && offset + block->size == after) {
    const Block next = *at<Block>(after);
    set(block->next, next.next);
    set(block->size, block->size + next.size);
  } else {
    set(block->next, after);
  }
  if (before != 0 && before + at<Block>(before)->size == offset) {
    auto* previous = at<Block>(before);
    set(previous->next, block->next);
    set(previous->size, previous->size + block->size);
  } else {
    set(*link, offset);
  }
}

// Directory ------------------------------------------------------------------------------------------

const Segment::Entry* Segment::entry_at(std::uint64_t offset) const {
  if (offset == 0 || offset % kAlign != 0) return nullptr;
  const auto* e = at<const Entry>(offset);
  const auto* block = reinterpret_cast<const Block*>(e) - 1;
  if (!holds(block, sizeof *block + sizeof *e) || block->next != kAllocated || block->size < sizeof *block ||
      !holds(block, block->size))
    return nullptr;
  const std::uint64_t room = block->size - sizeof *block;
  if (sizeof *e + std::uint64_t{e->name_length} > e->object_at || e->object_at > room ||
      e->object_bytes > room - e->object_at)
    return nullptr;
  return e;
}

void* Segment::find(std::string_view name, std::size_t bytes) const {
  void* found = nullptr;
  for_each_named([&](std::string_view entry, void* object, std::uint64_t object_bytes) {
    if (found == nullptr && entry == name && object_bytes >= bytes) found = object;
  });
  return found;
}

void* Segment::add_entry(std::string_view name, std::size_t object_bytes) {
  const std::uint64_t object_at = round_up(sizeof(Entry) + name.size());
  void* room = allocate(object_at + object_bytes);
  if (room == nullptr) throw Failure(message::kNoRoomForView);
  // The block is new: what is written into it needs no journal, since undoing the allocation
  // gives it all back.
  auto* e = static_cast<Entry*>(room);
  e->next = header().directory;
  e->object_bytes = object_bytes;
  e->name_length = static_cast<std::uint32_t>(name.size());
  e->object_at = static_cast<std::uint32_t>(object_at);
  std::memcpy(e->name, name.data(), name.size());
  in_order();
  set(header().directory, offset_of(e));
  set(header().named, header().named + 1);
  return static_cast<char*>(room) + object_at;
}

void Segment::destroy(const void* object) {
  SegmentHeader& h = header();
  std::uint64_t* link = &h.directory;
  std::uint64_t steps = max_steps();
  for (const Entry* e = first_entry(); e != nullptr && steps > 0; e = next_entry(e), --steps) {
    if (entry_object(e) == object) {
      set(*link, e->next);
      set(h.named, h.named - 1);
      deallocate(const_cast<Entry*>(e));
      return;
    }
    link = &const_cast<Entry*>(e)->next;
  }
  throw Failure(message::kSegmentDamaged);
}

void Segment::destroy_list(SharedList& list) {
  set(header().destroying, offset_of(&list));
  commit();
  list_release_all(list, *this);
  destroy(&list);
  set(header().destroying, std::uint64_t{0});
}

// Pool growth: the chunk is allocated, its nodes laid out and put on the free stack in one operation.
void Segment::grow_pool() {
  NodePool& pool = nodes();
  const std::size_t chunk_bytes = sizeof(NodeChunk) + NodePool::kChunkNodes * sizeof(ListNode);
  std::size_t count = NodePool::kChunkNodes;
  void* room = allocate(chunk_bytes);
  if (room == nullptr) {
    // A single node when there is no room for a chunk: a full segment still fills up.
    count = 1;
    room = allocate(sizeof(NodeChunk) + sizeof(ListNode));
  }
  if (room == nullptr) return;
  auto* chunk = new (room) NodeChunk{pool.chunks_, count};
  auto* nodes = reinterpret_cast<ListNode*>(chunk + 1);
  for (std::size_t i = 0; i < count; ++i)
    new (&nodes[i]) ListNode{i + 1 < count ? &nodes[i + 1] : pool.free_.get(), nullptr, 0, {}};
  in_order();
  set(pool.chunks_, offset_of(chunk));
  set(pool.carved_, pool.carved_ + count);
  set(pool.free_, bip::offset_ptr<ListNode>(nodes));
}

// Checker -------------------------------------------------------------------------------------------

std::string Segment::check() const {
  const SegmentHeader& h = header();
  std::string problems;
  auto problem = [&](const std::string& text) { problems.append(text).append("; "); };
  if (h.journal.count != 0) problem("an operation is open");
  if (h.destroying != 0) problem("a list destruction is unfinished");

  // The blocks tile the heap.
  const std::uint64_t begin = kSegmentHeaderBytes, end = kSegmentHeaderBytes + h.heap_bytes;
  std::map<std::uint64_t, bool> blocks;  // offset -> free
  std::uint64_t free_bytes = 0;
  bool previous_free = false;
  std::uint64_t offset = begin;
  while (offset < end) {
    const Block& b = *at<const Block>(offset);
    if (b.size < kMinBlock || b.size % kAlign != 0 || b.size > end - offset) {
      problem("block at " + std::to_string(offset) + " has size " + std::to_string(b.size));
      return problems;
    }
    const bool is_free = b.next != kAllocated;
    if (is_free && previous_free) problem("free blocks at " + std::to_string(offset) + " not coalesced");
    if (is_free) free_bytes += b.size;
    blocks[offset] = is_free;
    previous_free = is_free;
    offset += b.size;
  }
  // The free list holds the free blocks, in address order.
  std::uint64_t listed = 0, last = 0;
  for (std::uint64_t f = h.free_head; f != 0; f = at<const Block>(f)->next) {
    auto it = blocks.find(f);
    if (it == blocks.end() || !it->second || f <= last) {
      problem("free list reaches " + std::to_string(f) + ", which is no free block after the last");
      break;
    }
    last = f;
    ++listed;
  }
  const auto free_blocks = static_cast<std::uint64_t>(
      std::count_if(blocks.begin(), blocks.end(), [](const auto& b) { return b.second; }));
  if (listed != free_blocks)
    problem(std::to_string(free_blocks) + " free blocks, " + std::to_string(listed) + " on the free list");
  if (free_bytes != h.free_bytes)
    problem("free bytes " + std::to_string(free_bytes) + ", recorded " + std::to_string(h.free_bytes));

  // Every allocated block is a directory entry or a pool chunk, and each of those is one block.
  std::set<std::uint64_t> owned;
  auto own = [&](std::uint64_t block, const char* what) {
    auto it = blocks.find(block);
    if (it == blocks.end() || it->second)
      problem(std::string(what) + " at " + std::to_string(block) + " is no allocated block");
    else if (!owned.insert(block).second)
      problem(std::string(what) + " at " + std::to_string(block) + " is met twice");
  };
  std::uint64_t entries = 0;
  std::set<std::string> names;
  for (std::uint64_t e = h.directory; e != 0 && entries <= blocks.size(); ++entries) {
    const Entry* entry = entry_at(e);
    if (entry == nullptr) {
      problem("directory entry at " + std::to_string(e) + " is damaged");
      break;
    }
    own(e - sizeof(Block), "directory entry");
    if (!names.insert(std::string(entry->name, entry->name_length)).second)
      problem("name " + std::string(entry->name, entry->name_length) + " twice");
    e = entry->next;
  }
  if (entries != h.named)
    problem(std::to_string(entries) + " directory entries, recorded " + std::to_string(h.named));
  const NodePool& pool = h.nodes;
  std::uint64_t carved = 0, chunk_count = 0;
  std::map<std::uint64_t, std::uint64_t> chunk_nodes;  // first node -> count
  for (std::uint64_t c = pool.chunks_; c != 0 && chunk_count <= blocks.size(); ++chunk_count) {
    if (!blocks.count(c - sizeof(Block))) {
      problem("pool chunk at " + std::to_string(c) + " is no block");
      break;
    }
    own(c - sizeof(Block), "pool chunk");
    const NodeChunk& chunk = *at<const NodeChunk>(c);
    carved += chunk.nodes;
    chunk_nodes.emplace(c + sizeof(NodeChunk), chunk.nodes);
    c = chunk.older;
  }
  if (carved != pool.carved_)
    problem(std::to_string(carved) + " nodes in chunks, recorded " + std::to_string(pool.carved_));
  for (const auto& [block, is_free] : blocks)
    if (!is_free && !owned.count(block)) problem("allocated block at " + std::to_string(block) + " is lost");
  // The free nodes lie in the chunks, each once.
  std::uint64_t free_nodes = 0;
  for (const ListNode* n = pool.free_.get(); n != nullptr; n = n->next.get()) {
    const std::uint64_t at_node = offset_of(n);
    auto chunk = chunk_nodes.upper_bound(at_node);
    bool in_chunk = chunk != chunk_nodes.begin();
    if (in_chunk) {
      --chunk;
      in_chunk = at_node < chunk->first + chunk->second * sizeof(ListNode) &&
                 (at_node - chunk->first) % sizeof(ListNode) == 0;
    }
    if (!in_chunk || ++free_nodes > carved) {
      problem("free node at " + std::to_string(at_node) + " is no node of a chunk, or met twice");
      break;
    }
  }
  return problems;
}

}  // namespace vfstore
