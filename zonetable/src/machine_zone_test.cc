#include "src/machine_zone.h"

#include <gtest/gtest.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/id_table.h"
#include "src/utf16.h"
#include "src/windows_zones.h"
#include "tzdb/tzif.h"
#include "tzdb/zones.h"

namespace zonetable {
namespace {

std::string cldr_windows_name(std::string_view tz_name) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString windows;
  icu::TimeZone::getWindowsID(icu::UnicodeString::fromUTF8(icu::StringPiece(tz_name.data(), tz_name.size())),
                              windows, status);
  std::string out;
  if (U_SUCCESS(status)) windows.toUTF8String(out);
  return out;
}

// Where the table's name is not CLDR's: the zone's CLDR name, so that every departure is listed here.
const std::map<std::string_view, std::string_view> kByHand = {
    {"America/Caracas", "Venezuela Standard Time"},
    // Samoa itself moved to +13:00 in 2011; the table's zone is the one that stayed at -11:00.
    {"Pacific/Pago_Pago", "UTC-11"},
    {"Etc/GMT+2", "UTC-02"},
    {"America/Argentina/Buenos_Aires", "Argentina Standard Time"},
    {"Asia/Jerusalem", "Israel Standard Time"},
    {"Europe/Moscow", "Russian Standard Time"},
    {"Asia/Yekaterinburg", "Ekaterinburg Standard Time"},
    {"Asia/Omsk", "Omsk Standard Time"},
    {"Asia/Singapore", "Singapore Standard Time"},
    {"Asia/Kuala_Lumpur", "Singapore Standard Time"},
    {"Asia/Krasnoyarsk", "North Asia Standard Time"},
    {"Asia/Irkutsk", "North Asia East Standard Time"},
    {"Asia/Yakutsk", "Yakutsk Standard Time"},
    {"Asia/Vladivostok", "Vladivostok Standard Time"},
    {"Europe/Samara", "Russia Time Zone 3"},
    {"Asia/Srednekolymsk", "Russia Time Zone 10"},
    {"Asia/Kamchatka", "Russia Time Zone 11"},
    {"Europe/Kaliningrad", "Kaliningrad Standard Time"},
};

TEST(MachineZone, MappingAgreesWithCldrExceptByHand) {
  for (const TzZoneName& entry : tz_zone_names()) {
    const std::string cldr = cldr_windows_name(entry.tz_name);
    if (auto hand = kByHand.find(entry.tz_name); hand != kByHand.end()) {
      EXPECT_EQ(cldr, hand->second) << entry.tz_name;
      EXPECT_NE(cldr, entry.standard_name) << entry.tz_name << " no longer needs mapping by hand";
    } else {
      EXPECT_EQ(cldr, entry.standard_name) << entry.tz_name;
    }
  }
}

TEST(MachineZone, EveryMappedNameIsInTheTable) {
  std::set<std::string> names;
  for (const char16_t* name : kStandardNames)
    names.insert(to_utf8(name));
  for (const TzZoneName& entry : tz_zone_names()) {
    EXPECT_TRUE(names.contains(std::string(entry.standard_name))) << entry.standard_name;
  }
}

// A machine set to the very zone the table loads for an id is recognised as that id's zone. Where one tz
// zone stands for two ids (Mexico), either of their names will do.
TEST(MachineZone, EveryLoadedZoneIsRecognised) {
  for (std::size_t id = 0; id < tzdb::kZoneSources.size(); ++id) {
    const char* tz_name = tzdb::kZoneSources[id].tz_name;
    std::set<std::string> names;
    for (const tzdb::ZoneSource& source : tzdb::kZoneSources) {
      if (std::string_view(source.tz_name) == tz_name) names.insert(to_utf8(source.standard_name));
    }
    EXPECT_TRUE(names.contains(std::string(standard_name_for_tz_zone(tz_name)))) << id << " " << tz_name;
  }
}

TEST(MachineZone, Lookup) {
  struct Case {
    const char* tz;
    const char* standard;
  };
  const Case cases[] = {
      {"America/New_York", "Eastern Standard Time"},
      {"Asia/Kolkata", "India Standard Time"},
      {"Etc/UTC", ""},
      {"", ""},
      {"   ", ""},
      // CLDR's mapping beyond the zones the table loads, links included.
      {"Europe/Oslo", "W. Europe Standard Time"},
      {"America/Panama", "SA Pacific Standard Time"},
      {"Asia/Ho_Chi_Minh", "SE Asia Standard Time"},
      {"Atlantic/Canary", "GMT Standard Time"},
      {"America/Manaus", "SA Western Standard Time"},
      {"Australia/Broken_Hill", "Cen. Australia Standard Time"},
      {"US/Eastern", "Eastern Standard Time"},
      {"US/Pacific", "Pacific Standard Time"},
      {"Asia/Saigon", "SE Asia Standard Time"},
      // The copies of the tz database, and blanks around the name.
      {"posix/Europe/Oslo", "W. Europe Standard Time"},
      {"right/America/Panama", "SA Pacific Standard Time"},
      {"posix/Europe/Moscow", "Russia TZ 2 Standard Time"},
      {" Europe/Oslo \n", "W. Europe Standard Time"},
      {"posix/", ""},
      {"Europe/posix/Oslo", ""},
      // Places that left the offset of the table's zone CLDR names.
      {"Asia/Almaty", ""},
      {"Pacific/Apia", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(standard_name_for_tz_zone(c.tz), c.standard) << '"' << c.tz << '"';
}

// The generated data is ICU's copy of CLDR, whole: each pair as ICU gives it, and every zone ICU maps.
TEST(WindowsZones, AreIcusCopyOfCldr) {
  std::map<std::string, std::string> icu_pairs;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
  ASSERT_TRUE(U_SUCCESS(status) && ids);
  for (const icu::UnicodeString* id = ids->snext(status); id != nullptr; id = ids->snext(status)) {
    std::string tz;
    id->toUTF8String(tz);
    if (std::string windows = cldr_windows_name(tz); !windows.empty()) icu_pairs.emplace(tz, windows);
  }
  std::map<std::string, std::string> carried;
  for (const WindowsZone& z : windows_zones()) {
    EXPECT_TRUE(carried.emplace(std::string(z.tz_name), std::string(z.windows_name)).second) << z.tz_name;
  }
  EXPECT_GT(carried.size(), 400u);
  EXPECT_EQ(carried, icu_pairs);
  for (std::size_t i = 1; i < windows_zones().size(); ++i)
    EXPECT_LT(windows_zones()[i - 1].tz_name, windows_zones()[i].tz_name);
  EXPECT_EQ(windows_name_for_tz_zone("Europe/Oslo"), "W. Europe Standard Time");
  EXPECT_EQ(windows_name_for_tz_zone("Europe/Osl"), "");
}

std::vector<std::string> zone_tab_zones() {
  std::ifstream in("/usr/share/zoneinfo/zone.tab");
  std::vector<std::string> zones;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string country, coordinates, zone;
    fields >> country >> coordinates >> zone;
    zones.push_back(zone);
  }
  return zones;
}

// The zone's standard offset in 2026 as the C library reads its file: the smaller of the offsets of
// mid-January and mid-July (so that Dublin, whose file calls summer time standard, counts as +00:00).
std::optional<std::int32_t> standard_offset(const std::string& tz_name) {
  if (!tzdb::read_tzif_file("/usr/share/zoneinfo/" + tz_name)) return std::nullopt;
  const char* saved = std::getenv("TZ");
  const std::string old = saved ? saved : "";
  ::setenv("TZ", (":" + tz_name).c_str(), 1);
  ::tzset();
  std::int32_t smallest = INT32_MAX;
  for (const time_t t : {time_t{1768478400}, time_t{1784116800}}) {  // 2026-01-15, 2026-07-15 12:00 GMT
    std::tm local{};
    ::localtime_r(&t, &local);
    smallest = std::min(smallest, static_cast<std::int32_t>(local.tm_gmtoff));
  }
  saved ? ::setenv("TZ", old.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
  return smallest;
}

// Every zone of zone.tab that CLDR maps to a table zone is recognised as that zone, unless the place has
// left that zone's offset; and every zone recognised keeps the offset of the zone the table loads.
TEST(MachineZone, EveryZoneTabZoneThatCldrMapsToATableZoneIsRecognised) {
  std::set<std::string> table_names;
  std::map<std::string, std::string> loaded_tz;  // standard name -> the tz zone the table loads for it
  for (const tzdb::ZoneSource& source : tzdb::kZoneSources) {
    table_names.insert(to_utf8(source.standard_name));
    loaded_tz.emplace(to_utf8(source.standard_name), source.tz_name);
  }
  const auto zones = zone_tab_zones();
  ASSERT_GT(zones.size(), 400u);
  int cldr_mapped = 0, recognised = 0;
  for (const std::string& zone : zones) {
    SCOPED_TRACE(zone);
    const std::string cldr = cldr_windows_name(zone);
    const std::string mapped(standard_name_for_tz_zone(zone));
    const auto own = standard_offset(zone);
    ASSERT_TRUE(own);
    if (table_names.contains(cldr)) {
      ++cldr_mapped;
      const auto table_offset = standard_offset(loaded_tz.at(cldr));
      if (*own == *table_offset) {
        EXPECT_EQ(mapped, kByHand.contains(zone) ? mapped : cldr);
        EXPECT_FALSE(mapped.empty());
      } else {
        EXPECT_EQ(mapped, "") << "offset " << *own << ", the table's zone " << *table_offset;
      }
    }
    if (!mapped.empty()) {
      ++recognised;
      EXPECT_EQ(own, standard_offset(loaded_tz.at(mapped))) << mapped;
    }
  }
  EXPECT_GE(cldr_mapped, 130);
  EXPECT_GE(recognised, cldr_mapped - 10);
}

}  // namespace
}  // namespace zonetable
