// Linux implementation of the observer's view of the shared objects. The lock object of a view holds
// one robust, recursive, process-shared pthread mutex at its start (see NamedLock in
// platform_linux.cc); membership is the shared OFD lock on byte 1 of the object's companion file.
#include "port/observer.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vfstore::port {
namespace {

constexpr off_t kUsersByte = 1;

[[noreturn]] void throw_errno(const char* what, int error) {
  throw Failure(std::string(what).append(": ").append(std::strerror(error)));
}

pthread_mutex_t* mutex_of(const SharedMemory& memory) {
  return static_cast<pthread_mutex_t*>(memory.data());
}

timespec monotonic_deadline_after(std::chrono::milliseconds wait) {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto total = deadline.tv_nsec + std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  deadline.tv_sec += total / 1000000000;
  deadline.tv_nsec = total % 1000000000;
  return deadline;
}

}  // namespace

bool has_live_members(const std::string& object) {
  const std::string companion = Lifetime::companion_name(object);
  const int fd = ::shm_open(companion.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  // Asks whether an exclusive lock on the members' byte would conflict: it does while any member holds
  // its shared lock there (or a first member holds it exclusively while building). Nothing is locked.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kUsersByte;
  fl.l_len = 1;
  const bool members = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return members;
}

LockState peek_lock(std::string_view view_name) {
  const std::string name = lock_name(view_name);
  if (!has_live_members(name)) return LockState::kAbsent;
  try {
    const SharedMemory memory = SharedMemory::open(name);
    if (memory.size() < sizeof(pthread_mutex_t)) return LockState::kAbsent;
    // The lock word of a robust mutex is the holder's thread id, with FUTEX_OWNER_DIED set by the
    // kernel when the holder died holding it. Reading it takes nothing and changes nothing.
    const auto word = std::atomic_ref<int>(mutex_of(memory)->__data.__lock).load(std::memory_order_acquire);
    const auto bits = static_cast<unsigned>(word);
    if ((bits & FUTEX_TID_MASK) != 0) return LockState::kHeld;
    if ((bits & FUTEX_OWNER_DIED) != 0) return LockState::kAbandoned;
    return LockState::kFree;
  } catch (const Failure&) {
    return LockState::kAbsent;
  }
}

namespace {

// The device and inode of the object `name` refers to now; false when it cannot be opened.
bool identity_of(const std::string& name, unsigned long long& device, unsigned long long& inode) {
  const int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  device = st.st_dev;
  inode = st.st_ino;
  return known;
}

}  // namespace

ObservedLock::ObservedLock(std::string_view view_name) : name_(lock_name(view_name)) {
  const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) throw_errno("shm_open", errno);
  try {
    refuse_foreign(fd, name_);
  } catch (...) {
    ::close(fd);
    throw;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < sizeof(pthread_mutex_t)) {
    ::close(fd);
    throw_errno("lock object", EINVAL);
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size_ = sizeof(pthread_mutex_t);
  data_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error = errno;
  ::close(fd);
  if (data_ == MAP_FAILED) {
    data_ = nullptr;
    throw_errno("mmap", error);
  }
}

ObservedLock::~ObservedLock() {
  // Released before the mapping goes: glibc links held robust mutexes through their own memory.
  if (held_) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(data_));
  if (data_) ::munmap(data_, size_);
}

bool ObservedLock::still_named() const {
  unsigned long long device = 0, inode = 0;
  return identity_of(name_, device, inode) && device == device_ && inode == inode_;
}

LockStatus ObservedLock::lock(std::chrono::milliseconds wait) {
  auto* mutex = static_cast<pthread_mutex_t*>(data_);
  int rc = pthread_mutex_trylock(mutex);
  if (rc == EBUSY) {
    const timespec deadline = monotonic_deadline_after(wait);
    rc = clock_lock_call(mutex, CLOCK_MONOTONIC, &deadline);
  }
  if (rc == ETIMEDOUT) return LockStatus::kTimedOut;
  if (rc == EOWNERDEAD) {
    if (int fixed = pthread_mutex_consistent(mutex); fixed != 0)
      throw_errno("pthread_mutex_consistent", fixed);
    held_ = true;
    return LockStatus::kRecovered;
  }
  if (rc != 0) throw_errno("pthread_mutex_clocklock", rc);
  held_ = true;
  return LockStatus::kAcquired;
}

}  // namespace vfstore::port
