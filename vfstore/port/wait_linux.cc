// Linux implementation of the waits: futex system calls on the word itself, which lives in shared
// memory, so the private (process-local) futex operations are never used.
#include "port/wait.h"

#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vfstore::port {
namespace {

long system_futex(std::atomic<std::uint32_t>& word, FutexOp op, std::uint32_t value,
                  std::chrono::nanoseconds timeout) noexcept {
  auto* address = reinterpret_cast<std::uint32_t*>(&word);
  if (op == FutexOp::kWake) return ::syscall(SYS_futex, address, FUTEX_WAKE, value, nullptr, nullptr, 0);
  // A relative timeout of FUTEX_WAIT runs on the monotonic clock.
  timespec limit{};
  timespec* limit_pointer = nullptr;
  if (timeout != kNoTimeout) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
    limit_pointer = &limit;
  }
  // The kernel compares the word and sleeps in one step, so a change between the caller's check and
  // the sleep is not lost; a sleeper that dies is simply gone from the kernel's wait list.
  return ::syscall(SYS_futex, address, FUTEX_WAIT, value, limit_pointer, nullptr, 0);
}

void system_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

FutexCall futex_call = system_futex;
RelaxCall relax_call = system_relax;

void futex_wake_all(std::atomic<std::uint32_t>& word) noexcept {
  futex_call(word, FutexOp::kWake, INT_MAX, kNoTimeout);
}

}  // namespace vfstore::port
