// The client half of the wire check over every procedure: each exported call once through the
// endpoint mapper on port 135 (the check runs in a network namespace of its own), and procedure 26
// through its stub. Exit status 0 when every call answered 0, as the unscripted service does.
#include <cstdio>
#include <cstring>

#include "notifyclient.h"
#include "src/calls.h"
#include "src/frame.h"

int main() {
  int failures = 0;
  auto expect = [&](int32_t result, const char* what) {
    if (result != 0) {
      std::fprintf(stderr, "wire client: %s gave %d\n", what, result);
      ++failures;
    }
  };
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

  expect(notifyclient_SetEnv(u"127.0.0.1", 0), "SetEnv");
  // The service faults the first call; the frame's second attempt succeeds.
  expect(notifyclient_RegisterDesktopClient(id, 7), "RegisterDesktopClient");
  expect(notifyclient_MsgNotify(id, 1, 2, &message), "MsgNotify");
  expect(notifyclient_UnregisterDesktopClient(id), "UnregisterDesktopClient");
  expect(notifyclient_QueryDesktopClient(id, &a), "QueryDesktopClient");
  expect(notifyclient_RemoveAllDesktopClients(), "RemoveAllDesktopClients");
  expect(notifyclient_DsktopCounter(&a, &b, &c), "DsktopCounter");
  expect(notifyclient_Login(id, 1, record), "Login");
  expect(notifyclient_Logout(id), "Logout");
  expect(notifyclient_QueryLogin(id, &a), "QueryLogin");
  expect(notifyclient_MWIAuditStart(1, 2), "MWIAuditStart");
  expect(notifyclient_MWIAuditStop(), "MWIAuditStop");
  expect(notifyclient_MWIAuditQuery(&audit), "MWIAuditQuery");
  expect(notifyclient_GDAuditStart(), "GDAuditStart");
  expect(notifyclient_GDAuditStop(), "GDAuditStop");
  expect(notifyclient_GDAuditQuery(&gd), "GDAuditQuery");
  expect(notifyclient_RUAuditStart(), "RUAuditStart");
  expect(notifyclient_RUAuditStop(), "RUAuditStop");
  expect(notifyclient_RUAuditQuery(&audit), "RUAuditQuery");
  expect(notifyclient_GetConfig(&config), "GetConfig");
  expect(notifyclient_ModConfig(&config), "ModConfig");
  expect(notifyclient_Lock(1, name, &info), "Lock");
  expect(notifyclient_UnLock(1, name), "UnLock");
  expect(notifyclient_QueryLock(1, name, &info, &a), "QueryLock");
  expect(notifyclient_RemoveAllLocks(1), "RemoveAllLocks");
  expect(notifyclient_LockCounter(&a, &b, &c), "LockCounter");
  expect(notifyclient_Control(1, 2, 3, 4), "Control");
  expect(
      notifyclient::run_in_frame(
          "procedure26", [](notifyclient::BindingHandle& h) { return notifyclient::stubs::procedure26(h); }),
      "procedure 26");
  expect(notifyclient_UserProfileChg(id, 1, "user"), "UserProfileChg");
  expect(notifyclient_COSProfileChg(1), "COSProfileChg");
  expect(notifyclient_AlarmProfileChg(), "AlarmProfileChg");
  expect(notifyclient_VFProfileChg(1, "", "vf"), "VFProfileChg");
  expect(notifyclient_RegisterRNA(rna, &a, c21, c8, &s1, &s2, &s3, &b, &s4), "RegisterRNA");
  expect(notifyclient_DeRegisterRNA(rna, c21, 1, 2), "DeRegisterRNA");
  expect(notifyclient_FaxPrintStatus(id, fax, 1, 2, 3, 4), "FaxPrintStatus");
  expect(notifyclient_GetDesktopClientCount(&s1), "GetDesktopClientCount");
  expect(notifyclient_RegisterInVF(id, 1, record, &out), "RegisterInVF");
  expect(notifyclient_UnRegisterInVF(id), "UnRegisterInVF");
  expect(notifyclient_QueryCounterInVF(id, &a), "QueryCounterInVF");
  expect(notifyclient_TestMWIUpdate("0123456789012345678901234567890", 1, 2, &a), "TestMWIUpdate");
  expect(notifyclient_MsgTagNotify(id, u"", 1, 255), "MsgTagNotify");
  expect(notifyclient_ReplicateMessage(id, units, 1), "ReplicateMessage");
  expect(notifyclient_ReplicateSysTags(id, u"a", u"", u"ccc", 1), "ReplicateSysTags");
  expect(notifyclient_ComposeTagReplicationMessage(id, u"a", u"", u"ccc", 1), "ComposeTagReplicationMessage");
  return failures == 0 ? 0 : 1;
}
