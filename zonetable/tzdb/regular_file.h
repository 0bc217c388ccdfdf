// Whole-file reads for every file the library's load looks at. A path may name a pipe, a device or a
// socket, put there by mistake or by someone who wants programs that load the library to hang: such a
// file is opened without blocking and never read, and a file is read only up to a bound.
//
// Failures: nothing here throws (allocation failure aside); a file that cannot be read whole gives
// std::nullopt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zonetable::tzdb {

// The bytes of the regular file at `path` (symbolic links followed); std::nullopt when it is missing,
// not a regular file, unreadable, or larger than `max_size`.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::size_t max_size);

}  // namespace zonetable::tzdb
