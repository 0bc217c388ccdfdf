/*
 * notifyclient: the client side of the notification service's remote interface.
 *
 * Every call returns a 32-bit result: 0, the service's own result passed through unchanged, 55003
 * (NOTIFYCLIENT_ERR_NULL_ARG) when a required output pointer is absent, or 55006
 * (NOTIFYCLIENT_ERR_NO_SERVICE) when the service cannot be reached. Every call accepts NULL for any
 * pointer argument and answers with one of these results; none aborts, and none prints unless the
 * environment variable NOTIFYCLIENT_DEBUG is 1 (then each failed attempt writes one line to standard
 * error saying where and why it failed).
 *
 * Where the service is: notifyclient_SetEnv. Without it, and after it was given no address, the
 * library talks to the service on this machine through the Unix domain socket
 *     /run/notifyclient/8ec1eb30-e5ef-11cf-b33a-00a0240015cd
 * With a host name or an IPv4 or IPv6 address it asks the host's endpoint mapper (TCP port 135) for
 * the service's port and connects there. The first call connects; later calls reuse the connection.
 * Each attempt of a call has one 5-second deadline that covers resolving the name, every connect and
 * the exchange; a call makes at most two attempts, so it returns within about 10 seconds.
 *
 * Several threads may call at once: each call in flight uses a connection of its own. A process may
 * fork and go on calling in parent and child: the child uses none of the parent's connections. The
 * library keeps nothing of a call's arguments after it returns; callers own every buffer.
 */
#pragma once

/* The version of this header's library; plain constants for #if, not exported symbols. */
#define NOTIFYCLIENT_VERSION_MAJOR 1
#define NOTIFYCLIENT_VERSION_MINOR 0
#define NOTIFYCLIENT_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NOTIFYCLIENT_API __attribute__((visibility("default")))
#else
#define NOTIFYCLIENT_API
#endif

/* Layout checks of the records callers share, in C and C++ alike. */
#ifdef __cplusplus
#define NOTIFYCLIENT_STATIC_ASSERT static_assert
#else
#define NOTIFYCLIENT_STATIC_ASSERT _Static_assert
#endif

#define NOTIFYCLIENT_ERR_NULL_ARG 55003
#define NOTIFYCLIENT_ERR_NO_SERVICE 55006

/* A 16-byte identifier, passed by value. */
typedef struct notifyclient_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} notifyclient_GUID;

NOTIFYCLIENT_STATIC_ASSERT(sizeof(notifyclient_GUID) == 16, "GUID is 16 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(notifyclient_GUID, Data2) == 4 &&
                               offsetof(notifyclient_GUID, Data3) == 6 &&
                               offsetof(notifyclient_GUID, Data4) == 8,
                           "GUID members");

/* Chooses where the service runs and releases the earlier binding. networkAddress: a zero-terminated
 * UTF-16 host name or address of at most 127 units, or NULL or empty for this machine. useSpx != 0
 * asks for SPX, which this platform lacks: the result is then 55006 and calls answer 55006 until
 * the next notifyclient_SetEnv. A longer address also answers 55006, and calls then use this
 * machine. Result 0 or 55006; nothing is contacted here. */
NOTIFYCLIENT_API int32_t notifyclient_SetEnv(const char16_t* networkAddress, int32_t useSpx);

/* Registers a desktop client with the service. The service's result, or 55006. */
NOTIFYCLIENT_API int32_t notifyclient_RegisterDesktopClient(notifyclient_GUID client, int16_t clientType);

/* The calls below forward one procedure each. A NULL pointer argument fails the call with 55006,
 * after one re-binding, except where a comment names 55003; nothing is sent for it. */

/* Records ------------------------------------------------------------------------------------ */

/* The message sent by notifyclient_MsgNotify: always exactly 1187 bytes from its start. */
typedef struct MessageRecord {
  unsigned char bytes[1187];
} MessageRecord;

/* The 42-byte record of notifyclient_Login (notifyclient_RegisterInVF takes one of the same size). */
typedef struct LoginRecord {
  unsigned char bytes[42];
} LoginRecord;

/* A lock's name: 32 characters as they are, no terminator implied. */
typedef struct LockName {
  char chars[32];
} LockName;

/* What the service holds about a lock; its two members travel as a long and 128 characters. */
typedef struct LockInfo {
  int32_t value;
  char chars[128];
} LockInfo;

/* MWI and RU audit progress: four integers in order. */
typedef struct AuditStatus {
  int32_t words[4];
} AuditStatus;

/* GD audit progress: seven integers in order. */
typedef struct GDAuditStatus {
  int32_t words[7];
} GDAuditStatus;

/* The service's configuration: thirteen integers in order. */
typedef struct ConfigRecord {
  int32_t words[13];
} ConfigRecord;

/* The text form of an RNA registration's GUID: 36 lower-case characters and a zero byte. */
#define NOTIFYCLIENT_RNA_ID_SIZE 37

NOTIFYCLIENT_STATIC_ASSERT(sizeof(MessageRecord) == 1187, "MessageRecord is 1187 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(MessageRecord, bytes) == 0, "MessageRecord bytes at 0");
NOTIFYCLIENT_STATIC_ASSERT(sizeof(LoginRecord) == 42, "LoginRecord is 42 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(LoginRecord, bytes) == 0, "LoginRecord bytes at 0");
NOTIFYCLIENT_STATIC_ASSERT(sizeof(LockName) == 32, "LockName is 32 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(LockName, chars) == 0, "LockName characters at 0");
NOTIFYCLIENT_STATIC_ASSERT(sizeof(LockInfo) == 132, "LockInfo is 132 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(LockInfo, value) == 0, "LockInfo integer at 0");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(LockInfo, chars) == 4, "LockInfo characters at 4");
NOTIFYCLIENT_STATIC_ASSERT(sizeof(AuditStatus) == 16, "AuditStatus is 16 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(AuditStatus, words) == 0, "AuditStatus words at 0");
NOTIFYCLIENT_STATIC_ASSERT(sizeof(GDAuditStatus) == 28, "GDAuditStatus is 28 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(GDAuditStatus, words) == 0, "GDAuditStatus words at 0");
NOTIFYCLIENT_STATIC_ASSERT(sizeof(ConfigRecord) == 52, "ConfigRecord is 52 bytes");
NOTIFYCLIENT_STATIC_ASSERT(offsetof(ConfigRecord, words) == 0, "ConfigRecord words at 0");

/* Message notification, tagging and replication --------------------------------------------- */

/* Notifies the service of a message; sends all 1187 bytes of *record. */
NOTIFYCLIENT_API int32_t notifyclient_MsgNotify(notifyclient_GUID id, int32_t value, int16_t kind,
                                                const MessageRecord* record);

/* Asks for a test MWI update; text is exactly 31 bytes, sent as they are. Writes *out.
 * 55003 when out is NULL, before anything is sent. */
NOTIFYCLIENT_API int32_t notifyclient_TestMWIUpdate(const char text[31], int32_t value, int16_t kind,
                                                    int32_t* out);

/* Tag notification for a message; tag is zero-terminated UTF-16. 0 once the call completes. */
NOTIFYCLIENT_API int32_t notifyclient_MsgTagNotify(notifyclient_GUID id, const char16_t* tag, int32_t value,
                                                   uint8_t flag);

/* Asks for a message's replication; units is exactly 21 UTF-16 units. 0 once the call completes. */
NOTIFYCLIENT_API int32_t notifyclient_ReplicateMessage(notifyclient_GUID id, const char16_t units[21],
                                                       int32_t value);

/* Asks for the replication of system tags: one attempt on the current binding, no retry.
 * Always 0, whatever happened. */
NOTIFYCLIENT_API int32_t notifyclient_ReplicateSysTags(notifyclient_GUID id, const char16_t* first,
                                                       const char16_t* second, const char16_t* third,
                                                       int32_t value);

/* As notifyclient_ReplicateSysTags, in the usual two attempts: 0 once the call completes. */
NOTIFYCLIENT_API int32_t notifyclient_ComposeTagReplicationMessage(notifyclient_GUID id,
                                                                   const char16_t* first,
                                                                   const char16_t* second,
                                                                   const char16_t* third, int32_t value);

/* Desktop clients, logins, locks and registrations ------------------------------------------ */

/* Removes a desktop client. */
NOTIFYCLIENT_API int32_t notifyclient_UnregisterDesktopClient(notifyclient_GUID id);

/* Writes what the service holds for a desktop client into *out. */
NOTIFYCLIENT_API int32_t notifyclient_QueryDesktopClient(notifyclient_GUID id, int32_t* out);

/* Removes every desktop client. */
NOTIFYCLIENT_API int32_t notifyclient_RemoveAllDesktopClients(void);

/* Writes the service's three desktop-client counters. */
NOTIFYCLIENT_API int32_t notifyclient_DsktopCounter(int32_t* first, int32_t* second, int32_t* third);

/* Writes the number of desktop clients. */
NOTIFYCLIENT_API int32_t notifyclient_GetDesktopClientCount(int16_t* count);

/* Records a login; sends all 42 bytes of record. */
NOTIFYCLIENT_API int32_t notifyclient_Login(notifyclient_GUID id, int16_t kind, LoginRecord record);

/* Records a logout. */
NOTIFYCLIENT_API int32_t notifyclient_Logout(notifyclient_GUID id);

/* Writes what the service holds for a login into *out. */
NOTIFYCLIENT_API int32_t notifyclient_QueryLogin(notifyclient_GUID id, int32_t* out);

/* Registers in VF with a 42-byte record; writes the registration's GUID into *out.
 * 55003 when out is NULL, before anything is sent. */
NOTIFYCLIENT_API int32_t notifyclient_RegisterInVF(notifyclient_GUID id, int16_t kind, LoginRecord record,
                                                   notifyclient_GUID* out);

/* Removes a VF registration. */
NOTIFYCLIENT_API int32_t notifyclient_UnRegisterInVF(notifyclient_GUID id);

/* Writes a VF registration's counter into *out. 55003 when out is NULL, before anything is sent. */
NOTIFYCLIENT_API int32_t notifyclient_QueryCounterInVF(notifyclient_GUID id, int32_t* out);

/* Takes a lock: sends *info and overwrites it with the service's answer. */
NOTIFYCLIENT_API int32_t notifyclient_Lock(int32_t value, LockName name, LockInfo* info);

/* Releases a lock. */
NOTIFYCLIENT_API int32_t notifyclient_UnLock(int32_t value, LockName name);

/* Writes what the service holds about a lock into *info and *out; sends neither. */
NOTIFYCLIENT_API int32_t notifyclient_QueryLock(int32_t value, LockName name, LockInfo* info, int32_t* out);

/* Releases every lock of value. */
NOTIFYCLIENT_API int32_t notifyclient_RemoveAllLocks(int32_t value);

/* Writes the service's three lock counters. */
NOTIFYCLIENT_API int32_t notifyclient_LockCounter(int32_t* first, int32_t* second, int32_t* third);

/* Registers RNA. On result 0 writes the registration's GUID as 36 lower-case characters and a zero
 * byte into id (NOTIFYCLIENT_RNA_ID_SIZE bytes, never more); on any other result id is untouched,
 * while the other outputs hold what the service answered. chars21 and chars8 are 21 and 8 bytes. */
NOTIFYCLIENT_API int32_t notifyclient_RegisterRNA(char* id, int32_t* first, unsigned char chars21[21],
                                                  unsigned char chars8[8], int16_t* a, int16_t* b, int16_t* c,
                                                  int32_t* second, int16_t* last);

/* Removes the RNA registration whose GUID text notifyclient_RegisterRNA wrote; chars21 is 21 bytes.
 * 55003 when id is NULL or not a 36-character GUID text, before anything is sent. */
NOTIFYCLIENT_API int32_t notifyclient_DeRegisterRNA(const char* id, const unsigned char chars21[21],
                                                    int32_t first, int32_t second);

/* Audits, configuration, control, profile changes and fax status ---------------------------- */

/* Starts the MWI audit. */
NOTIFYCLIENT_API int32_t notifyclient_MWIAuditStart(int32_t first, int32_t second);

/* Stops the MWI audit. */
NOTIFYCLIENT_API int32_t notifyclient_MWIAuditStop(void);

/* Writes the MWI audit's status. */
NOTIFYCLIENT_API int32_t notifyclient_MWIAuditQuery(AuditStatus* status);

/* Starts the GD audit. */
NOTIFYCLIENT_API int32_t notifyclient_GDAuditStart(void);

/* Stops the GD audit. */
NOTIFYCLIENT_API int32_t notifyclient_GDAuditStop(void);

/* Writes the GD audit's status. */
NOTIFYCLIENT_API int32_t notifyclient_GDAuditQuery(GDAuditStatus* status);

/* Starts the RU audit. */
NOTIFYCLIENT_API int32_t notifyclient_RUAuditStart(void);

/* Stops the RU audit. */
NOTIFYCLIENT_API int32_t notifyclient_RUAuditStop(void);

/* Writes the RU audit's status. */
NOTIFYCLIENT_API int32_t notifyclient_RUAuditQuery(AuditStatus* status);

/* Sends *config and overwrites it with the service's configuration once the call completes,
 * whatever the result. */
NOTIFYCLIENT_API int32_t notifyclient_GetConfig(ConfigRecord* config);

/* Sends *config as the new configuration; *config is not written. */
NOTIFYCLIENT_API int32_t notifyclient_ModConfig(const ConfigRecord* config);

/* A control request of four integers. */
NOTIFYCLIENT_API int32_t notifyclient_Control(int32_t first, int32_t second, int32_t third, int32_t fourth);

/* A user profile changed; text is zero-terminated. */
NOTIFYCLIENT_API int32_t notifyclient_UserProfileChg(notifyclient_GUID id, int32_t value, const char* text);

/* A COS profile changed. */
NOTIFYCLIENT_API int32_t notifyclient_COSProfileChg(int32_t value);

/* An alarm profile changed. */
NOTIFYCLIENT_API int32_t notifyclient_AlarmProfileChg(void);

/* A VF profile changed; both texts are zero-terminated. */
NOTIFYCLIENT_API int32_t notifyclient_VFProfileChg(int32_t value, const char* first, const char* second);

/* A fax print status; status is exactly 100 16-bit values, sent as they are. */
NOTIFYCLIENT_API int32_t notifyclient_FaxPrintStatus(notifyclient_GUID id, const int16_t status[100],
                                                     int16_t a, int16_t b, int32_t c, int32_t d);

#ifdef __cplusplus
}
#endif
