// Every procedure of the interface through its exported call, against the test service: the request
// body the service received, byte for byte against the layouts of tests/wire_layouts.h, and every
// output written back from a scripted response. Then the calls that reshape their arguments, and
// the ways they fail.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/frame.h"
#include "src/stubs.h"
#include "tests/support.h"
#include "tests/wire_layouts.h"

namespace notifyclient::testing {
namespace {

using wire::Bytes;
using wire::GuidFields;

// Values chosen so that every byte of every field differs from its neighbours and from a pad.
const notifyclient_GUID kId = {0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf1, 0xf2}};
const notifyclient_GUID kOutGuid = {
    0xa1a2a3a4, 0xb1b2, 0xc1c2, {0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8}};

GuidFields fields(const notifyclient_GUID& g) {
  GuidFields f{g.Data1, g.Data2, g.Data3, {}};
  std::copy(std::begin(g.Data4), std::end(g.Data4), f.data4.begin());
  return f;
}

template <size_t N>
std::array<uint8_t, N> pattern(uint8_t seed) {
  std::array<uint8_t, N> a{};
  for (size_t i = 0; i < N; ++i)
    a[i] = static_cast<uint8_t>(seed + 7 * i + 1);
  return a;
}

MessageRecord message_record() {
  MessageRecord r;
  auto p = pattern<1187>(3);
  std::memcpy(r.bytes, p.data(), p.size());
  return r;
}

LoginRecord login_record(uint8_t seed) {
  LoginRecord r;
  auto p = pattern<42>(seed);
  std::memcpy(r.bytes, p.data(), p.size());
  return r;
}

LockName lock_name() {
  LockName n;
  std::memset(n.chars, 0, sizeof n.chars);
  std::memcpy(n.chars, "mailbox-4711/greeting", 21);
  return n;
}

std::array<uint8_t, 128> lock_chars(uint8_t seed) {
  return pattern<128>(seed);
}

std::span<const uint8_t, 32> name_bytes() {
  static const LockName kName = lock_name();
  return std::span<const uint8_t, 32>(reinterpret_cast<const uint8_t*>(kName.chars), 32);
}

// A response body split the way the service is scripted: outputs, then the long result.
testservice::Scripted scripted(const Bytes& body, bool has_result = true) {
  testservice::Scripted s;
  if (!has_result) {
    s.outputs = body;
    return s;
  }
  s.outputs.assign(body.begin(), body.end() - 4);
  uint32_t r = 0;
  for (int i = 3; i >= 0; --i)
    r = r << 8 | body[body.size() - 4 + i];
  s.result = static_cast<int32_t>(r);
  return s;
}

struct ProcedureCase {
  uint16_t opnum;
  Bytes request;                  // what the service must receive
  Bytes response;                 // what it answers
  bool has_result;                // the response ends in the long result
  int32_t expected;               // what the exported call returns
  std::function<int32_t()> call;  // makes the call and checks its outputs
};

constexpr int32_t result_of(uint16_t opnum) {
  return 7000 + opnum;
}

std::vector<ProcedureCase> all_procedures() {
  const GuidFields id = fields(kId);
  const std::array<int32_t, 1> one = {0x01020304};
  const std::array<int32_t, 3> three = {-5, 0x7fffffff, 12345};
  const std::array<int32_t, 4> audit = {11, -12, 13, 0x14151617};
  const std::array<int32_t, 7> gd_audit = {21, 22, -23, 24, 25, 26, 0x27282930};
  std::array<int32_t, 13> config_in{}, config_out{};
  for (int i = 0; i < 13; ++i)
    config_in[i] = 100 + i, config_out[i] = -200 - i;
  static const MessageRecord kMessage = message_record();
  static const LoginRecord kLogin = login_record(9), kVfRecord = login_record(77);
  static const LockName kLockName = lock_name();
  const auto lock_in = lock_chars(40), lock_out = lock_chars(90);
  const auto mwi_text = pattern<31>(50);
  std::array<uint16_t, 21> units{};
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<uint16_t>(u'A' + i);
  units[20] = 0x263a;  // beyond ASCII
  std::array<uint16_t, 100> fax{};
  for (size_t i = 0; i < fax.size(); ++i)
    fax[i] = static_cast<uint16_t>(0x8000 + 3 * i);
  const auto rna21 = pattern<21>(60);
  wire::RegisterRnaOutputs rna;
  rna.guid = fields(kOutGuid);
  rna.first = -31;
  rna.chars21 = pattern<21>(120);
  rna.chars8 = pattern<8>(200);
  rna.shorts[0] = -2, rna.shorts[1] = 0x7ffe, rna.shorts[2] = 0x1234;
  rna.second = 0x0badf00d;
  rna.last = -7;

  const std::u16string tag = u"tag\u00e9";
  const std::u16string s1 = u"first", s2 = u"", s3 = u"third string";
  const std::string profile = "user profile", vf1 = "vf-a", vf2 = "second vf text";

  std::vector<ProcedureCase> cases;
  auto add = [&](uint16_t opnum, Bytes request, Bytes response, std::function<int32_t()> call) {
    bool has_result = opnum < 39;
    cases.push_back({opnum, std::move(request), std::move(response), has_result,
                     has_result ? result_of(opnum) : 0, std::move(call)});
  };
  auto result_only = [](uint16_t opnum) { return wire::result_only(result_of(opnum)); };
  auto counters = [&](uint16_t opnum, auto export_call) {
    add(opnum, wire::empty_body(), wire::longs_then_result(three, result_of(opnum)), [=] {
      int32_t a = 0, b = 0, c = 0;
      int32_t r = export_call(&a, &b, &c);
      EXPECT_EQ((std::array<int32_t, 3>{a, b, c}), three);
      return r;
    });
  };
  auto audit_query = [&](uint16_t opnum, auto export_call) {
    add(opnum, wire::empty_body(), wire::longs_then_result(audit, result_of(opnum)), [=] {
      AuditStatus s;
      std::memset(&s, 0x5a, sizeof s);
      int32_t r = export_call(&s);
      EXPECT_TRUE(std::equal(audit.begin(), audit.end(), s.words));
      return r;
    });
  };
  auto no_args = [&](uint16_t opnum, int32_t (*export_call)()) {
    add(opnum, wire::empty_body(), result_only(opnum), export_call);
  };
  auto one_guid = [&](uint16_t opnum, int32_t (*export_call)(notifyclient_GUID)) {
    add(opnum, wire::guid_only(id), result_only(opnum), [=] { return export_call(kId); });
  };
  auto guid_query = [&](uint16_t opnum, int32_t (*export_call)(notifyclient_GUID, int32_t*)) {
    add(opnum, wire::guid_only(id), wire::longs_then_result(one, result_of(opnum)), [=] {
      int32_t out = 0;
      int32_t r = export_call(kId, &out);
      EXPECT_EQ(out, one[0]);
      return r;
    });
  };

  add(0, wire::msg_notify(id, -100000, -3, std::span<const uint8_t, 1187>(kMessage.bytes)), result_only(0),
      [] { return notifyclient_MsgNotify(kId, -100000, -3, &kMessage); });
  add(1, wire::guid_and_short(id, 0x1234), result_only(1),
      [] { return notifyclient_RegisterDesktopClient(kId, 0x1234); });
  one_guid(2, notifyclient_UnregisterDesktopClient);
  guid_query(3, notifyclient_QueryDesktopClient);
  no_args(4, notifyclient_RemoveAllDesktopClients);
  counters(5, notifyclient_DsktopCounter);
  add(6, wire::login(id, -9, std::span<const uint8_t, 42>(kLogin.bytes)), result_only(6),
      [] { return notifyclient_Login(kId, -9, kLogin); });
  one_guid(7, notifyclient_Logout);
  guid_query(8, notifyclient_QueryLogin);
  add(9, wire::longs(std::array<int32_t, 2>{-1, 0x10203040}), result_only(9),
      [] { return notifyclient_MWIAuditStart(-1, 0x10203040); });
  no_args(10, notifyclient_MWIAuditStop);
  audit_query(11, notifyclient_MWIAuditQuery);
  no_args(12, notifyclient_GDAuditStart);
  no_args(13, notifyclient_GDAuditStop);
  add(14, wire::empty_body(), wire::longs_then_result(gd_audit, result_of(14)), [=] {
    GDAuditStatus s;
    std::memset(&s, 0x5a, sizeof s);
    int32_t r = notifyclient_GDAuditQuery(&s);
    EXPECT_TRUE(std::equal(gd_audit.begin(), gd_audit.end(), s.words));
    return r;
  });
  no_args(15, notifyclient_RUAuditStart);
  no_args(16, notifyclient_RUAuditStop);
  audit_query(17, notifyclient_RUAuditQuery);
  add(18, wire::longs(config_in), wire::longs_then_result(config_out, result_of(18)), [=] {
    ConfigRecord c{};
    std::copy(config_in.begin(), config_in.end(), c.words);
    int32_t r = notifyclient_GetConfig(&c);
    EXPECT_TRUE(std::equal(config_out.begin(), config_out.end(), c.words));
    return r;
  });
  add(19, wire::longs(config_in), result_only(19), [=] {
    ConfigRecord c{};
    std::copy(config_in.begin(), config_in.end(), c.words);
    int32_t r = notifyclient_ModConfig(&c);
    EXPECT_TRUE(std::equal(config_in.begin(), config_in.end(), c.words));
    return r;
  });
  add(20, wire::lock(-20, name_bytes(), 0x2020, lock_in),
      wire::lock_info_then_result(-0x2121, lock_out, result_of(20)), [=] {
        LockInfo info;
        info.value = 0x2020;
        std::memcpy(info.chars, lock_in.data(), 128);
        int32_t r = notifyclient_Lock(-20, kLockName, &info);
        EXPECT_EQ(info.value, -0x2121);
        EXPECT_EQ(std::memcmp(info.chars, lock_out.data(), 128), 0);
        return r;
      });
  add(21, wire::lock_name(21, name_bytes()), result_only(21),
      [] { return notifyclient_UnLock(21, kLockName); });
  add(22, wire::lock_name(22, name_bytes()),
      wire::query_lock_response(0x2222, lock_out, -2323, result_of(22)), [=] {
        LockInfo info;
        std::memset(&info, 0x5a, sizeof info);
        int32_t out = 0;
        int32_t r = notifyclient_QueryLock(22, kLockName, &info, &out);
        EXPECT_EQ(info.value, 0x2222);
        EXPECT_EQ(std::memcmp(info.chars, lock_out.data(), 128), 0);
        EXPECT_EQ(out, -2323);
        return r;
      });
  add(23, wire::longs(std::array<int32_t, 1>{-23}), result_only(23),
      [] { return notifyclient_RemoveAllLocks(-23); });
  counters(24, notifyclient_LockCounter);
  add(25, wire::longs(std::array<int32_t, 4>{1, -2, 3, 0x7ffffffe}), result_only(25),
      [] { return notifyclient_Control(1, -2, 3, 0x7ffffffe); });
  add(26, wire::empty_body(), result_only(26),
      [] { return run_in_frame("procedure26", [](BindingHandle& h) { return stubs::procedure26(h); }); });
  add(27, wire::user_profile_chg(id, 27, profile), result_only(27),
      [=] { return notifyclient_UserProfileChg(kId, 27, profile.c_str()); });
  add(28, wire::longs(std::array<int32_t, 1>{-28}), result_only(28),
      [] { return notifyclient_COSProfileChg(-28); });
  no_args(29, notifyclient_AlarmProfileChg);
  add(30, wire::vf_profile_chg(30, vf1, vf2), result_only(30),
      [=] { return notifyclient_VFProfileChg(30, vf1.c_str(), vf2.c_str()); });
  // Result 0, so that the text of the registration's GUID is written too.
  Bytes rna_response = wire::register_rna_response(rna, 0);
  cases.push_back({31, wire::empty_body(), rna_response, true, 0, [=] {
                     char text[40];
                     std::memset(text, 'x', sizeof text);
                     int32_t first = 0, second = 0;
                     unsigned char c21[21] = {}, c8[8] = {};
                     int16_t a = 0, b = 0, c = 0, last = 0;
                     int32_t r = notifyclient_RegisterRNA(text, &first, c21, c8, &a, &b, &c, &second, &last);
                     EXPECT_STREQ(text, "a1a2a3a4-b1b2-c1c2-d1d2-d3d4d5d6d7d8");
                     EXPECT_EQ(text[37], 'x');
                     EXPECT_EQ(first, rna.first);
                     EXPECT_EQ(std::memcmp(c21, rna.chars21.data(), 21), 0);
                     EXPECT_EQ(std::memcmp(c8, rna.chars8.data(), 8), 0);
                     EXPECT_EQ(a, rna.shorts[0]);
                     EXPECT_EQ(b, rna.shorts[1]);
                     EXPECT_EQ(c, rna.shorts[2]);
                     EXPECT_EQ(second, rna.second);
                     EXPECT_EQ(last, rna.last);
                     return r;
                   }});
  add(32, wire::deregister_rna(id, rna21, -32, 0x32323232), result_only(32), [=] {
    return notifyclient_DeRegisterRNA("11223344-5566-7788-99aa-bbccddeef1f2", rna21.data(), -32, 0x32323232);
  });
  add(33, wire::fax_print_status(id, fax, -1, 2, -3, 4), result_only(33), [=] {
    int16_t status[100];
    std::memcpy(status, fax.data(), sizeof status);
    return notifyclient_FaxPrintStatus(kId, status, -1, 2, -3, 4);
  });
  add(34, wire::empty_body(), wire::short_then_result(-3434, result_of(34)), [] {
    int16_t count = 0;
    int32_t r = notifyclient_GetDesktopClientCount(&count);
    EXPECT_EQ(count, -3434);
    return r;
  });
  add(35, wire::login(id, 35, std::span<const uint8_t, 42>(kVfRecord.bytes)),
      wire::guid_then_result(fields(kOutGuid), result_of(35)), [] {
        notifyclient_GUID out{};
        int32_t r = notifyclient_RegisterInVF(kId, 35, kVfRecord, &out);
        EXPECT_EQ(std::memcmp(&out, &kOutGuid, sizeof out), 0);
        return r;
      });
  one_guid(36, notifyclient_UnRegisterInVF);
  guid_query(37, notifyclient_QueryCounterInVF);
  add(38, wire::test_mwi_update(mwi_text, 38, -38), wire::longs_then_result(one, result_of(38)), [=] {
    int32_t out = 0;
    int32_t r = notifyclient_TestMWIUpdate(reinterpret_cast<const char*>(mwi_text.data()), 38, -38, &out);
    EXPECT_EQ(out, one[0]);
    return r;
  });
  add(39, wire::msg_tag_notify(id, tag, -39, 0xff), {},
      [=] { return notifyclient_MsgTagNotify(kId, tag.c_str(), -39, 0xff); });
  add(40, wire::replicate_message(id, units, 40), {}, [=] {
    char16_t u[21];
    std::copy(units.begin(), units.end(), u);
    return notifyclient_ReplicateMessage(kId, u, 40);
  });
  add(41, wire::replicate_tags(id, s1, s2, s3, 41), {},
      [=] { return notifyclient_ReplicateSysTags(kId, s1.c_str(), s2.c_str(), s3.c_str(), 41); });
  add(42, wire::replicate_tags(id, s3, s1, s2, -42), {}, [=] {
    return notifyclient_ComposeTagReplicationMessage(kId, s3.c_str(), s1.c_str(), s2.c_str(), -42);
  });
  return cases;
}

using ProcedureTest = ServiceTest;

TEST_F(ProcedureTest, EveryProcedureSendsItsLayoutAndWritesBackEveryOutput) {
  start();
  std::vector<ProcedureCase> cases = all_procedures();
  ASSERT_EQ(cases.size(), 43u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const ProcedureCase& c = cases[i];
    SCOPED_TRACE("procedure " + std::to_string(c.opnum));
    ASSERT_EQ(c.opnum, i);
    service().script(c.opnum, scripted(c.response, c.has_result));
    size_t before = service().requests().size();
    EXPECT_EQ(c.call(), c.expected);
    auto requests = service().requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().opnum, c.opnum);
    EXPECT_EQ(requests.back().body, c.request);
  }
}

// The same traffic over TCP, through the endpoint mapper.
TEST_F(ProcedureTest, EveryProcedureOverTcp) {
  start();
  ASSERT_EQ(notifyclient_SetEnv(u"127.0.0.1", 0), 0);
  for (const ProcedureCase& c : all_procedures()) {
    SCOPED_TRACE("procedure " + std::to_string(c.opnum));
    service().script(c.opnum, scripted(c.response, c.has_result));
    EXPECT_EQ(c.call(), c.expected);
    auto requests = service().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().opnum, c.opnum);
    EXPECT_EQ(requests.back().body, c.request);
  }
}

}  // namespace
}  // namespace notifyclient::testing
