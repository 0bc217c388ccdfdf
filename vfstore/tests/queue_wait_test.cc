// What a queue's waits cost and what survives a kill -9 in the middle of one: the futex calls and
// spin hints are counted through the seam of port/wait.h. Forked children stand in for peer processes
// stopped at one exact call.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "port/wait.h"
#include "src/handles.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::array<unsigned char, KRVF_PACKAGE_SIZE>;

// Counts every futex call and spin hint of this process while it lives; the real calls still run.
class CountedWaits {
 public:
  CountedWaits() {
    waits_ = wakes_ = relaxes_ = yields_ = timeouts_ = 0;
    real_futex_ = port::futex_call;
    real_relax_ = port::relax_call;
    real_yield_ = port::yield_call;
    port::futex_call = counting_futex;
    port::relax_call = counting_relax;
    port::yield_call = counting_yield;
  }
  ~CountedWaits() {
    port::futex_call = real_futex_;
    port::relax_call = real_relax_;
    port::yield_call = real_yield_;
  }
  CountedWaits(const CountedWaits&) = delete;
  CountedWaits& operator=(const CountedWaits&) = delete;

  long waits() const { return waits_; }
  long wakes() const { return wakes_; }
  long relaxes() const { return relaxes_; }
  long yields() const { return yields_; }
  // Sleeps that ended because their time was up, not by a wake-up or a change.
  long timeouts() const { return timeouts_; }
  static port::FutexCall real_futex() { return real_futex_; }

 private:
  static long counting_futex(std::atomic<std::uint32_t>& word, port::FutexOp op, std::uint32_t value,
                             std::chrono::nanoseconds timeout) noexcept {
    ++(op == port::FutexOp::kWait ? waits_ : wakes_);
    const long result = real_futex_(word, op, value, timeout);
    if (op == port::FutexOp::kWait && result == -1 && errno == ETIMEDOUT) ++timeouts_;
    return result;
  }
  static void counting_relax() noexcept {
    ++relaxes_;
    real_relax_();
  }
  static void counting_yield() noexcept {
    ++yields_;
    real_yield_();
  }

  static inline std::atomic<long> waits_{0};
  static inline std::atomic<long> wakes_{0};
  static inline std::atomic<long> relaxes_{0};
  static inline std::atomic<long> yields_{0};
  static inline std::atomic<long> timeouts_{0};
  static inline port::FutexCall real_futex_ = nullptr;
  static inline port::RelaxCall real_relax_ = nullptr;
  static inline port::RelaxCall real_yield_ = nullptr;
};

Bytes package(int round) {
  Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(round + static_cast<int>(i));
  return bytes;
}

// The processor this thread may run on first, from its current affinity mask.
int first_allowed_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
}

void pin_this_thread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof set, &set), 0);
}

// `rounds` round trips between two threads over a ping and a pong queue; both threads run only on
// `cpu` when one is given. Returns the number of round trips whose package came back unchanged.
int ping_pong(int rounds, std::optional<int> cpu) {
  QueueHandle* ping = KRvf_QueueAttach(unique_object("ping").c_str(), 4);
  QueueHandle* pong = KRvf_QueueAttach(unique_object("pong").c_str(), 4);
  if (ping == nullptr || pong == nullptr) return -1;
  std::thread echo([&] {
    if (cpu) pin_this_thread(*cpu);
    Bytes bytes{};
    for (int i = 0; i < rounds; ++i) {
      if (KRvf_QueueRecv(ping, bytes.data()) != 0 || KRvf_QueueSend(pong, bytes.data()) != 0) return;
    }
  });
  int good = 0;
  std::thread caller([&] {
    if (cpu) pin_this_thread(*cpu);
    for (int i = 0; i < rounds; ++i) {
      Bytes back{};
      if (KRvf_QueueSend(ping, package(i).data()) != 0 || KRvf_QueueRecv(pong, back.data()) != 0) return;
      if (back == package(i)) ++good;
    }
  });
  caller.join();
  echo.join();
  KRvf_QueueDetach(ping);
  KRvf_QueueDetach(pong);
  return good;
}

// A sender makes a wake-up call only for a thread that sleeps: spinning waiters are not woken, so a
// busy exchange costs no more system calls than it has sleeps. Before, a waiter counted itself as
// waiting before its spin and nearly every send made a wake-up call.
TEST(QueueWait, SendersWakeOnlySleepers) {
  CountedWaits counted;
  constexpr int kRounds = 20000;
  ASSERT_EQ(ping_pong(kRounds, std::nullopt), kRounds);
  EXPECT_LE(counted.wakes(), counted.waits())
      << counted.waits() << " sleeps, " << counted.wakes() << " wake-up calls";
}

// Two threads that may run only on one processor never spin: the partner they would wait for cannot
// run while they do. Before, every wait spun its full round first.
TEST(QueueWait, NoSpinWhenBothSidesShareOneCpu) {
  CountedWaits counted;
  constexpr int kRounds = 2000;
  ASSERT_EQ(ping_pong(kRounds, first_allowed_cpu()), kRounds);
  EXPECT_GT(counted.waits(), 0) << "the exchange never waited, so it shows nothing";
  EXPECT_EQ(counted.relaxes(), 0);
  EXPECT_EQ(counted.yields(), 0);
}

// Many senders and receivers on one small queue: every package arrives once, each sender's in its
// order, and no sleeper misses a change. Sleeps are bounded, so a missed wake-up would not hang the
// test; it would show as a sleep that ended by its time limit while the others kept the queue busy.
TEST(QueueWait, ManyThreadsOnOneQueueMissNoWakeUp) {
  constexpr int kSenders = 4;
  constexpr int kReceivers = 4;
  constexpr int kPerSender = 5000;
  QueueHandle* queue = KRvf_QueueAttach(unique_object("q").c_str(), 2);
  ASSERT_NE(queue, nullptr);
  CountedWaits counted;
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        Bytes bytes{};
        bytes[0] = static_cast<unsigned char>(s);
        std::memcpy(&bytes[1], &i, sizeof i);
        if (KRvf_QueueSend(queue, bytes.data()) != 0) return;
      }
    });
  }
  std::array<std::vector<int>, kReceivers> received;
  for (int r = 0; r < kReceivers; ++r) {
    threads.emplace_back([&, r] {
      for (int n = 0; n < kSenders * kPerSender / kReceivers; ++n) {
        Bytes bytes{};
        if (KRvf_QueueRecv(queue, bytes.data()) != 0) return;
        int i = 0;
        std::memcpy(&i, &bytes[1], sizeof i);
        received[r].push_back(bytes[0] * kPerSender + i);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  std::vector<int> all;
  for (const std::vector<int>& got : received) {
    // One receiver takes each sender's packages in the order they were sent.
    std::array<int, kSenders> last{};
    last.fill(-1);
    for (int id : got) {
      EXPECT_GT(id % kPerSender, last[id / kPerSender]);
      last[id / kPerSender] = id % kPerSender;
    }
    all.insert(all.end(), got.begin(), got.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSenders * kPerSender));
  for (int id = 0; id < kSenders * kPerSender; ++id)
    ASSERT_EQ(all[id], id);
  EXPECT_GT(counted.waits(), 0) << "nobody ever slept, so the test shows nothing";
  EXPECT_EQ(counted.timeouts(), 0);
  KRvf_QueueDetach(queue);
}

// A forked child of this process, stopped at its first futex call of `op`: it tells the parent over
// a pipe and then, for kWait, goes on into the real sleep, for kWake kills itself instead of waking.
class StoppedChild {
 public:
  template <class Work>
  StoppedChild(port::FutexOp op, Work work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_ends[0]);
      signal_fd_ = pipe_ends[1];
      stop_at_ = op;
      real_ = port::futex_call;
      port::futex_call = stop_here;
      work();
      ::_exit(3);  // the call under test returned without reaching the stop
    }
    ::close(pipe_ends[1]);
    from_child_ = pipe_ends[0];
  }
  ~StoppedChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_child_ >= 0) ::close(from_child_);
  }
  StoppedChild(const StoppedChild&) = delete;
  StoppedChild& operator=(const StoppedChild&) = delete;

  // True once the child reached its stop (within a bound that only keeps a broken test from hanging).
  bool reached_stop() {
    pollfd ready{from_child_, POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 20000) == 1 && ::read(from_child_, &byte, 1) == 1;
  }
  // Kills the child if it still runs; true when it died by SIGKILL.
  bool killed() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  static long stop_here(std::atomic<std::uint32_t>& word, port::FutexOp op, std::uint32_t value,
                        std::chrono::nanoseconds timeout) noexcept {
    if (op == stop_at_) {
      const char byte = 1;
      if (::write(signal_fd_, &byte, 1) != 1) ::_exit(4);
      if (op == port::FutexOp::kWake) ::raise(SIGKILL);
    }
    return real_(word, op, value, timeout);
  }

  static inline int signal_fd_ = -1;
  static inline port::FutexOp stop_at_ = port::FutexOp::kWait;
  static inline port::FutexCall real_ = nullptr;
  pid_t pid_ = -1;
  int from_child_ = -1;
};

// A receiver killed while it sleeps on the empty queue leaves its mark as a sleeper behind; that may
// cost the next send one needless wake-up call, never one on every send for the rest of the queue's
// life.
TEST(QueueWait, KilledSleeperCostsAtMostOneWakeUp) {
  QueueHandle* queue = KRvf_QueueAttach(unique_object("q").c_str(), 4);
  ASSERT_NE(queue, nullptr);
  {
    StoppedChild sleeper(port::FutexOp::kWait, [&] {
      Bytes bytes{};
      KRvf_QueueRecv(queue, bytes.data());
    });
    ASSERT_TRUE(sleeper.reached_stop());
    ASSERT_TRUE(sleeper.killed());
  }
  CountedWaits counted;
  constexpr int kRounds = 100;
  for (int i = 0; i < kRounds; ++i) {
    Bytes back{};
    ASSERT_EQ(KRvf_QueueSend(queue, package(i).data()), 0);
    ASSERT_EQ(KRvf_QueueRecv(queue, back.data()), 0);
    EXPECT_EQ(back, package(i));
  }
  EXPECT_LE(counted.wakes(), 1);
  KRvf_QueueDetach(queue);
}

// A sender killed after its package is in the queue but before its wake-up call leaves a receiver
// asleep; the receiver still gets the package. Before, it slept until some later send woke it, and
// with no later send, for ever.
TEST(QueueWait, WakeUpLostWithAKilledSenderFreezesNoReceiver) {
  QueueHandle* queue = KRvf_QueueAttach(unique_object("q").c_str(), 4);
  ASSERT_NE(queue, nullptr);
  CountedWaits counted;
  auto received = std::async(std::launch::async, [&] {
    Bytes bytes{};
    return KRvf_QueueRecv(queue, bytes.data()) == 0 ? bytes : Bytes{};
  });
  // The receiver sleeps once it has made its first futex wait.
  for (int i = 0; i < 20000 && counted.waits() == 0; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_GT(counted.waits(), 0);

  StoppedChild sender(port::FutexOp::kWake, [&] { KRvf_QueueSend(queue, package(7).data()); });
  ASSERT_TRUE(sender.reached_stop());
  ASSERT_TRUE(sender.killed());

  // The bound only keeps a frozen receiver from hanging the suite; a second package then frees it.
  const bool returned = received.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the receiver still sleeps with a package in the queue";
  if (!returned) KRvf_QueueSend(queue, package(8).data());
  EXPECT_EQ(received.get(), package(7));
  KRvf_QueueDetach(queue);
}

}  // namespace
}  // namespace vfstore::test
