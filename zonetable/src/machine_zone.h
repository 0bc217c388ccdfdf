// The table's standard name for the zone a machine is set to, which Linux names by a tz database name
// (America/New_York) instead.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace zonetable {

struct TzZoneName {
  std::string_view tz_name;        // tz database zone, canonical or a link the system installs
  std::string_view standard_name;  // the table's standard name
};

// The tz zones mapped by name here, ahead of CLDR's mapping: CLDR's own pairs for the table's zones and
// the zones mapped by hand.
std::span<const TzZoneName> tz_zone_names();

// Every tz zone that standard_name_for_tz_zone recognises, in the order a copy of a zone file is matched
// against them: the zones the table loads, then those mapped by hand, then CLDR's.
std::span<const std::string_view> recognised_tz_zones();

// The table's standard name for a tz zone (surrounding blanks and a "posix/" or "right/" folder
// ignored): the name mapped here, else CLDR's name when it is one of the table's; empty when the zone
// has none, or has left the offset of the table's zone CLDR names.
std::string_view standard_name_for_tz_zone(std::string_view tz_name);

}  // namespace zonetable
