// Waiting on a 32-bit word in shared memory until another thread or process changes it.
//
// Failures: nothing here fails; a system call that refuses is treated as a spurious wake-up, and every
// call never throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vfstore::port {

enum class FutexOp {
  kWait,  // sleep while the word holds `value`, at most `timeout`
  kWake,  // wake at most `value` sleepers
};
inline constexpr std::chrono::nanoseconds kNoTimeout = std::chrono::nanoseconds::max();

// The futex system call behind every sleep and wake-up, and the processor's spin hint, for tests that
// count what a wait costs or that stop a process at one of them. Both answer as the system does: a
// wake the number of threads woken, a wait 0 or -1.
using FutexCall = long (*)(std::atomic<std::uint32_t>& word, FutexOp op, std::uint32_t value,
                           std::chrono::nanoseconds timeout) noexcept;
using RelaxCall = void (*)() noexcept;
extern FutexCall futex_call;
extern RelaxCall relax_call;

// Returns when `word` no longer holds `expected`, when woken, after `timeout`, or spuriously.
inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                       std::chrono::nanoseconds timeout = kNoTimeout) noexcept {
  futex_call(word, FutexOp::kWait, expected, timeout);
}
// Wakes every thread asleep on `word`.
void futex_wake_all(std::atomic<std::uint32_t>& word) noexcept;
// Tells the processor that the caller spins on a word another processor will change.
inline void relax() noexcept {
  relax_call();
}

}  // namespace vfstore::port
