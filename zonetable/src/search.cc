// Search by example over the whole table.
#include "src/time_zone_manager.h"
#include "src/utf16.h"

namespace zonetable {
namespace {

// The filter values that match any zone (real offsets and biases are whole minutes).
constexpr std::int32_t kAnyId = -1;
constexpr std::int32_t kAnySeconds = 1;

bool name_matches(std::span<const char16_t> wanted, std::span<const char16_t> name) {
  const std::u16string_view text = field_text(wanted);
  return text.empty() || field_text(name).find(text) != std::u16string_view::npos;
}

bool matches(const TimeZoneInfo& filter, const TimeZoneInfo& zone) {
  return (filter.dstBias == kAnySeconds || filter.dstBias == zone.dstBias) &&
         (filter.gmtOffset == kAnySeconds || filter.gmtOffset == zone.gmtOffset) &&
         name_matches(filter.displayName, zone.displayName) &&
         name_matches(filter.standardName, zone.standardName) &&
         (filter.id == kAnyId || filter.id == zone.id);
}

}  // namespace

void clean_search_filter(TimeZoneInfo& filter) {
  filter.dstBias = kAnySeconds;
  filter.gmtOffset = kAnySeconds;
  filter.displayName[0] = 0;
  filter.id = kAnyId;
  filter.standardName[0] = 0;
}

void TimeZoneManager::search(const TimeZoneInfo& filter, std::vector<TimeZoneInfo>& results) const {
  for (const TimeZoneRecord& zone : zones_) {
    if (matches(filter, zone.info)) results.push_back(zone.info);
  }
}

}  // namespace zonetable
