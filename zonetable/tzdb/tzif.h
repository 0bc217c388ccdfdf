// Reader of the TZif files of the tz database (RFC 8536, versions 1 to 4). For version 2 and later it
// reads the 64-bit data block and the footer with the POSIX TZ string of the current rule.
//
// Failures: nothing here throws (allocation failure aside). A file that is truncated, oversized or
// inconsistent gives std::nullopt; no count in a header allocates anything before the bytes it promises
// are known to be there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zonetable::tzdb {

// Larger files are refused unread; the largest file of the tz database is a few kilobytes.
inline constexpr std::size_t kMaxTzifFileSize = 1 << 20;

struct LocalTimeType {
  std::int32_t utoff = 0;  // seconds east of UT
  bool is_dst = false;
  std::string abbreviation;
};

struct TzifData {
  int version = 0;                             // 1 for a version-1 file, else 2, 3 or 4
  std::vector<std::int64_t> transitions;       // ascending UT seconds
  std::vector<std::uint8_t> transition_types;  // index into types, one per transition
  std::vector<LocalTimeType> types;            // at least one
  std::string footer;                          // POSIX TZ string; empty for version 1 or none
};

// Parses a whole TZif file held in memory.
std::optional<TzifData> parse_tzif(std::span<const std::uint8_t> bytes);

// Reads and parses the file at `path`; std::nullopt when it is not a regular file, cannot be read, is
// larger than kMaxTzifFileSize, or does not parse.
std::optional<TzifData> read_tzif_file(const std::string& path);

}  // namespace zonetable::tzdb
