// The one table of 90 zones: ids and standard names built in, offsets, display names and rules read once
// from the time-zone database, and the display order from west to east.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/dst_adjust_rule.h"
#include "tzdb/database.h"
#include "tzdb/default_source.h"
#include "zonetable.h"

namespace zonetable {

struct TimeZoneRecord {
  TimeZoneInfo info;
  DstAdjustRule dst_rule;
};

class TimeZoneManager {
 public:
  // The library's manager, built from tzdb::open_default_source() on the first call (the library's load).
  static TimeZoneManager& instance();

  // Builds the table and loads it from `database`, with its trace lines.
  explicit TimeZoneManager(const tzdb::Database& database);

  // The same from the default source's choice, which it remembers; when a registry export was chosen,
  // one more trace line names it and counts what it and the tz data supplied.
  explicit TimeZoneManager(const tzdb::LoadedSource& source);

  TimeZoneManager(const TimeZoneManager&) = delete;
  TimeZoneManager& operator=(const TimeZoneManager&) = delete;

  std::int32_t count() const { return static_cast<std::int32_t>(zones_.size()); }
  bool contains(std::int32_t id) const { return id >= 0 && id < count(); }

  // The zone `id`, or zone 26 for an id outside the table.
  const TimeZoneRecord& zone(std::int32_t id) const;

  // The zone at display position `position`, or zone 26 outside the supplied zones.
  const TimeZoneRecord& zone_by_show_order(std::int32_t position) const;

  // 0 for an id outside the table, else the zone rule's answer at GMT instant `time`.
  int is_dst_effective(std::int32_t id, std::int32_t time) const;

  // Appends, in id order, a copy of every zone that `filter` matches.
  void search(const TimeZoneInfo& filter, std::vector<TimeZoneInfo>& results) const;

  // Database keys that matched a zone (a zone matched twice counts twice).
  std::int32_t matched_keys() const { return matched_keys_; }
  std::span<const TimeZoneRecord* const> display_order() const { return display_order_; }

  // The registry export the table was loaded from, if any, and where each zone came from (all
  // kNone for a table built from a bare database).
  const std::optional<std::string>& registry_file() const { return registry_file_; }
  tzdb::ZoneOrigin origin(std::int32_t id) const {
    return contains(id) ? origins_[static_cast<std::size_t>(id)] : tzdb::ZoneOrigin::kNone;
  }

 private:
  void build(const tzdb::Database& database);
  void load(const tzdb::Database& database);
  void load_key(const tzdb::Database& database, std::size_t key);
  void sort_display_order();

  std::vector<TimeZoneRecord> zones_;
  std::vector<const TimeZoneRecord*> display_order_;
  std::int32_t matched_keys_ = 0;
  std::optional<std::string> registry_file_;
  std::array<tzdb::ZoneOrigin, tzdb::kZoneCount> origins_{};
};

}  // namespace zonetable
