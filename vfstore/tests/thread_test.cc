// Behaviour between threads of one process: the view lock, concurrent first use, blocking queues.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <thread>
#include <vector>

#include "port/platform.h"
#include "src/handles.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

using namespace std::chrono_literals;

// The export waits 60000 ms; tests use the same path with a short bound.
bool try_lock_briefly(ViewHandle* view) {
  return resolve(view)->lock(50ms);
}

// Whether another thread could take the lock right now (it releases it again at once).
bool free_for_other_thread(ViewHandle* view) {
  return std::async(std::launch::async,
                    [view] {
                      const bool got = try_lock_briefly(view);
                      if (got) KRvf_ViewUnlock(view);
                      return got;
                    })
      .get();
}

class LockTest : public StoreTest {
 protected:
  void SetUp() override {
    attach_test_segment();
    name_ = unique_view("lock");
    view_ = KRvf_ViewAttach(name_.c_str());
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    KRvf_ViewDetach(view_);
    StoreTest::TearDown();
  }
  std::string name_;
  ViewHandle* view_ = nullptr;
};

TEST_F(LockTest, HeldLockKeepsOtherThreadsOutUntilFullyReleased) {
  EXPECT_TRUE(free_for_other_thread(view_));
  ASSERT_EQ(KRvf_ViewLock(view_), 0);
  ASSERT_EQ(KRvf_ViewLock(view_), 0);
  EXPECT_FALSE(free_for_other_thread(view_));
  KRvf_ViewUnlock(view_);
  EXPECT_FALSE(free_for_other_thread(view_)) << "one unlock of two takes leaves it held";
  KRvf_ViewUnlock(view_);
  EXPECT_TRUE(free_for_other_thread(view_));
}

// A thread holding several view locks releases them in any order: each one released is free for
// another thread, each one still held is not.
TEST_F(LockTest, LocksHeldTogetherAreReleasedInAnyOrder) {
  struct Row {
    const char* what;
    std::array<int, 3> order;
  } rows[] = {{"as taken", {0, 1, 2}}, {"last first", {2, 1, 0}}, {"middle first", {1, 0, 2}}};
  std::array<ViewHandle*, 3> views{};
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i] = KRvf_ViewAttach(unique_view("held" + std::to_string(i)).c_str());
    ASSERT_NE(views[i], nullptr);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (ViewHandle* view : views)
      ASSERT_EQ(KRvf_ViewLock(view), 0);
    std::array<bool, 3> released{};
    for (int i : row.order) {
      KRvf_ViewUnlock(views[static_cast<std::size_t>(i)]);
      released[static_cast<std::size_t>(i)] = true;
      for (std::size_t j = 0; j < views.size(); ++j)
        EXPECT_EQ(free_for_other_thread(views[j]), released[j]) << "view " << j;
    }
  }
  for (ViewHandle* view : views)
    KRvf_ViewDetach(view);
}

TEST_F(LockTest, UnlockByANonOwnerChangesNothing) {
  ASSERT_EQ(KRvf_ViewLock(view_), 0);
  const int result = std::async(std::launch::async, [&] { return KRvf_ViewUnlock(view_); }).get();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(free_for_other_thread(view_));
  KRvf_ViewUnlock(view_);
}

TEST_F(LockTest, OwnershipBelongsToTheThreadNotTheHandle) {
  ViewHandle* other = KRvf_ViewAttach(name_.c_str());
  ASSERT_EQ(KRvf_ViewLock(view_), 0);
  EXPECT_FALSE(free_for_other_thread(other));
  EXPECT_EQ(KRvf_ViewUnlock(other), 0);
  EXPECT_TRUE(free_for_other_thread(view_));
  KRvf_ViewDetach(other);
}

// The record of a held lock outlives the handles: detach all, attach again, and the new handle
// releases what the thread still holds.
TEST_F(LockTest, HeldLockIsReleasedThroughAHandleAttachedAfterDetachingAll) {
  ASSERT_EQ(KRvf_ViewLock(view_), 0);
  KRvf_ViewDetach(view_);
  view_ = KRvf_ViewAttach(name_.c_str());
  ASSERT_NE(view_, nullptr);
  EXPECT_FALSE(free_for_other_thread(view_)) << "detach does not release the lock";
  EXPECT_EQ(KRvf_ViewUnlock(view_), 0);
  EXPECT_TRUE(free_for_other_thread(view_));
}

// The bounded wait runs on the monotonic clock, so a step of the wall clock cannot change it.
TEST_F(LockTest, BoundedWaitUsesTheMonotonicClock) {
  struct Seen {
    int clock = -1;
    timespec deadline{};
  };
  static Seen seen;
  const port::ClockLockCall real = port::clock_lock_call;
  port::clock_lock_call = [](void*, int clock, const void* deadline) {
    seen.clock = clock;
    seen.deadline = *static_cast<const timespec*>(deadline);
    return ETIMEDOUT;
  };
  ASSERT_EQ(KRvf_ViewLock(view_), 0);
  EXPECT_FALSE(free_for_other_thread(view_));
  port::clock_lock_call = real;
  KRvf_ViewUnlock(view_);

  EXPECT_EQ(seen.clock, CLOCK_MONOTONIC);
  timespec monotonic{}, wall{};
  ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
  ::clock_gettime(CLOCK_REALTIME, &wall);
  // The deadline was computed on that clock too: nearer the monotonic time than the wall-clock time.
  EXPECT_LT(std::abs(seen.deadline.tv_sec - monotonic.tv_sec), std::abs(seen.deadline.tv_sec - wall.tv_sec));
}

// Users are read under the segment's lock while other threads attach and detach (a data race
// before, reported by ThreadSanitizer).
TEST_F(LockTest, UsersReadWhileOthersAttachAndDetach) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int t = 0; t < 3; ++t) {
    churn.emplace_back([&] {
      while (!stop) {
        ViewHandle* extra = KRvf_ViewAttach(name_.c_str());
        KRvf_ViewDetach(extra);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    std::int32_t users = 0;
    ASSERT_EQ(KRvf_ViewUsers(view_, &users), 0);
    ASSERT_GE(users, 1);
    ASSERT_LE(users, 4);
  }
  stop = true;
  for (auto& thread : churn)
    thread.join();
  std::int32_t users = 0;
  EXPECT_EQ(KRvf_ViewUsers(view_, &users), 0);
  EXPECT_EQ(users, 1);
}

TEST_F(LockTest, NoLostUpdateUnderTheLock) {
  const _mitem counter = make_item(1);
  ASSERT_EQ(KRvf_ListAdd(view_, &counter), 0);
  constexpr int kThreads = 4, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ViewHandle* mine = KRvf_ViewAttach(name_.c_str());
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(KRvf_ViewLock(mine), 0);
        _mitem key = make_item(1);
        _mitem* item = &key;
        ASSERT_EQ(KRvf_ListFind(mine, &item), 0);
        std::uint32_t value;
        std::memcpy(&value, item->head, sizeof value);
        std::this_thread::yield();
        ++value;
        std::memcpy(item->head, &value, sizeof value);
        KRvf_ViewUnlock(mine);
      }
      KRvf_ViewDetach(mine);
    });
  }
  for (auto& thread : threads)
    thread.join();
  _mitem* item = nullptr;
  ASSERT_EQ(KRvf_ListFirst(view_, &item), 0);
  std::uint32_t value;
  std::memcpy(&value, item->head, sizeof value);
  EXPECT_EQ(value, static_cast<std::uint32_t>(kThreads * kRounds));
}

TEST(ConcurrentFirstUse, AllThreadsShareOneStore) {
  const std::string segment = unique_object("seg");
  const std::string view = unique_view("v");
  constexpr int kThreads = 8;
  std::atomic<int> go{0};
  std::vector<std::future<ViewHandle*>> handles;
  for (int t = 0; t < kThreads; ++t) {
    handles.push_back(std::async(std::launch::async, [&]() -> ViewHandle* {
      ++go;
      while (go < kThreads)
        std::this_thread::yield();
      if (KRshm_SegmentAttach(segment.c_str(), 1 << 16) != 0) return nullptr;
      return KRvf_ViewAttach(view.c_str());
    }));
  }
  std::vector<ViewHandle*> views;
  for (auto& handle : handles)
    views.push_back(handle.get());
  for (ViewHandle* v : views)
    ASSERT_NE(v, nullptr);
  std::int32_t users = 0;
  EXPECT_EQ(KRvf_ViewUsers(views[0], &users), 0);
  EXPECT_EQ(users, kThreads);
  for (ViewHandle* v : views)
    KRvf_ViewDetach(v);
  Store::instance().reset();
}

using Bytes = std::array<unsigned char, KRVF_PACKAGE_SIZE>;

class BlockingQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = KRvf_QueueAttach(unique_object("q").c_str(), 2);
    ASSERT_NE(queue_, nullptr);
  }
  void TearDown() override { KRvf_QueueDetach(queue_); }
  QueueHandle* queue_ = nullptr;
};

TEST_F(BlockingQueue, FullQueueBlocksTheSender) {
  Bytes bytes{};
  EXPECT_EQ(KRvf_QueueSend(queue_, bytes.data()), 0);
  EXPECT_EQ(KRvf_QueueSend(queue_, bytes.data()), 0);
  auto third = std::async(std::launch::async, [&] { return KRvf_QueueSend(queue_, bytes.data()); });
  EXPECT_EQ(third.wait_for(200ms), std::future_status::timeout);
  ASSERT_EQ(KRvf_QueueRecv(queue_, bytes.data()), 0);
  ASSERT_EQ(third.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(third.get(), 0);
}

TEST_F(BlockingQueue, EmptyQueueBlocksTheReceiver) {
  auto received = std::async(std::launch::async, [&] {
    Bytes bytes{};
    const int result = KRvf_QueueRecv(queue_, bytes.data());
    return result == 0 ? bytes[0] : -1;
  });
  EXPECT_EQ(received.wait_for(200ms), std::future_status::timeout);
  Bytes bytes;
  bytes.fill(42);
  ASSERT_EQ(KRvf_QueueSend(queue_, bytes.data()), 0);
  ASSERT_EQ(received.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(received.get(), 42);
}

}  // namespace
}  // namespace vfstore::test
