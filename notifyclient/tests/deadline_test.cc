// One deadline per attempt, name resolution included, in a network and mount namespace of the
// test's own: addresses that never answer a connect (listeners whose accept queue is full), a name
// server that never answers (a bind-mounted resolv.conf naming a silent UDP port), and a name with
// one silent and one live address. Each case runs in a child that is killed when it outlives the
// bound a call promises, two attempts of the configured budget and a margin for the machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/debug.h"
#include "src/procedures.h"
#include "tests/support.h"
#include "testservice/service.h"

namespace notifyclient::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSkip = 77;

// Addresses on the namespace's loopback (all of 127/8 is local there).
constexpr const char* kSilent[] = {"127.77.0.1", "127.77.0.2", "127.77.0.3", "127.77.0.4"};
constexpr const char* kSilentOfMixed = "127.77.0.5";
constexpr const char* kLive = "127.77.0.6";
constexpr const char* kNameServer = "127.77.0.9";

sockaddr_in ipv4(const char* address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &sa.sin_addr);
  return sa;
}

// A listener on port 135 whose accept queue is full: further connects get no answer at all.
bool silent_listener(const char* address) {
  sockaddr_in sa = ipv4(address, rpc::kEndpointMapperPort);
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listener, 0) != 0)
    return false;
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  return filler >= 0 && ::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

// A UDP port that takes queries and never answers.
bool silent_name_server() {
  sockaddr_in sa = ipv4(kNameServer, 53);
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool bind_file(const std::string& text, const char* target, const std::string& source) {
  std::ofstream(source) << text;
  return ::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

// The namespaces and their fixtures; false when this machine cannot make them.
bool enter_namespaces(const std::string& dir) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !loopback_up()) return false;
  std::string hosts;
  for (const char* a : kSilent)
    hosts += std::string(a) + " silent.test\n";
  hosts += std::string(kSilentOfMixed) + " mixed.test\n" + kLive + " mixed.test\n";
  if (!bind_file(hosts, "/etc/hosts", dir + "/hosts")) return false;
  if (!bind_file("nameserver " + std::string(kNameServer) + "\n", "/etc/resolv.conf", dir + "/resolv.conf"))
    return false;
  for (const char* a : kSilent)
    if (!silent_listener(a)) return false;
  return silent_listener(kSilentOfMixed) && silent_name_server();
}

struct Outcome {
  bool skipped = false;
  bool killed = false;
  int status = -1;
};

// Runs `body` in a child inside the namespaces; kills it after `limit`.
Outcome in_namespace(const std::string& dir, std::chrono::milliseconds limit,
                     const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(enter_namespaces(dir) ? body() : kSkip);
  Outcome out;
  if (pid < 0) return out;
  auto deadline = Clock::now() + limit + std::chrono::seconds(2);  // the namespace's own set-up
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      out.killed = true;
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.skipped = out.status == kSkip;
  return out;
}

// The budget of one attempt in these tests, and the bound of a call: two attempts and a margin.
constexpr int kBudgetMs = 1500;
constexpr auto kCallBound = std::chrono::milliseconds(2 * kBudgetMs + 1500);

// Calls `host` with the debug channel writing to `debug_path`.
int call_host(const char16_t* host, int budget_ms, const std::string& debug_path) {
  int fd = ::open(debug_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return 12;
  ::setenv("NOTIFYCLIENT_DEBUG", "1", 1);
  debug::reset();
  rpc::Settings s;
  s.timeout_ms = budget_ms;
  rpc::configure(s);
  if (notifyclient_SetEnv(host, 0) != 0) return 10;
  int32_t result = notifyclient_RegisterDesktopClient(worked_guid(), 7);
  return result == kErrNoService ? 0 : 11;
}

class DeadlineTest : public ServiceTest {
 protected:
  // The call ends in 55006 within the bound, and each of its two attempts says why in a line that
  // holds `reason`.
  void expect_bounded(const char16_t* host, const std::string& reason) {
    const std::string debug_path = dir_.string() + "/debug.txt";
    Outcome o =
        in_namespace(dir_.string(), kCallBound, [&] { return call_host(host, kBudgetMs, debug_path); });
    if (o.skipped) GTEST_SKIP() << "no network and mount namespace can be made here (needs root)";
    ASSERT_FALSE(o.killed) << "the call outlived two attempts of its budget";
    EXPECT_EQ(o.status, 0) << "the call did not end in 55006";
    std::ifstream in(debug_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    for (const std::string& line : lines)
      EXPECT_NE(line.find(reason), std::string::npos) << line << "\n  lacks: " << reason;
  }
};

TEST_F(DeadlineTest, NameWhoseFourAddressesAreSilentEndsWithinTheBound) {
  expect_bounded(
      u"silent.test",
      "connect silent.test:135 at 127.77.0.1, 127.77.0.2, 127.77.0.3, 127.77.0.4: connect timed out");
}

TEST_F(DeadlineTest, NameTheResolverNeverAnswersEndsWithinTheBound) {
  expect_bounded(u"never.answers.test",
                 "resolve never.answers.test:135: the name servers did not answer in time");
}

TEST_F(DeadlineTest, NumericSilentAddressEndsWithinTheBound) {
  expect_bounded(u"127.77.0.1", "connect 127.77.0.1:135 at 127.77.0.1: connect timed out");
}

// The live address comes second: a client that waits for the first connect to fail spends the
// whole budget on it, so the child is given less than one budget of a connect.
TEST_F(DeadlineTest, NameWithOneSilentAndOneLiveAddressSucceedsQuickly) {
  constexpr int kLongBudgetMs = 5000;
  Outcome o = in_namespace(dir_.string(), std::chrono::milliseconds(kLongBudgetMs / 2), [] {
    testservice::Options options;
    options.tcp = true;
    options.endpoint_mapper = true;
    options.host = kLive;
    options.endpoint_mapper_port = rpc::kEndpointMapperPort;
    testservice::Service service(options);
    service.script(kRegisterDesktopClient, {135, {}});
    rpc::Settings s;
    s.timeout_ms = kLongBudgetMs;
    rpc::configure(s);
    if (notifyclient_SetEnv(u"mixed.test", 0) != 0) return 10;
    int32_t first = notifyclient_RegisterDesktopClient(worked_guid(), 7);
    int32_t second = notifyclient_RegisterDesktopClient(worked_guid(), 7);
    service.stop();
    return first == 135 && second == 135 ? 0 : 11;
  });
  if (o.skipped) GTEST_SKIP() << "no network and mount namespace can be made here (needs root)";
  ASSERT_FALSE(o.killed) << "the live address was tried only after the silent one failed";
  EXPECT_EQ(o.status, 0);
}

}  // namespace
}  // namespace notifyclient::testing
