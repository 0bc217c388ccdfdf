#include "tests/fixed_path_service.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "rpc/rpc.h"
#include "src/procedures.h"

namespace notifyclient::testing {
namespace {

std::string fixed_path() {
  return rpc::local_socket_path(rpc::kLocalSocketDir, kInterface.uuid);
}

}  // namespace

void FixedPathServiceTest::SetUp() {
  testservice::Options o;
  o.local_path = fixed_path();
  try {
    std::filesystem::create_directories(rpc::kLocalSocketDir);
    service_ = std::make_unique<testservice::Service>(o);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "the service cannot listen at the fixed path " << o.local_path << " (" << e.what()
                 << "); this test needs to be able to create it, as root can";
  }
}

void FixedPathServiceTest::TearDown() {
  if (!service_) return;
  service_->stop();
  service_.reset();
  std::error_code ignored;
  std::filesystem::remove(fixed_path(), ignored);
  std::filesystem::remove(rpc::kLocalSocketDir, ignored);  // only when empty
}

}  // namespace notifyclient::testing
