#include "src/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "src/time_zone_manager.h"
#include "src/utf16.h"
#include "tests/fake_database.h"

namespace zonetable {
namespace {

using testing::FakeDatabase;
using testing::tzi;

class Search : public ::testing::Test {
 protected:
  static FakeDatabase database() {
    return FakeDatabase({
        {u"W. Europe Standard Time", u"(GMT +01:00) Amsterdam, Berlin", tzi(-60, -60)},
        {u"Romance Standard Time", u"(GMT +01:00) Brussels, Paris", tzi(-60, -60)},
        {u"W. Central Africa Standard Time", u"(GMT +01:00) West Central Africa", tzi(-60, 0)},
        {u"Pacific Standard Time", u"(GMT -08:00) Pacific Time (US & Canada); Tijuana", tzi(480, -60)},
        {u"GMT Standard Time", u"(GMT) Greenwich Mean Time", tzi(0, -60)},
    });
  }

  std::vector<std::int32_t> ids(const TimeZoneInfo& filter) const {
    std::vector<TimeZoneInfo> found;
    zones_.search(filter, found);
    std::vector<std::int32_t> out;
    for (const TimeZoneInfo& z : found)
      out.push_back(z.id);
    return out;
  }

  static TimeZoneInfo clean() {
    TimeZoneInfo f;
    std::memset(&f, 0x5a, sizeof f);  // whatever was there before
    clean_search_filter(f);
    return f;
  }

  const TimeZoneManager zones_{database()};
};

TEST_F(Search, CleanFilterMatchesAllZonesInIdOrder) {
  const TimeZoneInfo f = clean();
  EXPECT_EQ(f.id, -1);
  EXPECT_EQ(f.gmtOffset, 1);
  EXPECT_EQ(f.dstBias, 1);
  EXPECT_EQ(f.standardName[0], 0);
  EXPECT_EQ(f.displayName[0], 0);
  EXPECT_EQ(f.standardName[1], 0x5a5a);  // the rest of the field stays as it was
  std::vector<std::int32_t> all(90);
  for (std::int32_t id = 0; id < 90; ++id)
    all[id] = id;
  EXPECT_EQ(ids(f), all);
}

TEST_F(Search, Criteria) {
  struct Case {
    const char* what;
    std::int32_t id, offset, bias;
    const char16_t* standard_name;
    const char16_t* display_name;
    std::vector<std::int32_t> want;
    bool and_unsupplied = false;  // plus every zone the database did not supply (they hold offset 0)
  };
  const Case cases[] = {
      {"standard name Pacific", -1, 1, 1, u"Pacific", u"", {4, 12, 17, 68, 71, 84}},
      {"names are case-sensitive", -1, 1, 1, u"pacific", u"", {}},
      {"offset +01:00, whatever the name", -1, 3600, 1, u"", u"", {27, 29, 31}},
      {"offset 0 also matches zones the database did not supply", -1, 0, 1, u"", u"", {26}, true},
      {"offset and bias", -1, 3600, 0, u"", u"", {31}},
      {"display name part", -1, 1, 1, u"", u"Paris", {29}},
      {"display name and standard name must both match", -1, 1, 1, u"Romance", u"Berlin", {}},
      {"an id", 48, 1, 1, u"", u"", {48}},
      {"an id outside the table", 90, 1, 1, u"", u"", {}},
      {"an id and a name that is not its own", 4, 1, 1, u"Eastern", u"", {}},
  };
  for (const Case& c : cases) {
    TimeZoneInfo f = clean();
    f.id = c.id;
    f.gmtOffset = c.offset;
    f.dstBias = c.bias;
    set_field(f.standardName, c.standard_name);
    set_field(f.displayName, c.display_name);
    std::vector<std::int32_t> want;
    for (std::int32_t id = 0; id < 90; ++id) {
      const bool supplied = id == 4 || id == 26 || id == 27 || id == 29 || id == 31;
      if (std::find(c.want.begin(), c.want.end(), id) != c.want.end() || (c.and_unsupplied && !supplied)) {
        want.push_back(id);
      }
    }
    EXPECT_EQ(ids(f), want) << c.what;
  }
}

TEST(ZoneList, TwoSearchesAppendInOrderAndFreeEmpties) {
  const TimeZoneManager zones{FakeDatabase()};
  ZoneList list{nullptr, 0, 0};
  for (std::int32_t id : {48, 13}) {
    TimeZoneInfo f;
    clean_search_filter(f);
    f.id = id;
    std::vector<TimeZoneInfo> found;
    zones.search(f, found);
    ASSERT_TRUE(append_to_list(list, found));
  }
  ASSERT_EQ(list.count, 2);
  EXPECT_GE(list.capacity, 2);
  EXPECT_EQ(list.items[0].id, 48);
  EXPECT_EQ(list.items[1].id, 13);
  EXPECT_EQ(field_text(list.items[1].standardName), u"Eastern Standard Time");
  free_list(list);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
}

TEST(ZoneList, GrowsPastManyAppends) {
  std::vector<TimeZoneInfo> batch(90);
  for (std::int32_t i = 0; i < 90; ++i)
    batch[i].id = i;
  ZoneList list{nullptr, 0, 0};
  for (int round = 0; round < 20; ++round)
    ASSERT_TRUE(append_to_list(list, batch));
  ASSERT_EQ(list.count, 1800);
  for (std::int32_t i = 0; i < list.count; ++i)
    ASSERT_EQ(list.items[i].id, i % 90) << i;
  free_list(list);
}

TEST(ZoneList, ListsThatCannotGrowStayAsTheyWere) {
  std::vector<TimeZoneInfo> one(1);
  TimeZoneInfo dummy{};
  struct Case {
    const char* what;
    ZoneList list;
  };
  const Case cases[] = {
      {"negative count", {&dummy, -1, 1}},
      {"count above capacity", {&dummy, 2, 1}},
      {"no items but a capacity", {nullptr, 0, 4}},
      {"the count cannot grow past 32 bits",
       {&dummy, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}},
  };
  for (const Case& c : cases) {
    ZoneList list = c.list;
    EXPECT_FALSE(append_to_list(list, one)) << c.what;
    EXPECT_EQ(list.items, c.list.items) << c.what;
    EXPECT_EQ(list.count, c.list.count) << c.what;
    EXPECT_EQ(list.capacity, c.list.capacity) << c.what;
  }
}

TEST(ZoneList, AppendingNothingLeavesAnEmptyListUnallocated) {
  ZoneList list{nullptr, 0, 0};
  EXPECT_TRUE(append_to_list(list, {}));
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.capacity, 0);
}

}  // namespace
}  // namespace zonetable
