// A zone's yearly daylight-saving rule: two packed transition words, and the test whether daylight
// saving is in effect at an instant.
//
// A transition word: bits 0-5 minute, 6-10 hour, 11-14 month - 1, 15-17 weekday (0 = Sunday), 18-20 week
// of the month - 1 (4 = the last such weekday of the month). Invalid contents are not rejected; they
// carry into later days.
#pragma once

#include <cstdint>

#include "src/calendar.h"
#include "zonetable.h"

namespace zonetable {

// The fields of one date of the database's zone record that a transition word is packed from.
struct TransitionDate {
  std::uint16_t month;
  std::uint16_t day_of_week;
  std::uint16_t day;  // week of the month, 5 = last
  std::uint16_t hour;
  std::uint16_t minute;
};

// Packs a date into a transition word, in wrapping unsigned arithmetic and without masking the fields
// to their bit ranges (day 5 becomes week code 4).
std::uint32_t pack_transition(const TransitionDate& date);

// The clock reading (seconds since 1970 counted as GMT) at which `word` falls in `year`.
std::int64_t transition_clock_time(std::uint32_t word, std::int64_t year);
std::int64_t transition_clock_time(std::uint32_t word, const CalendarYear& year);

// Everything one test decides, for the trace and for tests.
struct DstDecision {
  int effective;             // 1 or 0
  std::int64_t year;         // of the tested instant on the zone's standard local clock
  std::int64_t start_clock;  // the start word in that year, standard local time
  std::int64_t end_clock;    // the end word in that year, daylight local time
  std::int64_t start;        // Ts, an instant
  std::int64_t end;          // Te, an instant
};

struct DstAdjustRule {
  std::uint32_t dst_start = 0;  // read as standard local time
  std::uint32_t dst_end = 0;    // read as daylight local time

  bool has_daylight_saving() const { return dst_start != dst_end; }

  // 1 when daylight saving is in effect in `zone` at GMT instant `time` (0 or less: now), else 0.
  // A rule with both words equal answers 0 at once and traces nothing. Any other test decides without a
  // lock; when tracing is on, it writes its two trace lines under one mutex, so that they stay adjacent.
  int is_effective(const TimeZoneInfo& zone, std::int32_t time) const;

  // The decision at `instant` with no lock and no trace. REQUIRES: has_daylight_saving().
  DstDecision decide(const TimeZoneInfo& zone, std::int64_t instant) const;
};

}  // namespace zonetable
