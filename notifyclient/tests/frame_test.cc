// The exported calls end to end over the local transport: the worked call, notifyclient_SetEnv, the
// two-attempt frame, every kind of misbehaviour, fragments, representation and threads.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "src/frame.h"
#include "src/invoke.h"
#include "tests/support.h"

namespace notifyclient::testing {
namespace {

using testservice::Misbehaviour;

// clang-format off
const std::vector<uint8_t> kWorkedRequest = {
    0x01, 0x00, 0x00, 0x00,  0x02, 0x00,  0x03, 0x00,  // GUID: Data1, Data2, Data3
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,    //       Data4
    0x07, 0x00,                                        // client type 7
};
// clang-format on

using FrameTest = ServiceTest;

TEST_F(FrameTest, WorkedCallSendsTheEighteenByteBodyAndReturnsTheResult) {
  start();
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  auto requests = service().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].opnum, 1);
  EXPECT_EQ(requests[0].body, kWorkedRequest);
}

TEST_F(FrameTest, ServiceResultPassesThroughUnchanged) {
  start();
  for (int32_t result : {1, -1, 55006, 0x7fffffff}) {
    service().script(1, {result, {}});
    EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), result);
  }
}

TEST_F(FrameTest, LaterCallsReuseTheConnection) {
  start();
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 1), 0);
  EXPECT_EQ(service().connections_accepted(), 1);
}

struct SetEnvCase {
  const char16_t* address;
  int32_t use_spx;
  int32_t result;
  const char16_t* string_binding;  // null: none
  bool bound;
};

TEST(SetEnvTest, ChoosesProtocolSequenceAndAddress) {
  const SetEnvCase cases[] = {
      {nullptr, 0, 0, u"ncalrpc:", true},
      {nullptr, 1, 0, u"ncalrpc:", true},
      {u"", 0, 0, u"ncalrpc:", true},
      {u"", -1, 0, u"ncalrpc:", true},
      {u"voicehost", 0, 0, u"ncacn_ip_tcp:voicehost", true},
      {u"voicehost", 1, kErrNoService, u"ncacn_spx:voicehost", false},
      {u"voicehost", -1, kErrNoService, u"ncacn_spx:voicehost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address ? std::u16string(c.address).size() : 99);
    EXPECT_EQ(notifyclient_SetEnv(c.address, c.use_spx), c.result);
    auto sb = BindingState::instance().string_binding();
    ASSERT_TRUE(sb.has_value());
    EXPECT_EQ(*sb, std::u16string(c.string_binding));
    EXPECT_EQ(!BindingState::instance().unbound(), c.bound);
  }
  BindingState::instance().unload();
}

TEST(SetEnvTest, AddressOfAtMost127Units) {
  std::u16string longest(127, u'a'), too_long(128, u'a');
  EXPECT_EQ(notifyclient_SetEnv(longest.c_str(), 0), 0);
  EXPECT_EQ(BindingState::instance().string_binding(), u"ncacn_ip_tcp:" + longest);
  EXPECT_EQ(notifyclient_SetEnv(too_long.c_str(), 0), kErrNoService);
  EXPECT_FALSE(BindingState::instance().string_binding().has_value());
  EXPECT_TRUE(BindingState::instance().unbound());
  // 128 units and no terminator: refused after reading at most 128 units of the caller's storage.
  std::vector<char16_t> unterminated(128, u'a');
  EXPECT_EQ(notifyclient_SetEnv(unterminated.data(), 0), kErrNoService);
  EXPECT_TRUE(BindingState::instance().unbound());
  BindingState::instance().unload();
}

// Addresses in forms other than a plain host: kept verbatim as the TCP address (a colon in it does
// not split the binding again), or refused with 55006 when they are no UTF-16 text.
TEST(SetEnvTest, AddressesOfOddFormsAreKeptVerbatimOrRefused) {
  std::u16string odd_127;
  for (size_t i = 0; odd_127.size() < 127; ++i)
    odd_127 += u"%\u00e9 [:]\t\u4e2d@"[i % 9];
  struct Case {
    std::u16string address;
    int32_t result;
  } cases[] = {
      {u"[::1]", 0},
      {u"host:135", 0},
      {u"::1", 0},
      {u"ncalrpc:x", 0},
      {odd_127, 0},
      {std::u16string(1, char16_t{0xD800}), kErrNoService},
      {std::u16string{u'a', char16_t{0xDC00}, u'b'}, kErrNoService},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.address.begin(), c.address.end())));
    EXPECT_EQ(notifyclient_SetEnv(c.address.c_str(), 0), c.result);
    EXPECT_EQ(BindingState::instance().string_binding(), u"ncacn_ip_tcp:" + c.address);
    if (c.result == 0) {
      ASSERT_NE(BindingState::instance().current_handle(), nullptr);
      EXPECT_EQ(BindingState::instance().current_handle()->target().protseq, rpc::Protseq::kTcp);
    } else {
      EXPECT_TRUE(BindingState::instance().unbound());
      EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), kErrNoService);
    }
  }
  BindingState::instance().unload();
}

TEST_F(FrameTest, AddressTooLongFallsBackToTheLocalTransport) {
  start();
  std::u16string too_long(128, u'h');
  ASSERT_EQ(notifyclient_SetEnv(too_long.c_str(), 0), kErrNoService);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  EXPECT_EQ(BindingState::instance().string_binding(), u"ncalrpc:");
  EXPECT_EQ(service().requests().size(), 1u);
}

TEST_F(FrameTest, SecondSetEnvReleasesTheFirstBindingAndItsConnections) {
  start();
  ASSERT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  std::weak_ptr<BindingHandle> first = BindingState::instance().current_handle();
  ASSERT_EQ(first.lock()->idle_connections(), 1u);
  ASSERT_EQ(notifyclient_SetEnv(nullptr, 0), 0);
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  EXPECT_EQ(service().connections_accepted(), 2);
}

TEST_F(FrameTest, SpxCannotBeBoundAndNothingIsSent) {
  start();
  EXPECT_EQ(notifyclient_SetEnv(u"voicehost", 1), kErrNoService);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), kErrNoService);
  EXPECT_EQ(BindingState::instance().string_binding(), u"ncacn_spx:voicehost");
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(FrameTest, OneFailureThenSuccessReturnsTheServiceResult) {
  start();
  service().script(1, {42, {}});
  service().misbehave(Misbehaviour::kDrop, 1);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 42);
  EXPECT_EQ(service().requests().size(), 2u);
  EXPECT_FALSE(BindingState::instance().unbound());
}

TEST_F(FrameTest, TwoFailuresGiveNoServiceAndTheNextCallRemakesTheHandle) {
  start();
  service().misbehave(Misbehaviour::kFault, 2);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), kErrNoService);
  EXPECT_EQ(service().requests().size(), 2u);
  EXPECT_TRUE(BindingState::instance().unbound());
  EXPECT_EQ(BindingState::instance().string_binding(), u"ncalrpc:");
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  EXPECT_FALSE(BindingState::instance().unbound());
  EXPECT_EQ(service().requests().size(), 3u);
}

TEST_F(FrameTest, ServiceAbsentGivesNoService) {
  start();
  service().stop();
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), kErrNoService);
}

// Every way a service can misbehave fails the attempt: twice is 55006, once is recovered from.
TEST_F(FrameTest, EveryMisbehaviourFailsTheAttempt) {
  start();
  service().script(1, {5, {}});
  const Misbehaviour kinds[] = {
      Misbehaviour::kDrop,      Misbehaviour::kFault,         Misbehaviour::kSilent,
      Misbehaviour::kGarbage,   Misbehaviour::kTruncated,     Misbehaviour::kWrongCallId,
      Misbehaviour::kWrongType, Misbehaviour::kShortBody,     Misbehaviour::kOversized,
      Misbehaviour::kBindNak,   Misbehaviour::kWrongContextId};
  for (Misbehaviour kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    ASSERT_EQ(notifyclient_SetEnv(nullptr, 0), 0);  // a fresh binding, so that binds happen too
    service().misbehave(kind, 2);
    EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), kErrNoService);
    service().misbehave(kind, 1);
    EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 5);
  }
}

// A peer that accepts (the kernel completes the connection) and never says a word, not even to bind.
TEST_F(FrameTest, PeerThatNeverAnswersTheBindFailsTheCall) {
  rpc::Settings s;
  s.local_socket_dir = dir_.string();
  s.timeout_ms = kTestTimeoutMs;
  rpc::configure(s);
  std::string path = rpc::local_socket_path(dir_.string(), kInterface.uuid);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  EXPECT_EQ(notifyclient_SetEnv(nullptr, 0), 0);
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), kErrNoService);
  EXPECT_TRUE(BindingState::instance().unbound());
  ::close(fd);
}

TEST_F(FrameTest, AbsentReferenceArgumentFailsBothAttemptsBeforeSending) {
  start();
  int attempts = 0;
  int32_t result = run_in_frame("test", [&](BindingHandle&) -> int32_t {
    ++attempts;
    const int32_t* absent = nullptr;
    require_reference(absent);
    return 0;
  });
  EXPECT_EQ(result, kErrNoService);
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(service().requests().empty());
  EXPECT_TRUE(BindingState::instance().unbound());
}

TEST_F(FrameTest, UnloadAndReloadFallBackToTheLocalTransport) {
  start();
  ASSERT_EQ(notifyclient_SetEnv(u"voicehost", 1), kErrNoService);
  unload_hook();
  EXPECT_FALSE(BindingState::instance().string_binding().has_value());
  load_hook();
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  unload_hook();
  // Without the load hook, the first call binds through EnsureBinding.
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0);
  EXPECT_EQ(BindingState::instance().string_binding(), u"ncalrpc:");
  EXPECT_EQ(service().requests().size(), 2u);
}

TEST_F(FrameTest, BigEndianResponseIsConverted) {
  testservice::Options o;
  o.big_endian = true;
  start(o);
  service().script(1, {0x01020304, {}});
  EXPECT_EQ(notifyclient_RegisterDesktopClient(worked_guid(), 7), 0x01020304);
}

TEST_F(FrameTest, RequestLargerThanOneFragmentArrivesWhole) {
  testservice::Options o;
  o.max_recv_frag = rpc::kMinFragment;
  start(o);
  std::u16string text(5000, u'x');
  NdrWriter rq;
  rq.guid(to_guid(worked_guid()));
  rq.string16(text.c_str());
  rq.long_(3);
  rq.long_(255);
  auto [status, handle, failure] = BindingState::instance().ensure();
  ASSERT_EQ(status, 0);
  invoke(*handle, kMsgTagNotify, rq);
  auto requests = service().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].opnum, kMsgTagNotify);
  EXPECT_EQ(requests[0].body, std::vector<uint8_t>(rq.body().begin(), rq.body().end()));
  EXPECT_GE(service().request_fragments(), 8);
}

TEST_F(FrameTest, ResponseSplitOverFragmentsIsReassembled) {
  testservice::Options o;
  o.response_chunk = 8;
  start(o);
  std::vector<uint8_t> outputs(kProcedures[kQueryLock].outputs_size);
  for (size_t i = 0; i < outputs.size(); ++i)
    outputs[i] = static_cast<uint8_t>(i * 7);
  service().script(kQueryLock, {-9, outputs});
  auto [status, handle, failure] = BindingState::instance().ensure();
  ASSERT_EQ(status, 0);
  NdrWriter rq;
  rq.long_(1);
  Response rs = invoke(*handle, kQueryLock, rq);
  NdrReader r = rs.outputs();
  std::vector<uint8_t> got(outputs.size());
  r.chars(got);
  EXPECT_EQ(got, outputs);
  EXPECT_EQ(rs.result(), -9);
}

TEST_F(FrameTest, ResponseAboveTheBoundFailsTheAttempt) {
  start();
  rpc::Settings s = rpc::current_settings();
  s.max_response = 64;
  rpc::configure(s);
  auto [status, handle, failure] = BindingState::instance().ensure();
  ASSERT_EQ(status, 0);
  EXPECT_THROW(invoke(*handle, kQueryLock, NdrWriter{}), rpc::Error);
  EXPECT_NO_THROW(invoke(*handle, kRegisterDesktopClient, NdrWriter{}));
}

TEST_F(FrameTest, SixteenThreadsCallAtOnceEachOnItsOwnConnection) {
  constexpr int kThreads = 16;
  testservice::Options o;
  o.hold_until_concurrent = kThreads;
  start(o);
  rpc::Settings s = rpc::current_settings();
  s.timeout_ms = rpc::kDefaultTimeoutMs;  // the held calls wait for the last thread to arrive
  rpc::configure(s);
  service().script(1, {11, {}});
  std::vector<int32_t> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { results[i] = notifyclient_RegisterDesktopClient(worked_guid(), 7); });
  for (auto& t : threads)
    t.join();
  for (int32_t r : results)
    EXPECT_EQ(r, 11);
  EXPECT_EQ(service().peak_concurrent_calls(), kThreads);
  EXPECT_EQ(service().connections_accepted(), kThreads);
}

TEST_F(FrameTest, SetEnvDuringCallsNeverBreaksACallInProgress) {
  start();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      while (!stop) {
        if (notifyclient_RegisterDesktopClient(worked_guid(), 7) != 0) ++failures;
        ++calls;
      }
    });
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(notifyclient_SetEnv(nullptr, 0), 0);
    std::this_thread::yield();
  }
  while (calls < 20)
    std::this_thread::yield();
  stop = true;
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace notifyclient::testing
