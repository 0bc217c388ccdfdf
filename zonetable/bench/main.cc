// Conversions per second of zonetable beside ICU's time zones and the C library's localtime_r/mktime
// under a set TZ, for a zone with daylight saving (13, Eastern) and one without (48, India), with the
// library's tracing off and on; and the time the table takes to load.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "port/trace_service.h"
#include "src/conversions.h"
#include "src/trace.h"
#include "tests/fake_database.h"
#include "tzdb/database.h"

namespace {

using zonetable::TimeZoneManager;

const char* tz_zone(std::int64_t id) {
  return id == 13 ? "America/New_York" : "Asia/Kolkata";
}

// 4096 instants spread over 2026, so that both sides of each transition are met.
const std::vector<std::int32_t>& instants() {
  static const std::vector<std::int32_t> all = [] {
    std::vector<std::int32_t> v;
    const std::int32_t start = 1767225600;  // 2026-01-01 00:00:00 GMT
    for (int i = 0; i < 4096; ++i)
      v.push_back(start + static_cast<std::int32_t>((i * 7919LL * 977) % 31536000));
    return v;
  }();
  return all;
}

// The table the conversions run on: the default database's, or, when that has no rule for zone 13 (a
// build without the tz data sources), one with the two zones' records.
struct Table {
  std::unique_ptr<TimeZoneManager> manager;
  bool from_default = false;
};

Table& table() {
  static Table t = [] {
    Table out;
    zonetable::set_trace_service(nullptr);
    out.manager = std::make_unique<TimeZoneManager>(*zonetable::tzdb::open_default());
    out.from_default = out.manager->zone(13).dst_rule.has_daylight_saving();
    if (!out.from_default) {
      zonetable::testing::FakeDatabase db(
          {zonetable::testing::eastern_key(), zonetable::testing::india_key()});
      out.manager = std::make_unique<TimeZoneManager>(db);
    }
    return out;
  }();
  return t;
}

zonetable::port::TraceService* trace_service() {
  static zonetable::port::TraceService* service = zonetable::port::bind_trace_service().release();
  return service;
}

template <bool kToGmt, bool kTrace>
void zonetable_convert(benchmark::State& state) {
  const TimeZoneManager& zones = *table().manager;
  const auto id = static_cast<std::int32_t>(state.range(0));
  if (kTrace) {
    if (trace_service() == nullptr || trace_service()->handle() == 0) {
      state.SkipWithError("no trace service (set TRACESVC_FILE; bench/run does)");
      return;
    }
    zonetable::set_trace_service(trace_service());
  }
  const auto& ts = instants();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int32_t t = ts[i++ & 4095];
    benchmark::DoNotOptimize(kToGmt ? zonetable::to_gmt(zones, id, t)
                                    : zonetable::from_gmt_to_tz(zones, id, t));
  }
  zonetable::set_trace_service(nullptr);
  state.SetItemsProcessed(state.iterations());
}

// The same conversion from several threads at once over the one table; the service is bound by the
// setup, before the threads start, and unbound after they end.
void traced_setup(const benchmark::State&) {
  if (trace_service() != nullptr && trace_service()->handle() != 0)
    zonetable::set_trace_service(trace_service());
}
void traced_teardown(const benchmark::State&) {
  zonetable::set_trace_service(nullptr);
}

template <bool kTrace>
void zonetable_threads(benchmark::State& state) {
  const TimeZoneManager& zones = *table().manager;
  if (kTrace && (trace_service() == nullptr || trace_service()->handle() == 0)) {
    state.SkipWithError("no trace service (set TRACESVC_FILE; bench/run does)");
    return;
  }
  const auto& ts = instants();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 512;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zonetable::from_gmt_to_tz(zones, 13, ts[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}

// A SCHED_FIFO thread and a normal one converting on the same CPU for a second: the longest single
// call of either, in milliseconds. A lock that the real-time thread spins on while the normal thread
// holds it would stall it until the kernel's real-time throttling lets the holder run.
template <bool kTrace>
void zonetable_realtime(benchmark::State& state) {
  const TimeZoneManager& zones = *table().manager;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) == 0) {
    state.SkipWithError("no CPU to pin to");
    return;
  }
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed))
    ++cpu;
  if (kTrace) zonetable::set_trace_service(trace_service());
  double longest_ms = 0;
  bool realtime = true;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<long long> longest_ns{0};
    std::atomic<bool> refused{false};
    auto convert_until_stopped = [&](bool fifo) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pthread_setaffinity_np(pthread_self(), sizeof one, &one);
      if (fifo) {
        sched_param p{};
        p.sched_priority = 1;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) refused = true;
      }
      ++ready;
      while (ready.load() < 2) {
        std::this_thread::yield();
      }
      const auto& ts = instants();
      std::size_t i = fifo ? 0 : 2048;
      long long mine = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(zonetable::from_gmt_to_tz(zones, 13, ts[i++ & 4095]));
        const auto took =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
                .count();
        mine = std::max<long long>(mine, took);
        // The real-time thread sleeps now and then, so that the machine's other work on this CPU goes
        // on; the normal thread converts without a break.
        if (fifo && (i & 1023) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      long long seen = longest_ns.load();
      while (mine > seen && !longest_ns.compare_exchange_weak(seen, mine)) {
      }
    };
    std::thread normal(convert_until_stopped, false);
    std::thread fifo(convert_until_stopped, true);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    fifo.join();
    normal.join();
    realtime = realtime && !refused;
    longest_ms = std::max(longest_ms, static_cast<double>(longest_ns.load()) / 1e6);
  }
  zonetable::set_trace_service(nullptr);
  if (!realtime) {
    state.SkipWithError("SCHED_FIFO refused (needs CAP_SYS_NICE or an RLIMIT_RTPRIO of at least 1)");
    return;
  }
  state.counters["longest_call_ms"] = longest_ms;
}

template <bool kToGmt>
void icu_convert(benchmark::State& state) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(tz_zone(state.range(0))));
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
  if (basic == nullptr) {
    state.SkipWithError("ICU zone is not a BasicTimeZone");
    return;
  }
  const auto& ts = instants();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int32_t t = ts[i++ & 4095];
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    if (kToGmt) {
      basic->getOffsetFromLocal(t * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
      benchmark::DoNotOptimize(t - (raw + dst) / 1000);
    } else {
      basic->getOffset(t * 1000.0, false, raw, dst, status);
      benchmark::DoNotOptimize(t + (raw + dst) / 1000);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

template <bool kToGmt>
void libc_convert(benchmark::State& state) {
  setenv("TZ", tz_zone(state.range(0)), 1);
  tzset();
  const auto& ts = instants();
  std::size_t i = 0;
  for (auto _ : state) {
    const time_t t = ts[i++ & 4095];
    tm broken{};
    if (kToGmt) {
      gmtime_r(&t, &broken);  // the local reading as a calendar time
      broken.tm_isdst = -1;
      benchmark::DoNotOptimize(mktime(&broken));
    } else {
      localtime_r(&t, &broken);
      benchmark::DoNotOptimize(t + broken.tm_gmtoff);
    }
  }
  unsetenv("TZ");
  tzset();
  state.SetItemsProcessed(state.iterations());
}

void load(benchmark::State& state) {
  zonetable::set_trace_service(nullptr);
  for (auto _ : state) {
    const auto database = zonetable::tzdb::open_default();
    TimeZoneManager manager(*database);
    benchmark::DoNotOptimize(manager.matched_keys());
  }
}

BENCHMARK(zonetable_convert<true, false>)->Name("zonetable/ToGMT")->Arg(13)->Arg(48);
BENCHMARK(zonetable_convert<false, false>)->Name("zonetable/fromGMTtoTZ")->Arg(13)->Arg(48);
BENCHMARK(zonetable_convert<true, true>)->Name("zonetable_traced/ToGMT")->Arg(13)->Arg(48);
BENCHMARK(zonetable_convert<false, true>)->Name("zonetable_traced/fromGMTtoTZ")->Arg(13)->Arg(48);
BENCHMARK(zonetable_threads<false>)
    ->Name("zonetable_threads/fromGMTtoTZ/13")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(zonetable_threads<true>)
    ->Name("zonetable_threads_traced/fromGMTtoTZ/13")
    ->Setup(traced_setup)
    ->Teardown(traced_teardown)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(zonetable_realtime<false>)->Name("zonetable_realtime/fromGMTtoTZ/13")->Iterations(1)->UseRealTime();
BENCHMARK(zonetable_realtime<true>)
    ->Name("zonetable_realtime_traced/fromGMTtoTZ/13")
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(icu_convert<true>)->Name("icu/ToGMT")->Arg(13)->Arg(48);
BENCHMARK(icu_convert<false>)->Name("icu/fromGMTtoTZ")->Arg(13)->Arg(48);
BENCHMARK(libc_convert<true>)->Name("libc/ToGMT")->Arg(13)->Arg(48);
BENCHMARK(libc_convert<false>)->Name("libc/fromGMTtoTZ")->Arg(13)->Arg(48);
BENCHMARK(load)->Name("zonetable/load")->Unit(benchmark::kMillisecond);

// The console output, then one table with each zonetable figure beside its baselines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the median stands for the case; without, the single run does.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration && medians_.count(name)) continue;
      if (median) medians_.insert(name);
      ns_[name] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [key, counter] : run.counters)
        counters_[name][key] = counter.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nconversions per second (tracing off unless named; ratio = zonetable / baseline)\n");
    std::printf("%-22s %12s %12s %12s %8s %12s %8s\n", "case", "zonetable", "traced", "ICU", "xICU", "libc",
                "xlibc");
    for (const char* op : {"ToGMT", "fromGMTtoTZ"}) {
      for (const char* id : {"13", "48"}) {
        const std::string tail = std::string("/") + op + "/" + id;
        const double z = rate("zonetable" + tail), tr = rate("zonetable_traced" + tail);
        const double icu = rate("icu" + tail), libc = rate("libc" + tail);
        std::printf("%-22s %12.0f %12.0f %12.0f %8.2f %12.0f %8.2f\n",
                    (std::string(op) + " zone " + id).c_str(), z, tr, icu, icu > 0 ? z / icu : 0.0, libc,
                    libc > 0 ? z / libc : 0.0);
      }
    }
    threads_table();
    if (auto it = ns_.find("zonetable/load"); it != ns_.end()) {
      std::printf("load of the table from the default database: %.3f ms\n", it->second / 1e6);
    }
    std::printf("conversions ran on %s\n",
                table().from_default ? "the table loaded from the default database"
                                     : "records for zones 13 and 48 (the default database has no rules)");
  }

 private:
  // Conversions per second of all threads together, from the runs' item counters.
  double total_rate(const std::string& name) const { return counter(name, "items_per_second"); }
  double counter(const std::string& name, const std::string& key) const {
    const auto run = counters_.find(name);
    if (run == counters_.end()) return 0.0;
    const auto it = run->second.find(key);
    return it == run->second.end() ? 0.0 : it->second;
  }

  void threads_table() const {
    std::printf("\nfromGMTtoTZ zone 13 from several threads (all threads together; ratio = 8 threads / 1)\n");
    std::printf("%-10s %14s %14s %8s %6s\n", "tracing", "1 thread /s", "8 threads /s", "x1", "goal");
    for (const char* traced : {"", "_traced"}) {
      const std::string base =
          std::string("zonetable_threads") + traced + "/fromGMTtoTZ/13/real_time/threads:";
      const double one = total_rate(base + "1"), eight = total_rate(base + "8");
      std::printf("%-10s %14.0f %14.0f %8.2f %6s\n", *traced ? "on" : "off", one, eight,
                  one > 0 ? eight / one : 0.0, *traced ? ">= 1" : ">= 6");
    }
    std::printf("longest call, SCHED_FIFO and normal thread on one CPU:");
    for (const char* traced : {"", "_traced"}) {
      const std::string name =
          std::string("zonetable_realtime") + traced + "/fromGMTtoTZ/13/iterations:1/real_time";
      if (counters_.count(name) == 0) {
        std::printf(" tracing %s: not measured;", *traced ? "on" : "off");
      } else {
        std::printf(" tracing %s %.3f ms;", *traced ? "on" : "off", counter(name, "longest_call_ms"));
      }
    }
    std::printf(" goal: under 50 ms\n");
  }

  double rate(const std::string& name) const {
    const auto it = ns_.find(name);
    return it == ns_.end() || it->second <= 0 ? 0.0 : 1e9 / it->second;
  }
  std::map<std::string, double> ns_;  // nanoseconds per iteration
  std::map<std::string, std::map<std::string, double>> counters_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
