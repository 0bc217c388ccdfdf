// A process that has called the service forks, and parent and child both keep calling: each must get
// the answers to its own calls, and a child forked while other threads are inside calls must be
// able to call at once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "rpc/wire.h"
#include "src/procedures.h"
#include "tests/support.h"

namespace notifyclient::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The allocators of GCC 12's AddressSanitizer and ThreadSanitizer take no lock at fork: a child
// forked while another thread allocates can wait for ever on the sanitizer's own lock, before it
// reaches any code of this library. glibc's malloc is safe across fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAllocatorUnsafeAcrossFork = true;
#else
constexpr bool kAllocatorUnsafeAcrossFork = false;
#endif

// Each procedure answers with a result and an output of its own, so that an answer that went to the
// wrong call shows.
constexpr int32_t kLoginResult = 801, kLoginOutput = 8001;
constexpr int32_t kDesktopResult = 301, kDesktopOutput = 3001;

std::vector<uint8_t> long_bytes(int32_t v) {
  rpc::ByteWriter w;
  w.u32(static_cast<uint32_t>(v));
  return w.data();
}

// Calls QueryLogin `n` times; the number of answers that were not QueryLogin's.
int wrong_login_answers(int n) {
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    int32_t out = 0;
    if (notifyclient_QueryLogin(worked_guid(), &out) != kLoginResult || out != kLoginOutput) ++wrong;
  }
  return wrong;
}

int wrong_desktop_answers(int n) {
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    int32_t out = 0;
    if (notifyclient_QueryDesktopClient(worked_guid(), &out) != kDesktopResult || out != kDesktopOutput)
      ++wrong;
  }
  return wrong;
}

// Waits for every child until the deadline and kills those still running then. Returns how many
// were killed; `failed` counts the children that exited other than with 0.
int reap(const std::vector<pid_t>& children, Clock::time_point deadline, int& failed) {
  int killed = 0;
  failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ++killed;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return killed;
}

class ForkTest : public ServiceTest {
 protected:
  void start_scripted() {
    start();
    service().script(kQueryLogin, {kLoginResult, long_bytes(kLoginOutput)});
    service().script(kQueryDesktopClient, {kDesktopResult, long_bytes(kDesktopOutput)});
  }
};

TEST_F(ForkTest, ParentAndChildEachGetTheAnswersToTheirOwnCalls) {
  start_scripted();
  constexpr int kRounds = 20, kCalls = 20;
  int parent_wrong = 0, children_wrong = 0, hung = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The pool holds an idle connection that the child inherits.
    ASSERT_EQ(wrong_login_answers(1), 0);
    int accepted = service().connections_accepted();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(std::min(wrong_desktop_answers(kCalls), 100));
    parent_wrong += wrong_login_answers(kCalls);
    int status = 0;
    hung += reap({pid}, Clock::now() + std::chrono::seconds(10), status);
    children_wrong += status;
    // The child opened a connection of its own; the parent kept using the one it had.
    EXPECT_EQ(service().connections_accepted(), accepted + 1);
  }
  EXPECT_EQ(parent_wrong, 0);
  EXPECT_EQ(children_wrong, 0) << "children with answers to other calls";
  EXPECT_EQ(hung, 0);
}

TEST_F(ForkTest, ChildForkedDuringCallsOnOtherThreadsCallsAtOnce) {
  if (kAllocatorUnsafeAcrossFork)
    GTEST_SKIP() << "this sanitizer's allocator is not safe across fork while other threads allocate";
  start_scripted();
  constexpr int kThreads = 12, kChildren = 80;
  std::atomic<bool> stop{false};
  std::atomic<int> parent_wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      while (!stop)
        parent_wrong += wrong_login_answers(1);
    });
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(wrong_desktop_answers(1));
    if (pid > 0) children.push_back(pid);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  stop = true;
  for (auto& t : threads)
    t.join();
  ASSERT_EQ(children.size(), static_cast<size_t>(kChildren));
  int failed = 0;
  int hung = reap(children, Clock::now() + std::chrono::seconds(10), failed);
  EXPECT_EQ(hung, 0) << "children that never finished their first call";
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(parent_wrong, 0);
}

}  // namespace
}  // namespace notifyclient::testing
