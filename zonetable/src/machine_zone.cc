// From the tz database zones to the table's names, after the Unicode CLDR windowsZones mapping
// (src/windows_zones.cc); where the table has a name that CLDR lacks (the Russian zones by number,
// "Jerusalem Standard Time") or where CLDR has since given a place its own name, the zone is mapped by
// hand. Where a place has left the offset the table gives its zone (Samoa in 2011, Almaty in 2024), the
// zone that kept it stands in, and the place itself matches no zone.
#include "src/machine_zone.h"

#include <algorithm>
#include <array>

#include "src/id_table.h"
#include "src/utf16.h"
#include "src/windows_zones.h"
#include "tzdb/zones.h"

namespace zonetable {
namespace {

constexpr auto kTzZoneNames = std::to_array<TzZoneName>({
    {"Etc/GMT+12", "Dateline Standard Time"},
    {"Pacific/Pago_Pago", "Samoa Standard Time"},
    {"Pacific/Honolulu", "Hawaiian Standard Time"},
    {"America/Anchorage", "Alaskan Standard Time"},
    {"America/Los_Angeles", "Pacific Standard Time"},
    {"America/Vancouver", "Pacific Standard Time"},
    {"America/Phoenix", "US Mountain Standard Time"},
    {"America/Denver", "Mountain Standard Time"},
    {"America/Edmonton", "Mountain Standard Time"},
    {"America/Guatemala", "Central America Standard Time"},
    {"America/Chicago", "Central Standard Time"},
    {"America/Winnipeg", "Central Standard Time"},
    {"America/Regina", "Canada Central Standard Time"},
    {"America/Bogota", "SA Pacific Standard Time"},
    {"America/Lima", "SA Pacific Standard Time"},
    {"America/New_York", "Eastern Standard Time"},
    {"America/Toronto", "Eastern Standard Time"},
    {"America/Detroit", "Eastern Standard Time"},
    {"America/Indiana/Indianapolis", "US Eastern Standard Time"},
    {"America/Indianapolis", "US Eastern Standard Time"},
    {"America/Halifax", "Atlantic Standard Time"},
    {"America/La_Paz", "SA Western Standard Time"},
    {"America/Caracas", "SA Western Standard Time"},  // by hand
    {"America/Santiago", "Pacific SA Standard Time"},
    {"America/St_Johns", "Newfoundland Standard Time"},
    {"America/Sao_Paulo", "E. South America Standard Time"},
    {"America/Cayenne", "SA Eastern Standard Time"},
    {"America/Argentina/Buenos_Aires", "SA Eastern Standard Time"},  // by hand
    {"America/Nuuk", "Greenland Standard Time"},
    {"America/Godthab", "Greenland Standard Time"},
    {"Etc/GMT+2", "Mid-Atlantic Standard Time"},
    {"Atlantic/Azores", "Azores Standard Time"},
    {"Atlantic/Cape_Verde", "Cape Verde Standard Time"},
    {"Atlantic/Reykjavik", "Greenwich Standard Time"},
    {"Africa/Monrovia", "Greenwich Standard Time"},
    {"Europe/London", "GMT Standard Time"},
    {"Europe/Dublin", "GMT Standard Time"},
    {"Europe/Lisbon", "GMT Standard Time"},
    {"Europe/Berlin", "W. Europe Standard Time"},
    {"Europe/Amsterdam", "W. Europe Standard Time"},
    {"Europe/Rome", "W. Europe Standard Time"},
    {"Europe/Stockholm", "W. Europe Standard Time"},
    {"Europe/Vienna", "W. Europe Standard Time"},
    {"Europe/Zurich", "W. Europe Standard Time"},
    {"Europe/Budapest", "Central Europe Standard Time"},
    {"Europe/Prague", "Central Europe Standard Time"},
    {"Europe/Belgrade", "Central Europe Standard Time"},
    {"Europe/Bratislava", "Central Europe Standard Time"},
    {"Europe/Ljubljana", "Central Europe Standard Time"},
    {"Europe/Paris", "Romance Standard Time"},
    {"Europe/Brussels", "Romance Standard Time"},
    {"Europe/Copenhagen", "Romance Standard Time"},
    {"Europe/Madrid", "Romance Standard Time"},
    {"Europe/Warsaw", "Central European Standard Time"},
    {"Europe/Sarajevo", "Central European Standard Time"},
    {"Europe/Skopje", "Central European Standard Time"},
    {"Europe/Zagreb", "Central European Standard Time"},
    {"Africa/Lagos", "W. Central Africa Standard Time"},
    {"Europe/Bucharest", "GTB Standard Time"},
    {"Europe/Athens", "GTB Standard Time"},
    {"Europe/Chisinau", "E. Europe Standard Time"},
    {"Africa/Cairo", "Egypt Standard Time"},
    {"Africa/Johannesburg", "South Africa Standard Time"},
    {"Africa/Harare", "South Africa Standard Time"},
    {"Europe/Kyiv", "FLE Standard Time"},
    {"Europe/Kiev", "FLE Standard Time"},
    {"Europe/Helsinki", "FLE Standard Time"},
    {"Europe/Riga", "FLE Standard Time"},
    {"Europe/Sofia", "FLE Standard Time"},
    {"Europe/Tallinn", "FLE Standard Time"},
    {"Europe/Vilnius", "FLE Standard Time"},
    {"Asia/Jerusalem", "Jerusalem Standard Time"},  // by hand
    {"Asia/Baghdad", "Arabic Standard Time"},
    {"Asia/Riyadh", "Arab Standard Time"},
    {"Asia/Kuwait", "Arab Standard Time"},
    {"Europe/Moscow", "Russia TZ 2 Standard Time"},  // by hand
    {"Africa/Nairobi", "E. Africa Standard Time"},
    {"Asia/Tehran", "Iran Standard Time"},
    {"Asia/Dubai", "Arabian Standard Time"},
    {"Asia/Muscat", "Arabian Standard Time"},
    {"Asia/Yerevan", "Caucasus Standard Time"},
    {"Asia/Kabul", "Afghanistan Standard Time"},
    {"Asia/Yekaterinburg", "Russia TZ 4 Standard Time"},  // by hand
    {"Asia/Tashkent", "West Asia Standard Time"},
    {"Asia/Kolkata", "India Standard Time"},
    {"Asia/Calcutta", "India Standard Time"},
    {"Asia/Kathmandu", "Nepal Standard Time"},
    {"Asia/Katmandu", "Nepal Standard Time"},
    {"Asia/Omsk", "Russia TZ 5 Standard Time"},  // by hand
    {"Asia/Bishkek", "Central Asia Standard Time"},
    {"Asia/Colombo", "Sri Lanka Standard Time"},
    {"Asia/Yangon", "Myanmar Standard Time"},
    {"Asia/Rangoon", "Myanmar Standard Time"},
    {"Asia/Bangkok", "SE Asia Standard Time"},
    {"Asia/Jakarta", "SE Asia Standard Time"},
    {"Asia/Krasnoyarsk", "Russia TZ 6 Standard Time"},  // by hand
    {"Asia/Shanghai", "China Standard Time"},
    {"Asia/Hong_Kong", "China Standard Time"},
    {"Asia/Irkutsk", "Russia TZ 7 Standard Time"},           // by hand
    {"Asia/Singapore", "Malay Peninsula Standard Time"},     // by hand
    {"Asia/Kuala_Lumpur", "Malay Peninsula Standard Time"},  // by hand
    {"Australia/Perth", "W. Australia Standard Time"},
    {"Asia/Taipei", "Taipei Standard Time"},
    {"Asia/Tokyo", "Tokyo Standard Time"},
    {"Asia/Seoul", "Korea Standard Time"},
    {"Asia/Yakutsk", "Russia TZ 8 Standard Time"},  // by hand
    {"Australia/Adelaide", "Cen. Australia Standard Time"},
    {"Australia/Darwin", "AUS Central Standard Time"},
    {"Australia/Brisbane", "E. Australia Standard Time"},
    {"Australia/Sydney", "AUS Eastern Standard Time"},
    {"Australia/Melbourne", "AUS Eastern Standard Time"},
    {"Pacific/Port_Moresby", "West Pacific Standard Time"},
    {"Pacific/Guam", "West Pacific Standard Time"},
    {"Australia/Hobart", "Tasmania Standard Time"},
    {"Asia/Vladivostok", "Russia TZ 9 Standard Time"},  // by hand
    {"Pacific/Guadalcanal", "Central Pacific Standard Time"},
    {"Pacific/Noumea", "Central Pacific Standard Time"},
    {"Pacific/Auckland", "New Zealand Standard Time"},
    {"Pacific/Fiji", "Fiji Standard Time"},
    {"Pacific/Tongatapu", "Tonga Standard Time"},
    {"Asia/Amman", "Jordan Standard Time"},
    {"Asia/Beirut", "Middle East Standard Time"},
    {"Africa/Windhoek", "Namibia Standard Time"},
    {"Asia/Tbilisi", "Georgian Standard Time"},
    {"Asia/Baku", "Azerbaijan Standard Time"},
    {"America/Montevideo", "Montevideo Standard Time"},
    {"America/Cuiaba", "Central Brazilian Standard Time"},
    {"America/Mexico_City", "Central Standard Time (Mexico)"},
    {"America/Mazatlan", "Mountain Standard Time (Mexico)"},
    {"America/Tijuana", "Pacific Standard Time (Mexico)"},
    {"Europe/Samara", "Russia TZ 3 Standard Time"},        // by hand
    {"Asia/Srednekolymsk", "Russia TZ 10 Standard Time"},  // by hand
    {"Asia/Kamchatka", "Russia TZ 11 Standard Time"},      // by hand
    {"Europe/Minsk", "Belarus Standard Time"},
    {"Europe/Kaliningrad", "Russia TZ 1 Standard Time"},  // by hand
});

// Zones that CLDR (as ICU 72 carries it) maps to a table name whose standard offset they no longer keep;
// converting with the table's zone would be hours off, so they match none.
constexpr auto kLeftTheirTableZone = std::to_array<std::string_view>({
    "America/Chihuahua",     // -06:00 since 2022, the table's zone -07:00
    "America/Ojinaga",       // -06:00 since 2022
    "America/Scoresbysund",  // -02:00 since 2024, the table's zone -01:00
    "Antarctica/Casey",      // +08:00, the table's zone +11:00
    "Antarctica/Vostok",     // +05:00 since 2023, the table's zone +06:00
    "Asia/Almaty",           // +05:00 since 2024
    "Asia/Qostanay",         // +05:00 since 2024
    "Pacific/Apia",          // +13:00 since 2011, the table's Samoa -11:00
});

// The table's names as narrow text, to check CLDR's names against.
bool is_table_name(std::string_view name) {
  static const auto names = [] {
    std::array<std::string, kZoneCount> out;
    for (std::size_t id = 0; id < out.size(); ++id)
      out[id] = to_utf8(kStandardNames[id]);
    return out;
  }();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The tz name itself: without surrounding blanks, and without the folder of the tz database's
// "posix/" (the same data) and "right/" (with leap seconds, the same civil time) copies.
std::string_view plain_tz_name(std::string_view name) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = name.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  name = name.substr(first, name.find_last_not_of(kBlanks) - first + 1);
  for (std::string_view folder : {"posix/", "right/"}) {
    if (name.starts_with(folder)) return name.substr(folder.size());
  }
  return name;
}

}  // namespace

std::span<const TzZoneName> tz_zone_names() {
  return kTzZoneNames;
}

std::span<const std::string_view> recognised_tz_zones() {
  static const std::vector<std::string_view> zones = [] {
    std::vector<std::string_view> out;
    auto add = [&](std::string_view zone) {
      if (!standard_name_for_tz_zone(zone).empty() && std::find(out.begin(), out.end(), zone) == out.end())
        out.push_back(zone);
    };
    for (const tzdb::ZoneSource& source : tzdb::kZoneSources)
      add(source.tz_name);
    for (const TzZoneName& entry : kTzZoneNames)
      add(entry.tz_name);
    for (const WindowsZone& zone : windows_zones())
      add(zone.tz_name);
    return out;
  }();
  return zones;
}

std::string_view windows_name_for_tz_zone(std::string_view tz_name) {
  const auto all = windows_zones();
  const auto it =
      std::lower_bound(all.begin(), all.end(), tz_name,
                       [](const WindowsZone& z, std::string_view name) { return z.tz_name < name; });
  return it != all.end() && it->tz_name == tz_name ? it->windows_name : std::string_view();
}

std::string_view standard_name_for_tz_zone(std::string_view tz_name) {
  const std::string_view name = plain_tz_name(tz_name);
  for (const TzZoneName& entry : kTzZoneNames) {
    if (entry.tz_name == name) return entry.standard_name;
  }
  if (std::find(kLeftTheirTableZone.begin(), kLeftTheirTableZone.end(), name) != kLeftTheirTableZone.end())
    return {};
  const std::string_view windows = windows_name_for_tz_zone(name);
  return is_table_name(windows) ? windows : std::string_view();
}

}  // namespace zonetable
