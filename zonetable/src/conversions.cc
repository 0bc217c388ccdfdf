#include "src/conversions.h"

#include <array>
#include <cstring>

#include "src/calendar.h"
#include "src/id_table.h"
#include "src/utf16.h"

namespace zonetable {
namespace {

std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t kDay = static_cast<std::int32_t>(kSecondsPerDay);
// The instant at which weekly schedules take the zones' difference: 1970-01-06 00:00:00.
constexpr std::int32_t kScheduleInstant = 5 * kDay;

PeriodTime wrap_period(std::int32_t v) {
  if (v < 0) return {wrap_add(v, kDay), -1};
  if (v >= kDay) return {wrap_sub(v, kDay), 1};
  return {v, 0};
}

std::int32_t wrap_day(std::int32_t v) {
  return wrap_period(v).time;
}

// Day k takes the flag of day k + step (mod 7), as 1 or 0.
void rotate_days(WeeklySchedule& schedule, int step) {
  std::array<std::int32_t, 7> old;
  std::memcpy(old.data(), schedule.dayFlags, sizeof schedule.dayFlags);
  for (int k = 0; k < 7; ++k)
    schedule.dayFlags[k] = old[(k + step + 7) % 7] != 0 ? 1 : 0;
}

}  // namespace

std::int32_t to_gmt(const TimeZoneManager& zones, std::int32_t id, std::int32_t local) {
  if (!zones.contains(id)) return local;
  const TimeZoneInfo& zone = zones.zone(id).info;
  const std::int32_t standard = wrap_sub(local, zone.gmtOffset);
  return zones.is_dst_effective(id, local) ? wrap_sub(standard, zone.dstBias) : standard;
}

std::int32_t from_gmt_to_tz(const TimeZoneManager& zones, std::int32_t id, std::int32_t gmt) {
  const TimeZoneInfo& zone = zones.zone(id).info;
  const std::int32_t standard = wrap_add(gmt, zone.gmtOffset);
  return zones.is_dst_effective(id, gmt) ? wrap_add(standard, zone.dstBias) : standard;
}

std::int32_t from_tza_to_tzb(const TimeZoneManager& zones, std::int32_t a, std::int32_t b,
                             std::int32_t local) {
  return from_gmt_to_tz(zones, b, to_gmt(zones, a, local));
}

PeriodTime adjust_period_to_gmt(const TimeZoneManager& zones, std::int32_t id, std::int32_t time_of_day) {
  return wrap_period(wrap_sub(time_of_day, zones.zone(id).info.gmtOffset));
}

PeriodTime adjust_period_from_gmt(const TimeZoneManager& zones, std::int32_t id, std::int32_t time_of_day) {
  return wrap_period(wrap_add(time_of_day, zones.zone(id).info.gmtOffset));
}

void adjust_weekly_schedule(const TimeZoneManager& zones, std::int32_t from, std::int32_t to,
                            WeeklySchedule& schedule) {
  const std::int32_t shift = wrap_sub(from_tza_to_tzb(zones, from, to, kScheduleInstant), kScheduleInstant);
  const std::int32_t start = wrap_add(schedule.startTime, shift);
  const std::int32_t end = wrap_add(schedule.endTime, shift);
  if (start < 0) {
    schedule.startTime = wrap_add(start, kDay);
    rotate_days(schedule, +1);
  } else if (start >= kDay) {
    schedule.startTime = wrap_sub(start, kDay);
    rotate_days(schedule, -1);
  } else {
    schedule.startTime = start;
  }
  schedule.endTime = wrap_day(end);
}

std::optional<std::int32_t> zone_with_standard_name(const TimeZoneManager& zones,
                                                    std::string_view standard_name) {
  for (std::int32_t id = 0; id < zones.count(); ++id) {
    if (to_utf8(field_text(zones.zone(id).info.standardName)) == standard_name) return id;
  }
  return std::nullopt;
}

}  // namespace zonetable
