// How the library's costs grow with what its segment holds. Both sides of each row are the library;
// the baseline is the same work at a small scale, so a ratio near 1 means the cost does not grow:
// - a second handle's attach and detach while 10,000 other views exist, against while 10 do;
// - one step of a ListFirst/ListNext walk of a 10,000-item list, against one of a 1,000-item list.
// Two more cases are counts, on their own output lines: the views one process can attach at the
// default limit of 1,024 descriptors (counter "views"), and the views that fit in a 1 MiB segment
// after one of its lists filled it and was erased, against those that fit in it fresh (counters
// "fresh", "after_erase" and their ratio "share"; measured in a process of its own, since a process
// has one segment).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/library.h"

namespace vfstore::bench {
namespace {

constexpr int kFewViews = 10;
constexpr int kManyViews = 10'000;
constexpr int kShortList = 1'000;
constexpr int kLongList = 10'000;
constexpr rlim_t kDefaultDescriptors = 1'024;

// Raises this process's descriptor limit to at least `wanted` (within the hard limit) for its
// lifetime, and puts the old one back.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t wanted) {
    getrlimit(RLIMIT_NOFILE, &old_);
    rlimit raised = old_;
    raised.rlim_cur = std::max(old_.rlim_cur, std::min(wanted, old_.rlim_max));
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  // Sets the soft limit to `limit` exactly.
  static DescriptorLimit exactly(rlim_t limit) {
    DescriptorLimit holder(0);
    rlimit set = holder.old_;
    set.rlim_cur = std::min(limit, set.rlim_max);
    setrlimit(RLIMIT_NOFILE, &set);
    return holder;
  }
  ~DescriptorLimit() {
    if (restore_) setrlimit(RLIMIT_NOFILE, &old_);
  }
  DescriptorLimit(DescriptorLimit&& other) noexcept : old_(other.old_) { other.restore_ = false; }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit old_{};
  bool restore_ = true;
};

// `count` views of names no other case uses, each kept attached; stops at the first failed attach.
std::vector<std::unique_ptr<View>> attach_views(const std::string& what, int count) {
  std::vector<std::unique_ptr<View>> views;
  for (int i = 0; i < count; ++i) {
    auto view = std::make_unique<View>(unique_name(what + "-" + std::to_string(i)));
    if (!*view) break;
    views.push_back(std::move(view));
  }
  return views;
}

void join_among(benchmark::State& state, int others) {
  DescriptorLimit limit(static_cast<rlim_t>(others) * 2 + 256);
  const std::string what = "among" + std::to_string(others);
  const std::vector<std::unique_ptr<View>> views = attach_views(what, others);
  if (static_cast<int>(views.size()) != others)
    return state.SkipWithError("the views could not all be attached (descriptors or room)");
  const std::string name = unique_name(what + "-" + std::to_string(others / 2));
  for (auto _ : state) {
    ViewHandle* view = KRvf_ViewAttach(name.c_str());
    if (view == nullptr) return state.SkipWithError("KRvf_ViewAttach failed");
    KRvf_ViewDetach(view);
  }
  state.counters[kOpsCounter] = 1;
}

void walk(benchmark::State& state, int items) {
  View view(unique_name("walk" + std::to_string(items)));
  if (!view) return state.SkipWithError("KRvf_ViewAttach failed");
  for (int i = 0; i < items; ++i) {
    _mitem item{};
    item.key = static_cast<std::uint32_t>(i);
    if (KRvf_ListAdd(view.get(), &item) != 0) return state.SkipWithError("KRvf_ListAdd failed");
  }
  for (auto _ : state) {
    if (KRvf_ViewLock(view.get()) != 0) return state.SkipWithError("KRvf_ViewLock failed");
    int seen = 0;
    _mitem* item = nullptr;
    for (std::int32_t rc = KRvf_ListFirst(view.get(), &item); rc == 0; rc = KRvf_ListNext(view.get(), &item))
      ++seen;
    KRvf_ViewUnlock(view.get());
    if (seen != items) return state.SkipWithError("the walk missed items");
  }
  KRvf_ListErase(view.get());
  state.counters[kOpsCounter] = items;
}

void views_at_default_limit(benchmark::State& state) {
  std::size_t attached = 0;
  for (auto _ : state) {
    const DescriptorLimit limit = DescriptorLimit::exactly(kDefaultDescriptors);
    attached = attach_views("limit", kManyViews).size();
  }
  state.counters["views"] = static_cast<double>(attached);
  state.counters[kOpsCounter] = 1;
}

constexpr std::int32_t kSmallSegment = 1 << 20;

// Runs this binary again with the room flag and reads the two counts it prints.
void room_after_erase(benchmark::State& state) {
  const std::string segment = unique_name("room");
  // The shell that popen starts would read its own /proc/self/exe; the path is resolved here.
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
    return state.SkipWithError("no path to this binary");
  const std::string command = "'" + std::string(self) + "' " + std::string(kRoomFlag) + " " + segment;
  long fresh = -1;
  long after = -1;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return state.SkipWithError("the counting process could not be started");
    const int read = std::fscanf(child, "%ld %ld", &fresh, &after);
    if (pclose(child) != 0 || read != 2) return state.SkipWithError("the counting process failed");
  }
  state.counters["fresh"] = static_cast<double>(fresh);
  state.counters["after_erase"] = static_cast<double>(after);
  state.counters["share"] = fresh > 0 ? static_cast<double>(after) / static_cast<double>(fresh) : 0;
  state.counters[kOpsCounter] = 1;
}

}  // namespace

int run_room_count(std::span<char* const> args) {
  if (args.size() != 1) return 2;
  const std::string segment = args[0];
  if (KRshm_SegmentAttach(segment.c_str(), kSmallSegment) != 0) return 3;
  DescriptorLimit limit(4 * kManyViews);
  std::size_t fresh = 0;
  {
    // The first view keeps the segment alive between the two counts.
    View keeper(unique_name("room-keeper"));
    if (!keeper) return 3;
    fresh = attach_views("room-fresh", kManyViews).size();
    for (std::uint32_t key = 0;; ++key) {
      _mitem item{};
      item.key = key;
      if (KRvf_ListAdd(keeper.get(), &item) != 0) break;
    }
    KRvf_ListErase(keeper.get());
    const std::size_t after = attach_views("room-after", kManyViews).size();
    std::printf("%zu %zu\n", fresh, after);
  }
  return 0;
}

void register_scale_cases(Comparisons& cases) {
  const auto among = [](int others) {
    return register_timed("view_join_among/" + std::to_string(others),
                          [others](benchmark::State& state) { join_among(state, others); });
  };
  cases.push_back({"second handle attach+detach, 10000 views vs 10", among(kManyViews), among(kFewViews)});
  const auto walk_of = [](int items) {
    return register_timed("list_walk/" + std::to_string(items),
                          [items](benchmark::State& state) { walk(state, items); });
  };
  cases.push_back({"ListFirst/ListNext step, 10000 items vs 1000", walk_of(kLongList), walk_of(kShortList)});
  benchmark::RegisterBenchmark("views_at_1024_descriptors", views_at_default_limit)
      ->Iterations(1)
      ->Repetitions(1);
  benchmark::RegisterBenchmark("views_after_erase_1MiB", room_after_erase)->Iterations(1)->Repetitions(1);
}

}  // namespace vfstore::bench
