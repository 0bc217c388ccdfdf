// The C face: every export reaches the one table through TimeZoneManager::Instance.
#include <cstring>
#include <ctime>
#include <vector>

#include "port/machine_zone.h"
#include "src/conversions.h"
#include "src/id_table.h"
#include "src/machine_zone.h"
#include "src/search.h"
#include "src/strings.h"
#include "src/time_zone_manager.h"
#include "src/utf16.h"
#include "tzdb/default_source.h"
#include "zonetable.h"

using zonetable::TimeZoneManager;

namespace zonetable {
void link_load_hooks();
}  // namespace zonetable

namespace {

// Pulls the load and unload hooks (src/library.cc) into the shared library.
[[maybe_unused]] __attribute__((used)) void (*const kLoadHooks)() = &zonetable::link_load_hooks;

const TimeZoneManager& table() {
  return TimeZoneManager::instance();
}

}  // namespace

extern "C" {

int32_t zonetable_ToGMT(int32_t id, int32_t t) {
  return zonetable::to_gmt(table(), id, t);
}

int32_t zonetable_fromGMTtoTZ(int32_t id, int32_t t) {
  return zonetable::from_gmt_to_tz(table(), id, t);
}

int32_t zonetable_fromTZa_toTZb(int32_t a, int32_t b, int32_t t) {
  return zonetable::from_tza_to_tzb(table(), a, b, t);
}

int32_t zonetable_PCTZId(int32_t* id) {
  if (id == nullptr) return 0;
  zonetable::port::reset_process_zone();
  const auto tz_name = zonetable::port::machine_zone_name("/etc/localtime", "/etc/timezone",
                                                          zonetable::tzdb::zoneinfo_folder(),
                                                          zonetable::recognised_tz_zones());
  if (!tz_name) return 0;
  const auto found =
      zonetable::zone_with_standard_name(table(), zonetable::standard_name_for_tz_zone(*tz_name));
  if (!found) return 0;
  *id = *found;
  return 1;
}

int32_t zonetable_GMTtime(void) {
  const auto now = static_cast<int32_t>(std::time(nullptr));
  int32_t id = 0;
  return zonetable_PCTZId(&id) ? zonetable_ToGMT(id, now) : now;
}

int32_t zonetable_AdjustPeriodtoGMT(int32_t id, int32_t s, int32_t* carry) {
  const auto moved = zonetable::adjust_period_to_gmt(table(), id, s);
  if (carry != nullptr) *carry = moved.carry;
  return moved.time;
}

int32_t zonetable_AdjustPeriodfromGMT(int32_t id, int32_t s, int32_t* carry) {
  const auto moved = zonetable::adjust_period_from_gmt(table(), id, s);
  if (carry != nullptr) *carry = moved.carry;
  return moved.time;
}

void zonetable_AdjustWeeklySchedule(int32_t from, int32_t to, WeeklySchedule* schedule) {
  if (schedule != nullptr) zonetable::adjust_weekly_schedule(table(), from, to, *schedule);
}

void zonetable_AdjustWeeklyScheduleFromGMT(int32_t to, WeeklySchedule* schedule) {
  zonetable_AdjustWeeklySchedule(zonetable::kGmtZoneId, to, schedule);
}

void zonetable_AdjustWeeklyScheduleToGMT(int32_t from, WeeklySchedule* schedule) {
  zonetable_AdjustWeeklySchedule(from, zonetable::kGmtZoneId, schedule);
}

int32_t zonetable_GetTimeZoneCount(void) {
  return table().count();
}

const TimeZoneInfo* zonetable_GetTimeZoneInfoByShowOrder(int32_t position) {
  return &table().zone_by_show_order(position).info;
}

int32_t zonetable_GetTZname(int32_t id, char16_t* buffer) {
  if (buffer == nullptr || !table().contains(id)) return 0;
  const TimeZoneInfo& zone = table().zone(id).info;
  const auto name = zonetable::field_text(zone.displayName);
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[name.size()] = 0;
  return 1;
}

void zonetable_CleanSearchFilter(TimeZoneInfo* filter) {
  if (filter != nullptr) zonetable::clean_search_filter(*filter);
}

void zonetable_Search(const TimeZoneInfo* filter, ZoneList* list) {
  if (filter == nullptr || list == nullptr) return;
  try {
    std::vector<TimeZoneInfo> found;
    found.reserve(zonetable::kZoneCount);
    table().search(*filter, found);
    zonetable::append_to_list(*list, found);
  } catch (...) {
    // No memory for the matches: the list stays as it was.
  }
}

void zonetable_FreeList(ZoneList* list) {
  if (list != nullptr) zonetable::free_list(*list);
}

const char16_t* zonetable_GetResourceString(int32_t id) {
  return zonetable::resource_string(id);
}

}  // extern "C"
