// The test service itself: it must serve any number of connections over its life, so a stress run
// of many threads and reconnections never ends in the service.
#include <chrono>
#include <thread>

#include "rpc/socket.h"
#include "src/procedures.h"
#include "tests/support.h"

namespace notifyclient::testing {
namespace {

using ServiceLifeTest = ServiceTest;

// Each connection's thread is gone once the connection is: a service that kept them until stop()
// ran out of threads after about 32,000 connections.
TEST_F(ServiceLifeTest, ThreadsOfClosedConnectionsDoNotPileUp) {
  start();
  constexpr int kConnections = 400;
  const std::string path = rpc::local_socket_path(dir_.string(), kInterface.uuid);
  for (int i = 0; i < kConnections; ++i) {
    rpc::Socket s = rpc::connect_unix(path, rpc::deadline_after(1000));
    ASSERT_TRUE(s.valid());
  }
  // The call's connection is accepted after all the others, and the service still answers.
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  EXPECT_EQ(service().connections_accepted(), kConnections + 1);
  // Each accept reaps the threads that finished before it; the last few may still be ending.
  EXPECT_LT(service().connection_threads(), kConnections / 4);
}

}  // namespace
}  // namespace notifyclient::testing
