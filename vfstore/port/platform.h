// What vfstore needs from the operating system, beyond what Boost.Interprocess already wraps:
// legal system-wide names for its objects, lifetimes that end with the last user (also when users are
// killed), shared memory whose every byte is backed, locks and waits that no killed process can
// block, a system-wide named lock owned by a thread, and a debug log.
//
// Failures: a call that can fail throws vfstore::Failure carrying the failed system call and its
// errno text; each call below says whether it can. Calls marked "never throws" report nothing.
// Running out of memory throws std::bad_alloc, as anywhere in the standard library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "port/failure.h"

namespace vfstore::port {

// The system-wide name of a shared-memory object (segment or queue) called `name` by its users.
// Never throws. A name the system accepts as it stands is returned unchanged; any other (too long, or with a
// "/" after the first character) maps to a reserved prefix plus a hash of the whole name, so that the name
// alone still decides which object is meant.
std::string object_name(std::string_view name);

// The system-wide name of the lock object of the view `view_name`; never throws. It lives in its own
// namespace so that it never collides with a segment or queue of the same name.
std::string lock_name(std::string_view view_name);

// Writes `text` as one line to standard error when the environment variable VFSTORE_DEBUG is "1" at
// the first call; otherwise does nothing. Never throws.
void debug_log(std::string_view text) noexcept;

// How long a wait for a segment's lock or for the gate of an object's lifetime lasts before the call
// that waits fails: 60000 ms on the monotonic clock, as the view lock's, so that a holder that is
// stopped or loops costs the others a failure result, not their progress. Tests shorten it. Both
// never throw.
inline constexpr std::chrono::milliseconds kHeldWait{60000};
std::chrono::milliseconds held_wait() noexcept;
void set_held_wait(std::chrono::milliseconds wait) noexcept;

// Every shared object (segment, queue, view lock, lifetime file) is created with mode 0660 less the
// umask, and refused on every open, whoever the caller is (root too), when another user could write
// it (it is world-writable) or when it belongs to another user with a group that is none of the
// caller's. Throws Refused naming the object and why when descriptor `fd` of object `name` is such
// an object, or Failure with the errno text when it cannot be examined.
void refuse_foreign(int fd, const std::string& name);

// A mapping of a named shared-memory object, whole. Moves; unmaps at destruction.
class SharedMemory {
 public:
  // Creates the object `name`, which must not exist, with `bytes` zero bytes that the file system
  // reserves at once, and maps it. Throws Failure with the errno text when the object cannot be made
  // or the bytes cannot be had (ENOSPC); no object of that name stays behind then. Touching the
  // mapping never raises SIGBUS, since every page is backed.
  static SharedMemory create(const std::string& name, std::size_t bytes);
  // Maps the existing object `name` whole. Throws Failure with the errno text.
  static SharedMemory open(const std::string& name);

  SharedMemory() = default;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Outcome of a wait for a lock.
enum class LockStatus {
  kAcquired,   // the calling thread holds the lock
  kRecovered,  // the calling thread holds the lock; its previous holder died while holding it, and
               // the caller repairs whatever the lock guards before relying on it
  kTimedOut,   // the calling thread does not hold the lock
};

// A mutex in shared memory, process-shared and robust: a holder that dies hands it to the next locker
// with kRecovered. Placed in shared memory by its creator with init(); other processes only map it.
class SharedMutex {
 public:
  enum class Kind { kPlain, kRecursive };

  // Builds the mutex in place. Throws Failure with the errno text.
  void init(Kind kind);
  // Waits without limit (in slices of 50 ms, so that a wake-up lost with a killed waiter costs no
  // more). Throws Failure with the errno text on any failure but a dead holder.
  LockStatus lock();
  // Waits at most `wait`, measured on the monotonic clock. Throws as lock().
  LockStatus lock_for(std::chrono::milliseconds wait);
  // As lock_for, sleeping in slices of 50 ms as lock() does. Throws as lock().
  LockStatus lock_within(std::chrono::milliseconds wait);
  // False when another thread holds it; a dead holder's mutex is taken (`recovered` set). Throws as
  // lock().
  bool try_lock(bool& recovered);
  // Never throws; a thread that does not hold the mutex changes nothing.
  void unlock() noexcept;

 private:
  alignas(8) unsigned char storage_[40];
};

// Futex waits on a 32-bit word in shared memory. A waiter that dies leaves nothing behind that could
// block a waker. Both never throw.
// Returns when `word` no longer holds `expected`, when woken, or spuriously.
void wait_while_equal(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept;
void wake_all(std::atomic<std::uint32_t>& word) noexcept;
// Tells the processor that the caller spins on a word another processor will change. Never throws.
void cpu_relax() noexcept;

// The system call behind every bounded lock wait, for tests that check which clock it uses. It takes
// a pthread_mutex_t*, a clock id and an absolute struct timespec* deadline, and answers as
// pthread_mutex_clocklock.
using ClockLockCall = int (*)(void* mutex, int clock, const void* deadline);
extern ClockLockCall clock_lock_call;

// How a user came to the object in Lifetime::join.
enum class Origin {
  kFresh,     // no other live user: the caller builds a new, empty object
  kExisting,  // other users are alive: the caller opens the object they share
};

// One user's membership of a named shared-memory object. The object ends (its name is removed) when
// the last member leaves, and a member that dies leaves with its process, since the kernel drops its
// hold. An object whose members all died is stale; the next join removes it and starts afresh.
class Lifetime {
 public:
  Lifetime();
  Lifetime(Lifetime&& other) noexcept;
  Lifetime& operator=(Lifetime&& other) noexcept;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  ~Lifetime();

  // Joins the users of the object with system name `object`. `build` runs while no other process can
  // join or leave that object, so creating or opening it is one step for all processes. When `build`
  // throws after kFresh, whatever it left under that name is removed, and the exception propagates.
  // Throws Failure when the companion file cannot be opened or locked, also when its gate is not had
  // within held_wait().
  static Lifetime join(const std::string& object, const std::function<void(Origin)>& build);

  // Leaves now rather than at destruction. True when this was the last member and the object was
  // removed. Never throws: when the gate cannot be taken (within held_wait()) the member leaves
  // without removing anything.
  bool leave() noexcept;

  // The name of the file that carries the membership, for tests that look for leftovers. Never throws.
  static std::string companion_name(const std::string& object);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

class LockObject;

// A process's opening of the system-wide lock of one view. The lock is owned by a thread and
// re-entrant for it; it ends with its last opener over all processes. All openings of one name within
// a process share one mapping, so a thread may take the lock through one opening and release it
// through another.
class NamedLock {
 public:
  // Opens the lock of `view_name`, creating it when no process has it open. Throws Failure when the
  // system refuses the object.
  explicit NamedLock(std::string_view view_name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Waits at most `wait`. Throws Failure with the errno text when the wait fails other than by
  // timing out (the calling thread then does not hold the lock).
  LockStatus lock(std::chrono::milliseconds wait);
  // Releases once for the calling thread. False, with nothing changed, when the thread does not hold
  // it; never throws.
  bool unlock() noexcept;
  // How many holds of the lock (outermost takings, by any thread) this process has begun; read by a
  // holder, it tells whether the lock was let go since it last looked.
  std::uint64_t holds_begun() const noexcept;

 private:
  std::string name_;
  LockObject& object_;
};

}  // namespace vfstore::port
