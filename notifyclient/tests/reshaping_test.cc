// The calls that reshape their arguments or leave the usual frame, and the ways the calls fail.
#include <cstring>
#include <string>
#include <vector>

#include "src/frame.h"
#include "src/stubs.h"
#include "tests/support.h"
#include "tests/wire_layouts.h"

namespace notifyclient::testing {
namespace {

using testservice::Misbehaviour;

const notifyclient_GUID kId = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
         uint32_t{b.at(at + 3)} << 24;
}

using ReshapingTest = ServiceTest;

TEST_F(ReshapingTest, MsgNotifySendsAll1187BytesWithBothCounts) {
  start();
  MessageRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.bytes, "short", 5);  // meaningful content far shorter than the record
  record.bytes[1186] = 0xee;
  ASSERT_EQ(notifyclient_MsgNotify(kId, 1, 2, &record), 0);
  auto body = service().requests().at(0).body;
  ASSERT_EQ(body.size(), 1219u);
  EXPECT_EQ(u32_at(body, 24), 1187u);
  EXPECT_EQ(u32_at(body, 28), 1187u);
  EXPECT_EQ(std::memcmp(body.data() + 32, record.bytes, 1187), 0);
}

TEST_F(ReshapingTest, MsgTagNotifyWidensTheEightBitValueWithZeroUpperBits) {
  start();
  for (uint8_t flag : {uint8_t{0}, uint8_t{0x7f}, uint8_t{0x80}, uint8_t{0xff}}) {
    ASSERT_EQ(notifyclient_MsgTagNotify(kId, u"t", 0, flag), 0);
    auto body = service().requests().back().body;
    EXPECT_EQ(u32_at(body, body.size() - 4), uint32_t{flag});
  }
}

TEST_F(ReshapingTest, EmptyStringIsCountsOneZeroOneAZeroUnitAndTwoPadBytes) {
  start();
  ASSERT_EQ(notifyclient_MsgTagNotify(kId, u"", 0x0a0b0c0d, 1), 0);
  // clang-format off
  const std::vector<uint8_t> expected_tail = {
      1, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,  // counts 1, 0, 1
      0, 0,                                  // the zero unit
      0, 0,                                  // pad
      0x0d, 0x0c, 0x0b, 0x0a,  1, 0, 0, 0,   // the value, the widened flag
  };
  // clang-format on
  auto body = service().requests().at(0).body;
  ASSERT_EQ(body.size(), 16 + expected_tail.size());
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 16, body.end()), expected_tail);
}

TEST_F(ReshapingTest, VFProfileChgWithAnEmptyFirstStringPutsTheSecondCountsAtTwenty) {
  start();
  ASSERT_EQ(notifyclient_VFProfileChg(3, "", "xyz"), 0);
  auto body = service().requests().at(0).body;
  ASSERT_EQ(body.size(), 36u);
  EXPECT_EQ(u32_at(body, 4), 1u);
  EXPECT_EQ(body[16], 0);           // the first string's terminator
  EXPECT_EQ(u32_at(body, 20), 4u);  // the second string's maximum count
  EXPECT_EQ(u32_at(body, 28), 4u);  // and its actual count
  EXPECT_EQ(std::string(body.begin() + 32, body.end()), std::string("xyz\0", 4));
}

TEST_F(ReshapingTest, GetConfigOverwritesTheRecordWhateverTheResultAndModConfigLeavesIt) {
  start();
  std::vector<int32_t> answer(13);
  for (int i = 0; i < 13; ++i)
    answer[i] = 1000 * i - 1;
  testservice::Scripted s;
  s.result = 99;
  s.outputs = wire::longs(answer);
  service().script(18, s);
  ConfigRecord config;
  for (int i = 0; i < 13; ++i)
    config.words[i] = i;
  EXPECT_EQ(notifyclient_GetConfig(&config), 99);
  EXPECT_EQ(std::vector<int32_t>(config.words, config.words + 13), answer);

  service().script(19, s);  // extra bytes in the answer change nothing
  ConfigRecord sent = config;
  EXPECT_EQ(notifyclient_ModConfig(&config), 99);
  EXPECT_EQ(std::memcmp(&sent, &config, sizeof config), 0);
  EXPECT_EQ(service().requests().back().body, wire::longs(answer));
}

TEST_F(ReshapingTest, LoginAndRegisterInVFSendExactly42RecordBytesAfterTwoCountsOf42) {
  start();
  LoginRecord record;
  for (int i = 0; i < 42; ++i)
    record.bytes[i] = static_cast<unsigned char>(0xc0 + i);
  notifyclient_GUID out{};
  ASSERT_EQ(notifyclient_Login(kId, 1, record), 0);
  ASSERT_EQ(notifyclient_RegisterInVF(kId, 1, record, &out), 0);
  for (const auto& request : service().requests()) {
    ASSERT_EQ(request.body.size(), 70u);
    EXPECT_EQ(u32_at(request.body, 20), 42u);
    EXPECT_EQ(u32_at(request.body, 24), 42u);
    EXPECT_EQ(std::memcmp(request.body.data() + 28, record.bytes, 42), 0);
  }
}

TEST_F(ReshapingTest, RegisterRnaWritesTheTextOnlyOnResultZeroAndNeverMoreThan37Bytes) {
  start();
  wire::RegisterRnaOutputs rna;
  rna.guid = {0xABCDEF01, 0x2345, 0x6789, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
  rna.first = 5;
  auto run = [&](int32_t result, char* text, int32_t& first) {
    service().script(31, {result, wire::register_rna_response(rna, result)});
    int32_t second = 0;
    unsigned char c21[21], c8[8];
    int16_t a, b, c, last;
    return notifyclient_RegisterRNA(text, &first, c21, c8, &a, &b, &c, &second, &last);
  };
  // The scripted outputs are the response without its last four bytes; scripted() is not needed
  // since the service fits them to the procedure's output size.
  char text[64];
  std::memset(text, '#', sizeof text);
  int32_t first = 0;
  EXPECT_EQ(run(0, text, first), 0);
  EXPECT_EQ(std::string(text, 37), std::string("abcdef01-2345-6789-abcd-ef0123456789\0", 37));
  EXPECT_EQ(std::string(text + 37, 27), std::string(27, '#'));

  std::memset(text, '#', sizeof text);
  first = 0;
  EXPECT_EQ(run(7, text, first), 7);
  EXPECT_EQ(std::string(text, 64), std::string(64, '#'));
  EXPECT_EQ(first, 5);  // the other outputs hold what the response carried
}

TEST_F(ReshapingTest, RegisterRnaThenDeRegisterRnaSendsBackTheSame16GuidBytes) {
  start();
  wire::RegisterRnaOutputs rna;
  rna.guid = {0xfedcba98, 0x7654, 0x3210, {0xff, 0x00, 0x11, 0xee, 0x22, 0xdd, 0x33, 0xcc}};
  auto response = wire::register_rna_response(rna, 0);
  service().script(31, {0, std::vector<uint8_t>(response.begin(), response.end() - 4)});
  char text[NOTIFYCLIENT_RNA_ID_SIZE];
  int32_t first, second;
  unsigned char c21[21] = {}, c8[8];
  int16_t a, b, c, last;
  ASSERT_EQ(notifyclient_RegisterRNA(text, &first, c21, c8, &a, &b, &c, &second, &last), 0);
  ASSERT_EQ(notifyclient_DeRegisterRNA(text, c21, 1, 2), 0);
  auto requests = service().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].opnum, 32);
  EXPECT_EQ(std::vector<uint8_t>(requests[1].body.begin(), requests[1].body.begin() + 16),
            std::vector<uint8_t>(response.begin(), response.begin() + 16));
}

// Required outputs absent, or an RNA text that is no GUID: 55003 before any binding is made, so the
// library stays unconfigured and nothing reaches the service.
TEST_F(ReshapingTest, NullArgumentResultsComeBeforeAnyBinding) {
  start();
  const unsigned char c21[21] = {};
  LoginRecord record{};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"TestMWIUpdate",
       [] { return notifyclient_TestMWIUpdate("0123456789012345678901234567890", 1, 2, nullptr); }},
      {"RegisterInVF", [&] { return notifyclient_RegisterInVF(kId, 1, record, nullptr); }},
      {"QueryCounterInVF", [] { return notifyclient_QueryCounterInVF(kId, nullptr); }},
      {"DeRegisterRNA absent", [&] { return notifyclient_DeRegisterRNA(nullptr, c21, 1, 2); }},
      {"DeRegisterRNA empty", [&] { return notifyclient_DeRegisterRNA("", c21, 1, 2); }},
      {"DeRegisterRNA 35",
       [&] { return notifyclient_DeRegisterRNA("01234567-89ab-cdef-0123-456789abcde", c21, 1, 2); }},
      {"DeRegisterRNA 37",
       [&] { return notifyclient_DeRegisterRNA("01234567-89ab-cdef-0123-456789abcdef0", c21, 1, 2); }},
      {"DeRegisterRNA not hex",
       [&] { return notifyclient_DeRegisterRNA("0123456x-89ab-cdef-0123-456789abcdef", c21, 1, 2); }},
      {"DeRegisterRNA hyphen",
       [&] { return notifyclient_DeRegisterRNA("01234567089ab-cdef-0123-456789abcdef", c21, 1, 2); }},
      {"DeRegisterRNA braces",
       [&] { return notifyclient_DeRegisterRNA("{1234567-89ab-cdef-0123-456789abcde}", c21, 1, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BindingState::instance().unload();
    EXPECT_EQ(c.call(), kErrNullArg);
    EXPECT_FALSE(BindingState::instance().string_binding().has_value());
  }
  EXPECT_TRUE(service().requests().empty());
  EXPECT_EQ(service().connections_accepted(), 0);
}

TEST_F(ReshapingTest, DeRegisterRnaAcceptsUpperCaseText) {
  start();
  const unsigned char c21[21] = {};
  ASSERT_EQ(notifyclient_DeRegisterRNA("0123ABCD-89AB-CDEF-0123-456789ABCDEF", c21, 1, 2), 0);
  auto body = service().requests().at(0).body;
  EXPECT_EQ(u32_at(body, 0), 0x0123abcdu);
}

// Absent reference arguments: the stub refuses before sending, the frame drops the binding, re-binds
// once, fails again and gives 55006, leaving the string binding for the next call.
TEST_F(ReshapingTest, AbsentReferenceArgumentCostsOneRebindingAndEndsInNoService) {
  start();
  const unsigned char c21[21] = {};
  unsigned char c8[8];
  int32_t i32;
  int16_t i16;
  LockName name{};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"MsgNotify record", [] { return notifyclient_MsgNotify(kId, 1, 2, nullptr); }},
      {"TestMWIUpdate text", [&] { return notifyclient_TestMWIUpdate(nullptr, 1, 2, &i32); }},
      {"MsgTagNotify tag", [] { return notifyclient_MsgTagNotify(kId, nullptr, 1, 2); }},
      {"ReplicateMessage units", [] { return notifyclient_ReplicateMessage(kId, nullptr, 1); }},
      {"ComposeTagReplicationMessage third",
       [] { return notifyclient_ComposeTagReplicationMessage(kId, u"a", u"b", nullptr, 1); }},
      {"QueryDesktopClient", [] { return notifyclient_QueryDesktopClient(kId, nullptr); }},
      {"DsktopCounter", [&] { return notifyclient_DsktopCounter(&i32, nullptr, &i32); }},
      {"GetDesktopClientCount", [] { return notifyclient_GetDesktopClientCount(nullptr); }},
      {"QueryLogin", [] { return notifyclient_QueryLogin(kId, nullptr); }},
      {"Lock", [&] { return notifyclient_Lock(1, name, nullptr); }},
      {"QueryLock info", [&] { return notifyclient_QueryLock(1, name, nullptr, &i32); }},
      {"LockCounter", [&] { return notifyclient_LockCounter(nullptr, &i32, &i32); }},
      {"RegisterRNA text",
       [&] { return notifyclient_RegisterRNA(nullptr, &i32, c8, c8, &i16, &i16, &i16, &i32, &i16); }},
      {"RegisterRNA last",
       [&] {
         char text[37];
         return notifyclient_RegisterRNA(text, &i32, c8, c8, &i16, &i16, &i16, &i32, nullptr);
       }},
      {"DeRegisterRNA chars",
       [] { return notifyclient_DeRegisterRNA("01234567-89ab-cdef-0123-456789abcdef", nullptr, 1, 2); }},
      {"MWIAuditQuery", [] { return notifyclient_MWIAuditQuery(nullptr); }},
      {"GDAuditQuery", [] { return notifyclient_GDAuditQuery(nullptr); }},
      {"RUAuditQuery", [] { return notifyclient_RUAuditQuery(nullptr); }},
      {"GetConfig", [] { return notifyclient_GetConfig(nullptr); }},
      {"ModConfig", [] { return notifyclient_ModConfig(nullptr); }},
      {"UserProfileChg", [] { return notifyclient_UserProfileChg(kId, 1, nullptr); }},
      {"VFProfileChg second", [] { return notifyclient_VFProfileChg(1, "a", nullptr); }},
      {"FaxPrintStatus", [] { return notifyclient_FaxPrintStatus(kId, nullptr, 1, 2, 3, 4); }},
  };
  (void)c21;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(notifyclient_SetEnv(nullptr, 0), 0);
    std::shared_ptr<BindingHandle> first = BindingState::instance().current_handle();
    EXPECT_EQ(c.call(), kErrNoService);
    EXPECT_TRUE(BindingState::instance().unbound());
    EXPECT_EQ(BindingState::instance().string_binding(), u"ncalrpc:");
    // The next call re-makes the handle and goes through.
    EXPECT_EQ(notifyclient_AlarmProfileChg(), 0);
    EXPECT_NE(BindingState::instance().current_handle(), first);
  }
  for (const auto& r : service().requests())
    EXPECT_EQ(r.opnum, 29);
}

TEST_F(ReshapingTest, ReplicateSysTagsMakesOneAttemptAndLeavesTheBindingAsItWas) {
  start();
  std::shared_ptr<BindingHandle> handle = BindingState::instance().current_handle();
  ASSERT_TRUE(handle);

  // A completed call.
  EXPECT_EQ(notifyclient_ReplicateSysTags(kId, u"a", u"b", u"c", 1), 0);
  EXPECT_EQ(service().requests().size(), 1u);

  // A failing attempt is not repeated and drops nothing.
  service().misbehave(Misbehaviour::kFault, 1);
  EXPECT_EQ(notifyclient_ReplicateSysTags(kId, u"a", u"b", u"c", 2), 0);
  EXPECT_EQ(service().requests().size(), 2u);
  EXPECT_FALSE(BindingState::instance().unbound());
  EXPECT_EQ(BindingState::instance().current_handle(), handle);

  // An absent string: nothing sent, nothing dropped, still 0.
  EXPECT_EQ(notifyclient_ReplicateSysTags(kId, u"a", nullptr, u"c", 3), 0);
  EXPECT_EQ(service().requests().size(), 2u);
  EXPECT_EQ(BindingState::instance().current_handle(), handle);

  // Without a valid handle it makes none.
  BindingState::instance().drop(handle);
  ASSERT_TRUE(BindingState::instance().unbound());
  EXPECT_EQ(notifyclient_ReplicateSysTags(kId, u"a", u"b", u"c", 4), 0);
  EXPECT_TRUE(BindingState::instance().unbound());
  EXPECT_EQ(service().requests().size(), 2u);

  BindingState::instance().unload();
  EXPECT_EQ(notifyclient_ReplicateSysTags(kId, u"a", u"b", u"c", 5), 0);
  EXPECT_FALSE(BindingState::instance().string_binding().has_value());
  EXPECT_EQ(service().requests().size(), 2u);
}

TEST_F(ReshapingTest, WithTheServiceStoppedReplicateSysTagsGivesZeroAndItsTwinNoService) {
  start();
  service().stop();
  std::shared_ptr<BindingHandle> handle = BindingState::instance().current_handle();
  EXPECT_EQ(notifyclient_ReplicateSysTags(kId, u"", u"", u"", 0), 0);
  EXPECT_FALSE(BindingState::instance().unbound());
  EXPECT_EQ(BindingState::instance().current_handle(), handle);
  EXPECT_EQ(BindingState::instance().string_binding(), u"ncalrpc:");

  EXPECT_EQ(notifyclient_ComposeTagReplicationMessage(kId, u"", u"", u"", 0), kErrNoService);
  EXPECT_TRUE(BindingState::instance().unbound());
  EXPECT_EQ(notifyclient_MsgTagNotify(kId, u"", 0, 0), kErrNoService);
}

TEST_F(ReshapingTest, ProceduresWithoutResultReturnZeroWhateverTheServiceAnswers) {
  start();
  const char16_t units[21] = {};
  for (uint16_t opnum = 39; opnum <= 42; ++opnum)
    service().script(opnum, {12345, {}});
  EXPECT_EQ(notifyclient_MsgTagNotify(kId, u"x", 0, 0), 0);
  EXPECT_EQ(notifyclient_ReplicateMessage(kId, units, 0), 0);
  EXPECT_EQ(notifyclient_ReplicateSysTags(kId, u"", u"", u"", 0), 0);
  EXPECT_EQ(notifyclient_ComposeTagReplicationMessage(kId, u"", u"", u"", 0), 0);
  EXPECT_EQ(service().requests().size(), 4u);
}

TEST_F(ReshapingTest, ShortResponseWritesNoOutputs) {
  start();
  service().misbehave(Misbehaviour::kShortBody, 2);
  LockInfo info;
  std::memset(&info, 0x33, sizeof info);
  LockInfo before = info;
  int32_t out = 77;
  LockName name{};
  EXPECT_EQ(notifyclient_QueryLock(1, name, &info, &out), kErrNoService);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  EXPECT_EQ(out, 77);
}

}  // namespace
}  // namespace notifyclient::testing
