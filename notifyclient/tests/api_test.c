/* Drives every export of notifyclient.h from C, NULL arguments included. Nothing serves the local
 * socket during this test (it shares a lock with the other tests of the fixed path), so every call
 * that reaches for the service answers 55006, and the calls that test their outputs first answer
 * 55003 without reaching for it. A check beside this test makes sure that every name of
 * exports.txt is called here. */
#include <stdio.h>
#include <string.h>
#include <uchar.h>

#include "notifyclient.h"

static int failures = 0;

static void expect(int32_t got, int32_t want, const char* what) {
  if (got != want) {
    fprintf(stderr, "%s: got %d, want %d\n", what, (int)got, (int)want);
    ++failures;
  }
}

#define NO_SERVICE(call) expect(call, NOTIFYCLIENT_ERR_NO_SERVICE, #call)
#define NULL_ARG(call) expect(call, NOTIFYCLIENT_ERR_NULL_ARG, #call)

/* notifyclient_SetEnv and the worked call, notifyclient_RegisterDesktopClient. */
static void binding(void) {
  notifyclient_GUID guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  char16_t longest[128], too_long[129];
  size_t i;
  for (i = 0; i < 127; ++i)
    longest[i] = u'a';
  longest[127] = 0;
  for (i = 0; i < 128; ++i)
    too_long[i] = u'a';
  too_long[128] = 0;

  expect(notifyclient_SetEnv(NULL, 0), 0, "SetEnv(NULL, 0)");
  expect(notifyclient_SetEnv(NULL, 1), 0, "SetEnv(NULL, 1)");
  expect(notifyclient_SetEnv(u"", 0), 0, "SetEnv(empty, 0)");
  expect(notifyclient_RegisterDesktopClient(guid, 7), NOTIFYCLIENT_ERR_NO_SERVICE,
         "call with no local service");
  expect(notifyclient_SetEnv(u"voicehost", 1), NOTIFYCLIENT_ERR_NO_SERVICE, "SetEnv with SPX");
  expect(notifyclient_RegisterDesktopClient(guid, 7), NOTIFYCLIENT_ERR_NO_SERVICE, "call over SPX");
  expect(notifyclient_SetEnv(longest, 0), 0, "SetEnv with 127 units");
  expect(notifyclient_SetEnv(too_long, 0), NOTIFYCLIENT_ERR_NO_SERVICE, "SetEnv with 128 units");
  expect(notifyclient_SetEnv(NULL, 0), 0, "SetEnv back to local");
}

/* The other 41 calls, on the local transport that nothing serves. */
static void calls(void) {
  notifyclient_GUID id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  MessageRecord message;
  LoginRecord record;
  LockName name;
  LockInfo info;
  AuditStatus audit;
  GDAuditStatus gd;
  ConfigRecord config;
  int16_t fax[100];
  char16_t units[21];
  int32_t a, b, c;
  int16_t s1, s2, s3, s4;
  unsigned char c21[21], c8[8];
  char rna[NOTIFYCLIENT_RNA_ID_SIZE];
  notifyclient_GUID out;
  memset(&message, 0, sizeof message);
  memset(&record, 0, sizeof record);
  memset(&name, 0, sizeof name);
  memset(&info, 0, sizeof info);
  memset(&config, 0, sizeof config);
  memset(fax, 0, sizeof fax);
  memset(units, 0, sizeof units);
  memset(c21, 0, sizeof c21);
  memset(rna, '#', sizeof rna);

  NO_SERVICE(notifyclient_MsgNotify(id, 1, 2, &message));
  NO_SERVICE(notifyclient_MsgNotify(id, 1, 2, NULL));
  NULL_ARG(notifyclient_TestMWIUpdate("0123456789012345678901234567890", 1, 2, NULL));
  NO_SERVICE(notifyclient_TestMWIUpdate(NULL, 1, 2, &a));
  NO_SERVICE(notifyclient_MsgTagNotify(id, u"tag", 1, 255));
  NO_SERVICE(notifyclient_MsgTagNotify(id, NULL, 1, 255));
  NO_SERVICE(notifyclient_ReplicateMessage(id, units, 1));
  NO_SERVICE(notifyclient_ReplicateMessage(id, NULL, 1));
  expect(notifyclient_ReplicateSysTags(id, u"a", u"b", u"c", 1), 0, "ReplicateSysTags");
  expect(notifyclient_ReplicateSysTags(id, NULL, NULL, NULL, 1), 0, "ReplicateSysTags(NULL)");
  NO_SERVICE(notifyclient_ComposeTagReplicationMessage(id, u"a", u"b", u"c", 1));
  NO_SERVICE(notifyclient_ComposeTagReplicationMessage(id, NULL, u"b", u"c", 1));

  NO_SERVICE(notifyclient_UnregisterDesktopClient(id));
  NO_SERVICE(notifyclient_QueryDesktopClient(id, &a));
  NO_SERVICE(notifyclient_QueryDesktopClient(id, NULL));
  NO_SERVICE(notifyclient_RemoveAllDesktopClients());
  NO_SERVICE(notifyclient_DsktopCounter(&a, &b, &c));
  NO_SERVICE(notifyclient_DsktopCounter(NULL, NULL, NULL));
  NO_SERVICE(notifyclient_GetDesktopClientCount(&s1));
  NO_SERVICE(notifyclient_GetDesktopClientCount(NULL));
  NO_SERVICE(notifyclient_Login(id, 1, record));
  NO_SERVICE(notifyclient_Logout(id));
  NO_SERVICE(notifyclient_QueryLogin(id, &a));
  NO_SERVICE(notifyclient_QueryLogin(id, NULL));
  NO_SERVICE(notifyclient_RegisterInVF(id, 1, record, &out));
  NULL_ARG(notifyclient_RegisterInVF(id, 1, record, NULL));
  NO_SERVICE(notifyclient_UnRegisterInVF(id));
  NO_SERVICE(notifyclient_QueryCounterInVF(id, &a));
  NULL_ARG(notifyclient_QueryCounterInVF(id, NULL));
  NO_SERVICE(notifyclient_Lock(1, name, &info));
  NO_SERVICE(notifyclient_Lock(1, name, NULL));
  NO_SERVICE(notifyclient_UnLock(1, name));
  NO_SERVICE(notifyclient_QueryLock(1, name, &info, &a));
  NO_SERVICE(notifyclient_QueryLock(1, name, NULL, NULL));
  NO_SERVICE(notifyclient_RemoveAllLocks(1));
  NO_SERVICE(notifyclient_LockCounter(&a, &b, &c));
  NO_SERVICE(notifyclient_LockCounter(NULL, NULL, NULL));
  NO_SERVICE(notifyclient_RegisterRNA(rna, &a, c21, c8, &s1, &s2, &s3, &b, &s4));
  expect(rna[0], '#', "RegisterRNA leaves the text alone on failure");
  NO_SERVICE(notifyclient_RegisterRNA(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL));
  NO_SERVICE(notifyclient_DeRegisterRNA("01234567-89ab-cdef-0123-456789abcdef", c21, 1, 2));
  NO_SERVICE(notifyclient_DeRegisterRNA("01234567-89ab-cdef-0123-456789abcdef", NULL, 1, 2));
  NULL_ARG(notifyclient_DeRegisterRNA(NULL, c21, 1, 2));
  NULL_ARG(notifyclient_DeRegisterRNA("not a guid", c21, 1, 2));

  NO_SERVICE(notifyclient_MWIAuditStart(1, 2));
  NO_SERVICE(notifyclient_MWIAuditStop());
  NO_SERVICE(notifyclient_MWIAuditQuery(&audit));
  NO_SERVICE(notifyclient_MWIAuditQuery(NULL));
  NO_SERVICE(notifyclient_GDAuditStart());
  NO_SERVICE(notifyclient_GDAuditStop());
  NO_SERVICE(notifyclient_GDAuditQuery(&gd));
  NO_SERVICE(notifyclient_GDAuditQuery(NULL));
  NO_SERVICE(notifyclient_RUAuditStart());
  NO_SERVICE(notifyclient_RUAuditStop());
  NO_SERVICE(notifyclient_RUAuditQuery(&audit));
  NO_SERVICE(notifyclient_RUAuditQuery(NULL));
  NO_SERVICE(notifyclient_GetConfig(&config));
  NO_SERVICE(notifyclient_GetConfig(NULL));
  NO_SERVICE(notifyclient_ModConfig(&config));
  NO_SERVICE(notifyclient_ModConfig(NULL));
  NO_SERVICE(notifyclient_Control(1, 2, 3, 4));
  NO_SERVICE(notifyclient_UserProfileChg(id, 1, "text"));
  NO_SERVICE(notifyclient_UserProfileChg(id, 1, NULL));
  NO_SERVICE(notifyclient_COSProfileChg(1));
  NO_SERVICE(notifyclient_AlarmProfileChg());
  NO_SERVICE(notifyclient_VFProfileChg(1, "a", "b"));
  NO_SERVICE(notifyclient_VFProfileChg(1, NULL, NULL));
  NO_SERVICE(notifyclient_FaxPrintStatus(id, fax, 1, 2, 3, 4));
  NO_SERVICE(notifyclient_FaxPrintStatus(id, NULL, 1, 2, 3, 4));
}

int main(void) {
  binding();
  calls();
  return failures == 0 ? 0 : 1;
}
