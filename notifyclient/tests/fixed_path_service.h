#pragma once
// The test service at the library's fixed local socket path, where the shared library and notifyctl
// find it without any configuration. An ordinary user cannot make that path: there the test skips,
// saying so. Tests using it take turns on the path (the notifyclient_fixed_path resource lock).
#include <gtest/gtest.h>

#include <memory>

#include "testservice/service.h"

namespace notifyclient::testing {

class FixedPathServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  testservice::Service& service() { return *service_; }

  std::unique_ptr<testservice::Service> service_;
};

}  // namespace notifyclient::testing
