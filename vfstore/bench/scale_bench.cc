// How the library's costs grow with what its segment holds. Both sides of each row are the library;
// the baseline is the same work at a small scale, so a ratio near 1 means the cost does not grow:
// - a second handle's attach and detach while 10,000 other views exist, against while 10 do;
// - one step of a ListFirst/ListNext walk of a 10,000-item list, against one of a 1,000-item list.
// A third case counts the views one process can attach at the default limit of 1,024 descriptors
// (the "views" counter of its own output line).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

}  // namespace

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
}

}  // namespace vfstore::bench
