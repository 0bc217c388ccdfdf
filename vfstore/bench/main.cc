// vfstore_bench: times the library's list, lock and queue operations against the same work done
// directly with Boost.Interprocess and pthreads, and prints both with their ratio.
// Run as `vfstore_bench --queue-peer KIND PING PONG` it is the peer of the queue round trip, as
// `--queue-caller KIND PING PONG` a caller of its pair cases, as `--room-count SEGMENT` the counting
// process of the room case.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "bench/comparison_reporter.h"
#include "vfstore.h"

namespace {

constexpr const char* kSegmentFailed = "vfstore_bench: KRshm_SegmentAttach(%s) failed\n";

// Short repetitions in shuffled order, so that a passing load on the machine spreads over both
// sides of a comparison instead of skewing one. Options given on the command line come later and
// win.
constexpr const char* kDefaultOptions[] = {
    "--benchmark_repetitions=5",
    "--benchmark_min_time=0.1",
    "--benchmark_enable_random_interleaving=true",
    "--benchmark_display_aggregates_only=true",
};

std::vector<char*> with_default_options(std::span<char* const> args) {
  std::vector<char*> all{args[0]};
  for (const char* option : kDefaultOptions)
    all.push_back(const_cast<char*>(option));
  all.insert(all.end(), args.begin() + 1, args.end());
  all.push_back(nullptr);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  if (args.size() > 1 && args[1] == vfstore::bench::kPeerFlag)
    return vfstore::bench::run_queue_peer(args.subspan(2));
  if (args.size() > 1 && args[1] == vfstore::bench::kCallerFlag)
    return vfstore::bench::run_queue_caller(args.subspan(2));
  if (args.size() > 1 && args[1] == vfstore::bench::kRoomFlag)
    return vfstore::bench::run_room_count(args.subspan(2));

  vfstore::bench::install_emergency_exit();
  const std::string segment = vfstore::bench::unique_name("segment");
  if (KRshm_SegmentAttach(segment.c_str(), vfstore::bench::kSegmentBytes) != 0) {
    std::fprintf(stderr, kSegmentFailed, segment.c_str());
    return 1;
  }

  vfstore::bench::Comparisons cases;
  vfstore::bench::register_list_cases(cases);
  vfstore::bench::register_lock_cases(cases);
  vfstore::bench::register_queue_cases(cases);
  vfstore::bench::register_scale_cases(cases);

  std::vector<char*> options = with_default_options(args);
  int count = static_cast<int>(options.size()) - 1;
  benchmark::Initialize(&count, options.data());
  if (benchmark::ReportUnrecognizedArguments(count, options.data())) return 1;
  const auto color =
      isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None;
  vfstore::bench::ComparisonReporter reporter(
      std::move(cases),
      static_cast<benchmark::ConsoleReporter::OutputOptions>(benchmark::ConsoleReporter::OO_Tabular | color));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.complete() ? 0 : 1;
}
