/*
 * zonetable: a fixed table of 90 time zones (ids 0-89) filled once, when the library is loaded, from
 * the system's time-zone database, with conversions between zones, GMT, times of day and weekly
 * schedules, a listing from west to east and a search by example.
 *
 * Times are 32-bit signed seconds since 1970-01-01 00:00:00; a zone's local time is the same count
 * read on that zone's wall clock. Offsets are seconds east of GMT. Times of day are seconds since
 * midnight. Arithmetic on times wraps modulo 2^32.
 *
 * No function reports an error: an id or position outside the table gets the answer of zone 26
 * ("GMT Standard Time") as each function says. Every pointer argument may be NULL: the function then
 * stores nothing and gives the answer stated for it. All functions may be called from any thread,
 * except that zonetable_PCTZId and zonetable_GMTtime change the process environment (see there).
 *
 * Zone records handed out by address belong to the library and stay valid until it is unloaded.
 */
#pragma once

/* The version of this header's library; plain constants for #if, not exported symbols. */
#define ZONETABLE_VERSION_MAJOR 1
#define ZONETABLE_VERSION_MINOR 0
#define ZONETABLE_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZONETABLE_API __attribute__((visibility("default")))
#else
#define ZONETABLE_API
#endif

/* Length of the name fields, in UTF-16 code units including the terminator. */
#define ZONETABLE_NAME_LENGTH 80

/* One zone, as handed out and as used for a search filter. */
typedef struct TimeZoneInfo {
  int32_t id;                                   /* 0-89, the zone's place in the table */
  int32_t gmtOffset;                            /* standard offset, seconds east of GMT */
  int32_t dstBias;                              /* seconds added while daylight saving is in effect */
  char16_t standardName[ZONETABLE_NAME_LENGTH]; /* zero-terminated key, e.g. "GMT Standard Time" */
  char16_t displayName[ZONETABLE_NAME_LENGTH];  /* zero-terminated, e.g. "(GMT -05:00) Eastern Time" */
} TimeZoneInfo;

/* A weekly period that the schedule functions move between zones in place. */
typedef struct WeeklySchedule {
  int32_t dayFlags[7]; /* non-zero: the period starts on that day; day 0 follows day 6 */
  int32_t startTime;   /* seconds since midnight */
  int32_t endTime;     /* seconds since midnight */
} WeeklySchedule;

/* A caller-owned list of zone copies. Start from {NULL, 0, 0}; release with zonetable_FreeList. */
typedef struct ZoneList {
  TimeZoneInfo* items; /* C heap (malloc/realloc/free) */
  int32_t count;
  int32_t capacity;
} ZoneList;

#ifdef __cplusplus
#define ZONETABLE_STATIC_ASSERT static_assert
#else
#define ZONETABLE_STATIC_ASSERT _Static_assert
#endif
ZONETABLE_STATIC_ASSERT(sizeof(char16_t) == 2, "names are UTF-16 code units");
ZONETABLE_STATIC_ASSERT(sizeof(TimeZoneInfo) == 332, "TimeZoneInfo is a 332-byte record");
ZONETABLE_STATIC_ASSERT(offsetof(TimeZoneInfo, id) == 0, "TimeZoneInfo.id at 0");
ZONETABLE_STATIC_ASSERT(offsetof(TimeZoneInfo, gmtOffset) == 4, "TimeZoneInfo.gmtOffset at 4");
ZONETABLE_STATIC_ASSERT(offsetof(TimeZoneInfo, dstBias) == 8, "TimeZoneInfo.dstBias at 8");
ZONETABLE_STATIC_ASSERT(offsetof(TimeZoneInfo, standardName) == 12, "TimeZoneInfo.standardName at 12");
ZONETABLE_STATIC_ASSERT(offsetof(TimeZoneInfo, displayName) == 172, "TimeZoneInfo.displayName at 172");
ZONETABLE_STATIC_ASSERT(sizeof(WeeklySchedule) == 36, "WeeklySchedule is a 36-byte record");
ZONETABLE_STATIC_ASSERT(offsetof(WeeklySchedule, dayFlags) == 0, "WeeklySchedule.dayFlags at 0");
ZONETABLE_STATIC_ASSERT(offsetof(WeeklySchedule, startTime) == 28, "WeeklySchedule.startTime at 28");
ZONETABLE_STATIC_ASSERT(offsetof(WeeklySchedule, endTime) == 32, "WeeklySchedule.endTime at 32");
#undef ZONETABLE_STATIC_ASSERT

/* Conversions -------------------------------------------------------------------------------- */

/* The GMT time of local time `t` of zone `id`. Daylight saving is decided on `t` itself read as an
 * instant (t <= 0: the current time). An id outside the table gives `t` unchanged. */
ZONETABLE_API int32_t zonetable_ToGMT(int32_t id, int32_t t);

/* The local time of zone `id` at GMT time `t` (t <= 0: daylight saving is decided for now). An id
 * outside the table adds the standard offset of zone 26, without daylight saving. */
ZONETABLE_API int32_t zonetable_fromGMTtoTZ(int32_t id, int32_t t);

/* Local time `t` of zone `a` as local time of zone `b`: zonetable_fromGMTtoTZ(b, zonetable_ToGMT(a, t)). */
ZONETABLE_API int32_t zonetable_fromTZa_toTZb(int32_t a, int32_t b, int32_t t);

/* The current time read as the machine zone's local clock and moved to GMT by that zone's offset
 * (see zonetable_PCTZId); the current time unchanged when the machine's zone is not in the table.
 * WARNING: calls zonetable_PCTZId, which changes the environment. */
ZONETABLE_API int32_t zonetable_GMTtime(void);

/* Finds the machine's zone (the zone /etc/localtime names) in the table: 1 and its id stored in
 * *id, or 0 and nothing stored (also for id == NULL, which changes nothing).
 * WARNING: removes TZ from the process environment and re-reads the zone settings (tzset), for the
 * rest of the process. Changing the environment is not safe while another thread reads it (getenv,
 * localtime, mktime ...): call it only while no other thread does. */
ZONETABLE_API int32_t zonetable_PCTZId(int32_t* id);

/* Time of day `s` of zone `id` in GMT, standard offset only. *carry gets -1, 0 or +1, the days
 * the result moved (not stored when carry is NULL). An id outside the table uses zone 26. */
ZONETABLE_API int32_t zonetable_AdjustPeriodtoGMT(int32_t id, int32_t s, int32_t* carry);

/* GMT time of day `s` in zone `id`, standard offset only, with its carry as above. */
ZONETABLE_API int32_t zonetable_AdjustPeriodfromGMT(int32_t id, int32_t s, int32_t* carry);

/* Moves `schedule` from zone `from` to zone `to` by the zones' difference at 1970-01-06 00:00:00;
 * the start wraps into the day with the day flags moved along, the end wraps alone. NULL: nothing. */
ZONETABLE_API void zonetable_AdjustWeeklySchedule(int32_t from, int32_t to, WeeklySchedule* schedule);

/* zonetable_AdjustWeeklySchedule(26, to, schedule). */
ZONETABLE_API void zonetable_AdjustWeeklyScheduleFromGMT(int32_t to, WeeklySchedule* schedule);

/* zonetable_AdjustWeeklySchedule(from, 26, schedule). */
ZONETABLE_API void zonetable_AdjustWeeklyScheduleToGMT(int32_t from, WeeklySchedule* schedule);

/* Listing and search ------------------------------------------------------------------------- */

/* The number of zones: 90, however many the database supplied. */
ZONETABLE_API int32_t zonetable_GetTimeZoneCount(void);

/* The zone at display position `position` (west to east, then by display name), read-only and owned
 * by the library. Positions outside 0 .. count - 1, or past the zones the database supplied, give
 * zone 26. Never NULL. */
ZONETABLE_API const TimeZoneInfo* zonetable_GetTimeZoneInfoByShowOrder(int32_t position);

/* Copies the display name of zone `id`, zero-terminated, into `buffer` (80 code units) and gives 1;
 * gives 0 and writes nothing for an id outside the table or a NULL buffer. */
ZONETABLE_API int32_t zonetable_GetTZname(int32_t id, char16_t* buffer);

/* Makes `filter` match every zone: id -1, gmtOffset 1, dstBias 1, both names empty. */
ZONETABLE_API void zonetable_CleanSearchFilter(TimeZoneInfo* filter);

/* Appends to `list`, in id order, a copy of every zone that matches `filter`: each field of the
 * filter is either its "any" value (as set by zonetable_CleanSearchFilter) or must equal the zone's;
 * a non-empty name must occur within the zone's name (case-sensitive). The list is not emptied first.
 * A list that cannot grow (no memory, or fields that do not describe a list) stays as it was; so does
 * everything when either pointer is NULL. */
ZONETABLE_API void zonetable_Search(const TimeZoneInfo* filter, ZoneList* list);

/* Frees the items of `list` and leaves it {NULL, 0, 0}. NULL: nothing. */
ZONETABLE_API void zonetable_FreeList(ZoneList* list);

/* String table ------------------------------------------------------------------------------- */

/* The library's string-table resource (US English), zero-terminated and owned by the library:
 * ids 1-75 display texts, ids 101-175 the standard names of the same zones (string n and string
 * 100 + n describe one zone). NULL for any other id. */
ZONETABLE_API const char16_t* zonetable_GetResourceString(int32_t id);

#ifdef __cplusplus
}
#endif
