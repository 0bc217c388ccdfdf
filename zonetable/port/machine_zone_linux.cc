#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>

#include "port/machine_zone.h"
#include "tzdb/regular_file.h"

namespace zonetable::port {
namespace {

// The file holds one zone name; anything longer is no such file.
constexpr std::size_t kMaxTimezoneFileSize = 4096;

}  // namespace

void reset_process_zone() {
  unsetenv("TZ");
  tzset();
}

std::optional<std::string> machine_zone_name(const std::string& localtime, const std::string& timezone_file) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(localtime, error);
  if (!error) {
    const std::string text = target.generic_string();
    constexpr std::string_view kMarker = "zoneinfo/";
    if (const auto at = text.rfind(kMarker); at != std::string::npos && at + kMarker.size() < text.size()) {
      return text.substr(at + kMarker.size());
    }
  }
  const auto bytes = tzdb::read_regular_file(timezone_file, kMaxTimezoneFileSize);
  if (bytes) {
    std::string line(bytes->begin(), bytes->end());
    line.erase(std::min(line.find('\n'), line.size()));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
      line.pop_back();
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

}  // namespace zonetable::port
