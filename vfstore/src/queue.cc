#include "src/queue.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "port/failure.h"
#include "port/wait.h"
#include "src/messages.h"
#include "src/observer.h"

namespace vfstore {

// The queue's shared memory: this header, then `capacity` slots of `package_size` bytes used as a
// ring. `taken` and `put` count packages since creation; a package is in the queue once `put` has
// moved past its slot, so a process killed while copying leaves no half package behind. Receivers
// wait on not_empty, which every send moves on, and senders on not_full, which every receive moves on.
// The creator fills in the fields and publishes the magic last; a reader trusts the fields only after
// it has read the magic.
struct QueueShared {
  static constexpr std::uint64_t kMagic = 0x7666'7175'6575'6502;  // "vfqueue" 2

  std::uint64_t magic;
  std::uint64_t capacity;
  std::uint64_t package_size;
  port::SharedMutex mutex;  // guards taken and put
  std::uint64_t taken;
  std::uint64_t put;
  port::WaitWord not_empty;
  port::WaitWord not_full;
};

namespace {

constexpr std::size_t kHeaderBytes = (sizeof(QueueShared) + 63) / 64 * 64;

// Bytes of shared memory for the queue, or 0 when that cannot be represented.
std::size_t queue_bytes(std::size_t capacity, std::size_t package_size) {
  const auto limit = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  if (capacity > (limit - kHeaderBytes) / package_size) return 0;
  return kHeaderBytes + capacity * package_size;
}

// A field of the queue's header that another process may read while it is written: stored with
// release and loaded with acquire, so whoever sees the value sees what was written before it.
template <class T>
void publish(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}
template <class T>
T acquire(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}

// The handles this process holds. At unload they end with the process, as the last handle of a
// queue ends the queue. The registry itself is never destroyed, so a host that detaches a queue
// from its own static destructors, after ours have run, still finds it.
class LiveQueues {
 public:
  static LiveQueues& instance() {
    static LiveQueues* live = new LiveQueues;
    return *live;
  }
  void end_all() {
    std::lock_guard guard(mutex_);
    for (Queue* queue : queues_)
      queue->end_membership();
    queues_.clear();
  }
  void add(Queue* queue) {
    std::lock_guard guard(mutex_);
    queues_.insert(queue);
  }
  void remove(Queue* queue) {
    std::lock_guard guard(mutex_);
    queues_.erase(queue);
  }

 private:
  std::mutex mutex_;
  std::set<Queue*> queues_;
};

struct EndQueuesAtUnload {
  ~EndQueuesAtUnload() { LiveQueues::instance().end_all(); }
} end_queues_at_unload;

// Holds the queue's mutex for one scope. The ring's state is whole between any two stores, so a
// holder that died needs no repair.
class RingLock {
 public:
  explicit RingLock(port::SharedMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~RingLock() { unlock(); }
  void lock() {
    mutex_.lock();
    held_ = true;
  }
  void unlock() {
    if (held_) mutex_.unlock();
    held_ = false;
  }

 private:
  port::SharedMutex& mutex_;
  bool held_ = true;
};

}  // namespace

Queue::Queue(std::string_view name, std::int32_t capacity, std::size_t package_size) {
  if (capacity < 1 || package_size == 0) throw Failure(message::kQueueFailed);
  const std::string system_name = port::object_name(name);
  life_ = port::Lifetime::join(
      system_name, [&](port::Origin origin) { build(system_name, origin, capacity, package_size); });
  LiveQueues::instance().add(this);
}

Queue::~Queue() {
  LiveQueues::instance().remove(this);
}

void Queue::build(const std::string& system_name, port::Origin origin, std::int32_t capacity,
                  std::size_t package_size) {
  if (origin == port::Origin::kExisting) {
    memory_ = port::SharedMemory::open(system_name);
    shared_ = static_cast<QueueShared*>(memory_.data());
    if (memory_.size() < kHeaderBytes || acquire(shared_->magic) != QueueShared::kMagic ||
        memory_.size() < queue_bytes(shared_->capacity, shared_->package_size))
      throw Failure(message::kQueueFailed);
    return;
  }
  const std::size_t bytes = queue_bytes(static_cast<std::size_t>(capacity), package_size);
  if (bytes == 0) throw Failure(message::kQueueFailed);
  memory_ = port::SharedMemory::create(system_name, bytes);
  shared_ = new (memory_.data()) QueueShared{};
  shared_->capacity = static_cast<std::uint64_t>(capacity);
  shared_->package_size = package_size;
  shared_->mutex.init(port::SharedMutex::Kind::kPlain);
  publish(shared_->magic, QueueShared::kMagic);
}

std::byte* Queue::slot(std::uint64_t index) const {
  return static_cast<std::byte*>(memory_.data()) + kHeaderBytes +
         (index % shared_->capacity) * shared_->package_size;
}

std::size_t Queue::capacity() const {
  return shared_->capacity;
}

std::size_t Queue::pending() const {
  RingLock lock(shared_->mutex);
  return shared_->put - shared_->taken;
}

void Queue::send(Package package) {
  QueueShared& q = *shared_;
  if (package.size() > q.package_size) throw Failure(message::kSendFailed);
  RingLock lock(q.mutex);
  while (q.put - q.taken >= q.capacity) {
    const std::uint32_t seen = q.not_full.seen();
    lock.unlock();
    q.not_full.wait(seen, send_spin_);
    lock.lock();
  }
  std::byte* target = slot(q.put);
  std::memcpy(target, package.data(), package.size());
  std::memset(target + package.size(), 0, q.package_size - package.size());
  q.put = q.put + 1;
  const bool wake = q.not_empty.advance();
  lock.unlock();
  if (wake) q.not_empty.wake_sleepers();
}

void Queue::receive(PackageRoom room) {
  QueueShared& q = *shared_;
  if (room.size() < q.package_size) throw Failure(message::kReceiveFailed);
  RingLock lock(q.mutex);
  while (q.put == q.taken) {
    const std::uint32_t seen = q.not_empty.seen();
    lock.unlock();
    q.not_empty.wait(seen, receive_spin_);
    lock.lock();
  }
  std::memcpy(room.data(), slot(q.taken), q.package_size);
  q.taken = q.taken + 1;
  const bool wake = q.not_full.advance();
  lock.unlock();
  if (wake) q.not_full.wake_sleepers();
}

}  // namespace vfstore

namespace vfstore {

// The observer's look at a queue: the object is mapped without joining its users.
QueueFigures observe_queue(std::string_view name) {
  const std::string system_name = port::object_name(name);
  auto fail = [&](const char* text) {
    throw Failure(std::string("queue ").append(name).append(": ").append(text));
  };
  if (!port::has_live_members(system_name)) fail(message::kNoQueue);
  port::SharedMemory memory;
  try {
    memory = port::SharedMemory::open(system_name);
  } catch (const Failure&) {
    fail(message::kNoQueue);
  }
  auto* shared = static_cast<QueueShared*>(memory.data());
  if (memory.size() < kHeaderBytes || acquire(shared->magic) != QueueShared::kMagic ||
      shared->package_size == 0 || memory.size() < queue_bytes(shared->capacity, shared->package_size))
    fail(message::kNotAQueue);
  RingLock lock(shared->mutex);
  return QueueFigures{shared->capacity, shared->package_size, shared->put - shared->taken};
}

}  // namespace vfstore
