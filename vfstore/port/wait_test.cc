// The wait's rules on their own: what the spin learns from its answers, and what the sleeper mark of
// a word says to the next change.
#include "port/wait.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vfstore::port {
namespace {

using std::chrono::nanoseconds;

constexpr SpinEstimate::Limits kLimits{nanoseconds(200), nanoseconds(1000), 16};

// Feeds `count` waits to `estimate`, each answered after `after` (or never, when after is zero).
void feed(SpinEstimate& estimate, int count, nanoseconds after) {
  for (int i = 0; i < count; ++i) {
    if (estimate.next_spin() == nanoseconds::zero()) continue;
    if (after == nanoseconds::zero()) {
      estimate.unanswered();
    } else {
      estimate.answered(after);
    }
  }
}

TEST(SpinEstimate, SpinsAboutTwiceTheRecentAnswersWithinItsLimits) {
  struct Row {
    nanoseconds answers_after;
    nanoseconds spin;
  } rows[] = {
      {nanoseconds(50), nanoseconds(200)},   // never below the shortest spin
      {nanoseconds(300), nanoseconds(600)},  // about twice the average
      {nanoseconds(450), nanoseconds(900)},
      {nanoseconds(700), nanoseconds(1000)},  // never above the longest
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answers_after.count());
    SpinEstimate estimate(kLimits);
    EXPECT_EQ(estimate.next_spin(), kLimits.shortest) << "a new estimate starts with the shortest spin";
    feed(estimate, 200, row.answers_after);
    const nanoseconds spin = estimate.next_spin();
    EXPECT_GE(spin, row.spin - nanoseconds(20));
    EXPECT_LE(spin, row.spin);
  }
}

TEST(SpinEstimate, StopsSpinningWhenSpinsGoUnansweredButProbes) {
  SpinEstimate estimate(kLimits);
  feed(estimate, 40, nanoseconds::zero());
  int spins = 0;
  for (std::uint32_t i = 0; i < 10 * kLimits.probe_every; ++i) {
    const nanoseconds spin = estimate.next_spin();
    if (spin == nanoseconds::zero()) continue;
    ++spins;
    EXPECT_EQ(spin, kLimits.longest) << "a probe spins the longest time";
    estimate.unanswered();
  }
  EXPECT_EQ(spins, 10);
}

TEST(SpinEstimate, AnsweredProbesBringSpinningBack) {
  SpinEstimate estimate(kLimits);
  feed(estimate, 40, nanoseconds::zero());
  ASSERT_GT(estimate.average(), kLimits.longest);
  feed(estimate, 40 * kLimits.probe_every, nanoseconds(300));
  EXPECT_LE(estimate.average(), kLimits.longest);
  EXPECT_GT(estimate.next_spin(), nanoseconds::zero());
  EXPECT_GT(estimate.next_spin(), nanoseconds::zero()) << "every wait spins again, not only probes";
}

// A futex call that sleeps on nothing: it records what it was asked and returns at once.
struct FakeFutex {
  static inline int waits = 0;
  static inline int wakes = 0;
  static inline std::uint32_t expected = 0;
  static long call(std::atomic<std::uint32_t>&, FutexOp op, std::uint32_t value, nanoseconds) noexcept {
    if (op == FutexOp::kWait) {
      ++waits;
      expected = value;
    } else {
      ++wakes;
    }
    return 0;
  }
};

class WaitWordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    real_ = futex_call;
    futex_call = FakeFutex::call;
    FakeFutex::waits = FakeFutex::wakes = 0;
  }
  void TearDown() override { futex_call = real_; }
  FutexCall real_ = nullptr;
  WaitWord word_;
  SpinPolicy spin_;
};

TEST_F(WaitWordTest, ChangeWithoutSleeperCallsNoWake) {
  EXPECT_FALSE(word_.advance());
  EXPECT_FALSE(word_.advance());
}

TEST_F(WaitWordTest, WaitOnAnOldChangeReturnsAtOnce) {
  const std::uint32_t seen = word_.seen();
  word_.advance();
  word_.wait(seen, spin_);
  EXPECT_EQ(FakeFutex::waits, 0);
}

// The mark a sleeper leaves (also one that died asleep) asks the next change for one wake-up, and
// that change clears it: the change after needs none.
TEST_F(WaitWordTest, SleeperMarkAsksForOneWakeUp) {
  const std::uint32_t seen = word_.seen();
  word_.wait(seen, spin_);
  ASSERT_EQ(FakeFutex::waits, 1);
  EXPECT_NE(FakeFutex::expected, seen) << "the sleep expects the marked word";
  EXPECT_TRUE(word_.advance());
  EXPECT_FALSE(word_.advance());
  const std::uint32_t after = word_.seen();
  EXPECT_NE(after, seen);
  word_.wait(seen, spin_);
  EXPECT_EQ(FakeFutex::waits, 1) << "a waiter that saw an older change does not sleep";
}

}  // namespace
}  // namespace vfstore::port
