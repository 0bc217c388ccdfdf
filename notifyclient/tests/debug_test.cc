// The debug channel: with NOTIFYCLIENT_DEBUG=1, one line on standard error per failed attempt,
// naming the export, the step, the endpoint and the reason; without it, nothing.
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "src/debug.h"
#include "src/procedures.h"
#include "tests/support.h"

namespace notifyclient::testing {
namespace {

using testservice::Misbehaviour;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class DebugTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ::setenv("NOTIFYCLIENT_DEBUG", "1", 1);
    debug::reset();
  }
  void TearDown() override {
    ::unsetenv("NOTIFYCLIENT_DEBUG");
    debug::reset();
    ServiceTest::TearDown();
  }
  // The lines a call writes to standard error, and its result.
  std::vector<std::string> lines_of_call(const std::function<int32_t()>& call, int32_t& result) {
    ::testing::internal::CaptureStderr();
    result = call();
    return lines_of(::testing::internal::GetCapturedStderr());
  }
  std::string socket_path() const { return rpc::local_socket_path(dir_.string(), kInterface.uuid); }
};

int32_t register_client() {
  return notifyclient_RegisterDesktopClient(worked_guid(), 7);
}

struct Case {
  const char* name;
  std::function<void(testservice::Service&)> arrange;
  std::vector<std::string> in_each_line;  // "{path}" stands for the local socket path
};

TEST_F(DebugTest, EachFailedAttemptWritesOneLineWithItsStepEndpointAndReason) {
  start();
  const Case cases[] = {
      {"no service",
       [](testservice::Service& s) { s.stop(); },
       {"connect {path}: connect failed: No such file or directory (status 1722)"}},
      {"fault",
       [](testservice::Service& s) { s.misbehave(Misbehaviour::kFault, 2); },
       {"response check {path}: fault from the service (status 0x1c010003)"}},
      {"silent",
       [](testservice::Service& s) { s.misbehave(Misbehaviour::kSilent, 2); },
       {"receive {path}: receive timed out: Connection timed out (status 1726)"}},
      {"wrong call id",
       [](testservice::Service& s) { s.misbehave(Misbehaviour::kWrongCallId, 2); },
       {"response check {path}: response to another call (status 1728)"}},
      {"wrong context id",
       [](testservice::Service& s) { s.misbehave(Misbehaviour::kWrongContextId, 2); },
       {"response check {path}: response on another presentation context (status 1728)"}},
      {"bind refused",
       [](testservice::Service& s) { s.misbehave(Misbehaviour::kBindNak, 2); },
       {"bind {path}: bind refused (status 1707)"}},
      {"no mapper",
       [](testservice::Service& service) {
         rpc::Settings s = rpc::current_settings();
         s.endpoint_mapper_port = service.tcp_port();  // the service refuses the mapper's interface
         rpc::configure(s);
         ASSERT_EQ(notifyclient_SetEnv(u"127.0.0.1", 0), 0);
       },
       {"bind 127.0.0.1:", " at 127.0.0.1: presentation context rejected (status 1707)"}},
      {"spx",
       [](testservice::Service&) { notifyclient_SetEnv(u"voicehost", 1); },
       {"binding", "no SPX on this platform (status 1703)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start();
    c.arrange(service());
    int32_t result = 0;
    auto lines = lines_of_call(register_client, result);
    EXPECT_EQ(result, kErrNoService);
    // SPX fails before any attempt: the handle cannot be made, and the frame gives up at once.
    size_t attempts = std::string(c.name) == "spx" ? 1 : 2;
    ASSERT_EQ(lines.size(), attempts) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string head =
          "notifyclient: notifyclient_RegisterDesktopClient: attempt " + std::to_string(i + 1) + ": ";
      EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
      for (std::string part : c.in_each_line) {
        if (auto at = part.find("{path}"); at != std::string::npos) part.replace(at, 6, socket_path());
        EXPECT_NE(lines[i].find(part), std::string::npos) << lines[i] << "\n  lacks: " << part;
      }
    }
  }
}

TEST_F(DebugTest, SilentWhenCallsSucceedOrTheVariableIsNotOne) {
  start();
  int32_t result = -1;
  EXPECT_TRUE(lines_of_call(register_client, result).empty());
  EXPECT_EQ(result, 0);
  service().stop();
  for (const char* value : {"0", "yes", ""}) {
    ::setenv("NOTIFYCLIENT_DEBUG", value, 1);
    debug::reset();
    EXPECT_TRUE(lines_of_call(register_client, result).empty()) << value;
    EXPECT_EQ(result, kErrNoService);
  }
}

TEST_F(DebugTest, ReplicateSysTagsAndSetEnvReportTheirFailuresToo) {
  start();
  service().stop();
  int32_t result = -1;
  auto lines =
      lines_of_call([] { return notifyclient_ReplicateSysTags(worked_guid(), u"a", u"b", u"c", 1); }, result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("notifyclient: notifyclient_ReplicateSysTags: attempt 1: connect ", 0), 0u)
      << lines[0];

  lines = lines_of_call([] { return notifyclient_SetEnv(u"voicehost", 1); }, result);
  EXPECT_EQ(result, kErrNoService);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("notifyclient_SetEnv: attempt 1: binding: no SPX"), std::string::npos) << lines[0];
}

TEST_F(DebugTest, ControlCharactersOfAHostNeverBreakTheLine) {
  start();
  ASSERT_EQ(notifyclient_SetEnv(u"bad\nnotifyclient: forged\tline", 0), 0);
  int32_t result = 0;
  auto lines = lines_of_call(register_client, result);
  EXPECT_EQ(result, kErrNoService);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  for (const std::string& line : lines)
    EXPECT_NE(line.find("bad\\x0anotifyclient: forged\\x09line"), std::string::npos) << line;
}

}  // namespace
}  // namespace notifyclient::testing
