// Object names and the last-resort clean-up of an interrupted run.
#include <mqueue.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "bench/bench.h"

namespace vfstore::bench {
namespace {

// Fixed storage so that the signal handler reads no heap object that may be half-updated.
constexpr std::size_t kMaxObjects = 160;
constexpr std::size_t kMaxChildren = 80;
constexpr std::size_t kMaxNameBytes = 96;
std::array<std::array<char, kMaxNameBytes>, kMaxObjects> g_objects{};
std::atomic<std::size_t> g_object_count{0};
std::array<std::atomic<int>, kMaxChildren> g_children{};

constexpr char kInterrupted[] = "vfstore_bench: interrupted; peers stopped, baseline objects removed\n";

void on_fatal_signal(int signo) {
  for (const std::atomic<int>& child : g_children) {
    const int pid = child.load();
    if (pid > 0) kill(pid, SIGKILL);
  }
  remove_direct_objects_now();
  const ssize_t ignored = write(STDERR_FILENO, kInterrupted, sizeof kInterrupted - 1);
  (void)ignored;
  _exit(128 + signo);
}

}  // namespace

std::string unique_name(std::string_view what) {
  return "/vfbench-" + std::to_string(getpid()) + "-" + std::string(what);
}

void remember_direct_object(const std::string& name) {
  const std::size_t slot = g_object_count.load();
  for (std::size_t i = 0; i < slot; ++i)
    if (name == g_objects[i].data()) return;
  if (slot >= kMaxObjects || name.size() >= kMaxNameBytes) return;
  std::memcpy(g_objects[slot].data(), name.c_str(), name.size() + 1);
  g_object_count.store(slot + 1);
}

void remove_direct_objects_now() {
  const std::size_t count = g_object_count.load();
  // A name is either a shared-memory object or a POSIX message queue; removing both is harmless.
  for (std::size_t i = 0; i < count; ++i) {
    shm_unlink(g_objects[i].data());
    mq_unlink(g_objects[i].data());
  }
}

void install_emergency_exit() {
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGALRM, SIGINT, SIGTERM, SIGHUP})
    sigaction(signo, &action, nullptr);
}

void watch_child(int pid) {
  for (std::atomic<int>& child : g_children) {
    int empty = 0;
    if (child.compare_exchange_strong(empty, pid)) return;
  }
}

void unwatch_child(int pid) {
  for (std::atomic<int>& child : g_children) {
    int watched = pid;
    if (child.compare_exchange_strong(watched, 0)) return;
  }
}

}  // namespace vfstore::bench
