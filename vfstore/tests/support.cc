#include "tests/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "src/store.h"

extern char** environ;

namespace vfstore::test {

std::string tag() {
  return "vfs-test-" + std::to_string(::getpid()) + "-";
}

namespace {
std::atomic<int> counter{0};
}

std::string unique_view(const std::string& what) {
  return tag() + what + "-" + std::to_string(++counter);
}

std::string unique_object(const std::string& what) {
  return "/" + unique_view(what);
}

_mitem make_item(std::uint32_t key, unsigned char id) {
  _mitem item{};
  item.key = key;
  item.head[0] = id;
  item.tail[119] = id;
  return item;
}

bool shm_exists(const std::string& system_name) {
  return ::access(("/dev/shm" + system_name).c_str(), F_OK) == 0;
}

std::vector<std::string> shm_entries_containing(const std::string& text) {
  std::vector<std::string> found;
  if (DIR* dir = ::opendir("/dev/shm")) {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strstr(entry->d_name, text.c_str())) found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  return found;
}

std::string segment_problems(Segment& segment) {
  std::string problems;
  segment.atomic_func([&] {
    problems = segment.check();
    std::set<std::string> counts, lists;
    segment.for_each_named([&](std::string_view name, const void*, std::uint64_t) {
      if (name.ends_with("_cnt")) counts.emplace(name.substr(0, name.size() - 4));
      if (name.ends_with("_list")) lists.emplace(name.substr(0, name.size() - 5));
    });
    for (const std::string& view : counts)
      if (!lists.count(view)) problems += "view " + view + " has a user count but no list; ";
    for (const std::string& view : lists)
      if (!counts.count(view)) problems += "view " + view + " has a list but no user count; ";
  });
  return problems;
}

void attach_test_segment(std::int32_t size) {
  ASSERT_EQ(KRshm_SegmentAttach(unique_object("seg").c_str(), size), 0);
}

std::string peer_path() {
  return VFSTORE_PEER;
}

// Peer -------------------------------------------------------------------------------------------------

Peer::Peer(const std::vector<std::string>& args, const std::vector<std::string>& wrapper) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> all = wrapper;
  all.push_back(VFSTORE_PEER);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << VFSTORE_PEER;
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_peer_ = in[1];
  from_peer_ = out[0];
}

Peer::~Peer() {
  if (pid_ > 0) kill_hard();
  ::close(to_peer_);
  ::close(from_peer_);
}

std::string Peer::line(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string text = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return text;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "<timeout>";
    pollfd pfd{from_peer_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(from_peer_, chunk, sizeof chunk);
    if (n <= 0) return "<eof>";
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void Peer::say(const std::string& text) {
  const std::string data = text + "\n";
  if (::write(to_peer_, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    ADD_FAILURE() << "peer gone";
}

bool Peer::silent_for(std::chrono::milliseconds wait) {
  pollfd pfd{from_peer_, POLLIN, 0};
  return buffer_.empty() && ::poll(&pfd, 1, static_cast<int>(wait.count())) == 0;
}

int Peer::finish(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (pid_ > 0) kill_hard();
  return -1;
}

void Peer::kill_hard() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Every test process ends with its store detached and nothing of its own left in /dev/shm.
class NoLeftovers : public ::testing::Environment {
 public:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    Store::instance().reset();
    for (const auto& entry : shm_entries_containing(tag()))
      ADD_FAILURE() << "left in /dev/shm: " << entry;
  }
};

const auto* const kNoLeftovers = ::testing::AddGlobalTestEnvironment(new NoLeftovers);

}  // namespace vfstore::test
