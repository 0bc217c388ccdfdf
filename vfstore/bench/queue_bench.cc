// A 32-byte round trip between two processes: one sends on the ping queue, a peer process (this
// binary started again with the peer flag) receives and sends the package back on the pong queue.
// Through the library, through raw Boost message queues and through the kernel's POSIX queues.
//
// The first cases run the round trip from this process against one peer. The pair cases start
// every side as a process of its own: N callers each with its own peer, run together, either free to
// run on any processor or all on one, and count the time per round trip over all of them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "bench/library.h"

namespace vfstore::bench {
namespace {

namespace bip = boost::interprocess;

using Package = std::array<unsigned char, KRVF_PACKAGE_SIZE>;
constexpr unsigned char kStop = 0xff;  // first byte of the package that ends the peer
constexpr int kCapacity = 4;
constexpr unsigned kPriority = 1;

// A wedged peer or queue ends the whole run instead of hanging it.
constexpr unsigned kWatchdogSeconds = 30;
constexpr auto kPeerExitBound = std::chrono::seconds(5);

enum class Role { kOwner, kPeer };
enum class Leg { kPing, kPong };

class LibraryChannel {
 public:
  static constexpr std::string_view kKind = "vfstore";

  LibraryChannel(const std::string& ping, const std::string& pong, Role)
      : ping_(ping, kCapacity), pong_(pong, kCapacity) {}

  explicit operator bool() const { return ping_ && pong_; }
  bool send(Leg leg, const Package& package) { return KRvf_QueueSend(queue(leg).get(), package.data()) == 0; }
  bool recv(Leg leg, Package& package) { return KRvf_QueueRecv(queue(leg).get(), package.data()) == 0; }

 private:
  Queue& queue(Leg leg) { return leg == Leg::kPing ? ping_ : pong_; }
  Queue ping_;
  Queue pong_;
};

class DirectChannel {
 public:
  static constexpr std::string_view kKind = "direct";

  DirectChannel(const std::string& ping, const std::string& pong, Role role)
      : role_(role), names_{ping, pong} {
    try {
      ping_ = open(ping);
      pong_ = open(pong);
    } catch (const bip::interprocess_exception&) {
      ping_.reset();
      pong_.reset();
    }
  }
  ~DirectChannel() {
    ping_.reset();
    pong_.reset();
    if (role_ != Role::kOwner) return;
    for (const std::string& name : names_)
      bip::message_queue::remove(name.c_str());
  }
  DirectChannel(const DirectChannel&) = delete;
  DirectChannel& operator=(const DirectChannel&) = delete;

  explicit operator bool() const { return ping_ && pong_; }

  bool send(Leg leg, const Package& package) {
    try {
      queue(leg).send(package.data(), package.size(), kPriority);
      return true;
    } catch (const bip::interprocess_exception&) {
      return false;
    }
  }
  bool recv(Leg leg, Package& package) {
    try {
      bip::message_queue::size_type received = 0;
      unsigned priority = 0;
      queue(leg).receive(package.data(), package.size(), received, priority);
      return received == package.size();
    } catch (const bip::interprocess_exception&) {
      return false;
    }
  }

 private:
  std::unique_ptr<bip::message_queue> open(const std::string& name) {
    if (role_ == Role::kPeer) return std::make_unique<bip::message_queue>(bip::open_only, name.c_str());
    bip::message_queue::remove(name.c_str());
    remember_direct_object(name);
    return std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), kCapacity, KRVF_PACKAGE_SIZE);
  }
  bip::message_queue& queue(Leg leg) { return leg == Leg::kPing ? *ping_ : *pong_; }

  Role role_;
  std::array<std::string, 2> names_;
  std::unique_ptr<bip::message_queue> ping_;
  std::unique_ptr<bip::message_queue> pong_;
};

// The kernel's own POSIX message queues, the fastest queue this system offers without spinning.
class PosixChannel {
 public:
  static constexpr std::string_view kKind = "posix";

  PosixChannel(const std::string& ping, const std::string& pong, Role role)
      : role_(role), names_{ping, pong} {
    ping_ = open(ping);
    pong_ = open(pong);
  }
  ~PosixChannel() {
    for (mqd_t q : {ping_, pong_})
      if (q != kNone) mq_close(q);
    if (role_ != Role::kOwner) return;
    for (const std::string& name : names_)
      mq_unlink(name.c_str());
  }
  PosixChannel(const PosixChannel&) = delete;
  PosixChannel& operator=(const PosixChannel&) = delete;

  explicit operator bool() const { return ping_ != kNone && pong_ != kNone; }
  bool send(Leg leg, const Package& package) {
    return mq_send(queue(leg), reinterpret_cast<const char*>(package.data()), package.size(), kPriority) == 0;
  }
  bool recv(Leg leg, Package& package) {
    unsigned priority = 0;
    return mq_receive(queue(leg), reinterpret_cast<char*>(package.data()), package.size(), &priority) ==
           static_cast<ssize_t>(package.size());
  }

 private:
  static constexpr mqd_t kNone = static_cast<mqd_t>(-1);
  mqd_t open(const std::string& name) {
    if (role_ == Role::kPeer) return mq_open(name.c_str(), O_RDWR);
    mq_unlink(name.c_str());
    remember_direct_object(name);
    mq_attr attr{};
    attr.mq_maxmsg = kCapacity;
    attr.mq_msgsize = KRVF_PACKAGE_SIZE;
    return mq_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, &attr);
  }
  mqd_t queue(Leg leg) const { return leg == Leg::kPing ? ping_ : pong_; }

  Role role_;
  std::array<std::string, 2> names_;
  mqd_t ping_ = kNone;
  mqd_t pong_ = kNone;
};

// A child process: this binary started again with `args`. It dies with this process (parent-death
// signal), and join() waits a bounded time for it to exit before killing it, so no child outlives
// the benchmark. Optionally it runs on one processor only, and talks over its stdin and stdout.
class ChildProcess {
 public:
  struct Options {
    std::optional<int> cpu;  // the one processor it may run on
    bool piped = false;      // its stdin and stdout are pipes to this process
  };

  ChildProcess(std::vector<std::string> args, Options options) {
    args.insert(args.begin(), "vfstore_bench");
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    if (options.piped && (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      if (options.cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(*options.cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
      }
      if (options.piped && (dup2(to_child[0], STDIN_FILENO) < 0 || dup2(from_child[1], STDOUT_FILENO) < 0))
        _exit(124);
      execv("/proc/self/exe", argv.data());
      _exit(127);
    }
    if (options.piped) {
      close(to_child[0]);
      close(from_child[1]);
      to_ = to_child[1];
      from_ = from_child[0];
    }
    if (pid_ > 0) watch_child(pid_);
  }
  ~ChildProcess() {
    if (pid_ > 0) join();
    close_pipes();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool say(std::uint32_t value) { return write(to_, &value, sizeof value) == sizeof value; }
  // One byte from the child, waited for at most kWatchdogSeconds.
  bool heard() {
    pollfd ready{from_, POLLIN, 0};
    char byte = 0;
    return poll(&ready, 1, kWatchdogSeconds * 1000) == 1 && read(from_, &byte, 1) == 1;
  }
  // True when the child exited on its own with status 0. Its stdin closes first: a caller takes
  // that as the end.
  bool join() {
    close_pipes();
    const auto deadline = std::chrono::steady_clock::now() + kPeerExitBound;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    unwatch_child(pid_);
    pid_ = 0;
    return done == 0 ? false : WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  void close_pipes() {
    for (int* fd : {&to_, &from_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
};

template <class Channel>
void ping_pong(benchmark::State& state) {
  const std::string ping = unique_name(std::string(Channel::kKind) + "-ping");
  const std::string pong = unique_name(std::string(Channel::kKind) + "-pong");
  Channel channel(ping, pong, Role::kOwner);
  if (!channel) return state.SkipWithError("queues could not be attached");
  ChildProcess peer({std::string(kPeerFlag), std::string(Channel::kKind), ping, pong}, {});
  if (!peer.started()) return state.SkipWithError("peer could not be started");

  alarm(kWatchdogSeconds);
  Package package{};
  bool failed = false;
  for (auto _ : state) {
    if (!channel.send(Leg::kPing, package) || !channel.recv(Leg::kPong, package)) {
      failed = true;
      break;
    }
  }
  package[0] = kStop;
  const bool stop_sent = channel.send(Leg::kPing, package);
  const bool peer_clean = peer.join();
  alarm(0);
  if (failed) return state.SkipWithError("a send or receive failed");
  if (!stop_sent || !peer_clean) return state.SkipWithError("peer did not stop cleanly");
  state.counters[kOpsCounter] = 1;
}

template <class Channel>
int serve(const std::string& ping, const std::string& pong) {
  Channel channel(ping, pong, Role::kPeer);
  if (!channel) return 2;
  Package package{};
  for (;;) {
    if (!channel.recv(Leg::kPing, package)) return 3;
    if (package[0] == kStop) return 0;
    if (!channel.send(Leg::kPong, package)) return 3;
  }
}

// One caller of the pair cases: for every round count read from stdin it makes that many round
// trips and answers one byte; at the end of stdin it stops its peer.
template <class Channel>
int call(const std::string& ping, const std::string& pong) {
  Channel channel(ping, pong, Role::kPeer);
  if (!channel) return 2;
  Package package{};
  std::uint32_t rounds = 0;
  while (read(STDIN_FILENO, &rounds, sizeof rounds) == sizeof rounds) {
    for (std::uint32_t i = 0; i < rounds; ++i) {
      package[1] = static_cast<unsigned char>(i);
      if (!channel.send(Leg::kPing, package) || !channel.recv(Leg::kPong, package)) return 3;
    }
    const char done = 1;
    if (write(STDOUT_FILENO, &done, 1) != 1) return 3;
  }
  package[0] = kStop;
  return channel.send(Leg::kPing, package) ? 0 : 3;
}

// Round trips each caller makes per iteration; large enough that the pipe messages that start and
// end an iteration are lost in it.
constexpr std::uint32_t kRoundsPerTurn = 200;

// The last processor this process may run on: the one processor of the pinned cases.
int last_allowed_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int last = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) last = cpu;
  return last;
}

struct Pairs {
  int count;
  bool one_cpu;  // every process of every pair runs on the same one processor
};

template <class Channel>
void pairs_ping_pong(benchmark::State& state, Pairs pairs) {
  const std::string kind(Channel::kKind);
  // This process owns the queues (it makes and removes the baselines'; the library's live while it
  // holds them), the callers and peers only open them.
  std::vector<std::unique_ptr<Channel>> channels;
  std::vector<std::array<std::string, 2>> names;
  for (int i = 0; i < pairs.count; ++i) {
    const std::string n = std::to_string(i);
    names.push_back({unique_name(kind + "-ping-" + n), unique_name(kind + "-pong-" + n)});
    channels.push_back(std::make_unique<Channel>(names.back()[0], names.back()[1], Role::kOwner));
    if (!*channels.back()) return state.SkipWithError("queues could not be attached");
  }
  ChildProcess::Options options;
  if (pairs.one_cpu) options.cpu = last_allowed_cpu();
  std::vector<std::unique_ptr<ChildProcess>> peers;
  std::vector<std::unique_ptr<ChildProcess>> callers;
  for (const auto& [ping, pong] : names) {
    peers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{std::string(kPeerFlag), kind, ping, pong}, options));
    ChildProcess::Options piped = options;
    piped.piped = true;
    callers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{std::string(kCallerFlag), kind, ping, pong}, piped));
    if (!peers.back()->started() || !callers.back()->started())
      return state.SkipWithError("a process could not be started");
  }

  alarm(kWatchdogSeconds);
  bool failed = false;
  for (auto _ : state) {
    for (auto& caller : callers)
      failed |= !caller->say(kRoundsPerTurn);
    for (auto& caller : callers)
      failed |= !caller->heard();
    if (failed) break;
  }
  bool clean = true;
  for (auto& caller : callers)
    clean &= caller->join();
  for (auto& peer : peers)
    clean &= peer->join();
  alarm(0);
  if (failed) return state.SkipWithError("a round trip failed");
  if (!clean) return state.SkipWithError("a caller or peer did not stop cleanly");
  state.counters[kOpsCounter] = static_cast<double>(pairs.count) * kRoundsPerTurn;
}

template <class Channel>
std::string register_pairs(const std::string& what, Pairs pairs) {
  return register_timed("queue_pairs/" + what + "/" + std::string(Channel::kKind),
                        [pairs](benchmark::State& state) { pairs_ping_pong<Channel>(state, pairs); });
}

}  // namespace

int run_queue_peer(std::span<char* const> args) {
  if (args.size() != 3) return 2;
  const std::string_view kind = args[0];
  if (kind == LibraryChannel::kKind) return serve<LibraryChannel>(args[1], args[2]);
  if (kind == DirectChannel::kKind) return serve<DirectChannel>(args[1], args[2]);
  if (kind == PosixChannel::kKind) return serve<PosixChannel>(args[1], args[2]);
  return 2;
}

int run_queue_caller(std::span<char* const> args) {
  if (args.size() != 3) return 2;
  const std::string_view kind = args[0];
  if (kind == LibraryChannel::kKind) return call<LibraryChannel>(args[1], args[2]);
  if (kind == DirectChannel::kKind) return call<DirectChannel>(args[1], args[2]);
  if (kind == PosixChannel::kKind) return call<PosixChannel>(args[1], args[2]);
  return 2;
}

void register_queue_cases(Comparisons& cases) {
  const std::string library = register_timed("queue_ping_pong/vfstore", ping_pong<LibraryChannel>);
  cases.push_back({"32-byte queue round trip vs Boost message_queue", library,
                   register_timed("queue_ping_pong/direct", ping_pong<DirectChannel>)});
  cases.push_back({"32-byte queue round trip vs POSIX mq", library,
                   register_timed("queue_ping_pong/posix", ping_pong<PosixChannel>)});

  const Pairs one_cpu{1, true};
  const std::string library_one_cpu = register_pairs<LibraryChannel>("1-one-cpu", one_cpu);
  cases.push_back({"queue round trip, 1 pair on one CPU vs Boost mq", library_one_cpu,
                   register_pairs<DirectChannel>("1-one-cpu", one_cpu)});
  cases.push_back({"queue round trip, 1 pair on one CPU vs POSIX mq", library_one_cpu,
                   register_pairs<PosixChannel>("1-one-cpu", one_cpu)});
  for (int count : {1, 8, 32}) {
    const Pairs free{count, false};
    const std::string what = std::to_string(count);
    cases.push_back({"queue round trip, " + what + (count == 1 ? " pair" : " pairs") + " vs POSIX mq",
                     register_pairs<LibraryChannel>(what, free), register_pairs<PosixChannel>(what, free)});
  }
}

}  // namespace vfstore::bench
