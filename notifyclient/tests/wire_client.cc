// The client half of the wire check: calls through the endpoint mapper on the default port 135 (the
// check runs in a network namespace of its own). "fragments" sends a request of many fragments and
// reads a response of several; "procedures" makes each exported call once, and procedure 26 through
// its stub. Exit status 0 when every call answered as scripted (the unscripted service answers 0).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "notifyclient.h"
#include "src/binding.h"
#include "src/frame.h"
#include "src/invoke.h"
#include "src/stubs.h"

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "wire client: %s\n", what);
    ++failures;
  }
}

void expect_zero(int32_t result, const char* what) {
  if (result != 0) {
    std::fprintf(stderr, "wire client: %s gave %d\n", what, result);
    ++failures;
  }
}

void fragments() {
  using namespace notifyclient;
  notifyclient_GUID guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  expect(notifyclient_SetEnv(u"127.0.0.1", 0) == 0, "SetEnv");
  // The service faults the first call; the frame's second attempt succeeds.
  expect(notifyclient_RegisterDesktopClient(guid, 7) == 0, "RegisterDesktopClient after a fault");
  expect(notifyclient_RegisterDesktopClient(guid, 8) == 0, "RegisterDesktopClient");

  auto [status, handle, failure] = BindingState::instance().ensure();
  expect(status == 0, "binding");
  if (status != 0) return;
  try {
    std::u16string text(6000, u'n');
    NdrWriter rq;
    rq.guid(Guid{});
    rq.string16(text.c_str());
    rq.long_(1);
    rq.long_(255);
    invoke(*handle, kMsgTagNotify, rq);
    NdrWriter lock;
    lock.long_(1);
    const uint8_t name[32] = {'l', 'o', 'c', 'k'};
    lock.chars(name);
    expect(invoke(*handle, kQueryLock, lock).result() == 0, "QueryLock");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wire client: %s\n", e.what());
    ++failures;
  }
}

void procedures() {
  notifyclient_GUID id{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  MessageRecord message{};
  LoginRecord record{};
  LockName name{};
  std::memcpy(name.chars, "lock", 4);
  LockInfo info{};
  AuditStatus audit;
  GDAuditStatus gd;
  ConfigRecord config{};
  int16_t fax[100] = {};
  char16_t units[21] = {u'u'};
  int32_t a, b, c;
  int16_t s1, s2, s3, s4;
  unsigned char c21[21] = {}, c8[8];
  char rna[NOTIFYCLIENT_RNA_ID_SIZE];
  notifyclient_GUID out;

  expect_zero(notifyclient_SetEnv(u"127.0.0.1", 0), "SetEnv");
  // The service faults the first call; the frame's second attempt succeeds.
  expect_zero(notifyclient_RegisterDesktopClient(id, 7), "RegisterDesktopClient");
  expect_zero(notifyclient_MsgNotify(id, 1, 2, &message), "MsgNotify");
  expect_zero(notifyclient_UnregisterDesktopClient(id), "UnregisterDesktopClient");
  expect_zero(notifyclient_QueryDesktopClient(id, &a), "QueryDesktopClient");
  expect_zero(notifyclient_RemoveAllDesktopClients(), "RemoveAllDesktopClients");
  expect_zero(notifyclient_DsktopCounter(&a, &b, &c), "DsktopCounter");
  expect_zero(notifyclient_Login(id, 1, record), "Login");
  expect_zero(notifyclient_Logout(id), "Logout");
  expect_zero(notifyclient_QueryLogin(id, &a), "QueryLogin");
  expect_zero(notifyclient_MWIAuditStart(1, 2), "MWIAuditStart");
  expect_zero(notifyclient_MWIAuditStop(), "MWIAuditStop");
  expect_zero(notifyclient_MWIAuditQuery(&audit), "MWIAuditQuery");
  expect_zero(notifyclient_GDAuditStart(), "GDAuditStart");
  expect_zero(notifyclient_GDAuditStop(), "GDAuditStop");
  expect_zero(notifyclient_GDAuditQuery(&gd), "GDAuditQuery");
  expect_zero(notifyclient_RUAuditStart(), "RUAuditStart");
  expect_zero(notifyclient_RUAuditStop(), "RUAuditStop");
  expect_zero(notifyclient_RUAuditQuery(&audit), "RUAuditQuery");
  expect_zero(notifyclient_GetConfig(&config), "GetConfig");
  expect_zero(notifyclient_ModConfig(&config), "ModConfig");
  expect_zero(notifyclient_Lock(1, name, &info), "Lock");
  expect_zero(notifyclient_UnLock(1, name), "UnLock");
  expect_zero(notifyclient_QueryLock(1, name, &info, &a), "QueryLock");
  expect_zero(notifyclient_RemoveAllLocks(1), "RemoveAllLocks");
  expect_zero(notifyclient_LockCounter(&a, &b, &c), "LockCounter");
  expect_zero(notifyclient_Control(1, 2, 3, 4), "Control");
  expect_zero(
      notifyclient::run_in_frame(
          "procedure26", [](notifyclient::BindingHandle& h) { return notifyclient::stubs::procedure26(h); }),
      "procedure 26");
  expect_zero(notifyclient_UserProfileChg(id, 1, "user"), "UserProfileChg");
  expect_zero(notifyclient_COSProfileChg(1), "COSProfileChg");
  expect_zero(notifyclient_AlarmProfileChg(), "AlarmProfileChg");
  expect_zero(notifyclient_VFProfileChg(1, "", "vf"), "VFProfileChg");
  expect_zero(notifyclient_RegisterRNA(rna, &a, c21, c8, &s1, &s2, &s3, &b, &s4), "RegisterRNA");
  expect_zero(notifyclient_DeRegisterRNA(rna, c21, 1, 2), "DeRegisterRNA");
  expect_zero(notifyclient_FaxPrintStatus(id, fax, 1, 2, 3, 4), "FaxPrintStatus");
  expect_zero(notifyclient_GetDesktopClientCount(&s1), "GetDesktopClientCount");
  expect_zero(notifyclient_RegisterInVF(id, 1, record, &out), "RegisterInVF");
  expect_zero(notifyclient_UnRegisterInVF(id), "UnRegisterInVF");
  expect_zero(notifyclient_QueryCounterInVF(id, &a), "QueryCounterInVF");
  expect_zero(notifyclient_TestMWIUpdate("0123456789012345678901234567890", 1, 2, &a), "TestMWIUpdate");
  expect_zero(notifyclient_MsgTagNotify(id, u"", 1, 255), "MsgTagNotify");
  expect_zero(notifyclient_ReplicateMessage(id, units, 1), "ReplicateMessage");
  expect_zero(notifyclient_ReplicateSysTags(id, u"a", u"", u"ccc", 1), "ReplicateSysTags");
  expect_zero(notifyclient_ComposeTagReplicationMessage(id, u"a", u"", u"ccc", 1),
              "ComposeTagReplicationMessage");
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "fragments") {
    fragments();
  } else if (mode == "procedures") {
    procedures();
  } else {
    std::fprintf(stderr, "usage: %s fragments|procedures\n", argv[0]);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
