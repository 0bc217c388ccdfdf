#include "src/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"

namespace mailmorph {
namespace {

using Reply = WorkerPool::Reply;

const WorkerPool::Commit kCommitNothing = [](std::string_view, Reply&) { return true; };

// Counters shared with the worker processes: a mapping made before they are.
struct Shared {
  std::atomic<int> serving{0};
  std::atomic<int> most_serving{0};
  std::atomic<int> served{0};
};

class SharedCounters {
 public:
  SharedCounters() {
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    shared_ = new (p) Shared;
  }
  ~SharedCounters() { munmap(shared_, sizeof(Shared)); }
  Shared* operator->() const { return shared_; }

 private:
  Shared* shared_;
};

// A reply naming the request and the process that served it.
Reply answer(std::string_view request) {
  Reply reply;
  reply.bytes = std::string(request) + "@" + std::to_string(getpid());
  return reply;
}

std::string request_of(const Reply& reply) {
  return reply.bytes.substr(0, reply.bytes.find('@'));
}

pid_t server_of(const Reply& reply) {
  return static_cast<pid_t>(std::stol(reply.bytes.substr(reply.bytes.find('@') + 1)));
}

// Every request is committed, then finished, once each, in submit order, whatever the workers'
// count and however long each one takes; with workers, none is served here.
TEST(WorkerPool, CommitsAndFinishesInSubmitOrder) {
  for (unsigned workers : {1U, 3U, 8U}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    std::vector<std::string> finished;
    std::set<pid_t> servers;
    std::mutex mutex;
    std::vector<std::string> committed;  // on the pool's commit thread
    WorkerPool pool(
        workers, 16,
        [](std::string_view request) {
          // Earlier requests take longer, so that later ones are answered first.
          const int n = std::stoi(std::string(request));
          std::this_thread::sleep_for(std::chrono::microseconds(n % 7 == 0 ? 3000 : 100));
          return answer(request);
        },
        [&](std::string_view request, Reply& reply) {
          std::lock_guard lock(mutex);
          committed.emplace_back(request);
          reply.parsed = std::make_shared<std::string>(request);
          return true;
        },
        [&](std::string_view request, Reply& reply) {
          EXPECT_EQ(request_of(reply), request);
          EXPECT_TRUE(reply.parsed) << "finished before its commit";
          if (reply.parsed) {
            EXPECT_EQ(*static_cast<std::string*>(reply.parsed.get()), request);
          }
          finished.push_back(request_of(reply));
          servers.insert(server_of(reply));
          return 0U;
        },
        {});
    ASSERT_EQ(pool.ready_workers(), workers);
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(pool.submit(std::to_string(i)), 0U);
    ASSERT_EQ(pool.finish(), 0U);
    ASSERT_EQ(finished.size(), 200U);
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(finished[i], std::to_string(i));
    std::lock_guard lock(mutex);
    EXPECT_EQ(committed, finished);
    EXPECT_EQ(servers.count(getpid()), 0U);
    if (workers > 1) {
      EXPECT_GT(servers.size(), 1U);
    }
  }
}

// A descriptor made by a worker arrives with its reply, and one of a dropped reply is closed.
TEST(WorkerPool, DescriptorsTravelWithTheirReplies) {
  std::vector<std::string> contents;
  std::vector<int> dropped;
  WorkerPool pool(
      4, 8,
      [](std::string_view request) {
        Reply reply = answer(request);
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("pipe");
        std::string text = "content of " + std::string(request);
        if (write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
          throw std::runtime_error("write");
        close(ends[1]);
        reply.fd = port::Descriptor(ends[0]);
        return reply;
      },
      kCommitNothing,
      [&](std::string_view request, Reply& reply) {
        char buffer[64] = {};
        EXPECT_TRUE(reply.fd);
        const ssize_t n = read(reply.fd.get(), buffer, sizeof buffer);
        contents.emplace_back(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        return request == "5" ? 7U : 0U;  // the run ends at the sixth
      },
      [&](Reply& reply) { dropped.push_back(reply.fd.get()); });
  uint32_t r = 0;
  for (int i = 0; i < 40 && r == 0; ++i)
    r = pool.submit(std::to_string(i));
  if (r == 0) r = pool.finish();
  EXPECT_EQ(r, 7U);
  ASSERT_EQ(contents.size(), 6U) << "nothing is finished after the finish that ended the run";
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(contents[i], "content of " + std::to_string(i));
  for (int fd : dropped)
    EXPECT_GE(fd, 0) << "a dropped reply came with its descriptor";
}

// A commit that says stop is the last: no later reply is committed or finished, and what the
// commit thread throws reaches the caller in its request's turn.
TEST(WorkerPool, NothingIsCommittedAfterACommitThatStops) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the commit throws" : "the commit says stop");
    std::mutex mutex;
    std::vector<std::string> committed;
    std::vector<std::string> finished;
    WorkerPool pool(
        4, 16, answer,
        [&](std::string_view request, Reply&) {
          std::lock_guard lock(mutex);
          committed.emplace_back(request);
          if (request == "5" && throws) throw std::bad_alloc();
          return request != "5";
        },
        [&](std::string_view request, Reply&) {
          finished.emplace_back(request);
          return request == "5" ? 9U : 0U;
        },
        {});
    uint32_t r = 0;
    bool thrown = false;
    try {
      for (int i = 0; i < 60 && r == 0; ++i)
        r = pool.submit(std::to_string(i));
      if (r == 0) r = pool.finish();
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    const std::vector<std::string> first_five{"0", "1", "2", "3", "4"};
    std::vector<std::string> first_six = first_five;
    first_six.emplace_back("5");
    EXPECT_EQ(thrown, throws);
    EXPECT_EQ(r, throws ? 0U : 9U);
    EXPECT_EQ(finished, throws ? first_five : first_six);
    std::lock_guard lock(mutex);
    EXPECT_EQ(committed, first_six);
  }
}

// What serving throws reaches the caller in that request's turn, after every earlier request.
TEST(WorkerPool, WhatServingThrowsIsThrownInItsTurn) {
  std::vector<std::string> finished;
  WorkerPool pool(
      3, 8,
      [](std::string_view request) {
        if (request == "4") throw std::bad_alloc();
        return answer(request);
      },
      kCommitNothing,
      [&](std::string_view, Reply& reply) {
        finished.push_back(request_of(reply));
        return 0U;
      },
      {});
  EXPECT_THROW(
      {
        for (int i = 0; i < 20; ++i)
          pool.submit(std::to_string(i));
        pool.finish();
      },
      std::bad_alloc);
  EXPECT_EQ(finished, (std::vector<std::string>{"0", "1", "2", "3"}));
}

// A worker that meets any other exception ends: the request goes on to the others and, in the
// end, to this process, where it is served as with one worker.
TEST(WorkerPool, AWorkerThatThrowsEndsAndItsRequestIsServedHere) {
  const pid_t here = getpid();
  std::vector<std::string> finished;
  std::vector<pid_t> servers;
  WorkerPool pool(
      3, 8,
      [here](std::string_view request) {
        if (request == "4" && getpid() != here) throw std::logic_error("not in a worker");
        return answer(request);
      },
      kCommitNothing,
      [&](std::string_view, Reply& reply) {
        finished.push_back(request_of(reply));
        servers.push_back(server_of(reply));
        return 0U;
      },
      {});
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(pool.submit(std::to_string(i)), 0U);
  ASSERT_EQ(pool.finish(), 0U);
  ASSERT_EQ(finished.size(), 20U);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(finished[i], std::to_string(i));
  EXPECT_EQ(servers[4], here);
  EXPECT_EQ(pool.ready_workers(), 0U);
}

// Workers that cannot start take nothing; with none, every request is served here, in order.
TEST(WorkerPool, WithoutWorkersRequestsAreServedHere) {
  std::vector<pid_t> servers;
  WorkerPool pool(
      4, 8, answer, kCommitNothing,
      [&](std::string_view, Reply& reply) {
        servers.push_back(server_of(reply));
        return 0U;
      },
      {}, [] { return false; });
  EXPECT_EQ(pool.ready_workers(), 0U);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(pool.submit(std::to_string(i)), 0U);
  ASSERT_EQ(pool.finish(), 0U);
  EXPECT_EQ(servers, std::vector<pid_t>(10, getpid()));
}

// A worker that dies mid-run, or that someone stops, loses nothing: what it had is served again,
// elsewhere or here, and every request is still finished once, in order. A stopped worker is
// ended, not waited for.
TEST(WorkerPool, RequestsOfAWorkerThatDiedOrStoppedAreServedAgain) {
  voicemsg::test::ScratchFolder scratch("mailmorph-pool");
  const std::string marker = (scratch.path() / "struck").string();
  for (const bool stop : {false, true}) {
    for (unsigned workers : {1U, 4U}) {
      SCOPED_TRACE(std::string(stop ? "stopped" : "died") + ", workers " + std::to_string(workers));
      std::filesystem::remove(marker);
      std::vector<std::string> finished;
      WorkerPool pool(
          workers, 8,
          [&](std::string_view request) {
            // The first worker to serve request 9 dies of it, or stops.
            if (request == "9" && std::fopen(marker.c_str(), "wx") != nullptr) {
              if (!stop) _exit(3);
              raise(SIGSTOP);
            }
            return answer(request);
          },
          kCommitNothing,
          [&](std::string_view, Reply& reply) {
            finished.push_back(request_of(reply));
            return 0U;
          },
          {});
      for (int i = 0; i < 50; ++i)
        ASSERT_EQ(pool.submit(std::to_string(i)), 0U);
      ASSERT_EQ(pool.finish(), 0U);
      ASSERT_TRUE(std::filesystem::exists(marker));
      ASSERT_EQ(finished.size(), 50U);
      for (int i = 0; i < 50; ++i)
        EXPECT_EQ(finished[i], std::to_string(i));
      EXPECT_EQ(pool.ready_workers(), workers - 1);
    }
  }
}

// Heavy replies hold the work within the budget: with a budget below one reply's weight, no more
// than one request is served at a time however many workers wait, and all are still finished.
TEST(WorkerPool, HeavyRepliesHoldTheWorkWithinTheBudget) {
  SharedCounters counters;
  int finished = 0;
  WorkerPool pool(
      8, 64,
      [&](std::string_view request) {
        const int now = ++counters->serving;
        for (int most = counters->most_serving;
             now > most && !counters->most_serving.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --counters->serving;
        Reply reply = answer(request);
        reply.weight = 1000;
        return reply;
      },
      kCommitNothing,
      [&](std::string_view, Reply&) {
        ++finished;
        return 0U;
      },
      {});
  pool.hold_at_most(500);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(pool.submit(std::to_string(i)), 0U);
  ASSERT_EQ(pool.finish(), 0U);
  EXPECT_EQ(finished, 30);
  EXPECT_EQ(counters->most_serving.load(), 1);
}

}  // namespace
}  // namespace mailmorph
