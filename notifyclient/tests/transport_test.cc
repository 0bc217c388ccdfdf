// The TCP transport: name resolution, the endpoint mapper, IPv4 and IPv6, and the well-known port
// inside a network namespace of the test's own.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "src/procedures.h"
#include "tests/support.h"

namespace notifyclient::testing {
namespace {

using TcpTest = ServiceTest;

TEST_F(TcpTest, CallsReachTheServiceThroughTheEndpointMapper) {
  start();
  service().script(1, {77, {}});
  ASSERT_EQ(notifyclient_SetEnv(u"127.0.0.1", 0), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 77);
  EXPECT_EQ(service().endpoint_mapper_requests(), 1);
  EXPECT_EQ(service().connections_accepted(), 2);  // the mapper once, the service once
  ASSERT_EQ(service().requests().size(), 3u);
  EXPECT_EQ(service().requests()[0].body.size(), 18u);
}

TEST_F(TcpTest, HostNamesResolve) {
  start();
  ASSERT_EQ(notifyclient_SetEnv(u"localhost", 0), 0);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
}

TEST_F(TcpTest, Ipv6Loopback) {
  testservice::Options o;
  o.host = "::1";
  try {
    start(o);
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  ASSERT_EQ(notifyclient_SetEnv(u"::1", 0), 0);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  EXPECT_EQ(service().requests().size(), 1u);
}

TEST_F(TcpTest, NoEndpointMapperGivesNoService) {
  start();
  rpc::Settings s = rpc::current_settings();
  s.endpoint_mapper_port = service().tcp_port();  // the service refuses the mapper's interface
  rpc::configure(s);
  ASSERT_EQ(notifyclient_SetEnv(u"127.0.0.1", 0), 0);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), kErrNoService);
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(TcpTest, DropAfterFailureAsksTheMapperAgain) {
  start();
  ASSERT_EQ(notifyclient_SetEnv(u"127.0.0.1", 0), 0);
  service().misbehave(testservice::Misbehaviour::kDrop, 1);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  EXPECT_EQ(service().endpoint_mapper_requests(), 2);
}

// In a child with a network namespace of its own, the service's mapper sits on port 135 and the
// library finds it with its default settings. Exit status 0 on success, 77 when no namespace can
// be made here.
int call_on_port_135() {
  if (::unshare(CLONE_NEWNET) != 0 || !loopback_up()) return 77;
  rpc::configure(rpc::Settings{});
  testservice::Options o;
  o.tcp = true;
  o.endpoint_mapper = true;
  o.endpoint_mapper_port = rpc::kEndpointMapperPort;
  testservice::Service service(o);
  service.script(1, {135, {}});
  if (notifyclient_SetEnv(u"127.0.0.1", 0) != 0) return 1;
  int32_t result = notifyclient_RegisterDesktopClient(worked_guid(), 7);
  service.stop();
  return result == 135 && service.endpoint_mapper_requests() == 1 ? 0 : 2;
}

TEST(WellKnownPortTest, EndpointMapperOnPort135InsideANamespace) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(call_on_port_135());
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the child did not finish";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace can be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace notifyclient::testing
