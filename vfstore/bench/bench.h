// Pieces shared by the vfstore benchmark: the comparison table, per-run object names and the
// clean-up that must also work from a signal handler.
#pragma once

#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vfstore::bench {

// One row of the final table: a benchmark of the library and a baseline doing the same work,
// named as registered.
struct Comparison {
  std::string label;
  std::string library;
  std::string direct;
};
using Comparisons = std::vector<Comparison>;

// Every benchmark sets this counter to the number of operations one iteration performs, so that
// the table can give the time of one operation.
inline constexpr const char* kOpsCounter = "ops";

// Registers a benchmark timed by the wall clock (the round trip waits on another process) and
// returns its name for the table.
template <class Function>
std::string register_timed(std::string name, Function function) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(function))->UseRealTime();
  return name;
}

// Segment given to the library, and the room every list benchmark needs in it.
inline constexpr int kSegmentBytes = 32 << 20;

void register_list_cases(Comparisons& cases);
void register_lock_cases(Comparisons& cases);
void register_queue_cases(Comparisons& cases);
void register_scale_cases(Comparisons& cases);

// The peer process of the queue ping-pong, and the caller process of its pair cases; `args` are the
// arguments after the flag.
inline constexpr std::string_view kPeerFlag = "--queue-peer";
inline constexpr std::string_view kCallerFlag = "--queue-caller";
int run_queue_peer(std::span<char* const> args);
int run_queue_caller(std::span<char* const> args);

// The process of the room case: attaches a 1 MiB segment named by `args`, prints the views that fit
// in it fresh and after a full list was erased.
inline constexpr std::string_view kRoomFlag = "--room-count";
int run_room_count(std::span<char* const> args);

// "/vfbench-<pid>-<what>": unique to this run, since benches and test suites share /dev/shm.
std::string unique_name(std::string_view what);

// Shared-memory objects the baselines create. They are removed normally by their owners; these
// calls let an interrupted run (watchdog, Ctrl-C) remove them too.
void remember_direct_object(const std::string& name);
void remove_direct_objects_now();  // async-signal-safe

// Ends the run from a signal handler: kills the ping-pong processes, removes the baselines' objects.
void install_emergency_exit();
void watch_child(int pid);
void unwatch_child(int pid);

}  // namespace vfstore::bench
