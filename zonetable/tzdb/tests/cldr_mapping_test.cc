// The carried zone mapping against Unicode CLDR's windowsZones as ICU carries it. Every place where the
// mapping departs from it is listed here, and the README says why.
#include <gtest/gtest.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <optional>
#include <string>

#include "tzdb/system_source.h"
#include "tzdb/tests/support.h"
#include "tzdb/zones.h"

namespace zonetable::tzdb {
namespace {

struct Departure {
  // The key CLDR knows the zone by when it lacks the table's name; nullptr when it has the name.
  const char* cldr_key;
  // Set when CLDR's zone has left the offset the table's name stands for since CLDR's data was made:
  // the offset kept, in seconds east.
  std::optional<std::int32_t> table_offset;
};

const std::map<int, Departure> kDepartures = {
    {1, {nullptr, -11 * 3600}},  // Apia moved to +13 in 2011; Midway and Pago Pago stayed
    {6, {"Mountain Standard Time (Mexico)", -7 * 3600}},  // Chihuahua moved to -06 in 2022
    {10, {"Central Standard Time (Mexico)", {}}},
    {22, {"UTC-02", {}}},
    {37, {"Israel Standard Time", {}}},
    {40, {"Russian Standard Time", {}}},
    {46, {"Ekaterinburg Standard Time", {}}},
    {50, {"Omsk Standard Time", {}}},
    {51, {nullptr, 6 * 3600}},  // Almaty moved to +05 in 2024
    {55, {"North Asia Standard Time", {}}},
    {57, {"North Asia East Standard Time", {}}},
    {58, {"Singapore Standard Time", {}}},
    {63, {"Yakutsk Standard Time", {}}},
    {70, {"Vladivostok Standard Time", {}}},
    {83, {nullptr, -7 * 3600}},  // Chihuahua moved to -06 in 2022
    {85, {"Russia Time Zone 3", {}}},
    {86, {"Russia Time Zone 10", {}}},
    {87, {"Russia Time Zone 11", {}}},
    {89, {"Kaliningrad Standard Time", {}}},
};

std::string icu_zone_for(const std::string& windows_key) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString id;
  icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(windows_key), "001", id, status);
  std::string out;
  if (U_SUCCESS(status)) id.toUTF8String(out);
  return out;
}

// ICU's canonical form of a zone name, which makes a backward link and its target equal.
std::string canonical(const std::string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString id;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(zone), id, status);
  std::string out;
  if (U_SUCCESS(status)) id.toUTF8String(out);
  return out;
}

std::int32_t current_standard_offset(const std::string& zone) {
  auto data = read_tzif_file(std::string(testing::kZoneinfo) + "/" + zone);
  EXPECT_TRUE(data) << zone;
  const auto rule = data ? current_rule(*data) : std::nullopt;
  EXPECT_TRUE(rule) << zone;
  return rule ? rule->std_utoff : 0;
}

TEST(CldrMapping, DepartsFromIcuOnlyWhereListed) {
  for (int id = 0; id < static_cast<int>(kZoneCount); ++id) {
    const ZoneSource& zone = kZoneSources[id];
    const std::string name = testing::narrow(zone.standard_name);
    SCOPED_TRACE(std::to_string(id) + " " + name + " -> " + zone.tz_name);
    const std::string by_name = icu_zone_for(name);
    ASSERT_FALSE(canonical(zone.tz_name).empty());  // a zone ICU knows as well

    const auto d = kDepartures.find(id);
    if (d == kDepartures.end()) {
      EXPECT_EQ(canonical(zone.tz_name), canonical(by_name));
      continue;
    }
    const Departure& dep = d->second;
    if (dep.cldr_key) {
      EXPECT_EQ(by_name, "");  // CLDR lacks the table's name
    }
    const std::string cldr_zone = dep.cldr_key ? icu_zone_for(dep.cldr_key) : by_name;
    ASSERT_FALSE(cldr_zone.empty());
    if (dep.table_offset) {
      EXPECT_NE(canonical(zone.tz_name), canonical(cldr_zone));
      EXPECT_NE(current_standard_offset(cldr_zone), *dep.table_offset);
      EXPECT_EQ(current_standard_offset(zone.tz_name), *dep.table_offset);
    } else {
      EXPECT_EQ(canonical(zone.tz_name), canonical(cldr_zone));
    }
  }
}

// The names are those the tzdata package installs as zones of their own, not backward links.
TEST(CldrMapping, NamesAreCanonicalTzZones) {
  const auto zi = testing::read_file(std::string(testing::kZoneinfo) + "/tzdata.zi");
  const std::string text(zi.begin(), zi.end());
  for (const ZoneSource& zone : kZoneSources) {
    EXPECT_NE(text.find("\nZ " + std::string(zone.tz_name) + " "), std::string::npos) << zone.tz_name;
  }
}

}  // namespace
}  // namespace zonetable::tzdb
