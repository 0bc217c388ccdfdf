// The worked zone records of the tests carry the current rules of their tz zones: the rule test gives
// the tz database's transitions and offsets for 2026 to 2035, and years past 2038 as well.
#include "tests/tz_reference.h"

#include <gtest/gtest.h>

#include "tests/fake_database.h"

namespace zonetable {
namespace {

TEST(TzReference, WorkedRecordsMatchTheTzDatabase) {
  const TimeZoneManager zones{testing::worked_zones()};
  struct Case {
    std::int32_t id;
    const char* tz_name;
  };
  for (const Case c : {Case{13, "America/New_York"}, Case{26, "Europe/London"}, Case{48, "Asia/Kolkata"},
                       Case{67, "Australia/Sydney"}}) {
    for (const auto& [first, last] : {std::pair{2026, 2035}, std::pair{2040, 2045}}) {
      EXPECT_EQ(testing::differences_from_tz(zones.zone(c.id), c.tz_name, first, last),
                std::vector<std::string>{})
          << c.tz_name << " " << first;
    }
  }
}

TEST(TzReference, ADifferentRuleIsSeen) {
  // Eastern's record read as Central's: every transition an hour off and the offsets wrong.
  const TimeZoneManager zones{testing::worked_zones()};
  EXPECT_FALSE(testing::differences_from_tz(zones.zone(13), "America/Chicago", 2026, 2027).empty());
  EXPECT_FALSE(testing::differences_from_tz(zones.zone(26), "Europe/Paris", 2026, 2027).empty());
  EXPECT_FALSE(testing::differences_from_tz(zones.zone(48), "America/New_York", 2026, 2027).empty());
}

}  // namespace
}  // namespace zonetable
