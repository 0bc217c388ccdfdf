#include "tzdb/default_source.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "tzdb/memory_database.h"
#include "tzdb/registry_export.h"
#include "tzdb/system_source.h"

#ifndef ZONETABLE_SYSCONFDIR
#define ZONETABLE_SYSCONFDIR "/etc"
#endif

namespace zonetable::tzdb {
namespace {

// Only a regular file counts: a folder is no export, and a pipe or device could block the load.
bool is_existing_file(const char* path) {
  struct stat st;
  return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

constexpr char kSiteRegistryFile[] = ZONETABLE_SYSCONFDIR "/zonetable/timezones.reg";

}  // namespace

std::optional<std::string> chosen_registry_file(const char* env_file, const std::string& site_file) {
  if (is_existing_file(env_file)) return std::string(env_file);
  if (is_existing_file(site_file.c_str())) return site_file;
  return std::nullopt;
}

// Both variables are read with secure_getenv: a setuid or setcap program that loads the library must
// not read the zone data its caller names.
std::optional<std::string> default_registry_file() {
  return chosen_registry_file(secure_getenv(kRegistryFileVariable), kSiteRegistryFile);
}

std::string zoneinfo_folder() {
  const char* dir = secure_getenv(kZoneinfoFolderVariable);
  return dir != nullptr && *dir == '/' ? std::string(dir) : std::string(kSystemZoneinfo);
}

LoadedSource open_source_with_origins(const char* env_file, const std::string& site_file,
                                      const std::string& zoneinfo_dir) {
  LoadedSource out;
  out.registry_file = chosen_registry_file(env_file, site_file);
  std::vector<StoredKey> keys;
  if (out.registry_file) keys = read_registry_export(*out.registry_file);
  // A zone is the export's when one of its keys names it the way the load matches keys.
  const MemoryDatabase exported(std::move(keys));
  for (std::size_t k = 0; k < exported.key_count(); ++k) {
    const auto name = exported.string_value(k, u"Std");
    if (!name) continue;
    const std::u16string_view text = std::u16string_view(*name).substr(0, name->find(u'\0'));
    for (std::size_t id = 0; id < kZoneCount; ++id) {
      if (text == kZoneSources[id].standard_name && out.origins[id] == ZoneOrigin::kNone) {
        out.origins[id] = ZoneOrigin::kRegistryExport;
        ++out.export_zones;
      }
    }
  }
  keys = exported.keys();
  std::array<bool, kZoneCount> wanted;
  for (std::size_t id = 0; id < kZoneCount; ++id)
    wanted[id] = out.origins[id] == ZoneOrigin::kNone;
  for (StoredKey& key : read_system_tzdata(zoneinfo_dir, wanted)) {
    for (std::size_t id = 0; id < kZoneCount; ++id) {
      if (key.name == kZoneSources[id].standard_name) out.origins[id] = ZoneOrigin::kTzData;
    }
    keys.push_back(std::move(key));
  }
  out.database = std::make_unique<MemoryDatabase>(std::move(keys));
  return out;
}

LoadedSource open_default_source() {
  return open_source_with_origins(secure_getenv(kRegistryFileVariable), kSiteRegistryFile, zoneinfo_folder());
}

std::unique_ptr<Database> open_source(const char* env_file, const std::string& site_file,
                                      const std::string& zoneinfo_dir) {
  return open_source_with_origins(env_file, site_file, zoneinfo_dir).database;
}

std::unique_ptr<Database> open_default() {
  return open_default_source().database;
}

}  // namespace zonetable::tzdb
