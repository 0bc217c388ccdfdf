// Conversions from many threads at once over one table: the answers stay right, and the two trace lines
// of one daylight-saving test are never separated by another thread's lines.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/conversions.h"
#include "tests/fake_database.h"
#include "tests/fake_trace.h"
#include "tests/utc.h"

namespace zonetable {
namespace {

using testing::FakeTrace;
using testing::utc32;

TEST(Threads, ConcurrentConversionsKeepTraceLinesPaired) {
  FakeTrace trace;
  const TimeZoneManager zones{testing::worked_zones()};
  trace.clear();

  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  const std::int32_t july = utc32(2014, 7, 15, 12);
  // Each zone's period line is different, so a line of another test between the two would show.
  const std::int32_t ids[] = {13, 26, 67, 48};
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      const std::int32_t id = ids[k % 4];
      const std::int32_t want = id == 13   ? july - 14400
                                : id == 26 ? july + 3600
                                : id == 67 ? july + 36000
                                           : july + 19800;
      for (int i = 0; i < kRounds; ++i) {
        if (from_gmt_to_tz(zones, id, july) != want) ++wrong[k];
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (int k = 0; k < kThreads; ++k)
    EXPECT_EQ(wrong[k], 0) << "thread " << k;

  const std::vector<std::string> lines = trace.lines();
  // Zone 48 has no rule and traces nothing: three zones of two threads each trace two lines per call.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(6 * kRounds * 2));
  const std::pair<const char*, const char*> periods[] = {
      {"timeZoneId=13,", "dstPeriod=[09.03.2014 02:00, 02.11.2014 02:00]"},
      {"timeZoneId=26,", "dstPeriod=[30.03.2014 01:00, 26.10.2014 02:00]"},
      {"timeZoneId=67,", "dstPeriod=[05.10.2014 02:00, 06.04.2014 03:00]"},
  };
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    bool paired = false;
    for (const auto& [zone, period] : periods) {
      if (lines[i].find(zone) != std::string::npos) paired = lines[i + 1].find(period) != std::string::npos;
    }
    ASSERT_TRUE(paired) << lines[i] << "\n" << lines[i + 1];
  }
}

// Many pairs from many threads, more than one writer's turn each: every pair arrives, whole, and each
// thread's pairs arrive in the order it made them.
TEST(Threads, EveryPairArrivesWholeAndInOrder) {
  FakeTrace trace;
  const TimeZoneManager zones{testing::worked_zones()};
  trace.clear();
  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  const std::int32_t base = utc32(2014, 7, 15, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      // Thread k converts at k hours past midnight, round i at i minutes past that (mod one hour).
      for (int i = 0; i < kRounds; ++i)
        (void)from_gmt_to_tz(zones, 13, base + k * 3600 + (i % 60) * 60 + (i / 60));
    });
  }
  for (std::thread& t : threads)
    t.join();
  const std::vector<std::string> lines = trace.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRounds * 2));
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    ASSERT_NE(lines[i].find("timeZoneId=13,"), std::string::npos) << lines[i];
    ASSERT_NE(lines[i + 1].find("dstPeriod=[09.03.2014 02:00, 02.11.2014 02:00]"), std::string::npos)
        << lines[i + 1];
    // "standardTime=14.07.2014 HH:MM": local hour 19 + k (mod 24) names the thread, the minute the round.
    const std::size_t at = lines[i].find("standardTime=");
    const int hour = std::stoi(lines[i].substr(at + 24, 2));
    const int minute = std::stoi(lines[i].substr(at + 27, 2));
    const int k = (hour - 19 + 24) % 24;
    ASSERT_LT(k, kThreads) << lines[i];
    EXPECT_EQ(minute, next[k] % 60) << lines[i];
    ++next[k];
  }
}

// A trace service whose first line parks its writer until the test lets it go.
class ParkingTrace final : public port::TraceService {
 public:
  std::uint32_t handle() const override { return 7; }
  void trace_text(std::uint16_t, const char*) override {
    std::unique_lock<std::mutex> hold(mutex_);
    if (parked_once_) return;
    parked_once_ = true;
    parked_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
  }
  void end() override {}

  void wait_until_parked() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return parked_; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool parked_once_ = false, parked_ = false, released_ = false;
};

// A test that writes no trace lines must not wait for a thread that is writing its own: the decision
// takes no lock, only the writing of a pair of lines does.
TEST(Threads, UntracedTestDoesNotWaitForATraceWriter) {
  const TimeZoneManager zones{testing::worked_zones()};
  const std::int32_t july = utc32(2014, 7, 15, 12);
  ParkingTrace trace;
  set_trace_service(&trace);
  std::thread writer([&] { (void)zones.is_dst_effective(13, july); });
  trace.wait_until_parked();
  set_trace_service(nullptr);  // the parked writer already holds its service

  auto answer = std::async(std::launch::async, [&] { return zones.is_dst_effective(26, july); });
  // The bound only keeps a failing run from hanging; a passing one answers at once.
  const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  trace.release();
  writer.join();
  EXPECT_TRUE(answered) << "the test waited for another thread's trace lines";
  EXPECT_EQ(answer.get(), 1);
}

}  // namespace
}  // namespace zonetable
