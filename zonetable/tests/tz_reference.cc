#include "tests/tz_reference.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "tests/utc.h"

namespace zonetable::testing {
namespace {

long offset_at(std::int64_t t) {
  const time_t v = static_cast<time_t>(t);
  tm local{};
  localtime_r(&v, &local);
  return local.tm_gmtoff;
}

// The instants at which the offset changes in [from, to), to the second.
std::vector<std::int64_t> tz_transitions(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  constexpr std::int64_t kStep = 3 * 3600;
  for (std::int64_t t = from; t < to; t += kStep) {
    if (offset_at(t) == offset_at(t + kStep)) continue;
    std::int64_t lo = t, hi = t + kStep;  // offset(lo) != offset(hi)
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      (offset_at(mid) == offset_at(lo) ? lo : hi) = mid;
    }
    out.push_back(hi);
  }
  return out;
}

std::vector<std::int64_t> rule_transitions(const TimeZoneRecord& zone, int first_year, int last_year,
                                           std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  if (!zone.dst_rule.has_daylight_saving()) return out;
  for (int year = first_year - 1; year <= last_year + 1; ++year) {
    const DstDecision d = zone.dst_rule.decide(zone.info, utc(year, 7, 1));
    for (std::int64_t t : {d.start, d.end}) {
      if (t >= from && t < to) out.push_back(t);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Restores TZ on every way out.
class TzScope {
 public:
  explicit TzScope(const char* tz) {
    if (const char* old = getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace

std::vector<std::string> differences_from_tz(const TimeZoneRecord& zone, const char* tz_name, int first_year,
                                             int last_year, std::int64_t tolerance) {
  const TzScope scope(tz_name);
  const std::int64_t from = utc(first_year, 1, 1), to = utc(last_year + 1, 1, 1);
  const std::vector<std::int64_t> want = tz_transitions(from, to);
  const std::vector<std::int64_t> got = rule_transitions(zone, first_year, last_year, from, to);
  std::vector<std::string> out;
  const std::string where = std::string(tz_name) + " (id " + std::to_string(zone.info.id) + "): ";
  if (got.size() != want.size()) {
    out.push_back(where + std::to_string(got.size()) + " transitions from the rule, " +
                  std::to_string(want.size()) + " in the tz database");
    return out;
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::llabs(got[i] - want[i]) > tolerance) {
      out.push_back(where + "transition at " + std::to_string(got[i]) + " instead of " +
                    std::to_string(want[i]));
    }
  }
  std::vector<std::int64_t> edges = want;
  edges.insert(edges.begin(), from);
  edges.push_back(to);
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const std::int64_t mid = edges[i] + (edges[i + 1] - edges[i]) / 2;
    const int dst = zone.dst_rule.has_daylight_saving() ? zone.dst_rule.decide(zone.info, mid).effective : 0;
    const long offset = zone.info.gmtOffset + dst * zone.info.dstBias;
    if (offset != offset_at(mid)) {
      out.push_back(where + "offset " + std::to_string(offset) + " instead of " +
                    std::to_string(offset_at(mid)) + " at " + std::to_string(mid));
    }
  }
  return out;
}

}  // namespace zonetable::testing
