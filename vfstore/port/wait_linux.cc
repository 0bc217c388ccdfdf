// Linux implementation of the waits: futex system calls on the word itself, which lives in shared
// memory, so the private (process-local) futex operations are never used.
#include "port/wait.h"

#include <limits.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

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

void system_yield() noexcept {
  ::sched_yield();
}

// Spin hints between two looks at the clock: a look costs about as much as a few hints.
constexpr int kRelaxesPerClockRead = 4;
// Calls of single_cpu_thread() between two looks at the affinity mask.
constexpr std::uint32_t kAffinityLookEvery = 512;

bool affinity_allows_one_cpu() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
  return CPU_COUNT(&set) == 1;
}

// Whether the calling thread's last change of a word found a sleeper on it.
thread_local bool woke_a_sleeper = false;

}  // namespace

FutexCall futex_call = system_futex;
RelaxCall relax_call = system_relax;
RelaxCall yield_call = system_yield;

bool single_cpu_thread() noexcept {
  thread_local std::uint32_t calls = 0;
  thread_local bool single = false;
  if (calls++ % kAffinityLookEvery == 0) single = affinity_allows_one_cpu();
  return single;
}

std::chrono::nanoseconds SpinEstimate::next_spin() noexcept {
  const std::uint32_t wait = waits_.load(std::memory_order_relaxed);
  waits_.store(wait + 1, std::memory_order_relaxed);
  const std::chrono::nanoseconds average = this->average();
  if (average <= limits_.longest) return std::clamp(2 * average, limits_.shortest, limits_.longest);
  return wait % limits_.probe_every == 0 ? limits_.longest : std::chrono::nanoseconds::zero();
}

void SpinEstimate::learn(std::chrono::nanoseconds sample) noexcept {
  const auto capped = std::min<std::int64_t>(sample.count(), 2 * limits_.longest.count());
  const auto average = static_cast<std::int64_t>(average_ns_.load(std::memory_order_relaxed));
  average_ns_.store(static_cast<std::uint32_t>(average + (capped - average) / 8), std::memory_order_relaxed);
}

bool WaitWord::advance() noexcept {
  std::uint32_t old = word_.load(std::memory_order_relaxed);
  // (old | kSleeper) + 1 counts one change and clears the mark in one step.
  while (!word_.compare_exchange_weak(old, (old | kSleeper) + 1, std::memory_order_release,
                                      std::memory_order_relaxed)) {
  }
  woke_a_sleeper = (old & kSleeper) != 0;
  return woke_a_sleeper;
}

void WaitWord::wake_sleepers() noexcept {
  futex_call(word_, FutexOp::kWake, INT_MAX, kNoTimeout);
}

bool WaitWord::spin_until_moved_on(std::uint32_t seen, SpinEstimate& spin, Pause pause) noexcept {
  const std::chrono::nanoseconds limit = spin.next_spin();
  if (limit == std::chrono::nanoseconds::zero()) return false;
  const RelaxCall between_looks = pause == Pause::kYield ? yield_call : relax_call;
  const int pauses_per_look = pause == Pause::kYield ? 1 : kRelaxesPerClockRead;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < pauses_per_look; ++i) {
      if (moved_on(seen)) {
        spin.answered(std::chrono::steady_clock::now() - start);
        return true;
      }
      between_looks();
    }
    if (std::chrono::steady_clock::now() - start >= limit) break;
  }
  spin.unanswered();
  return false;
}

void WaitWord::wait(std::uint32_t seen, SpinPolicy& spin) noexcept {
  if (moved_on(seen)) return;
  if (!single_cpu_thread()) {
    // Through a partner's wake-up the wait yields the processor between looks: on a busy machine
    // it costs the others little, and the partner may be the thread that gets it.
    const bool moved = woke_a_sleeper ? spin_until_moved_on(seen, spin.after_wake, Pause::kYield)
                                      : spin_until_moved_on(seen, spin.quick, Pause::kRelax);
    if (moved) return;
  }
  const std::uint32_t marked = seen | kSleeper;
  if (seen != marked) {
    std::uint32_t now = seen;
    // Fails when the word moved on (no sleep then) or another sleeper marked it first.
    if (!word_.compare_exchange_strong(now, marked, std::memory_order_relaxed) && now != marked) return;
  }
  futex_call(word_, FutexOp::kWait, marked, kLongestSleep);
}

}  // namespace vfstore::port
