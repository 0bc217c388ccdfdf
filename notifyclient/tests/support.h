#pragma once
// A test service on a private local socket folder and loopback ports, with the runtime pointed at
// it for the length of one test, and a fresh binding state.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "notifyclient.h"
#include "rpc/rpc.h"
#include "scratch_folder.h"
#include "src/binding.h"
#include "src/ndr.h"
#include "testservice/service.h"

namespace notifyclient::testing {

inline constexpr int kTestTimeoutMs = 400;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the service (local socket, TCP and endpoint mapper on loopback) with `options` added.
  void start(testservice::Options options = {});
  testservice::Service& service() { return *service_; }

  // The test's own folder for the local socket and any files; it goes with everything in it.
  std::optional<voicemsg::test::ScratchFolder> scratch_;
  std::filesystem::path dir_;
  std::unique_ptr<testservice::Service> service_;
};

// Brings the loopback interface of a fresh network namespace up; false when it cannot.
bool loopback_up();

notifyclient_GUID worked_guid();
Guid to_guid(const notifyclient_GUID& g);

}  // namespace notifyclient::testing
