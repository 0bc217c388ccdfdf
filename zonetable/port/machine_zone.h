// The machine's own time-zone setting.
//
// Failures: nothing here throws; what cannot be read gives an empty answer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zonetable::port {

// Removes TZ from the environment and makes the C library read the machine's zone settings again.
// Not safe while another thread reads the environment.
void reset_process_zone();

// The tz database name of the machine's zone, by what `localtime` holds first, as the C library reads
// it:
// - a symbolic link (or a chain of them): the path below ".../zoneinfo/" that the chain ends in, or the
//   last link of it that names one;
// - a regular zone file: the zone under `zoneinfo` whose file has the same contents: the zone that
//   `timezone_file` names when it does, else the first of `candidates` that does; nothing when none
//   does, since then `timezone_file` is stale. The search runs once per change of the file.
// Without either, the first line of `timezone_file` without its surrounding blanks. Every file is read
// only when it is a regular one (a FIFO in its place is not waited on).
std::optional<std::string> machine_zone_name(const std::string& localtime = "/etc/localtime",
                                             const std::string& timezone_file = "/etc/timezone",
                                             const std::string& zoneinfo = "/usr/share/zoneinfo",
                                             std::span<const std::string_view> candidates = {});

// How many times machine_zone_name has compared a regular `localtime` with zone files, for tests.
std::size_t localtime_content_searches();

}  // namespace zonetable::port
