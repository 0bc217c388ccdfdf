#include "tests/support.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "src/procedures.h"

namespace notifyclient::testing {

bool loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return ok;
}

void ServiceTest::SetUp() {
  scratch_.emplace("notifyclient-test");
  dir_ = scratch_->path();
  BindingState::instance().unload();
}

void ServiceTest::start(testservice::Options options) {
  options.local_path = rpc::local_socket_path(dir_.string(), kInterface.uuid);
  options.tcp = true;
  options.endpoint_mapper = true;
  service_ = std::make_unique<testservice::Service>(options);
  rpc::Settings s;
  s.local_socket_dir = dir_.string();
  s.endpoint_mapper_port = service_->endpoint_mapper_port();
  s.timeout_ms = kTestTimeoutMs;
  rpc::configure(s);
  BindingState::instance().set_env(nullptr, 0);
}

void ServiceTest::TearDown() {
  BindingState::instance().unload();
  if (service_) service_->stop();
  service_.reset();
  rpc::configure(rpc::Settings{});
  scratch_.reset();
}

notifyclient_GUID worked_guid() {
  return notifyclient_GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
}

Guid to_guid(const notifyclient_GUID& g) {
  Guid out{g.Data1, g.Data2, g.Data3, {}};
  std::copy(std::begin(g.Data4), std::end(g.Data4), out.data4.begin());
  return out;
}

}  // namespace notifyclient::testing
