// What vfstore needs from the operating system, beyond what Boost.Interprocess already wraps:
// legal system-wide names for its objects, lifetimes that end with the last user (also when users are
// killed), and a system-wide named lock owned by a thread. Every function reports failure by throwing
// std::system_error; the core turns those into its own failures.
#ifndef VFSTORE_PORT_PLATFORM_H
#define VFSTORE_PORT_PLATFORM_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vfstore::port {

// The system-wide name of a shared-memory object (segment or queue) called `name` by its users.
// A name the system accepts as it stands is returned unchanged; any other (too long, or with a "/"
// after the first character) maps to a reserved prefix plus a hash of the whole name, so that the
// name alone still decides which object is meant.
std::string object_name(std::string_view name);

// The system-wide name of the lock object of the view `view_name`. It lives in its own namespace so
// that it never collides with a segment or queue of the same name.
std::string lock_name(std::string_view view_name);

// True when the system's shared-memory file system has `bytes` free right now. Objects that are
// touched whole at creation are checked first, since touching pages the file system cannot back
// kills the process.
bool shared_memory_has_room(std::size_t bytes);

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
  static Lifetime join(const std::string& object, const std::function<void(Origin)>& build);

  // Leaves now rather than at destruction. True when this was the last member and the object was
  // removed.
  bool leave() noexcept;

  // The name of the file that carries the membership, for tests that look for leftovers.
  static std::string companion_name(const std::string& object);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Outcome of a wait for the named lock.
enum class LockStatus {
  kAcquired,   // the calling thread holds the lock
  kRecovered,  // the calling thread holds the lock; its previous holder died while holding it
  kTimedOut,
  kFailed,
};

// A process's opening of the system-wide lock of one view. The lock is owned by a thread and
// re-entrant for it; it ends with its last opener over all processes. All openings of one name within
// a process share one mapping, so a thread may take the lock through one opening and release it
// through another.
class NamedLock {
 public:
  static std::unique_ptr<NamedLock> open(std::string_view view_name);
  virtual ~NamedLock() = default;

  virtual LockStatus lock(std::chrono::milliseconds wait) = 0;
  // Releases once for the calling thread. False, with nothing changed, when the thread does not hold it.
  virtual bool unlock() = 0;
};

}  // namespace vfstore::port

#endif  // VFSTORE_PORT_PLATFORM_H
