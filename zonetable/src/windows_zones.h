// The Unicode CLDR windowsZones mapping from tz zone names (canonical names and links) to the zone
// names of the other platform, generated from ICU's copy by tools/generate_windows_zones.cc.
#pragma once

#include <span>
#include <string_view>

namespace zonetable {

struct WindowsZone {
  std::string_view tz_name;
  std::string_view windows_name;
};

// Sorted by tz_name, each name once.
std::span<const WindowsZone> windows_zones();

// The other platform's name for `tz_name`; empty when CLDR maps it to none.
std::string_view windows_name_for_tz_zone(std::string_view tz_name);

}  // namespace zonetable
