// Waiting on a 32-bit word in shared memory until another thread or process changes it: a short
// spin where one can pay, then a futex sleep.
//
// Failures: nothing here fails or throws; a system call that refuses counts as a spurious wake-up.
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

// The futex system call behind every sleep and wake-up, the processor's spin hint and the yield of
// the processor, for tests that count what a wait costs or that stop a process at one of them. The
// futex call answers as the system does: a wake the number of threads woken, a wait 0 or -1.
using FutexCall = long (*)(std::atomic<std::uint32_t>& word, FutexOp op, std::uint32_t value,
                           std::chrono::nanoseconds timeout) noexcept;
using RelaxCall = void (*)() noexcept;
extern FutexCall futex_call;
extern RelaxCall relax_call;
extern RelaxCall yield_call;

// How long one kind of wait spins before it sleeps, learned from how long recent answers took, in
// the manner of glibc's adaptive mutex but counted in time rather than in spins (the cost of a spin
// hint differs tenfold between processors). It keeps a running average of the time the answer took
// while it spun, where a spin that ended without one counts as twice the longest spin, and spins
// about twice that average, within [shortest, longest]. Once the average passes the longest spin,
// spinning has not paid lately (the partner runs on no other processor, or the machine has more work
// than processors), and only every probe_every-th wait spins, to find out whether that changed.
// Threads may share one; its figures are kept without ordering, as a hint.
class SpinEstimate {
 public:
  struct Limits {
    std::chrono::nanoseconds shortest;
    std::chrono::nanoseconds longest;
    std::uint32_t probe_every;
  };
  explicit constexpr SpinEstimate(Limits limits) : limits_(limits) {}

  // How long the next wait may spin; zero for no spin.
  std::chrono::nanoseconds next_spin() noexcept;
  // What the spin of a wait found: the answer `after` that long, or none within the spin.
  void answered(std::chrono::nanoseconds after) noexcept { learn(after); }
  void unanswered() noexcept { learn(2 * limits_.longest); }
  std::chrono::nanoseconds average() const noexcept {
    return std::chrono::nanoseconds(average_ns_.load(std::memory_order_relaxed));
  }

 private:
  void learn(std::chrono::nanoseconds sample) noexcept;

  Limits limits_;
  std::atomic<std::uint32_t> average_ns_{0};
  std::atomic<std::uint32_t> waits_{0};
};

// What one waiter (a side of a queue, in one process) learned about its waits. Two kinds are told
// apart. Usually the partner is awake, and its answer comes within a few hundred nanoseconds or not
// soon at all: `quick` spins at most a microsecond. Right after the waiting thread itself woke a
// sleeping partner, the answer can come no sooner than the partner is up again (tens of microseconds
// in a virtual machine): a quick spin would always miss it, and both sides would sleep on every turn
// for good. `after_wake` may wait through such a wake-up, yielding the processor between looks,
// which brings both sides back to answering each other while they spin; it soon stops when the
// partners have to wait for processors.
struct SpinPolicy {
  SpinEstimate quick{{std::chrono::nanoseconds(200), std::chrono::nanoseconds(1000), 16}};
  SpinEstimate after_wake{{std::chrono::nanoseconds(1000), std::chrono::nanoseconds(50000), 64}};
};

// A word in shared memory that its owner moves on at every change of what it guards, and that threads
// of any process wait on. Bit 0 marks that a thread sleeps on the word (or slept there and died); the
// bits above count the changes. Spinning waiters do not mark it, so a change makes a wake-up call only
// for a sleeper. Each change clears the mark and wakes every sleeper, so a mark left by a dead sleeper
// costs one needless call, and a dead sleeper cannot take a wake-up meant for another. Zero bytes are
// a valid new word.
class WaitWord {
 public:
  // The longest single sleep. A waker killed between its change and its wake-up call leaves sleepers
  // unwoken; they look again after this long.
  static constexpr std::chrono::milliseconds kLongestSleep{100};

  // The word as it is now. Read under the owner's lock, it names the change the reader has seen.
  std::uint32_t seen() const noexcept { return word_.load(std::memory_order_acquire); }
  // Moves the word on, under the owner's lock. True when a sleeper was marked: the caller then calls
  // wake_sleepers(), best after releasing its lock. The calling thread remembers the answer: its next
  // wait is one right after a wake-up.
  bool advance() noexcept;
  void wake_sleepers() noexcept;
  // Returns once the word has moved on from `seen`, after at most kLongestSleep, or spuriously; the
  // caller looks at its state again under its lock. Spins first as `spin` allows, and not at all when
  // the calling thread may run on one processor only: its partner cannot run while it spins.
  void wait(std::uint32_t seen, SpinPolicy& spin) noexcept;

 private:
  static constexpr std::uint32_t kSleeper = 1;
  bool moved_on(std::uint32_t seen) const noexcept {
    return ((word_.load(std::memory_order_acquire) ^ seen) & ~kSleeper) != 0;
  }
  enum class Pause { kRelax, kYield };
  // Looks at the word until it moves on or `spin`'s time is up, with a spin hint or a yield of the
  // processor between looks.
  bool spin_until_moved_on(std::uint32_t seen, SpinEstimate& spin, Pause pause) noexcept;

  std::atomic<std::uint32_t> word_{0};
};

// True when the calling thread's affinity mask allows one processor only (looked up again every few
// hundred calls, so that a thread moved later is noticed).
bool single_cpu_thread() noexcept;

}  // namespace vfstore::port
