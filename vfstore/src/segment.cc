// The segment's heap, directory and journal. The heap is a first-fit allocator over an address-ordered
// free list whose neighbours coalesce on free; allocations are rare (a view's objects, the pool's
// chunks), so its walks are cheap enough. Every store to heap or directory state goes through set(),
// which journals the old value first.
#include "src/segment.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "port/failure.h"
#include "src/list.h"
#include "src/messages.h"

namespace vfstore {

void (*journal_step_hook)() = nullptr;
thread_local std::uint64_t directory_steps = 0;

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

namespace {

// One bucket of the name index per KiB of heap, at least 16: chains stay short however many views
// the heap holds.
std::uint64_t bucket_count_for(std::uint64_t heap_bytes) {
  std::uint64_t count = 16;
  while (count * 2 * 1024 <= heap_bytes)
    count *= 2;
  return count;
}

constexpr std::uint64_t kBucketsAt = kSegmentHeaderBytes + sizeof(Block);

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t hash = 0xcbf2'9ce4'8422'2325;  // FNV-1a
  for (unsigned char c : name)
    hash = (hash ^ c) * 0x100'0000'01b3;
  return hash;
}

}  // namespace

// The heap's first block holds the name index; the rest is one free block.
void Segment::format(void* memory, std::size_t bytes) {
  if (bytes < kSegmentHeaderBytes + kMinHeapBytes) throw Failure(message::kStorageFailed);
  const std::uint64_t heap_bytes = (bytes - kSegmentHeaderBytes) & ~(kAlign - 1);
  const std::uint64_t buckets = bucket_count_for(heap_bytes);
  const std::uint64_t index_block = round_up(sizeof(Block) + buckets * sizeof(Bucket));
  if (index_block + kMinBlock > heap_bytes) throw Failure(message::kStorageFailed);
  auto* header = new (memory) SegmentHeader{};
  header->heap_bytes = heap_bytes;
  header->lock.init(port::SharedMutex::Kind::kRecursive);
  char* heap = static_cast<char*>(memory) + kSegmentHeaderBytes;
  *reinterpret_cast<Block*>(heap) = Block{index_block, kAllocated};
  std::memset(heap + sizeof(Block), 0, buckets * sizeof(Bucket));
  *reinterpret_cast<Block*>(heap + index_block) = Block{heap_bytes - index_block, 0};
  header->free_head = kSegmentHeaderBytes + index_block;
  header->free_bytes = heap_bytes - index_block;
  header->named_check = ~std::uint64_t{0};
  header->buckets = kBucketsAt;
  header->bucket_count = buckets;
  publish(header->magic, SegmentHeader::kMagic);  // last: a segment half laid out is none
}

Segment::Segment(void* memory, std::size_t bytes) : base_(static_cast<char*>(memory)), bytes_(bytes) {
  if (bytes < kSegmentHeaderBytes) throw Failure(message::kStorageFailed);
  const SegmentHeader& h = header();
  heap_bytes_ = h.heap_bytes;
  const std::uint64_t buckets = h.bucket_count;
  if (observe(header().magic) != SegmentHeader::kMagic || heap_bytes_ < kMinHeapBytes ||
      bytes - kSegmentHeaderBytes < heap_bytes_ || heap_bytes_ % kAlign != 0 || h.buckets != kBucketsAt ||
      buckets < 16 || (buckets & (buckets - 1)) != 0 || buckets > heap_bytes_ / sizeof(Bucket) ||
      sizeof(Block) + buckets * sizeof(Bucket) > heap_bytes_)
    throw Failure(message::kStorageFailed);
  bucket_mask_ = buckets - 1;
  heap_begin_ = reinterpret_cast<std::uintptr_t>(base_) + kSegmentHeaderBytes;
  heap_last_node_ = heap_begin_ + heap_bytes_ - sizeof(ListNode);
}

// The export that catches it writes the debug line; the tools print it.
void Segment::damaged(std::string_view what) {
  throw Failure(std::string(message::kSegmentDamaged).append(what));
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
  return header().journal.count != 0 || header().destroying != 0 || header().returning != 0;
}

void Segment::recover() {
  port::debug_log("segment lock taken over from a holder that died");
  rollback();
  if (header().destroying != 0) {
    port::debug_log("finishing the destruction of a list left by a process that died");
    const std::uint64_t offset = header().destroying;
    if (offset < kSegmentHeaderBytes || offset > kSegmentHeaderBytes + heap_bytes_ - sizeof(SharedList) ||
        offset % alignof(SharedList) != 0)
      damaged(message::kBadDestruction);
    auto* list = at<SharedList>(offset);
    atomic_func([&] { destroy_list(*list); });
  }
  if (header().returning != 0) {
    port::debug_log("finishing a return of pool chunks left by a process that died");
    finish_return();
  }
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
  publish(journal.count, n + 1);  // from here the old value is restored if the process dies
  step();
}

void Segment::commit() {
  step();
  publish(header().journal.count, std::uint64_t{0});
}

// Restores the recorded values newest first. Running it again after a death half way restores the
// same values, so a recovery may itself be killed. The test hook runs before each restore too.
void Segment::rollback() {
  Journal& journal = header().journal;
  const std::uint64_t count = std::min<std::uint64_t>(journal.count, Journal::kEntries);
  for (std::uint64_t n = count; n-- > 0;) {
    const Journal::Entry entry = journal.entries[n];
    // Only the header's heap, directory and pool fields and the heap itself are ever journaled; an
    // entry for anything else (the lock, the journal) was never written by us and is left alone.
    const std::uint64_t fields = offsetof(SegmentHeader, free_head),
                        fields_end = offsetof(SegmentHeader, journal);
    const bool in_fields = entry.offset >= fields && entry.offset <= fields_end - entry.size;
    const bool in_heap = entry.offset >= kSegmentHeaderBytes && entry.offset <= bytes_ - entry.size;
    if (entry.size == 0 || entry.size > 8 || !(in_fields || in_heap)) continue;
    step();
    std::memcpy(base_ + entry.offset, &entry.old, entry.size);
  }
  publish(journal.count, std::uint64_t{0});
}

// Heap -----------------------------------------------------------------------------------------------

bool Segment::holds(const void* p, std::size_t bytes) const {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = heap_begin_ + heap_bytes_;
  return at >= heap_begin_ && at <= end && bytes <= end - at;
}

// A block header that makes sense: inside the heap, aligned, its size a whole number of aligned
// bytes that ends inside the heap.
bool Segment::sound_block(std::uint64_t offset) const {
  if (offset % kAlign != 0 || offset < kSegmentHeaderBytes ||
      offset > kSegmentHeaderBytes + heap_bytes_ - sizeof(Block))
    return false;
  const std::uint64_t size = at<const Block>(offset)->size;
  return size >= kMinBlock && size % kAlign == 0 && size <= kSegmentHeaderBytes + heap_bytes_ - offset;
}

void* Segment::allocate(std::size_t bytes) {
  SegmentHeader& h = header();
  if (bytes > heap_bytes_) return nullptr;
  const std::uint64_t need = std::max(round_up(bytes + sizeof(Block)), kMinBlock);
  std::uint64_t* link = &h.free_head;
  for (std::uint64_t steps = max_steps(); *link != 0; --steps) {
    const std::uint64_t offset = *link;
    if (steps == 0) damaged(message::kFreeListCircle);
    if (!sound_block(offset)) damaged(message::kBadFreeBlock);
    auto* block = at<Block>(offset);
    if (block->next == kAllocated) damaged(message::kBadFreeBlock);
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
  if (!holds(block, sizeof *block) || !sound_block(offset_of(block)) || block->next != kAllocated)
    damaged(message::kBadBlock);
  const std::uint64_t offset = offset_of(block);
  // The free neighbours: the last free block before this one, and the first after it.
  std::uint64_t* link = &h.free_head;
  std::uint64_t before = 0;
  for (std::uint64_t steps = max_steps(); *link != 0 && *link < offset; --steps) {
    if (steps == 0) damaged(message::kFreeListCircle);
    if (!sound_block(*link)) damaged(message::kBadFreeBlock);
    before = *link;
    link = &at<Block>(before)->next;
  }
  const std::uint64_t after = *link;
  if (after != 0 && !sound_block(after)) damaged(message::kBadFreeBlock);
  if (before != 0 && before + at<Block>(before)->size > offset) damaged(message::kBadBlock);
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
  if (offset < kSegmentHeaderBytes + sizeof(Block) || !sound_block(offset - sizeof(Block))) return nullptr;
  const auto* e = at<const Entry>(offset);
  const auto* block = reinterpret_cast<const Block*>(e) - 1;
  if (block->next != kAllocated || block->size < sizeof *block + sizeof *e) return nullptr;
  const std::uint64_t room = block->size - sizeof *block;
  if (sizeof *e + std::uint64_t{e->name_length} > e->object_at || e->object_at % kAlign != 0 ||
      e->object_at > room || e->object_bytes > room - e->object_at)
    return nullptr;
  return e;
}

Segment::Bucket& Segment::bucket_for(std::string_view name) const {
  return at<Bucket>(kBucketsAt)[name_hash(name) & bucket_mask_];
}

void Segment::check_directory_head() const {
  const SegmentHeader& h = header();
  if (h.named != ~h.named_check || (h.directory == 0) != (h.named == 0)) damaged(message::kDirectoryCount);
  if (h.directory == 0) return;
  const Entry* head = entry_at(h.directory);
  if (head == nullptr || head->prev != 0) damaged(message::kBadEntry);
}

// An entry found is linked into the directory both ways, so that damage to its links is met by the
// lookups that use it, not only by a walk.
void Segment::check_linked(std::uint64_t offset, const Entry& e) const {
  const Entry* newer = e.prev != 0 ? entry_at(e.prev) : nullptr;
  const Entry* older = e.next != 0 ? entry_at(e.next) : nullptr;
  if (e.prev != 0 ? newer == nullptr || newer->next != offset : header().directory != offset)
    damaged(message::kBadEntry);
  if (e.next != 0 && (older == nullptr || older->prev != offset)) damaged(message::kBadEntry);
}

void* Segment::find(std::string_view name, std::size_t bytes) const {
  check_directory_head();
  const Bucket& bucket = bucket_for(name);
  std::uint64_t seen = 0;
  for (std::uint64_t at = bucket.head; at != 0;) {
    const Entry* e = entry_at(at);
    if (e == nullptr) damaged(message::kBadEntry);
    if (++seen > bucket.count || seen > max_steps()) damaged(message::kDirectoryCount);
    ++directory_steps;
    if (std::string_view(e->name, e->name_length) == name && e->object_bytes >= bytes) {
      check_linked(at, *e);
      return entry_object(e);
    }
    at = e->chain;
  }
  if (seen != bucket.count) damaged(message::kDirectoryCount);
  return nullptr;
}

void* Segment::add_entry(std::string_view name, std::size_t object_bytes) {
  check_directory_head();
  SegmentHeader& h = header();
  const std::uint64_t object_at = round_up(sizeof(Entry) + name.size() + sizeof(std::uint64_t));
  void* room = allocate(object_at + object_bytes);
  if (room == nullptr) throw Failure(message::kNoRoomForView);
  Bucket& bucket = bucket_for(name);
  // The block is new: what is written into it needs no journal, since undoing the allocation
  // gives it all back.
  auto* e = static_cast<Entry*>(room);
  const std::uint64_t offset = offset_of(e);
  e->next = h.directory;
  e->prev = 0;
  e->chain = bucket.head;
  e->object_bytes = object_bytes;
  e->name_length = static_cast<std::uint32_t>(name.size());
  e->object_at = static_cast<std::uint32_t>(object_at);
  std::memcpy(e->name, name.data(), name.size());
  std::memcpy(static_cast<char*>(room) + object_at - sizeof(std::uint64_t), &offset, sizeof offset);
  // set() publishes: the entry's contents are in place before the directory leads to it.
  if (h.directory != 0) {
    // Checked again: the allocation may have met damage that overlaps the head entry.
    auto* newest = const_cast<Entry*>(entry_at(h.directory));
    if (newest == nullptr) damaged(message::kBadEntry);
    set(newest->prev, offset);
  }
  set(bucket.head, offset);
  set(bucket.count, bucket.count + 1);
  set(h.directory, offset);
  set(h.named, h.named + 1);
  set(h.named_check, ~h.named);
  return static_cast<char*>(room) + object_at;
}

void Segment::destroy(const void* object) {
  check_directory_head();
  SegmentHeader& h = header();
  const char* at_object = static_cast<const char*>(object);
  if (!holds(at_object - sizeof(std::uint64_t), sizeof(std::uint64_t))) damaged(message::kNoSuchEntry);
  std::uint64_t offset = 0;
  std::memcpy(&offset, at_object - sizeof offset, sizeof offset);
  auto* e = const_cast<Entry*>(entry_at(offset));
  if (e == nullptr || entry_object(e) != object) damaged(message::kNoSuchEntry);
  const Entry copy = *e;
  // Out of the directory, both ways.
  if (copy.prev != 0) {
    auto* newer = const_cast<Entry*>(entry_at(copy.prev));
    if (newer == nullptr || newer->next != offset) damaged(message::kBadEntry);
    set(newer->next, copy.next);
  } else {
    if (h.directory != offset) damaged(message::kBadEntry);
    set(h.directory, copy.next);
  }
  if (copy.next != 0) {
    auto* older = const_cast<Entry*>(entry_at(copy.next));
    if (older == nullptr || older->prev != offset) damaged(message::kBadEntry);
    set(older->prev, copy.prev);
  }
  // Out of its bucket's chain.
  Bucket& bucket = bucket_for(std::string_view(e->name, e->name_length));
  std::uint64_t* link = &bucket.head;
  for (std::uint64_t steps = 0; *link != offset; ++steps) {
    const Entry* x = entry_at(*link);
    if (x == nullptr || steps >= bucket.count) damaged(message::kNoSuchEntry);
    link = &const_cast<Entry*>(x)->chain;
  }
  if (bucket.count == 0) damaged(message::kDirectoryCount);
  set(*link, copy.chain);
  set(bucket.count, bucket.count - 1);
  set(h.named, h.named - 1);
  set(h.named_check, ~h.named);
  deallocate(e);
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
  auto* chunk = new (room) NodeChunk{pool.chunks_, count, 0, 0};
  auto* nodes = reinterpret_cast<ListNode*>(chunk + 1);
  for (std::size_t i = 0; i < count; ++i)
    new (&nodes[i]) ListNode{i + 1 < count ? &nodes[i + 1] : pool.free_.get(), nullptr, 0, {}};
  // set() publishes: the nodes are laid out before the pool leads to them.
  set(pool.chunks_, offset_of(chunk));
  set(pool.carved_, pool.carved_ + count);
  set(pool.free_, bip::offset_ptr<ListNode>(nodes));
}

// Pool returns: the chunks whose nodes all lie on the free stack are marked (after the header says a
// return is under way, so that no mark outlives it), their nodes taken off the stack, then the chunks
// unlinked and freed. Every step can be repeated: a taker of the lock after a death goes on from the
// marks, and the pool's stack stays whole between any two stores.
bool Segment::return_idle_chunks() {
  Guard guard(*this);
  if (depth_ != 0) return false;
  const auto chunks = chunk_map();
  std::map<std::uint64_t, std::uint64_t> free_in;  // first node -> free nodes of its chunk
  std::uint64_t steps = max_nodes();
  for (ListNode* n = node(nodes().free_); n; n = node(n->next)) {
    if (steps-- == 0) damaged(message::kListCircle);
    auto chunk = chunks.upper_bound(offset_of(n));
    if (chunk == chunks.begin()) damaged(message::kBadListLink);
    --chunk;
    if (!is_node(chunks, n)) damaged(message::kBadListLink);
    ++free_in[chunk->first];
  }
  std::vector<std::uint64_t> idle;
  for (const auto& [first, count] : chunks)
    if (free_in[first] == count) idle.push_back(first - sizeof(NodeChunk));
  if (idle.empty()) return false;
  step();
  publish(header().returning, std::uint64_t{1});
  for (std::uint64_t c : idle) {
    step();
    publish(at<NodeChunk>(c)->returning, std::uint64_t{1});
  }
  finish_return();
  return true;
}

void Segment::finish_return() {
  NodePool& pool = nodes();
  // The marked chunks, as first node -> node count.
  std::map<std::uint64_t, std::uint64_t> marked;
  for (const auto& [first, count] : chunk_map())
    if (at<NodeChunk>(first - sizeof(NodeChunk))->returning == 1) marked.emplace(first, count);
  std::uint64_t steps = max_nodes();
  if (header().returning == 1) {
    // While chunks are being marked every node of a marked chunk is still on the free stack: a mark
    // on a chunk that has nodes elsewhere is a stray write, and is taken off before anything moves.
    std::map<std::uint64_t, std::uint64_t> free_in;
    for (ListNode* n = node(pool.free_); n; n = node(n->next)) {
      if (steps-- == 0) damaged(message::kListCircle);
      auto chunk = marked.upper_bound(offset_of(n));
      if (chunk != marked.begin() && is_node(marked, n)) ++free_in[std::prev(chunk)->first];
    }
    for (auto it = marked.begin(); it != marked.end();) {
      if (free_in[it->first] == it->second) {
        ++it;
        continue;
      }
      step();
      publish(at<NodeChunk>(it->first - sizeof(NodeChunk))->returning, std::uint64_t{0});
      it = marked.erase(it);
    }
    step();
    publish(header().returning, std::uint64_t{2});  // from here the marked nodes leave the stack
    steps = max_nodes();
  }
  bip::offset_ptr<ListNode>* link = &pool.free_;
  while (ListNode* n = node(*link)) {
    if (steps-- == 0) damaged(message::kListCircle);
    if (!is_node(marked, n)) {
      link = &n->next;
      continue;
    }
    // A run of marked nodes (an erased list gives its nodes back in a row) leaves the stack by one
    // store; the stack stays whole.
    ListNode* after = node(n->next);
    while (after && is_node(marked, after)) {
      if (steps-- == 0) damaged(message::kListCircle);
      after = node(after->next);
    }
    step();
    publish(*link, bip::offset_ptr<ListNode>(after));
  }
  // Each chunk costs up to nine journal entries (its unlinking, the count, the heap's free); a batch
  // of twelve stays inside the journal.
  constexpr int kBatch = 12;
  for (bool more = true; more;) {
    atomic_func([&] {
      int done = 0;
      std::uint64_t* older = &pool.chunks_;
      for (std::uint64_t left = max_steps(); *older != 0 && done < kBatch; --left) {
        if (left == 0) damaged(message::kListCircle);
        const std::uint64_t c = *older;
        if (c < kSegmentHeaderBytes + sizeof(Block) || !sound_block(c - sizeof(Block)))
          damaged(message::kBadBlock);
        auto* chunk = at<NodeChunk>(c);
        if (chunk->returning != 1) {
          older = &chunk->older;
          continue;
        }
        set(*older, chunk->older);
        set(pool.carved_, pool.carved_ - chunk->nodes);
        deallocate(chunk);
        ++done;
      }
      more = done == kBatch;
      if (!more) set(header().returning, std::uint64_t{0});
    });
  }
}

// Checker -------------------------------------------------------------------------------------------

std::string Segment::check() const {
  const SegmentHeader& h = header();
  std::string problems;
  if (h.journal.count != 0) problems.append("an operation is open; ");
  if (h.destroying != 0) problems.append("a list destruction is unfinished; ");
  if (h.returning != 0) problems.append("a return of pool chunks is unfinished; ");
  std::map<std::uint64_t, bool> blocks;                // offset -> free
  if (!check_heap(blocks, problems)) return problems;  // without a tiling there is nothing to go by
  std::set<std::uint64_t> owned;  // allocated blocks that are a directory entry or a pool chunk
  check_directory(blocks, owned, problems);
  check_pool(blocks, owned, problems);
  for (const auto& [block, is_free] : blocks)
    if (!is_free && !owned.count(block))
      problems.append("allocated block at " + std::to_string(block) + " is lost; ");
  return problems;
}

namespace {

void note(std::string& problems, const std::string& text) {
  problems.append(text).append("; ");
}

}  // namespace

// The blocks tile the heap, and the free list holds exactly the free blocks, in address order and
// coalesced. Fills `blocks` with every block met; false when the blocks do not tile the heap.
bool Segment::check_heap(std::map<std::uint64_t, bool>& blocks, std::string& problems) const {
  const SegmentHeader& h = header();
  const std::uint64_t begin = kSegmentHeaderBytes, end = kSegmentHeaderBytes + heap_bytes_;
  std::uint64_t free_bytes = 0;
  bool previous_free = false;
  for (std::uint64_t offset = begin; offset < end;) {
    const Block& b = *at<const Block>(offset);
    if (b.size < kMinBlock || b.size % kAlign != 0 || b.size > end - offset) {
      note(problems, "block at " + std::to_string(offset) + " has size " + std::to_string(b.size));
      return false;
    }
    const bool is_free = b.next != kAllocated;
    if (is_free && previous_free)
      note(problems, "free blocks at " + std::to_string(offset) + " not coalesced");
    if (is_free) free_bytes += b.size;
    blocks[offset] = is_free;
    previous_free = is_free;
    offset += b.size;
  }
  std::uint64_t listed = 0, last = 0;
  for (std::uint64_t f = h.free_head; f != 0; f = at<const Block>(f)->next) {
    auto it = blocks.find(f);
    if (it == blocks.end() || !it->second || f <= last) {
      note(problems, "free list reaches " + std::to_string(f) + ", which is no free block after the last");
      break;
    }
    last = f;
    ++listed;
  }
  const auto free_blocks = static_cast<std::uint64_t>(
      std::count_if(blocks.begin(), blocks.end(), [](const auto& b) { return b.second; }));
  if (listed != free_blocks)
    note(problems,
         std::to_string(free_blocks) + " free blocks, " + std::to_string(listed) + " on the free list");
  if (free_bytes != h.free_bytes)
    note(problems, "free bytes " + std::to_string(free_bytes) + ", recorded " + std::to_string(h.free_bytes));
  return true;
}

// Every directory entry is one allocated block, met once, with a name met once; their number is
// the one recorded.
void Segment::check_directory(const std::map<std::uint64_t, bool>& blocks, std::set<std::uint64_t>& owned,
                              std::string& problems) const {
  const SegmentHeader& h = header();
  std::uint64_t entries = 0;
  std::set<std::string> names;
  std::set<std::uint64_t> listed;
  std::uint64_t newer = 0;
  for (std::uint64_t e = h.directory; e != 0 && entries <= blocks.size(); ++entries) {
    const Entry* entry = entry_at(e);
    if (entry == nullptr) {
      note(problems, "directory entry at " + std::to_string(e) + " is damaged");
      break;
    }
    if (entry->prev != newer)
      note(problems, "directory entry at " + std::to_string(e) + " has a backward link to another entry");
    newer = e;
    listed.insert(e);
    const std::uint64_t block = e - sizeof(Block);
    auto it = blocks.find(block);
    if (it == blocks.end() || it->second)
      note(problems, "directory entry at " + std::to_string(block) + " is no allocated block");
    else if (!owned.insert(block).second)
      note(problems, "directory entry at " + std::to_string(block) + " is met twice");
    if (!names.insert(std::string(entry->name, entry->name_length)).second)
      note(problems, "name " + std::string(entry->name, entry->name_length) + " twice");
    e = entry->next;
  }
  if (entries != h.named)
    note(problems, std::to_string(entries) + " directory entries, recorded " + std::to_string(h.named));
  if (h.named_check != ~h.named) note(problems, "the directory's count and its check disagree");
  // The name index: its block, and every entry in the chain of its name's bucket, once.
  const std::uint64_t index_block = kBucketsAt - sizeof(Block);
  auto it = blocks.find(index_block);
  if (it == blocks.end() || it->second)
    note(problems, "the name index is no allocated block");
  else
    owned.insert(index_block);
  std::uint64_t chained = 0;
  for (std::uint64_t b = 0; b <= bucket_mask_; ++b) {
    const Bucket& bucket = at<const Bucket>(kBucketsAt)[b];
    std::uint64_t length = 0;
    for (std::uint64_t e = bucket.head; e != 0 && length <= listed.size(); ++length) {
      const Entry* entry = listed.count(e) ? entry_at(e) : nullptr;
      if (entry == nullptr) {
        note(problems, "bucket " + std::to_string(b) + " leads to " + std::to_string(e) + ", no entry");
        break;
      }
      if ((name_hash(std::string_view(entry->name, entry->name_length)) & bucket_mask_) != b)
        note(problems, "directory entry at " + std::to_string(e) + " is in another bucket than its name's");
      e = entry->chain;
    }
    if (length != bucket.count)
      note(problems, "bucket " + std::to_string(b) + " chains " + std::to_string(length) +
                         " entries, recorded " + std::to_string(bucket.count));
    chained += length;
  }
  if (chained != entries)
    note(problems, std::to_string(chained) + " entries in the name index, " + std::to_string(entries) +
                       " in the directory");
}

// Every pool chunk is one allocated block holding the nodes recorded, and the free nodes lie in the
// chunks, each once.
void Segment::check_pool(const std::map<std::uint64_t, bool>& blocks, std::set<std::uint64_t>& owned,
                         std::string& problems) const {
  const NodePool& pool = header().nodes;
  std::uint64_t carved = 0, chunk_count = 0;
  std::map<std::uint64_t, std::uint64_t> chunk_nodes;  // first node -> count
  for (std::uint64_t c = pool.chunks_; c != 0 && chunk_count <= blocks.size(); ++chunk_count) {
    const std::uint64_t block = c - sizeof(Block);
    auto it = blocks.find(block);
    if (it == blocks.end()) {
      note(problems, "pool chunk at " + std::to_string(c) + " is no block");
      break;
    }
    if (it->second)
      note(problems, "pool chunk at " + std::to_string(block) + " is no allocated block");
    else if (!owned.insert(block).second)
      note(problems, "pool chunk at " + std::to_string(block) + " is met twice");
    const NodeChunk& chunk = *at<const NodeChunk>(c);
    const std::uint64_t room = at<const Block>(block)->size - sizeof(Block) - sizeof(NodeChunk);
    if (chunk.nodes > room / sizeof(ListNode)) {
      note(problems, "pool chunk at " + std::to_string(block) + " claims more nodes than it holds");
      break;
    }
    if (chunk.returning != 0 && header().returning == 0)
      note(problems,
           "pool chunk at " + std::to_string(block) + " is marked for return, with no return under way");
    carved += chunk.nodes;
    chunk_nodes.emplace(c + sizeof(NodeChunk), chunk.nodes);
    c = chunk.older;
  }
  if (carved != pool.carved_)
    note(problems, std::to_string(carved) + " nodes in chunks, recorded " + std::to_string(pool.carved_));
  std::uint64_t free_nodes = 0;
  for (const ListNode* n = pool.free_.get(); n != nullptr; n = n->next.get()) {
    if (!is_node(chunk_nodes, n) || ++free_nodes > carved) {
      note(problems, "free node at " + std::to_string(offset_of(n)) + " is no node of a chunk, or met twice");
      break;
    }
  }
}

bool Segment::is_node(const std::map<std::uint64_t, std::uint64_t>& chunk_nodes, const ListNode* n) const {
  const auto address = reinterpret_cast<std::uintptr_t>(n);
  if (address < reinterpret_cast<std::uintptr_t>(base_)) return false;
  const std::uint64_t at_node = address - reinterpret_cast<std::uintptr_t>(base_);
  auto chunk = chunk_nodes.upper_bound(at_node);
  if (chunk == chunk_nodes.begin()) return false;
  --chunk;
  return at_node < chunk->first + chunk->second * sizeof(ListNode) &&
         (at_node - chunk->first) % sizeof(ListNode) == 0;
}

std::map<std::uint64_t, std::uint64_t> Segment::chunk_map() const {
  std::map<std::uint64_t, std::uint64_t> chunk_nodes;
  std::uint64_t steps = max_steps();
  for (std::uint64_t c = header().nodes.chunks_; c != 0 && steps > 0; --steps) {
    if (c < kSegmentHeaderBytes + sizeof(Block) || !sound_block(c - sizeof(Block))) break;
    const NodeChunk& chunk = *at<const NodeChunk>(c);
    chunk_nodes.emplace(c + sizeof(NodeChunk), chunk.nodes);
    c = chunk.older;
  }
  return chunk_nodes;
}

}  // namespace vfstore
