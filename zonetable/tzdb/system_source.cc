#include "tzdb/system_source.h"

#include <array>

#include "tzdb/database.h"
#include "tzdb/memory_database.h"
#include "tzdb/zones.h"

namespace zonetable::tzdb {

std::optional<PosixTz> current_rule(const TzifData& data) {
  if (auto tz = parse_posix_tz(data.footer)) return *tz;
  // The type of the last transition may be daylight time (a file cut before its footer, or one whose
  // data ends in summer): the standard offset is that of the last standard-time type in force, else of
  // the first standard-time type of the file.
  std::optional<std::size_t> type;
  for (auto it = data.transition_types.rbegin(); it != data.transition_types.rend() && !type; ++it) {
    if (!data.types[*it].is_dst) type = *it;
  }
  for (std::size_t i = 0; i < data.types.size() && !type; ++i) {
    if (!data.types[i].is_dst) type = i;
  }
  if (!type) return std::nullopt;
  PosixTz tz;
  tz.std_abbreviation = data.types[*type].abbreviation;
  tz.std_utoff = data.types[*type].utoff;
  return tz;
}

std::vector<StoredKey> read_system_tzdata(const std::string& zoneinfo_dir) {
  std::array<bool, kZoneCount> all;
  all.fill(true);
  return read_system_tzdata(zoneinfo_dir, all);
}

std::vector<StoredKey> read_system_tzdata(const std::string& zoneinfo_dir,
                                          std::span<const bool, kZoneCount> wanted) {
  std::vector<StoredKey> keys;
  for (std::size_t id = 0; id < kZoneCount; ++id) {
    if (!wanted[id]) continue;
    const ZoneSource& zone = kZoneSources[id];
    auto data = read_tzif_file(zoneinfo_dir + "/" + zone.tz_name);
    if (!data) continue;
    const auto rule = current_rule(*data);
    if (!rule) continue;
    auto packed = pack_posix_tz(*rule);
    if (!packed) continue;

    const auto tzi = tzi_bytes(packed->record);
    StoredKey key;
    key.name = zone.standard_name;
    key.set(
        {u"Display", StoredValue::Type::kString, display_text(-packed->record.bias * 60, zone.places), {}});
    key.set({u"Std", StoredValue::Type::kString, zone.standard_name, {}});
    key.set({u"TZI", StoredValue::Type::kBinary, {}, std::vector<std::uint8_t>(tzi.begin(), tzi.end())});
    keys.push_back(std::move(key));
  }
  return keys;
}

std::unique_ptr<Database> open_system_tzdata(const std::string& zoneinfo_dir) {
  return std::make_unique<MemoryDatabase>(read_system_tzdata(zoneinfo_dir));
}

}  // namespace zonetable::tzdb
