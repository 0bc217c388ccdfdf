#include "src/dst_adjust_rule.h"

#include <ctime>

#include "src/texts.h"
#include "src/trace.h"

namespace zonetable {
namespace {

struct Word {
  unsigned minute, hour, month, weekday, week;
};

Word decode(std::uint32_t word) {
  return Word{word & 0x3f, (word >> 6) & 0x1f, (word >> 11) & 0xf, (word >> 15) & 0x7, (word >> 18) & 0x7};
}

constexpr unsigned kLastWeek = 4;

// The decision reads nothing shared that changes, and takes no lock; its two trace lines are formatted
// here and handed over as a pair, which keeps them adjacent (see trace_line_pair).
void trace_decision(const TimeZoneInfo& zone, std::int64_t instant, const DstDecision& d) {
  const CivilTime s = civil_from_seconds(instant + zone.gmtOffset);
  const TraceLine decision = format_trace_line(kRuleDecision, s.day, s.month, static_cast<int>(s.year),
                                               s.hour, s.minute, zone.id, zone.gmtOffset, d.effective);
  const CivilTime b = civil_from_seconds(d.start_clock);
  const CivilTime e = civil_from_seconds(d.end_clock);
  const TraceLine period =
      format_trace_line(kRulePeriod, b.day, b.month, static_cast<int>(b.year), b.hour, b.minute, e.day,
                        e.month, static_cast<int>(e.year), e.hour, e.minute);
  trace_line_pair(kTraceLevel, decision, period);
}

}  // namespace

std::uint32_t pack_transition(const TransitionDate& date) {
  const std::uint32_t day = date.day, weekday = date.day_of_week, month = date.month;
  const std::uint32_t hour = date.hour, minute = date.minute;
  return ((day - 1u) << 18) | (weekday << 15) | ((month - 1u) << 11) | (hour << 6) | minute;
}

std::int64_t transition_clock_time(std::uint32_t word, std::int64_t year) {
  return transition_clock_time(word, calendar_year(year));
}

std::int64_t transition_clock_time(std::uint32_t word, const CalendarYear& year) {
  const Word w = decode(word);
  // The anchor is the last day of the month (day 0 of the next) or its first day, at the word's time
  // of day; hours past 23 carry into the following days before the weekday is looked for.
  const std::int64_t anchor_day = w.week == kLastWeek ? days_to_first_of_month(year, w.month + 1) - 1
                                                      : days_to_first_of_month(year, w.month);
  const std::int64_t time_of_day = w.hour * 3600 + w.minute * 60;
  const std::int64_t anchor = anchor_day * kSecondsPerDay + time_of_day;
  const int anchor_weekday = weekday_from_days(anchor_day + time_of_day / kSecondsPerDay);

  const int diff = static_cast<int>(w.weekday) - anchor_weekday;
  std::int64_t days;
  if (w.week == kLastWeek) {
    days = -(diff <= 0 ? -diff : 7 - diff);
  } else {
    days = (diff >= 0 ? diff : diff + 7) + 7 * static_cast<std::int64_t>(w.week);
  }
  return anchor + days * kSecondsPerDay;
}

DstDecision DstAdjustRule::decide(const TimeZoneInfo& zone, std::int64_t instant) const {
  DstDecision d{};
  const CalendarYear year = calendar_year_of(instant + zone.gmtOffset);
  d.year = year.year;
  d.start_clock = transition_clock_time(dst_start, year);
  d.end_clock = transition_clock_time(dst_end, year);
  d.start = d.start_clock - zone.gmtOffset;
  d.end = d.end_clock - zone.gmtOffset - zone.dstBias;
  if (d.start < d.end) {
    d.effective = (d.start < instant && instant < d.end) ? 1 : 0;
  } else {
    d.effective = (instant > d.start || instant < d.end) ? 1 : 0;
  }
  return d;
}

int DstAdjustRule::is_effective(const TimeZoneInfo& zone, std::int32_t time) const {
  if (!has_daylight_saving()) return 0;
  const std::int64_t instant = time > 0 ? time : static_cast<std::int64_t>(std::time(nullptr));
  const DstDecision d = decide(zone, instant);
  if (trace_active()) trace_decision(zone, instant, d);
  return d.effective;
}

}  // namespace zonetable
