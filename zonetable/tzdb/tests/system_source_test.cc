// The system source against the C library: under each zone's TZ, localtime_r reads the same TZif files,
// and the instants at which its tm_isdst changes must be those that the table's rule computes from the
// record this source packs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tzdb/database.h"
#include "tzdb/system_source.h"
#include "tzdb/tests/support.h"
#include "tzdb/zones.h"

namespace zonetable::tzdb {
namespace {

using testing::kZoneinfo;
using testing::narrow;

constexpr int kFirstYear = 2026, kLastYear = 2035;

// The record's fields, read here from the bytes on their own.
struct Record {
  std::int32_t bias, daylight_bias;
  struct Date {
    int month, weekday, day, hour, minute;
  } standard, daylight;
};

Record decode(const std::vector<std::uint8_t>& b) {
  auto u16 = [&](std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); };
  auto i32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(u16(at) | (std::uint32_t(u16(at + 2)) << 16));
  };
  auto d = [&](std::size_t at) {
    return Record::Date{u16(at + 2), u16(at + 4), u16(at + 6), u16(at + 8), u16(at + 10)};
  };
  return {i32(0), i32(8), d(12), d(28)};
}

// The yearly rule as the table load applies it, with the C library's normalisation of a broken-down
// time (timegm normalises exactly as mktime does, without any zone): the anchor at hour:minute, normalised,
// then the weekday sought from the normalised anchor.
std::int64_t local_instant(const Record::Date& d, int year) {
  const int week_code = d.day - 1;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = week_code == 4 ? d.month : d.month - 1;
  tm.tm_mday = week_code == 4 ? 0 : 1;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  timegm(&tm);
  const int diff = d.weekday - tm.tm_wday;
  if (week_code == 4) {
    tm.tm_mday -= diff <= 0 ? -diff : 7 - diff;
  } else {
    tm.tm_mday += (diff >= 0 ? diff : diff + 7) + 7 * week_code;
  }
  return timegm(&tm);
}

struct Change {
  std::int64_t at;
  bool to_dst;
  bool operator<(const Change& o) const { return at < o.at || (at == o.at && to_dst < o.to_dst); }
};

// Sets TZ for the scope, restoring what was there.
class ScopedTz {
 public:
  explicit ScopedTz(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

bool is_dst_at(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_isdst > 0;
}

// Where tm_isdst changes in [from, to): a scan in six-hour steps, each change refined to the second.
std::vector<Change> observed_changes(std::int64_t from, std::int64_t to) {
  std::vector<Change> out;
  bool state = is_dst_at(from);
  for (std::int64_t t = from; t < to;) {
    const std::int64_t next = std::min(t + 6 * 3600, to);
    if (is_dst_at(next) != state) {
      std::int64_t lo = t, hi = next;  // state at lo, not at hi
      while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (is_dst_at(mid) == state ? lo : hi) = mid;
      }
      state = !state;
      out.push_back({hi, state});
    }
    t = next;
  }
  return out;
}

std::int64_t utc(int year) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mday = 1;
  return timegm(&tm);
}

// Rules that no record can hold, with the seconds their packing is off over the checked years.
const std::map<std::string, std::int64_t> kInexact = {
    {"America/Nuuk", 10 * 3600},  // M3.5.0/-1: packed as last Sunday 00:00, one hour late each year
};

TEST(SystemSource, SuppliesEveryZoneOfTheTable) {
  auto db = open_system_tzdata(kZoneinfo);
  ASSERT_EQ(db->key_count(), kZoneCount);
  for (std::size_t k = 0; k < db->key_count(); ++k) {
    EXPECT_EQ(db->string_value(k, u"Std"), kZoneSources[k].standard_name);
    auto tzi = db->binary_value(k, u"TZI");
    ASSERT_TRUE(tzi);
    EXPECT_EQ(tzi->size(), 44u);
    EXPECT_FALSE(db->string_value(k, u"Dlt"));
  }
  EXPECT_FALSE(db->string_value(kZoneCount, u"Std"));
  EXPECT_FALSE(db->binary_value(kZoneCount, u"TZI"));
}

// Seconds by which the transitions computed from `tzi` miss those localtime_r shows for `zone` over the
// checked years (a failure when their number or direction differs); counts the zones with a rule. With
// `negative_dst` the tz database flags winter as daylight time, so its flag runs opposite to the record's.
std::int64_t wrong_seconds(const std::string& zone, const std::vector<std::uint8_t>& tzi, int& zones_with_dst,
                           bool negative_dst = false) {
  const std::int64_t from = utc(kFirstYear), to = utc(kLastYear + 1);
  const Record r = decode(tzi);
  const std::int64_t std_off = -std::int64_t{r.bias} * 60, dst_bias = -std::int64_t{r.daylight_bias} * 60;
  std::vector<Change> computed;
  if (r.standard.month != 0) {
    ++zones_with_dst;
    for (int y = kFirstYear; y <= kLastYear; ++y) {
      computed.push_back({local_instant(r.daylight, y) - std_off, true});
      computed.push_back({local_instant(r.standard, y) - std_off - dst_bias, false});
    }
  }
  std::sort(computed.begin(), computed.end());
  std::erase_if(computed, [&](const Change& c) { return c.at < from || c.at >= to; });

  std::vector<Change> observed;
  {
    ScopedTz tz(":" + std::string(kZoneinfo) + "/" + zone);
    observed = observed_changes(from, to);
  }
  EXPECT_EQ(computed.size(), observed.size());
  if (computed.size() != observed.size()) return -1;
  std::int64_t wrong = 0;
  for (std::size_t i = 0; i < computed.size(); ++i) {
    EXPECT_EQ(computed[i].to_dst, observed[i].to_dst != negative_dst) << "change " << i;
    wrong += std::llabs(computed[i].at - observed[i].at);
  }
  return wrong;
}

TEST(SystemSource, TransitionsOfEveryZoneEqualTheTzDatabase) {
  auto db = open_system_tzdata(kZoneinfo);
  ASSERT_EQ(db->key_count(), kZoneCount);
  int zones_with_dst = 0;
  for (std::size_t k = 0; k < kZoneCount; ++k) {
    const std::string zone = kZoneSources[k].tz_name;
    SCOPED_TRACE(zone);
    const auto inexact = kInexact.find(zone);
    EXPECT_EQ(wrong_seconds(zone, *db->binary_value(k, u"TZI"), zones_with_dst),
              inexact == kInexact.end() ? 0 : inexact->second);
  }
  EXPECT_GT(zones_with_dst, 20);  // the check covered the rules, not only fixed offsets
}

// The packing holds for rules beyond the table's zones too: negative daylight saving, half-hour saving,
// transitions at midnight and at quarter hours.
TEST(SystemSource, PackingIsExactForUnusualRulesOutsideTheTable) {
  int zones_with_dst = 0;
  struct Case {
    const char* zone;
    bool negative_dst;
  };
  for (const Case& c :
       {Case{"Europe/Dublin", true}, Case{"Australia/Lord_Howe", false}, Case{"America/Havana", false},
        Case{"Pacific/Chatham", false}, Case{"America/Asuncion", false}, Case{"Europe/Lisbon", false},
        Case{"America/Miquelon", false}}) {
    SCOPED_TRACE(c.zone);
    auto data = read_tzif_file(std::string(kZoneinfo) + "/" + c.zone);
    ASSERT_TRUE(data);
    const auto rule = current_rule(*data);
    ASSERT_TRUE(rule);
    auto packed = pack_posix_tz(*rule);
    ASSERT_TRUE(packed);
    const auto tzi = tzi_bytes(packed->record);
    EXPECT_EQ(wrong_seconds(c.zone, std::vector<std::uint8_t>(tzi.begin(), tzi.end()), zones_with_dst,
                            c.negative_dst),
              0);
  }
  EXPECT_GE(zones_with_dst, 5);
}

// Every zone file the system has is read, and its current rule parsed and packed.
TEST(SystemSource, ReadsAndPacksEveryZoneFileOfTheSystem) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kZoneinfo)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/right/") != std::string::npos ||
        path.find("/posix/") != std::string::npos || entry.path().extension() != "") {
      continue;
    }
    const auto head = testing::read_file(path);
    if (head.size() < 4 || std::string(head.begin(), head.begin() + 4) != "TZif") continue;
    SCOPED_TRACE(path);
    ++files;
    auto data = read_tzif_file(path);
    ASSERT_TRUE(data);
    EXPECT_TRUE(parse_posix_tz(data->footer)) << data->footer;
    const auto rule = current_rule(*data);
    ASSERT_TRUE(rule);
    EXPECT_TRUE(pack_posix_tz(*rule));
  }
  EXPECT_GT(files, 300);
}

TEST(SystemSource, DisplayWritesTheStandardOffsetOfTheLiveData) {
  auto db = open_system_tzdata(kZoneinfo);
  ASSERT_EQ(db->key_count(), kZoneCount);
  for (std::size_t k = 0; k < kZoneCount; ++k) {
    const std::string zone = kZoneSources[k].tz_name;
    SCOPED_TRACE(zone);
    long gmtoff = 0;
    {
      ScopedTz tz(":" + std::string(kZoneinfo) + "/" + zone);
      // Standard time is in force in January or in July.
      for (std::time_t t : {std::time_t(utc(2027) + 14 * 86400), std::time_t(utc(2027) + 195 * 86400)}) {
        std::tm tm{};
        localtime_r(&t, &tm);
        if (tm.tm_isdst == 0) gmtoff = tm.tm_gmtoff;
      }
    }
    const Record r = decode(*db->binary_value(k, u"TZI"));
    EXPECT_EQ(-r.bias * 60, gmtoff);
    char offset[32] = "";
    if (gmtoff != 0) {
      std::snprintf(offset, sizeof offset, " %c%02ld:%02ld", gmtoff < 0 ? '-' : '+', std::labs(gmtoff) / 3600,
                    std::labs(gmtoff) % 3600 / 60);
    }
    const std::string want = std::string("(GMT") + offset + ") " + narrow(kZoneSources[k].places);
    EXPECT_EQ(narrow(*db->string_value(k, u"Display")), want);
    EXPECT_LE(db->string_value(k, u"Display")->size(), 79u);
  }
}

TEST(SystemSource, DisplayText) {
  struct Case {
    std::int32_t utoff;
    const char* want;
  };
  for (const Case& c : {Case{0, "(GMT) X"}, Case{-18000, "(GMT -05:00) X"}, Case{20700, "(GMT +05:45) X"},
                        Case{-12600, "(GMT -03:30) X"}, Case{46800, "(GMT +13:00) X"},
                        Case{-43200, "(GMT -12:00) X"}, Case{59, "(GMT) X"}}) {
    EXPECT_EQ(narrow(display_text(c.utoff, u"X")), c.want);
  }
}

// Zones whose files are missing or broken are left out; the rest are still supplied.
TEST(SystemSource, SkipsZonesWhoseFileCannotBeRead) {
  testing::TempDir dir;
  const auto eastern = testing::read_file(std::string(kZoneinfo) + "/America/New_York");
  dir.write("America/New_York", eastern);
  dir.write("Asia/Kolkata", std::vector<std::uint8_t>(eastern.begin(), eastern.begin() + 100));  // truncated
  dir.write("Europe/London", std::string_view("TZif2 garbage"));
  // A file whose footer holds no TZ string: the last transition's type stands for the zone.
  auto tokyo = testing::read_file(std::string(kZoneinfo) + "/Asia/Tokyo");
  const std::string footer = "\nJST-9\n";
  ASSERT_EQ(std::string(tokyo.end() - footer.size(), tokyo.end()), footer);
  tokyo.erase(tokyo.end() - footer.size() + 1, tokyo.end() - 1);
  dir.write("Asia/Tokyo", tokyo);

  auto db = open_system_tzdata(dir.path());
  ASSERT_EQ(db->key_count(), 2u);
  EXPECT_EQ(db->string_value(0, u"Std"), u"Eastern Standard Time");
  EXPECT_EQ(db->string_value(1, u"Std"), u"Tokyo Standard Time");
  EXPECT_EQ(decode(*db->binary_value(1, u"TZI")).bias, -540);
  EXPECT_EQ(db->string_value(1, u"Display"), u"(GMT +09:00) Osaka, Sapporo, Tokyo");

  EXPECT_EQ(open_system_tzdata(dir.path() + "/absent")->key_count(), 0u);
}

// Without a usable footer the standard offset comes from the last standard-time type in force, never
// from a daylight one; a file with no standard-time type at all gives no rule.
TEST(SystemSource, CurrentRuleWithoutFooterTakesTheLastStandardType) {
  testing::TempDir dir;
  auto sydney = testing::read_file(std::string(kZoneinfo) + "/Australia/Sydney");
  const std::string footer = "\nAEST-10AEDT,M10.1.0,M4.1.0/3\n";
  ASSERT_EQ(std::string(sydney.end() - footer.size(), sydney.end()), footer);
  sydney.erase(sydney.end() - footer.size() + 1, sydney.end() - 1);
  dir.write("Australia/Sydney", sydney);
  auto db = open_system_tzdata(dir.path());
  ASSERT_EQ(db->key_count(), 1u);
  const Record r = decode(*db->binary_value(0, u"TZI"));
  EXPECT_EQ(r.bias, -600);
  EXPECT_EQ(r.standard.month, 0);
  EXPECT_EQ(db->string_value(0, u"Display"), u"(GMT +10:00) Canberra, Melbourne, Sydney");

  struct Case {
    const char* name;
    std::vector<LocalTimeType> types;
    std::vector<std::uint8_t> transition_types;
    std::optional<std::int32_t> std_utoff;
  };
  const Case cases[] = {
      {"last transition to daylight time",
       {{36000, false, "AEST"}, {39600, true, "AEDT"}},
       {0, 1, 0, 1},
       36000},
      {"no transitions: type 0", {{3600, false, "CET"}, {7200, true, "CEST"}}, {}, 3600},
      {"no transitions, type 0 daylight", {{7200, true, "CEST"}, {3600, false, "CET"}}, {}, 3600},
      {"only daylight types", {{39600, true, "AEDT"}}, {0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TzifData data;
    data.version = 2;
    data.types = c.types;
    data.transition_types = c.transition_types;
    for (std::size_t i = 0; i < c.transition_types.size(); ++i)
      data.transitions.push_back(static_cast<std::int64_t>(i) * 1000);
    const auto rule = current_rule(data);
    ASSERT_EQ(rule.has_value(), c.std_utoff.has_value());
    if (rule) {
      EXPECT_EQ(rule->std_utoff, *c.std_utoff);
      EXPECT_FALSE(rule->dst);
    }
  }
}

// A FIFO or a device at a zone's path is no zone file: the zone counts as not supplied, and the load
// goes on at once instead of waiting for a writer that never comes.
TEST(SystemSource, NeverWaitsOnAFifoOrADeviceAtAZonesPath) {
  testing::TempDir dir;
  dir.write("America/New_York", testing::read_file(std::string(kZoneinfo) + "/America/New_York"));
  std::filesystem::create_directories(dir.path() + "/Asia");
  const std::string fifo = dir.path() + "/Asia/Kolkata";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() + "/Europe");
  std::filesystem::create_symlink("/dev/zero", dir.path() + "/Europe/London");
  std::filesystem::create_symlink("/dev/null", dir.path() + "/Asia/Tokyo");

  auto keys = std::async(std::launch::async, [&] { return open_system_tzdata(dir.path())->key_count(); });
  const bool finished = testing::finishes_or_unblock(keys, fifo);
  EXPECT_TRUE(finished) << "the load waited on the FIFO";
  EXPECT_EQ(keys.get(), 1u);
}

}  // namespace
}  // namespace zonetable::tzdb
