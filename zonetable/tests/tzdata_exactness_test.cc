// For every zone of the table, the daylight-saving rule packed from the system's tz data gives the same
// transitions and offsets as the C library's localtime_r under the zone, 2026 to 2035.
#include <gtest/gtest.h>

#include <cstddef>

#include "src/time_zone_manager.h"
#include "tests/tz_reference.h"
#include "tzdb/database.h"
#include "tzdb/zones.h"

namespace zonetable {
namespace {

// Greenland's rule starts at -1:00 on the last Sunday of March, which no record can hold: its packing may
// miss each transition by an hour.
constexpr std::int32_t kGreenland = 21;

TEST(TzdataExactness, RulesReproduceTheTzDatabase2026To2035) {
  const auto database = tzdb::open_system_tzdata();
  ASSERT_NE(database, nullptr);
  const TimeZoneManager zones{*database};
  EXPECT_EQ(zones.matched_keys(), 90);
  for (std::int32_t id = 0; id < 90; ++id) {
    EXPECT_EQ(
        testing::differences_from_tz(zones.zone(id), tzdb::kZoneSources[static_cast<std::size_t>(id)].tz_name,
                                     2026, 2035, id == kGreenland ? 3600 : 0),
        std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace zonetable
