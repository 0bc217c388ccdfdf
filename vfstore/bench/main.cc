// vfstore_bench: times the library's list, lock and queue operations against the same work done
// directly with Boost.Interprocess and pthreads, and prints both with their ratio.
// Run as `vfstore_bench --queue-peer KIND PING PONG` it is the peer of the queue round trip.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "bench.h"
#include "comparison_reporter.h"
#include "vfstore.h"

namespace {

constexpr const char* kSegmentFailed = "vfstore_bench: KRshm_SegmentAttach(%s) failed\n";

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  if (args.size() > 1 && args[1] == vfbench::kPeerFlag) return vfbench::run_queue_peer(args.subspan(2));

  vfbench::install_emergency_exit();
  const std::string segment = vfbench::unique_name("segment");
  if (KRshm_SegmentAttach(segment.c_str(), vfbench::kSegmentBytes) != 0) {
    std::fprintf(stderr, kSegmentFailed, segment.c_str());
    return 1;
  }

  vfbench::Comparisons cases;
  vfbench::register_list_cases(cases);
  vfbench::register_lock_cases(cases);
  vfbench::register_queue_cases(cases);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vfbench::ComparisonReporter reporter(std::move(cases));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.complete() ? 0 : 1;
}
