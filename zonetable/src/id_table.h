// The built-in table of zone ids and the standard names that identify them. Callers store the ids, so
// the order never changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tzdb/zones.h"

namespace zonetable {

inline constexpr std::int32_t kZoneCount = 90;
static_assert(kZoneCount == tzdb::kZoneCount);
// "GMT Standard Time": GMT for the weekly schedules and the answer for ids and positions outside the table.
inline constexpr std::int32_t kGmtZoneId = 26;

// From the one catalogue of the zones, tzdb::kZoneSources.
inline constexpr std::array<const char16_t*, kZoneCount> kStandardNames = [] {
  std::array<const char16_t*, kZoneCount> names{};
  for (std::size_t id = 0; id < names.size(); ++id)
    names[id] = tzdb::kZoneSources[id].standard_name;
  return names;
}();

}  // namespace zonetable
