#include "src/dst_adjust_rule.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>

#include "tests/fake_trace.h"
#include "tests/utc.h"

namespace zonetable {
namespace {

using testing::FakeTrace;
using testing::utc;
using testing::utc32;

TimeZoneInfo zone(std::int32_t id, std::int32_t offset, std::int32_t bias) {
  TimeZoneInfo info{};
  info.id = id;
  info.gmtOffset = offset;
  info.dstBias = bias;
  return info;
}

// Packs week (1-5, 5 = last), weekday, month (1-12), hour and minute like a zone record date.
std::uint32_t word(std::uint16_t week, std::uint16_t weekday, std::uint16_t month, std::uint16_t hour,
                   std::uint16_t minute = 0) {
  return pack_transition(TransitionDate{month, weekday, week, hour, minute});
}

const TimeZoneInfo kGmt = zone(26, 0, 3600);
const DstAdjustRule kGmtRule{word(5, 0, 3, 1), word(5, 0, 10, 2)};
const TimeZoneInfo kEastern = zone(13, -18000, 3600);
const DstAdjustRule kEasternRule{word(2, 0, 3, 2), word(1, 0, 11, 2)};
const TimeZoneInfo kAusEastern = zone(67, 36000, 3600);
const DstAdjustRule kAusEasternRule{word(1, 0, 10, 2), word(1, 0, 4, 3)};

TEST(PackTransition, WorkedRecords) {
  struct Case {
    TransitionDate date;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {{3, 0, 2, 2, 0}, 0x00041080},                       // second Sunday of March 02:00
      {{11, 0, 1, 2, 0}, 0x00005080},                      // first Sunday of November 02:00
      {{3, 0, 5, 1, 0}, 0x00101040},                       // last Sunday of March 01:00
      {{10, 0, 5, 2, 0}, 0x00104880},                      // last Sunday of October 02:00
      {{1, 0, 0, 0, 0}, 0xfffc0000},                       // day 0 wraps around
      {{1, 6, 1, 26, 59}, 0x00030000 | (26u << 6) | 59u},  // fields are not masked to their bit ranges
  };
  for (const Case& c : cases)
    EXPECT_EQ(pack_transition(c.date), c.packed) << std::hex << c.packed;
}

struct WorkedRule {
  const char* name;
  TimeZoneInfo zone;
  DstAdjustRule rule;
  std::int64_t ts;
  std::int64_t te;
};

const WorkedRule kWorked[] = {
    {"GMT", kGmt, kGmtRule, utc(2014, 3, 30, 1), utc(2014, 10, 26, 1)},
    {"Eastern", kEastern, kEasternRule, utc(2014, 3, 9, 7), utc(2014, 11, 2, 6)},
    {"AUS Eastern", kAusEastern, kAusEasternRule, utc(2014, 10, 4, 16), utc(2014, 4, 5, 16)},
};

TEST(DstAdjustRule, WorkedTransitionInstants) {
  for (const WorkedRule& w : kWorked) {
    const DstDecision d = w.rule.decide(w.zone, utc(2014, 6, 15));
    EXPECT_EQ(d.start, w.ts) << w.name;
    EXPECT_EQ(d.end, w.te) << w.name;
  }
}

TEST(DstAdjustRule, ComparisonsAreStrictAtBothTransitions) {
  for (const WorkedRule& w : kWorked) {
    const bool northern = w.ts < w.te;
    struct Probe {
      std::int64_t at;
      int want;
    };
    const Probe probes[] = {
        {w.ts - 1, 0}, {w.ts, 0}, {w.ts + 1, 1}, {w.te - 1, 1}, {w.te, 0}, {w.te + 1, 0},
    };
    for (const Probe& p : probes) {
      EXPECT_EQ(w.rule.is_effective(w.zone, static_cast<std::int32_t>(p.at)), p.want)
          << w.name << (northern ? " (northern)" : " (southern)") << " at " << p.at - w.ts << "s from Ts, "
          << p.at - w.te << "s from Te";
    }
  }
}

TEST(DstAdjustRule, SouthernRuleSpansTheYearEnd) {
  EXPECT_EQ(kAusEasternRule.is_effective(kAusEastern, utc(2014, 1, 15)), 1);
  EXPECT_EQ(kAusEasternRule.is_effective(kAusEastern, utc(2014, 7, 15)), 0);
  EXPECT_EQ(kAusEasternRule.is_effective(kAusEastern, utc(2014, 11, 15)), 1);
}

TEST(DstAdjustRule, TraceShowsStandardTimeAndPeriod) {
  FakeTrace trace;
  EXPECT_EQ(kEasternRule.is_effective(kEastern, utc(2014, 7, 1, 12)), 1);
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{
                "DstAdjustRule::IsEffective: standardTime=01.07.2014 07:00, timeZoneId=13, gmtOffset=-18000, "
                "isDstEffective=1",
                "DstAdjustRule::IsEffective: dstPeriod=[09.03.2014 02:00, 02.11.2014 02:00]"}));
  EXPECT_EQ(trace.levels(), (std::vector<std::uint16_t>{1, 1}));
}

TEST(DstAdjustRule, YearIsTakenFromStandardLocalTime) {
  // 31 December 2014 20:00 GMT is already 1 January 2015 at +10:00: the 2015 transitions apply.
  FakeTrace trace;
  EXPECT_EQ(kAusEasternRule.is_effective(kAusEastern, utc(2014, 12, 31, 20)), 1);
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{
                "DstAdjustRule::IsEffective: standardTime=01.01.2015 06:00, timeZoneId=67, gmtOffset=36000, "
                "isDstEffective=1",
                "DstAdjustRule::IsEffective: dstPeriod=[04.10.2015 02:00, 05.04.2015 03:00]"}));
}

TEST(DstAdjustRule, EmptyRuleAnswersZeroWithoutTrace) {
  FakeTrace trace;
  for (const DstAdjustRule rule : {DstAdjustRule{0, 0}, DstAdjustRule{0x00041080, 0x00041080}}) {
    for (std::int32_t t : {0, -5, 1, utc32(2014, 7, 1), std::numeric_limits<std::int32_t>::max()}) {
      EXPECT_EQ(rule.is_effective(kEastern, t), 0) << t;
    }
  }
  EXPECT_TRUE(trace.lines().empty());
}

TEST(DstAdjustRule, ZeroOrNegativeTimeIsTheCurrentTime) {
  FakeTrace trace;
  for (std::int32_t t : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    trace.clear();
    const std::time_t before = std::time(nullptr);
    kGmtRule.is_effective(kGmt, t);
    const std::time_t after = std::time(nullptr);
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 2u);
    std::tm b{}, a{};
    gmtime_r(&before, &b);
    gmtime_r(&after, &a);
    const std::string year_before = "." + std::to_string(b.tm_year + 1900) + " ";
    const std::string year_after = "." + std::to_string(a.tm_year + 1900) + " ";
    EXPECT_TRUE(lines[0].find(year_before) != std::string::npos ||
                lines[0].find(year_after) != std::string::npos)
        << lines[0];
  }
}

TEST(TransitionClockTime, Anchors) {
  struct Case {
    const char* what;
    std::uint32_t word;
    std::int64_t year;
    std::int64_t want;
  };
  const Case cases[] = {
      {"last Friday of October 2014 is the 31st itself", word(5, 5, 10, 0), 2014, utc(2014, 10, 31)},
      {"last Wednesday of December 2014 is the 31st itself", word(5, 3, 12, 0), 2014, utc(2014, 12, 31)},
      {"last Sunday of October 2014", word(5, 0, 10, 2), 2014, utc(2014, 10, 26, 2)},
      {"first Sunday of November 2015 is the 1st itself", word(1, 0, 11, 0), 2015, utc(2015, 11, 1)},
      {"second Sunday of November 2015", word(2, 0, 11, 3, 30), 2015, utc(2015, 11, 8, 3, 30)},
      {"hour 24 carries into the anchor before the weekday is sought", word(1, 0, 9, 24), 2026,
       utc(2026, 9, 6)},
      {"week code 5 runs into the next month", word(6, 0, 11, 0), 2015, utc(2015, 12, 6)},
      {"second Sunday of March 2040, past 2038", word(2, 0, 3, 2), 2040, utc(2040, 3, 11, 2)},
      {"last Sunday of October 2100", word(5, 0, 10, 2), 2100, utc(2100, 10, 31, 2)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transition_clock_time(c.word, c.year), c.want) << c.what;
}

TEST(DstAdjustRule, YearsPast2038) {
  EXPECT_EQ(kEasternRule.decide(kEastern, utc(2040, 7, 1)).effective, 1);
  EXPECT_EQ(kEasternRule.decide(kEastern, utc(2040, 12, 1)).effective, 0);
  // The last 32-bit second lies in January 2038: northern winter, southern summer.
  const std::int32_t last = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(kEasternRule.is_effective(kEastern, last), 0);
  EXPECT_EQ(kAusEasternRule.is_effective(kAusEastern, last), 1);
}

}  // namespace
}  // namespace zonetable
