// How open_default chooses its source, with the places it looks at passed in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tzdb/database.h"
#include "tzdb/zones.h"

namespace zonetable::tzdb {

inline constexpr char kRegistryFileVariable[] = "ZONETABLE_REGISTRY_FILE";
// The C library's variable for another tz folder; the library follows it as the C library does.
inline constexpr char kZoneinfoFolderVariable[] = "TZDIR";
inline constexpr char kSystemZoneinfo[] = "/usr/share/zoneinfo";

// The tz folder: TZDIR when it holds an absolute path, else /usr/share/zoneinfo.
std::string zoneinfo_folder();

// The registry export to read: `env_file` when it names a regular file, else `site_file` when that is
// one; std::nullopt stands for the tz database. `env_file` may be NULL (the variable is not set).
std::optional<std::string> chosen_registry_file(const char* env_file, const std::string& site_file);

// The same choice with the places open_default looks at, for tools that report where the table came
// from.
std::optional<std::string> default_registry_file();

// Where a zone of the table came from.
enum class ZoneOrigin : std::uint8_t { kNone, kRegistryExport, kTzData };

struct LoadedSource {
  // The export's keys first, then the tz database's keys of the zones the export does not supply.
  std::unique_ptr<Database> database;
  std::optional<std::string> registry_file;      // the export that was read; unset: none was chosen
  std::size_t export_zones = 0;                  // table zones that the export supplied
  std::array<ZoneOrigin, kZoneCount> origins{};  // by table id
};

// The registry export chosen_registry_file picks, completed by the tz database under `zoneinfo_dir` for
// every zone it does not supply (the whole table when it supplies none, or when none is chosen).
LoadedSource open_source_with_origins(const char* env_file, const std::string& site_file,
                                      const std::string& zoneinfo_dir);

// The same with the places open_default looks at.
LoadedSource open_default_source();

// open_source_with_origins without the origins.
std::unique_ptr<Database> open_source(const char* env_file, const std::string& site_file,
                                      const std::string& zoneinfo_dir);

}  // namespace zonetable::tzdb
