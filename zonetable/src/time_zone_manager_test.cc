#include "src/time_zone_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_folder.h"
#include "src/id_table.h"
#include "src/utf16.h"
#include "tests/fake_database.h"
#include "tests/fake_trace.h"

namespace zonetable {
namespace {

using testing::Date;
using testing::FakeDatabase;
using testing::FakeKey;
using testing::FakeTrace;
using testing::tzi;

std::u16string display(const TimeZoneManager& m, std::int32_t id) {
  return std::u16string(field_text(m.zone(id).info.displayName));
}

// An export that supplies no zone gives a table from the tz data, and a trace line says so.
TEST(TimeZoneManager, TracesWhatTheExportAndTheTzDataSupplied) {
  const voicemsg::test::ScratchFolder scratch("zonetable-manager");
  const std::string dir = scratch.str();
  const std::string file = dir + "/header-only.reg";
  std::ofstream(file) << "Windows Registry Editor Version 5.00\r\n";
  FakeTrace trace;
  const TimeZoneManager m{tzdb::open_source_with_origins(file.c_str(), dir + "/none", "/usr/share/zoneinfo")};
  const auto lines = trace.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "TimeZoneManager: registryExport=" + file + ", suppliedByExport=0, suppliedByTzData=90");
  EXPECT_EQ(m.display_order().size(), 90u);
  EXPECT_EQ(m.zone(13).info.gmtOffset, -18000);
  EXPECT_EQ(m.origin(13), tzdb::ZoneOrigin::kTzData);
  EXPECT_EQ(m.registry_file(), file);
}

TEST(TimeZoneManager, EmptyDatabaseKeepsTheBareTable) {
  FakeTrace trace;
  const TimeZoneManager m{FakeDatabase()};
  EXPECT_EQ(m.count(), 90);
  EXPECT_EQ(m.matched_keys(), 0);
  EXPECT_TRUE(m.display_order().empty());
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{"TimeZoneManager: timeZoneCount=90, initializedFromRegistry=0"}));
  for (std::int32_t id = 0; id < 90; ++id) {
    const TimeZoneRecord& z = m.zone(id);
    EXPECT_EQ(z.info.id, id);
    EXPECT_EQ(field_text(z.info.standardName), kStandardNames[id]);
    EXPECT_EQ(z.info.gmtOffset, 0);
    EXPECT_EQ(z.dst_rule.dst_start, 0u);
    EXPECT_EQ(z.dst_rule.dst_end, 0u);
  }
  EXPECT_EQ(&m.zone_by_show_order(0), &m.zone(26));
}

TEST(TimeZoneManager, IdsOutsideTheTableGiveZone26) {
  const TimeZoneManager m{testing::worked_zones()};
  for (std::int32_t id : {-1, 90, 1000, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(&m.zone(id), &m.zone(26)) << id;
    EXPECT_EQ(m.is_dst_effective(id, 1404216000), 0)
        << id;  // 1 July 2014: zone 26 itself is in daylight time
  }
  EXPECT_EQ(m.is_dst_effective(26, 1404216000), 1);
}

TEST(TimeZoneManager, LoadSetsOffsetsRuleAndTrace) {
  FakeTrace trace;
  const TimeZoneManager m{FakeDatabase({testing::eastern_key()})};
  const TimeZoneRecord& z = m.zone(13);
  EXPECT_EQ(z.info.gmtOffset, -18000);
  EXPECT_EQ(z.info.dstBias, 3600);
  EXPECT_EQ(z.dst_rule.dst_start, 0x00041080u);
  EXPECT_EQ(z.dst_rule.dst_end, 0x00005080u);
  EXPECT_EQ(display(m, 13), u"(GMT -05:00) Eastern Time");
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                               "TimeZoneManager: id=13, offset=-18000, dstRule=[0x00041080, 0x00005080], "
                               "name=(GMT -05:00) Eastern Time",
                               "TimeZoneManager: timeZoneCount=90, initializedFromRegistry=1"}));
}

TEST(TimeZoneManager, TraceWritesNonAsciiDisplayNamesAsUtf8) {
  FakeTrace trace;
  const TimeZoneManager m{
      FakeDatabase({{u"Tonga Standard Time", u"(GMT +13:00) Nuku\u02bbalofa", tzi(-780, -60)}})};
  EXPECT_EQ(trace.lines().at(0),
            "TimeZoneManager: id=74, offset= 46800, dstRule=[0x00000000, 0x00000000], name=(GMT +13:00) "
            "Nuku\xca\xbb"
            "alofa");
}

// A "Display" value with a line break in it stays on its zone's line; the name itself is kept as read.
TEST(TimeZoneManager, DisplayNamesCannotAddTraceLines) {
  FakeTrace trace;
  const std::u16string display = u"(GMT +13:00) Tonga\nTimeZoneManager: forged\x1b[2J";
  const TimeZoneManager m{FakeDatabase({{u"Tonga Standard Time", display, tzi(-780, -60)}})};
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "TimeZoneManager: id=74, offset= 46800, dstRule=[0x00000000, 0x00000000], name=(GMT +13:00) "
            "Tonga?TimeZoneManager: forged?[2J");
  EXPECT_EQ(field_text(m.zone(74).info.displayName), display);
}

TEST(TimeZoneManager, StdValueLengthLimit) {
  // 31 characters is the longest name in the table and fits the read buffer; 32 never matches.
  const TimeZoneManager m{FakeDatabase({
      {u"Central Brazilian Standard Time", u"(GMT -04:00) Cuiaba", tzi(240, -60)},
      {u"Central Brazilian Standard Time ", u"too long", tzi(100, 0)},
      {u"Mountain Standard Time (Mexico)X", u"too long", tzi(100, 0)},
  })};
  EXPECT_EQ(m.matched_keys(), 1);
  EXPECT_EQ(m.zone(81).info.gmtOffset, -14400);
  EXPECT_EQ(display(m, 81), u"(GMT -04:00) Cuiaba");
  EXPECT_EQ(m.zone(83).info.gmtOffset, 0);
}

TEST(TimeZoneManager, KeysThatMatchNoZoneAreIgnored) {
  FakeTrace trace;
  const TimeZoneManager m{FakeDatabase({
      {u"Eastern Standard Time2", u"x", tzi(1, 0)},
      {u"eastern standard time", u"x", tzi(1, 0)},  // names are compared case-sensitively
      {std::nullopt, u"no Std", tzi(1, 0)},
      {u"", u"empty Std", tzi(1, 0)},
  })};
  EXPECT_EQ(m.matched_keys(), 0);
  EXPECT_TRUE(m.display_order().empty());
  EXPECT_EQ(trace.lines().size(), 1u);  // the summary only
}

TEST(TimeZoneManager, DuplicateKeysBothUpdateTheZone) {
  const Date march{.month = 3, .day_of_week = 0, .day = 5, .hour = 1};
  const Date october{.month = 10, .day_of_week = 0, .day = 5, .hour = 2};
  {
    // The later key wins the name and offsets; without a daylight rule (month 0) it keeps the earlier rule.
    const TimeZoneManager m{FakeDatabase({
        {u"GMT Standard Time", u"first", tzi(0, -60, october, march)},
        {u"GMT Standard Time", u"second", tzi(-60, -30)},
    })};
    EXPECT_EQ(m.matched_keys(), 2);
    EXPECT_EQ(display(m, 26), u"second");
    EXPECT_EQ(m.zone(26).info.gmtOffset, 3600);
    EXPECT_EQ(m.zone(26).info.dstBias, 1800);
    EXPECT_EQ(m.zone(26).dst_rule.dst_start, 0x00101040u);
    EXPECT_EQ(m.zone(26).dst_rule.dst_end, 0x00104880u);
    ASSERT_EQ(m.display_order().size(), 2u);
    EXPECT_EQ(m.display_order()[0], &m.zone(26));
    EXPECT_EQ(m.display_order()[1], &m.zone(26));
  }
  {
    // A later key with a rule replaces the rule; a later key without "Display" keeps the name.
    const TimeZoneManager m{FakeDatabase({
        {u"GMT Standard Time", u"first", tzi(0, -60)},
        {u"GMT Standard Time", std::nullopt, tzi(0, -60, october, march)},
    })};
    EXPECT_EQ(display(m, 26), u"first");
    EXPECT_EQ(m.zone(26).dst_rule.dst_start, 0x00101040u);
  }
}

TEST(TimeZoneManager, ZoneWithoutDaylightSavingKeepsEmptyRuleButGetsBias) {
  const TimeZoneManager m{FakeDatabase({{u"India Standard Time", u"India", tzi(-330, -60)}})};
  EXPECT_EQ(m.zone(48).dst_rule.dst_start, 0u);
  EXPECT_EQ(m.zone(48).dst_rule.dst_end, 0u);
  EXPECT_EQ(m.zone(48).info.dstBias, 3600);
  EXPECT_EQ(m.is_dst_effective(48, 1404216000), 0);
}

TEST(TimeZoneManager, OffsetsFromMinutesWest) {
  struct Case {
    std::int32_t bias, daylight_bias, offset, dst_bias;
  };
  const Case cases[] = {
      {300, -60, -18000, 3600},
      {-330, 0, 19800, 0},
      {210, -60, -12600, 3600},
      {-345, 0, 20700, 0},
      {-780, -30, 46800, 1800},
      {0, 0, 0, 0},
      // absurd values wrap like 32-bit arithmetic instead of overflowing
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0, 60},
  };
  for (const Case& c : cases) {
    const TimeZoneManager m{FakeDatabase({{u"Iran Standard Time", u"x", tzi(c.bias, c.daylight_bias)}})};
    EXPECT_EQ(m.zone(42).info.gmtOffset, c.offset) << c.bias;
    EXPECT_EQ(m.zone(42).info.dstBias, c.dst_bias) << c.daylight_bias;
  }
}

TEST(TimeZoneManager, DisplayValueLengthLimit) {
  const std::u16string longest(79, u'a');
  const TimeZoneManager m{FakeDatabase({
      {u"Samoa Standard Time", longest, tzi(660, 0)},
      {u"Hawaiian Standard Time", std::u16string(80, u'b'), tzi(600, 0)},
      {u"Alaskan Standard Time", std::nullopt, tzi(540, -60)},
  })};
  EXPECT_EQ(display(m, 1), longest);
  EXPECT_EQ(display(m, 2), u"");  // not written
  EXPECT_EQ(m.zone(2).info.gmtOffset, -36000);
  EXPECT_EQ(display(m, 3), u"");
  EXPECT_EQ(m.zone(3).info.gmtOffset, -32400);
  EXPECT_EQ(m.matched_keys(), 3);
}

TEST(TimeZoneManager, MissingShortOrLongTziRecord) {
  std::vector<std::uint8_t> short_record = testing::eastern_key().tzi.value();
  short_record.resize(12);  // biases only, no dates
  std::vector<std::uint8_t> long_record = testing::eastern_key().tzi.value();
  long_record.push_back(0);
  const TimeZoneManager m{FakeDatabase({
      {u"Eastern Standard Time", u"no TZI", std::nullopt},
      {u"Central Standard Time", u"short TZI", short_record},
      {u"Pacific Standard Time", u"long TZI", long_record},
      {u"Mountain Standard Time", u"empty TZI", std::vector<std::uint8_t>{}},
  })};
  EXPECT_EQ(m.matched_keys(), 4);
  for (std::int32_t id : {13, 4, 7}) {
    EXPECT_EQ(m.zone(id).info.gmtOffset, 0) << id;
    EXPECT_EQ(m.zone(id).info.dstBias, 0) << id;
    EXPECT_EQ(m.zone(id).dst_rule.dst_start, 0u) << id;
  }
  EXPECT_EQ(m.zone(9).info.gmtOffset, -18000);  // the front of a short record is read
  EXPECT_EQ(m.zone(9).info.dstBias, 3600);
  EXPECT_EQ(m.zone(9).dst_rule.dst_start, 0u);
  EXPECT_EQ(m.display_order().size(), 4u);
}

TEST(TimeZoneManager, DisplayOrderByOffsetThenName) {
  const TimeZoneManager m{FakeDatabase({
      {u"Romance Standard Time", u"(GMT +01:00) Brussels", tzi(-60, -60)},
      {u"Dateline Standard Time", u"(GMT -12:00) Dateline", tzi(720, 0)},
      {u"W. Europe Standard Time", u"(GMT +01:00) Amsterdam", tzi(-60, -60)},
      {u"Tonga Standard Time", u"(GMT +13:00) Tonga", tzi(-780, 0)},
      {u"Central Europe Standard Time", u"(GMT +01:00) Belgrade", tzi(-60, -60)},
      {u"W. Central Africa Standard Time", u"(GMT +01:00) West", tzi(-60, 0)},
      {u"Central European Standard Time", u"(GMT +01:00) a lower-case name sorts after", tzi(-60, -60)},
      {u"India Standard Time", u"(GMT +05:30) India", tzi(-330, 0)},
  })};
  std::vector<std::int32_t> order;
  for (const TimeZoneRecord* z : m.display_order())
    order.push_back(z->info.id);
  EXPECT_EQ(order, (std::vector<std::int32_t>{0, 27, 28, 29, 31, 30, 48, 74}));
  for (std::int32_t p = 0; p < 8; ++p)
    EXPECT_EQ(m.zone_by_show_order(p).info.id, order[p]);
  // Past the supplied zones, and outside 0 .. 89, position answers are zone 26.
  for (std::int32_t p : {-1, 8, 89, 90, std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(&m.zone_by_show_order(p), &m.zone(26)) << p;
  }
}

}  // namespace
}  // namespace zonetable
