#include "tzdb/default_source.h"

#include <gtest/gtest.h>

#include <set>

#include "tzdb/tests/support.h"
#include "tzdb/zones.h"

namespace zonetable::tzdb {
namespace {

std::string reg_with(const char* std_name) {
  return std::string(
             "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time "
             "Zones\\K]\n") +
         "\"Std\"=\"" + std_name + "\"\n";
}

TEST(DefaultSource, PrefersTheNamedFileThenTheSiteFileThenTheTzDatabase) {
  testing::TempDir dir;
  const std::string env_file = dir.write("env.reg", reg_with("from env"));
  const std::string site_file = dir.write("etc/zonetable/timezones.reg", reg_with("from site"));
  const std::string zoneinfo = dir.path() + "/zoneinfo";
  dir.write("zoneinfo/Asia/Tokyo", testing::read_file(std::string(testing::kZoneinfo) + "/Asia/Tokyo"));
  const std::string absent = dir.path() + "/absent.reg";

  struct Case {
    const char* what;
    const char* env;
    std::string site;
    std::u16string want;
  };
  const Case cases[] = {
      {"named file", env_file.c_str(), site_file, u"from env"},
      {"named file missing", absent.c_str(), site_file, u"from site"},
      {"variable unset", nullptr, site_file, u"from site"},
      {"variable empty", "", site_file, u"from site"},
      {"variable names a folder", dir.path().c_str(), site_file, u"from site"},
      {"variable names a device", "/dev/null", site_file, u"from site"},
      {"neither file", absent.c_str(), absent, u"Tokyo Standard Time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = open_source(c.env, c.site, zoneinfo);
    ASSERT_GE(db->key_count(), 1u);
    EXPECT_EQ(db->string_value(0, u"Std"), c.want);
  }
}

// The standard names of the table zones that the database supplies (a "Std" value naming one).
std::set<std::u16string> supplied_zones(const Database& db) {
  std::set<std::u16string> names;
  for (std::size_t k = 0; k < db.key_count(); ++k) {
    auto name = db.string_value(k, u"Std");
    for (const ZoneSource& zone : kZoneSources)
      if (name && *name == zone.standard_name) names.insert(*name);
  }
  return names;
}

// An export that exists but supplies few zones or none leaves no zone at GMT: every zone it does not
// supply comes from the tz data.
TEST(DefaultSource, ZonesTheExportDoesNotSupplyComeFromTheTzData) {
  testing::TempDir dir;
  const std::string header5 = "Windows Registry Editor Version 5.00\r\n";
  const std::string eastern =
      header5 +
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Eastern]\r\n"
      "\"Display\"=\"from the export\"\r\n\"Std\"=\"Eastern Standard Time\"\r\n";
  std::vector<std::uint8_t> utf16be;  // the same text in UTF-16BE with its mark: not a format editors write
  utf16be.push_back(0xFE), utf16be.push_back(0xFF);
  for (char c : eastern)
    utf16be.push_back(0), utf16be.push_back(static_cast<std::uint8_t>(c));
  auto without_bom = testing::utf16le_with_bom(testing::widen(eastern));
  without_bom.erase(without_bom.begin(), without_bom.begin() + 2);
  std::vector<std::uint8_t> random(4096);
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);

  struct Case {
    const char* what;
    std::string path;
    std::size_t from_export;
  };
  const Case cases[] = {
      {"one zone", dir.write("one.reg", eastern), 1},
      {"cut in its first value", dir.write("cut.reg", eastern.substr(0, eastern.size() - 30)), 0},
      {"empty", dir.write("empty.reg", std::string_view()), 0},
      {"header only", dir.write("header.reg", header5), 0},
      {"UTF-16 without its mark", dir.write("nobom.reg", without_bom), 0},
      {"UTF-16BE", dir.write("be.reg", utf16be), 0},
      {"random bytes", dir.write("random.reg", random), 0},
      {"over 16 MiB", dir.write("large.reg", eastern + std::string(16 << 20, ';')), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadedSource source =
        open_source_with_origins(c.path.c_str(), dir.path() + "/none", testing::kZoneinfo);
    EXPECT_EQ(source.registry_file, c.path);
    EXPECT_EQ(source.export_zones, c.from_export);
    EXPECT_EQ(supplied_zones(*source.database).size(), kZoneCount);
    for (std::size_t id = 0; id < kZoneCount; ++id) {
      const ZoneOrigin want =
          id == 13 && c.from_export == 1 ? ZoneOrigin::kRegistryExport : ZoneOrigin::kTzData;
      EXPECT_EQ(source.origins[id], want) << id;
    }
    if (c.from_export == 1) {
      ASSERT_GE(source.database->key_count(), 1u);
      EXPECT_EQ(source.database->string_value(0, u"Display"), u"from the export");
      EXPECT_EQ(source.database->key_count(), kZoneCount);  // Eastern once, from the export
    }
  }

  // Without the export, the tz data alone; a zone that neither supplies has no origin.
  const std::string zoneinfo = dir.path() + "/zoneinfo";
  dir.write("zoneinfo/Asia/Tokyo", testing::read_file(std::string(testing::kZoneinfo) + "/Asia/Tokyo"));
  const LoadedSource partial =
      open_source_with_origins(cases[0].path.c_str(), dir.path() + "/none", zoneinfo);
  EXPECT_EQ(supplied_zones(*partial.database),
            (std::set<std::u16string>{u"Eastern Standard Time", u"Tokyo Standard Time"}));
  EXPECT_EQ(partial.origins[13], ZoneOrigin::kRegistryExport);
  EXPECT_EQ(partial.origins[61], ZoneOrigin::kTzData);
  EXPECT_EQ(partial.origins[26], ZoneOrigin::kNone);
  const LoadedSource none = open_source_with_origins(nullptr, dir.path() + "/none", zoneinfo);
  EXPECT_EQ(none.registry_file, std::nullopt);
  EXPECT_EQ(none.export_zones, 0u);
  EXPECT_EQ(none.origins[61], ZoneOrigin::kTzData);
}

TEST(DefaultSource, ReadsTheVariable) {
  testing::TempDir dir;
  const std::string env_file = dir.write("env.reg", reg_with("from env"));
  const char* old = std::getenv(kRegistryFileVariable);
  const std::string saved = old ? old : "";
  ::setenv(kRegistryFileVariable, env_file.c_str(), 1);
  auto db = open_default();
  if (old) {
    ::setenv(kRegistryFileVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(kRegistryFileVariable);
  }
  ASSERT_GE(db->key_count(), 1u);
  EXPECT_EQ(db->string_value(0, u"Std"), u"from env");
}

}  // namespace
}  // namespace zonetable::tzdb
