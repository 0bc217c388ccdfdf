#include "src/sequencer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

namespace mailmorph {
namespace {

struct Job {
  int index = 0;
  long value = 0;
  bool committed = false;
};

long work_value(int index) {
  long v = index;
  for (int i = 0; i < (index % 17) * 2000; ++i)
    v = (v * 31 + i) % 1000003;
  return v;
}

std::vector<Sequencer<Job>::Work> workers(int count, std::atomic<int>* worked = nullptr) {
  std::vector<Sequencer<Job>::Work> w;
  for (int i = 0; i < count; ++i)
    w.push_back([worked](Job& job) {
      job.value = work_value(job.index);
      if (worked) ++*worked;
    });
  return w;
}

std::unique_ptr<Job> job(int index) {
  auto j = std::make_unique<Job>();
  j->index = index;
  return j;
}

TEST(Sequencer, EmitsInSubmitOrderWithinTheWindow) {
  constexpr int kJobs = 3000;
  constexpr size_t kWindow = 8;
  std::vector<int> emitted;
  int submitted = 0;
  size_t most_out = 0;
  {
    Sequencer<Job> sequencer(workers(4), kWindow, [&](Job& j) -> uint32_t {
      EXPECT_EQ(j.value, work_value(j.index)) << j.index;
      emitted.push_back(j.index);
      most_out = std::max(most_out, static_cast<size_t>(submitted) - emitted.size() + 1);
      return 0;
    });
    for (int i = 0; i < kJobs; ++i) {
      ++submitted;
      ASSERT_EQ(sequencer.submit(job(i)), 0u);
    }
    EXPECT_EQ(sequencer.finish(), 0u);
  }
  std::vector<int> expected(kJobs);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(emitted, expected);
  EXPECT_LE(most_out, kWindow);
}

// The first job finishes only after the second has: it is still emitted first.
TEST(Sequencer, JobsFinishingOutOfOrderAreEmittedInOrder) {
  std::promise<void> second_done;
  std::shared_future<void> second = second_done.get_future().share();
  std::vector<Sequencer<Job>::Work> w;
  for (int i = 0; i < 2; ++i)
    w.push_back([&, second](Job& j) {
      if (j.index == 0) second.wait();
      j.value = j.index;
      if (j.index == 1) second_done.set_value();
    });
  std::vector<int> emitted;
  Sequencer<Job> sequencer(std::move(w), 4, [&](Job& j) -> uint32_t {
    emitted.push_back(j.index);
    return 0;
  });
  ASSERT_EQ(sequencer.submit(job(0)), 0u);
  ASSERT_EQ(sequencer.submit(job(1)), 0u);
  EXPECT_EQ(sequencer.finish(), 0u);
  EXPECT_EQ(emitted, (std::vector<int>{0, 1}));
}

// A non-zero emit stops everything: nothing after it is emitted, and what was out is dropped.
TEST(Sequencer, StopsAtTheFirstNonZeroEmit) {
  constexpr int kStop = 100;
  constexpr size_t kWindow = 16;
  std::atomic<int> worked = 0;
  std::vector<int> emitted;
  uint32_t stopped = 0;
  int submitted = 0;
  {
    Sequencer<Job> sequencer(workers(4, &worked), kWindow, [&](Job& j) -> uint32_t {
      emitted.push_back(j.index);
      return j.index == kStop ? 7 : 0;
    });
    for (int i = 0; i < 1000 && stopped == 0; ++i, ++submitted)
      stopped = sequencer.submit(job(i));
    if (stopped == 0) stopped = sequencer.finish();
  }
  EXPECT_EQ(stopped, 7u);
  std::vector<int> expected(kStop + 1);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(emitted, expected);
  EXPECT_LE(submitted, kStop + static_cast<int>(kWindow));
  EXPECT_LE(worked.load(), submitted);
}

// Dropped with jobs still out, it emits none of them and its threads end.
TEST(Sequencer, DroppedWithJobsOut) {
  int emits = 0;
  {
    Sequencer<Job> sequencer(workers(3), 64, [&](Job&) -> uint32_t { return ++emits, 0; });
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(sequencer.submit(job(i)), 0u);
  }
  EXPECT_EQ(emits, 0);
}

// Commits run one at a time, in submit order, each after its job's work and before its emit,
// however the work finishes.
TEST(Sequencer, CommitsInSubmitOrderBetweenWorkAndEmit) {
  constexpr int kJobs = 2000;
  std::atomic<int> committing = 0;
  std::vector<int> committed;  // written by one commit at a time
  std::vector<int> emitted;
  {
    Sequencer<Job> sequencer(
        workers(6), 32,
        [&](Job& j) {
          EXPECT_EQ(committing.fetch_add(1), 0) << "two commits at once";
          EXPECT_EQ(j.value, work_value(j.index)) << "committed before its work";
          committed.push_back(j.index);
          j.committed = true;
          committing.fetch_sub(1);
          return true;
        },
        [&](Job& j) -> uint32_t {
          EXPECT_TRUE(j.committed) << j.index;
          emitted.push_back(j.index);
          return 0;
        });
    for (int i = 0; i < kJobs; ++i)
      ASSERT_EQ(sequencer.submit(job(i)), 0u);
    EXPECT_EQ(sequencer.finish(), 0u);
  }
  std::vector<int> expected(kJobs);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(committed, expected);
  EXPECT_EQ(emitted, expected);
}

// A commit that says stop is the last: jobs after it are worked on, but never committed.
TEST(Sequencer, NoCommitAfterOneThatStops) {
  constexpr int kStop = 60;
  std::mutex mutex;
  std::vector<int> committed;
  uint32_t stopped = 0;
  {
    Sequencer<Job> sequencer(
        workers(4), 64,
        [&](Job& j) {
          std::lock_guard lock(mutex);
          committed.push_back(j.index);
          return j.index != kStop;
        },
        [&](Job& j) -> uint32_t { return j.index == kStop ? 5 : 0; });
    for (int i = 0; i < 500 && stopped == 0; ++i)
      stopped = sequencer.submit(job(i));
    if (stopped == 0) stopped = sequencer.finish();
  }
  EXPECT_EQ(stopped, 5u);
  std::vector<int> expected(kStop + 1);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(committed, expected);
}

// Threads whose start fails take no job; the others do all the work. With none, none is ready.
TEST(Sequencer, ThreadsThatCannotStartTakeNoJobs) {
  for (int able : {0, 1, 3}) {
    SCOPED_TRACE(able);
    std::atomic<int> starts = 0;
    std::vector<int> emitted;
    Sequencer<Job> sequencer(
        workers(4), 8, Sequencer<Job>::Commit(),
        [&](Job& j) -> uint32_t {
          EXPECT_EQ(j.value, work_value(j.index));
          emitted.push_back(j.index);
          return 0;
        },
        [&] { return starts.fetch_add(1) < able; });
    EXPECT_EQ(starts.load(), 4);
    ASSERT_EQ(sequencer.ready_workers(), static_cast<size_t>(able));
    if (able == 0) continue;
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(sequencer.submit(job(i)), 0u);
    EXPECT_EQ(sequencer.finish(), 0u);
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(emitted, expected);
  }
}

// What a job's work throws reaches the caller in that job's turn: every job before it is
// committed and emitted, none after it is committed.
TEST(Sequencer, WhatAWorkThrowsIsThrownInItsTurn) {
  constexpr int kThrows = 40;
  std::vector<Sequencer<Job>::Work> w;
  for (int i = 0; i < 4; ++i)
    w.push_back([](Job& j) {
      if (j.index == kThrows) throw std::bad_alloc();
      j.value = work_value(j.index);
    });
  std::mutex mutex;
  std::vector<int> committed, emitted;
  bool thrown = false;
  {
    Sequencer<Job> sequencer(
        std::move(w), 16,
        [&](Job& j) {
          std::lock_guard lock(mutex);
          committed.push_back(j.index);
          return true;
        },
        [&](Job& j) -> uint32_t {
          emitted.push_back(j.index);
          return 0;
        });
    try {
      for (int i = 0; i < 200; ++i)
        ASSERT_EQ(sequencer.submit(job(i)), 0u);
      sequencer.finish();
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
  std::vector<int> expected(kThrows);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(emitted, expected);
  EXPECT_EQ(committed, expected);
}

// Heavy jobs shrink the window: with a budget of one and a half jobs' weight, no more than the
// next job to be emitted, the one after it and one more are started and not yet emitted, however
// many workers wait. All are still emitted in order.
TEST(Sequencer, HeavyJobsHoldTheWindowWithinTheBudget) {
  constexpr size_t kWeight = 1000;
  std::atomic<int> started = 0;
  std::atomic<int> emitted_count = 0;
  std::atomic<int> most_out = 0;
  std::vector<Sequencer<Job>::Work> w;
  for (int i = 0; i < 6; ++i)
    w.push_back([&](Job& j) {
      const int out = ++started - emitted_count.load();
      int seen = most_out.load();
      while (out > seen && !most_out.compare_exchange_weak(seen, out)) {
      }
      j.value = work_value(j.index);
    });
  std::vector<int> emitted;
  {
    Sequencer<Job> sequencer(std::move(w), 48, [&](Job& j) -> uint32_t {
      emitted.push_back(j.index);
      ++emitted_count;
      return 0;
    });
    sequencer.hold_at_most(kWeight * 3 / 2, [](const Job&) { return kWeight; });
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(sequencer.submit(job(i)), 0u);
    EXPECT_EQ(sequencer.finish(), 0u);
  }
  std::vector<int> expected(300);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(emitted, expected);
  EXPECT_LE(most_out.load(), 3);
}

}  // namespace
}  // namespace mailmorph
