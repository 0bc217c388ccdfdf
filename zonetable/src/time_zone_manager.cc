#include "src/time_zone_manager.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "src/id_table.h"
#include "src/texts.h"
#include "src/trace.h"
#include "src/utf16.h"

namespace zonetable {
namespace {

// The "Std" value is read into room for 31 characters and a terminator, "Display" into the 80-unit
// field; longer values are not read at all.
constexpr std::size_t kStdMaxLength = 31;
constexpr std::size_t kDisplayMaxLength = ZONETABLE_NAME_LENGTH - 1;
constexpr std::size_t kTziSize = 44;

// The fields of the database's 44-byte zone record that the load uses.
struct TziRecord {
  std::int32_t bias;           // minutes west of GMT
  std::int32_t daylight_bias;  // minutes added to the bias in daylight time
  TransitionDate standard_date;
  TransitionDate daylight_date;
};

std::uint16_t u16_at(const std::array<std::uint8_t, kTziSize>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::int32_t i32_at(const std::array<std::uint8_t, kTziSize>& b, std::size_t at) {
  const std::uint32_t v = static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                          (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                          (static_cast<std::uint32_t>(b[at + 3]) << 24);
  return static_cast<std::int32_t>(v);
}

// A SYSTEMTIME at `at`: year, month, day of week, day, hour, minute, second, milliseconds.
TransitionDate date_at(const std::array<std::uint8_t, kTziSize>& b, std::size_t at) {
  return TransitionDate{u16_at(b, at + 2), u16_at(b, at + 4), u16_at(b, at + 6), u16_at(b, at + 8),
                        u16_at(b, at + 10)};
}

// A missing value, or one longer than the record, leaves the record zero; a shorter one fills its front.
TziRecord read_tzi(const tzdb::Database& database, std::size_t key) {
  std::array<std::uint8_t, kTziSize> buffer{};
  if (auto value = database.binary_value(key, u"TZI"); value && value->size() <= kTziSize) {
    std::copy(value->begin(), value->end(), buffer.begin());
  }
  return TziRecord{i32_at(buffer, 0), i32_at(buffer, 8), date_at(buffer, 12), date_at(buffer, 28)};
}

// Minutes west as seconds east, wrapping like the 32-bit arithmetic it stands for.
std::int32_t seconds_east(std::int32_t minutes_west) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(minutes_west) *
                                   static_cast<std::uint32_t>(-60));
}

// A string value up to its first terminator, as a fixed buffer of the given room would hold it;
// nothing when the value is missing or longer.
std::optional<std::u16string> read_string(const tzdb::Database& database, std::size_t key,
                                          std::u16string_view name, std::size_t max_length) {
  auto value = database.string_value(key, name);
  if (!value || value->size() > max_length) return std::nullopt;
  const std::u16string_view text(*value);
  return std::u16string(text.substr(0, text.find(u'\0')));
}

}  // namespace

TimeZoneManager& TimeZoneManager::instance() {
  static TimeZoneManager manager(tzdb::open_default_source());
  return manager;
}

TimeZoneManager::TimeZoneManager(const tzdb::Database& database) {
  build(database);
}

TimeZoneManager::TimeZoneManager(const tzdb::LoadedSource& source)
    : registry_file_(source.registry_file), origins_(source.origins) {
  if (registry_file_) {
    const auto from_tzdata = std::count(origins_.begin(), origins_.end(), tzdb::ZoneOrigin::kTzData);
    trace_message(kTraceLevel, kManagerSource, registry_file_->c_str(), static_cast<int>(source.export_zones),
                  static_cast<int>(from_tzdata));
  }
  build(*source.database);
}

void TimeZoneManager::build(const tzdb::Database& database) {
  zones_.reserve(kZoneCount);
  for (std::int32_t id = 0; id < kZoneCount; ++id) {
    TimeZoneRecord record{};
    record.info.id = id;
    set_field(record.info.standardName, kStandardNames[id]);
    zones_.push_back(record);
  }
  load(database);
  trace_message(kTraceLevel, kManagerSummary, count(), matched_keys_);
  sort_display_order();
}

void TimeZoneManager::load(const tzdb::Database& database) {
  const std::size_t keys = database.key_count();
  for (std::size_t key = 0; key < keys; ++key)
    load_key(database, key);
}

void TimeZoneManager::load_key(const tzdb::Database& database, std::size_t key) {
  const auto standard_name = read_string(database, key, u"Std", kStdMaxLength);
  if (!standard_name) return;
  auto zone = std::find_if(zones_.begin(), zones_.end(), [&](const TimeZoneRecord& z) {
    return field_text(z.info.standardName) == *standard_name;
  });
  if (zone == zones_.end()) return;

  TimeZoneInfo& info = zone->info;
  if (auto display = read_string(database, key, u"Display", kDisplayMaxLength)) {
    set_field(info.displayName, *display);
  }
  const TziRecord tzi = read_tzi(database, key);
  info.gmtOffset = seconds_east(tzi.bias);
  info.dstBias = seconds_east(tzi.daylight_bias);
  display_order_.push_back(&*zone);
  if (tzi.standard_date.month != 0) {
    zone->dst_rule.dst_start = pack_transition(tzi.daylight_date);
    zone->dst_rule.dst_end = pack_transition(tzi.standard_date);
  }
  trace_message(kTraceLevel, kManagerZone, info.id, info.gmtOffset, zone->dst_rule.dst_start,
                zone->dst_rule.dst_end, to_utf8(field_text(info.displayName)).c_str());
  ++matched_keys_;
}

void TimeZoneManager::sort_display_order() {
  std::sort(display_order_.begin(), display_order_.end(),
            [](const TimeZoneRecord* a, const TimeZoneRecord* b) {
              if (a->info.gmtOffset != b->info.gmtOffset) return a->info.gmtOffset < b->info.gmtOffset;
              return field_text(a->info.displayName) < field_text(b->info.displayName);
            });
}

const TimeZoneRecord& TimeZoneManager::zone(std::int32_t id) const {
  return zones_[contains(id) ? id : kGmtZoneId];
}

const TimeZoneRecord& TimeZoneManager::zone_by_show_order(std::int32_t position) const {
  if (position >= 0 && position < count() && static_cast<std::size_t>(position) < display_order_.size()) {
    return *display_order_[position];
  }
  return zones_[kGmtZoneId];
}

int TimeZoneManager::is_dst_effective(std::int32_t id, std::int32_t time) const {
  if (!contains(id)) return 0;
  const TimeZoneRecord& zone = zones_[id];
  return zone.dst_rule.is_effective(zone.info, time);
}

}  // namespace zonetable
