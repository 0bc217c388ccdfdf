// Linux implementation of the platform contract.
//
// Lifetimes: each object has a companion file in /dev/shm whose open file description carries two OFD
// locks. Byte 0 is the gate, held exclusively while a user joins or leaves; byte 1 is held shared by
// every live user. The kernel drops OFD locks when the last reference to the description goes: the
// member keeps it by a mapping, not a descriptor, so a killed user stops counting at once and a
// membership costs no descriptor. A member that finds no other holder of byte 1 is alone: on join
// the object is new or stale and is rebuilt, on leave it is the last and removes the names.
//
// Locks: a robust, recursive, process-shared pthread mutex in a small object of its own.
#include "port/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vfstore::port {
namespace {

constexpr std::string_view kHashedPrefix = "/vfstore.h.";
constexpr std::string_view kLockPrefix = "/vfstore.lock.";
constexpr std::string_view kLifePrefix = "/vfstore.life.";
constexpr off_t kGateByte = 0;
constexpr off_t kUsersByte = 1;

[[noreturn]] void throw_errno(const char* what, int error = errno) {
  throw Failure(std::string(what).append(": ").append(std::strerror(error)));
}

std::string hex_hash(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a, stable across builds and processes
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A file name under /dev/shm: non-empty, no "/", not "." or "..", at most NAME_MAX bytes.
bool legal_file_name(std::string_view file) {
  return !file.empty() && file.size() <= NAME_MAX && file.find('/') == std::string_view::npos &&
         file != "." && file != "..";
}

// `prefix` + `rest` when that is a legal name, else `prefix` + "h." + hash of `whole`.
std::string prefixed_name(std::string_view prefix, std::string_view rest, std::string_view whole) {
  std::string name = std::string(prefix).append(rest);
  if (legal_file_name(std::string_view(name).substr(1))) return name;
  return std::string(prefix).append("h.").append(hex_hash(whole));
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Objects are made group-readable and -writable (less what the umask takes), so that service
// accounts of one group can share them.
constexpr mode_t kObjectMode = 0660;

Fd open_shm(const std::string& name, int flags) {
  int fd = ::shm_open(name.c_str(), flags | O_RDWR | O_CLOEXEC, kObjectMode);
  if (fd < 0) throw_errno("shm_open");
  Fd opened(fd);
  refuse_foreign(fd, name);
  return opened;
}

// Sets an OFD lock of `type` on one byte: 0 when set, else the errno value (EAGAIN or EACCES when
// `wait` is false and another description holds a conflicting lock).
int try_set_lock(const Fd& fd, off_t byte, short type, bool wait) noexcept {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd.get(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// As try_set_lock; false when the lock is busy, and throws Failure on any other error.
bool set_lock(const Fd& fd, off_t byte, short type, bool wait) {
  const int rc = try_set_lock(fd, byte, type, wait);
  if (rc == 0) return true;
  if (!wait && (rc == EAGAIN || rc == EACCES)) return false;
  throw_errno("fcntl(F_OFD_SETLK)", rc);
}

std::atomic<std::int64_t> held_wait_ms{kHeldWait.count()};

timespec monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Takes the gate (an exclusive lock on byte 0) within held_wait(). The kernel has no timed wait for
// OFD locks, so a busy gate is polled, at first every 20 us and then less often, up to every 5 ms:
// gates are held only while a user joins or leaves. 0 when had, else the errno value (ETIMEDOUT when
// the gate stayed busy).
int take_gate(const Fd& fd) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + held_wait();
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    const int rc = try_set_lock(fd, kGateByte, F_WRLCK, false);
    if (rc != EAGAIN && rc != EACCES) return rc;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

// Removes the names given unless dismissed; runs when a build fails part-way.
class Cleanup {
 public:
  explicit Cleanup(std::function<void()> undo) : undo_(std::move(undo)) {}
  ~Cleanup() {
    if (undo_) undo_();
  }
  void dismiss() { undo_ = nullptr; }

 private:
  std::function<void()> undo_;
};

class Mapping {
 public:
  Mapping() = default;
  Mapping(const Fd& fd, std::size_t size) : size_(size) {
    addr_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (addr_ == MAP_FAILED) {
      addr_ = nullptr;
      throw_errno("mmap");
    }
  }
  Mapping(Mapping&& other) noexcept
      : addr_(std::exchange(other.addr_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Mapping& operator=(Mapping&& other) noexcept {
    std::swap(addr_, other.addr_);
    std::swap(size_, other.size_);
    return *this;
  }
  Mapping(const Mapping&) = delete;
  ~Mapping() {
    if (addr_) ::munmap(addr_, size_);
  }
  void* get() const { return addr_; }
  // Gives the pages up to the process for good.
  void abandon() { addr_ = nullptr; }

 private:
  void* addr_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

namespace {

bool in_callers_groups(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

}  // namespace

void refuse_foreign(int fd, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw_errno("fstat");
  std::string why;
  if ((st.st_mode & S_IWOTH) != 0)
    why = "writable by every user";
  else if (st.st_uid != ::geteuid() && !in_callers_groups(st.st_gid))
    why = "owned by uid " + std::to_string(st.st_uid) + " with group " + std::to_string(st.st_gid) +
          ", outside the caller's groups";
  if (!why.empty()) throw Refused(std::string(name).append(": refused: ").append(why));
}

std::chrono::milliseconds held_wait() noexcept {
  return std::chrono::milliseconds(held_wait_ms.load(std::memory_order_relaxed));
}

void set_held_wait(std::chrono::milliseconds wait) noexcept {
  held_wait_ms.store(wait.count(), std::memory_order_relaxed);
}

std::string object_name(std::string_view name) {
  if (name.size() >= 2 && name[0] == '/' && legal_file_name(name.substr(1))) return std::string(name);
  return std::string(kHashedPrefix).append(hex_hash(name));
}

std::string lock_name(std::string_view view_name) {
  return prefixed_name(kLockPrefix, view_name, view_name);
}

void debug_log(std::string_view text) noexcept {
  static const bool enabled = [] {
    const char* value = std::getenv("VFSTORE_DEBUG");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  if (!enabled) return;
  // One write per line, so that lines of several threads do not interleave.
  char line[512];
  const int n =
      std::snprintf(line, sizeof line, "vfstore: %.*s\n", static_cast<int>(text.size()), text.data());
  if (n > 0) {
    const auto length = std::min(static_cast<std::size_t>(n), sizeof line - 1);
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, length);
  }
}

// SharedMemory ------------------------------------------------------------------------------------

SharedMemory SharedMemory::create(const std::string& name, std::size_t bytes) {
  if (bytes == 0 || bytes > static_cast<std::size_t>(std::numeric_limits<off_t>::max()))
    throw_errno("shared memory size", EINVAL);
  Fd fd = open_shm(name, O_CREAT | O_EXCL);
  Cleanup remove([&] { ::shm_unlink(name.c_str()); });
  // Reserved now, so that no later touch of a page can find the file system full.
  if (int rc = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes)); rc != 0)
    throw_errno("posix_fallocate", rc);
  SharedMemory memory;
  memory.data_ = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (memory.data_ == MAP_FAILED) {
    memory.data_ = nullptr;
    throw_errno("mmap");
  }
  memory.size_ = bytes;
  remove.dismiss();
  return memory;
}

SharedMemory SharedMemory::open(const std::string& name) {
  Fd fd = open_shm(name, 0);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_errno("fstat");
  if (st.st_size <= 0) throw_errno("shared memory size", EINVAL);
  SharedMemory memory;
  const auto bytes = static_cast<std::size_t>(st.st_size);
  memory.data_ = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (memory.data_ == MAP_FAILED) {
    memory.data_ = nullptr;
    throw_errno("mmap");
  }
  memory.size_ = bytes;
  return memory;
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

SharedMemory::~SharedMemory() {
  if (data_) ::munmap(data_, size_);
}

// SharedMutex and futex waits ---------------------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= 40 && alignof(pthread_mutex_t) <= 8);

namespace {

int system_clock_lock(void* mutex, int clock, const void* deadline) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not intercept pthread_mutex_clocklock; it is told of the lock by hand.
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
#endif
  const int rc = ::pthread_mutex_clocklock(static_cast<pthread_mutex_t*>(mutex), clock,
                                           static_cast<const timespec*>(deadline));
#if defined(__SANITIZE_THREAD__)
  const bool taken = rc == 0 || rc == EOWNERDEAD;
  __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock | (taken ? 0 : __tsan_mutex_try_lock_failed), 0);
#endif
  return rc;
}

timespec monotonic_deadline_after(std::chrono::milliseconds wait) {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto total = deadline.tv_nsec + std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  deadline.tv_sec += total / 1000000000;
  deadline.tv_nsec = total % 1000000000;
  return deadline;
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The longest sleep of a lock wait; see SharedMutex::lock.
constexpr std::chrono::milliseconds kLockSlice{50};

// A robust mutex answer: a dead holder's mutex is made consistent and reported as recovered.
inline LockStatus settle(pthread_mutex_t* mutex, int rc, const char* what) {
  if (rc == 0) return LockStatus::kAcquired;
  if (rc == ETIMEDOUT) return LockStatus::kTimedOut;
  if (rc == EOWNERDEAD) {
    if (int fixed = pthread_mutex_consistent(mutex); fixed != 0)
      throw_errno("pthread_mutex_consistent", fixed);
    return LockStatus::kRecovered;
  }
  throw_errno(what, rc);
}

}  // namespace

ClockLockCall clock_lock_call = system_clock_lock;

void SharedMutex::init(Kind kind) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, kind == Kind::kRecursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
  const int rc = pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) throw_errno("pthread_mutex_init", rc);
}

// A waiter woken by an unlock can be killed before it takes the mutex. When another process took the
// mutex in between, that wake-up is lost to the other sleepers (the kernel passes a dead waiter's
// wake-up on only when nobody took the mutex), and once every live user sleeps nobody unlocks again.
// Sleeping in short slices bounds what a lost wake-up costs; an uncontended lock never sleeps.
LockStatus SharedMutex::lock() {
  for (;;) {
    const LockStatus status = lock_for(kLockSlice);
    if (status != LockStatus::kTimedOut) return status;
  }
}

LockStatus SharedMutex::lock_within(std::chrono::milliseconds wait) {
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(storage_);
  int rc = pthread_mutex_trylock(mutex);
  if (rc == EBUSY) {
    const timespec deadline = monotonic_deadline_after(wait);
    do {
      const timespec slice = std::min(deadline, monotonic_deadline_after(kLockSlice), earlier);
      rc = clock_lock_call(mutex, CLOCK_MONOTONIC, &slice);
    } while (rc == ETIMEDOUT && earlier(monotonic_now(), deadline));
  }
  return settle(mutex, rc, "pthread_mutex_clocklock");
}

LockStatus SharedMutex::lock_for(std::chrono::milliseconds wait) {
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(storage_);
  int rc = pthread_mutex_trylock(mutex);
  if (rc == EBUSY) {
    const timespec deadline = monotonic_deadline_after(wait);
    rc = clock_lock_call(mutex, CLOCK_MONOTONIC, &deadline);
  }
  return settle(mutex, rc, "pthread_mutex_clocklock");
}

bool SharedMutex::try_lock(bool& recovered) {
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(storage_);
  const int rc = pthread_mutex_trylock(mutex);
  if (rc == EBUSY) return false;
  recovered = settle(mutex, rc, "pthread_mutex_trylock") == LockStatus::kRecovered;
  return true;
}

void SharedMutex::unlock() noexcept {
  pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_));
}

void wait_while_equal(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept {
  // The kernel compares the word and sleeps in one step, so a wake between our check and the sleep
  // is not lost; a waiter that dies is simply gone from the kernel's wait list.
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, expected, nullptr, nullptr, 0);
}

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void wake_all(std::atomic<std::uint32_t>& word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Lifetime ------------------------------------------------------------------------------------------

// A member's open file description is kept alive by a mapping of the companion rather than by a
// descriptor: a mapping holds its file, so the description and its OFD locks last until the mapping
// goes, and the kernel removes the mapping with the process, kill -9 included. A process may thus be
// a member of any number of objects at any descriptor limit. The mapping has no access rights and is
// never touched.
class Lifetime::Impl {
 public:
  Impl(void* hold, std::string object, std::string companion, dev_t device, ino_t inode)
      : hold_(hold),
        object_(std::move(object)),
        companion_(std::move(companion)),
        device_(device),
        inode_(inode) {}
  ~Impl() { leave(); }

  // Maps the description open at `fd`; the mapping then keeps it (and its locks) after `fd` closes.
  static void* hold_description(const Fd& fd) {
    void* hold = ::mmap(nullptr, kHoldBytes, PROT_NONE, MAP_SHARED, fd.get(), 0);
    if (hold == MAP_FAILED) throw_errno("mmap of the lifetime file");
    return hold;
  }

  bool leave() noexcept {
    if (hold_ == nullptr) return false;
    bool last = false;
    // A child that inherited the mapping through fork() must not drop the parent's membership;
    // unmapping its own copy leaves the locks with the parent.
    if (::getpid() == owner_) last = leave_through_gate();
    drop_hold();
    return last;
  }

 private:
  static constexpr std::size_t kHoldBytes = 1;

  void drop_hold() noexcept {
    if (hold_ != nullptr) ::munmap(hold_, kHoldBytes);
    hold_ = nullptr;
  }

  // The gate is taken through a second description of the same file; the membership (held by the
  // mapped description) ends under it, and the members' byte then tells whether anyone is left.
  // Whatever cannot be had (the name, the gate, the same file under the name) ends the membership
  // without removing anything.
  bool leave_through_gate() noexcept {
    try {
      const Fd fd = open_shm(companion_, 0);
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) return false;
      if (take_gate(fd) != 0) return false;
      // Unmapping releases the mapped description before munmap returns to this process.
      drop_hold();
      if (try_set_lock(fd, kUsersByte, F_WRLCK, false) != 0) return false;
      // The object goes first: until the companion is gone too, newcomers wait at its gate.
      ::shm_unlink(object_.c_str());
      ::shm_unlink(companion_.c_str());
      return true;
    } catch (...) {
      return false;
    }
  }

  void* hold_;
  std::string object_;
  std::string companion_;
  dev_t device_;
  ino_t inode_;
  pid_t owner_ = ::getpid();
};

Lifetime::Lifetime() = default;
Lifetime::Lifetime(Lifetime&& other) noexcept = default;
Lifetime& Lifetime::operator=(Lifetime&& other) noexcept = default;
Lifetime::~Lifetime() = default;

std::string Lifetime::companion_name(const std::string& object) {
  return prefixed_name(kLifePrefix, std::string_view(object).substr(1), object);
}

Lifetime Lifetime::join(const std::string& object, const std::function<void(Origin)>& build) {
  const std::string companion = companion_name(object);
  for (;;) {
    Fd fd = open_shm(companion, O_CREAT);
    if (const int rc = take_gate(fd); rc != 0) throw_errno("fcntl(F_OFD_SETLK) of the lifetime gate", rc);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_errno("fstat");
    if (st.st_nlink == 0) continue;  // its last user removed it while we waited at the gate

    const bool alone = set_lock(fd, kUsersByte, F_WRLCK, false);
    Cleanup cleanup([&] {
      if (alone) {
        ::shm_unlink(object.c_str());
        ::shm_unlink(companion.c_str());
      }
    });
    if (alone) ::shm_unlink(object.c_str());  // stale leftovers of users that all died
    build(alone ? Origin::kFresh : Origin::kExisting);
    set_lock(fd, kUsersByte, F_RDLCK, false);
    Lifetime life;
    life.impl_ = std::make_unique<Impl>(Impl::hold_description(fd), object, companion, st.st_dev, st.st_ino);
    cleanup.dismiss();
    set_lock(fd, kGateByte, F_UNLCK, false);
    return life;
  }
}

bool Lifetime::leave() noexcept {
  return impl_ ? impl_->leave() : false;
}

// NamedLock -----------------------------------------------------------------------------------------
namespace {

struct LockBlock {
  pthread_mutex_t mutex;
};

class MutexAttr {
 public:
  MutexAttr() {
    pthread_mutexattr_init(&attr_);
    pthread_mutexattr_setpshared(&attr_, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_settype(&attr_, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr_, PTHREAD_MUTEX_ROBUST);
  }
  ~MutexAttr() { pthread_mutexattr_destroy(&attr_); }
  const pthread_mutexattr_t* get() const { return &attr_; }

 private:
  pthread_mutexattr_t attr_;
};

}  // namespace

// The lock object of one name as mapped into this process, shared by all its openings here.
class LockObject {
 public:
  explicit LockObject(const std::string& name) {
    life_ =
        Lifetime::join(name, [&](Origin origin) { origin == Origin::kFresh ? create(name) : open(name); });
  }
  ~LockObject() {
    // A thread of this process may still hold the mutex: glibc keeps held robust mutexes linked into
    // the thread's list through the mutex memory itself, so those pages must stay mapped.
    if (held()) mapping_.abandon();
  }
  pthread_mutex_t* mutex() const { return &static_cast<LockBlock*>(mapping_.get())->mutex; }
  // Whether a thread of this process holds the mutex. Only the holder changes it, while it holds the
  // mutex, so plain loads and stores suffice; others only read it.
  void set_held(bool held) { held_.store(held, std::memory_order_relaxed); }
  // Counts the holds that began (outermost takings) in this process. Only a holder raises it.
  void hold_began() {
    holds_begun_.store(holds_begun_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  std::uint64_t holds_begun() const { return holds_begun_.load(std::memory_order_relaxed); }
  bool held() const { return held_.load(std::memory_order_relaxed); }
  // Ends this process's share of the lock while its pages stay mapped (used at unload).
  void end_membership() { life_.leave(); }

 private:
  void create(const std::string& name) {
    Fd fd = open_shm(name, O_CREAT | O_EXCL);
    if (::ftruncate(fd.get(), sizeof(LockBlock)) != 0) throw_errno("ftruncate");
    mapping_ = Mapping(fd, sizeof(LockBlock));
    MutexAttr attr;
    if (int rc = pthread_mutex_init(mutex(), attr.get()); rc != 0) throw_errno("pthread_mutex_init", rc);
  }
  void open(const std::string& name) {
    Fd fd = open_shm(name, 0);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_errno("fstat");
    if (static_cast<std::size_t>(st.st_size) < sizeof(LockBlock)) throw_errno("lock object", EINVAL);
    mapping_ = Mapping(fd, sizeof(LockBlock));
  }

  Mapping mapping_;  // declared first: the membership ends before the pages go
  Lifetime life_;
  std::atomic<bool> held_{false};
  std::atomic<std::uint64_t> holds_begun_{0};
};

namespace {

// Never destroyed, so that a host closing views from its own static destructors, after ours have
// run, still finds it; at unload every opening ends with the process instead.
class LockRegistry {
 public:
  static LockRegistry& instance() {
    static LockRegistry* registry = new LockRegistry;
    return *registry;
  }
  void end_all() {
    std::lock_guard guard(mutex_);
    for (auto& [name, entry] : objects_)
      entry.object->end_membership();
  }
  LockObject& acquire(const std::string& name) {
    std::lock_guard guard(mutex_);
    auto it = objects_.find(name);
    if (it == objects_.end()) it = objects_.emplace(name, Entry{std::make_unique<LockObject>(name), 0}).first;
    ++it->second.openers;
    return *it->second.object;
  }
  void release(const std::string& name) {
    std::unique_ptr<LockObject> last;
    {
      std::lock_guard guard(mutex_);
      auto it = objects_.find(name);
      // A lock that a thread of this process still holds stays open, so that the thread can release
      // it through a later opening of the same name.
      if (it == objects_.end() || --it->second.openers > 0 || it->second.object->held()) return;
      last = std::move(it->second.object);
      objects_.erase(it);
    }
  }

 private:
  struct Entry {
    std::unique_ptr<LockObject> object;
    int openers;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> objects_;
};

struct EndLocksAtUnload {
  ~EndLocksAtUnload() { LockRegistry::instance().end_all(); }
} end_locks_at_unload;

// How often the calling thread holds each lock object of this process: a small array of trivial
// thread-local records, so that a lock and unlock pair neither allocates nor runs an initialiser.
constexpr int kMaxHolds = 16;
struct Hold {
  const LockObject* object;
  int count;
};
struct Holds {
  int count;
  Hold hold[kMaxHolds];

  Hold* find(const LockObject* object) {
    for (int i = 0; i < count; ++i)
      if (hold[i].object == object) return &hold[i];
    return nullptr;
  }
};
// One thread-local object, so that each call looks up the thread's storage once.
thread_local Holds thread_holds;

}  // namespace

NamedLock::NamedLock(std::string_view view_name)
    : name_(lock_name(view_name)), object_(LockRegistry::instance().acquire(name_)) {}

NamedLock::~NamedLock() {
  LockRegistry::instance().release(name_);
}

LockStatus NamedLock::lock(std::chrono::milliseconds wait) {
  // A thread at its limit is refused before the mutex is touched: taking it would consume the news
  // of a dead holder that the next locker needs to repair what the holder left.
  Holds& holds = thread_holds;
  Hold* hold = holds.find(&object_);
  if (hold == nullptr && holds.count == kMaxHolds) throw_errno("a thread holds too many view locks", ENOLCK);
  // The clock is read only when the lock is busy; the wait runs on the monotonic clock, so that a step
  // of the wall clock neither stretches nor shortens it.
  // The wait goes in slices, for the reason SharedMutex::lock gives: a wake-up lost with a killed
  // waiter then costs one slice, not the whole wait.
  int rc = pthread_mutex_trylock(object_.mutex());
  if (rc == EBUSY) {
    const timespec deadline = monotonic_deadline_after(wait);
    do {
      const timespec slice = std::min(deadline, monotonic_deadline_after(kLockSlice), earlier);
      rc = clock_lock_call(object_.mutex(), CLOCK_MONOTONIC, &slice);
    } while (rc == ETIMEDOUT && earlier(monotonic_deadline_after(std::chrono::milliseconds(0)), deadline));
  }
  const LockStatus status = settle(object_.mutex(), rc, "pthread_mutex_clocklock");
  if (status == LockStatus::kTimedOut) return status;
  if (hold != nullptr) {
    ++hold->count;
    return status;
  }
  holds.hold[holds.count++] = {&object_, 1};
  object_.set_held(true);
  object_.hold_began();
  return status;
}

// A thread that does not hold the lock never reaches pthread_mutex_unlock: the answer would be the
// same (EPERM), but thread checkers report it as misuse.
bool NamedLock::unlock() noexcept {
  Holds& holds = thread_holds;
  Hold* hold = holds.find(&object_);
  if (hold == nullptr) return false;
  if (--hold->count == 0) {
    object_.set_held(false);
    // The last entry fills the gap; mostly the entry is the last one, and nothing moves.
    Hold* last = &holds.hold[--holds.count];
    if (hold != last) *hold = *last;
  }
  if (pthread_mutex_unlock(object_.mutex()) != 0) return false;
  return true;
}

std::uint64_t NamedLock::holds_begun() const noexcept {
  return object_.holds_begun();
}

}  // namespace vfstore::port
