// The system's tz database as zone keys (open_system_tzdata), and the pieces of it that tests check.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tzdb/memory_database.h"

#include "tzdb/posix_tz.h"
#include "tzdb/tzi.h"
#include "tzdb/tzif.h"
#include "tzdb/zones.h"

namespace zonetable::tzdb {

// The zone's current rule: the footer TZ string, or for a file without a usable one the last standard-time
// type in force (the first standard-time type when no transition names one), read as a rule without
// daylight time; std::nullopt when the file has no standard-time type at all.
std::optional<PosixTz> current_rule(const TzifData& data);

// The keys open_system_tzdata holds, one per table zone whose file can be read, in id order; with
// `wanted` (by table id), only of the zones it marks, so that zones supplied elsewhere are not read.
std::vector<StoredKey> read_system_tzdata(const std::string& zoneinfo_dir,
                                          std::span<const bool, kZoneCount> wanted);
std::vector<StoredKey> read_system_tzdata(const std::string& zoneinfo_dir);

}  // namespace zonetable::tzdb
