// vfstore_scale_bench: the library's work on long lists against the same work on a Boost.Interprocess
// list in a segment of the same kind, printed side by side with their ratio.
//
// A walk is KRvf_ListFirst and KRvf_ListNext (or KRvf_ListLast and KRvf_ListPrev) over every item of
// a list of N items with distinct keys, under the view lock; the baseline iterates a bip::list of
// the same items. One operation is one move.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/containers/list.hpp>
#include <boost/interprocess/indexes/flat_map_index.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/mem_algo/simple_seq_fit.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "vfstore.h"

namespace {

namespace bip = boost::interprocess;

using DirectSegment =
    bip::basic_managed_shared_memory<char, bip::simple_seq_fit<bip::mutex_family>, bip::flat_map_index>;
using ItemList = bip::list<_mitem, bip::allocator<_mitem, DirectSegment::segment_manager>>;

// Room for a list of a million items on either side.
constexpr std::int32_t kSegmentBytes = 1 << 30;

std::string unique_name(const char* what) {
  return "/vfbench-" + std::to_string(getpid()) + "-" + what;
}

_mitem item_with_key(std::uint32_t key) {
  _mitem item{};
  item.key = key;
  return item;
}

void library_walk(benchmark::State& state, bool forward) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  ViewHandle* view = KRvf_ViewAttach(unique_name(forward ? "walk-next" : "walk-prev").c_str());
  if (view == nullptr) return state.SkipWithError("KRvf_ViewAttach failed");
  KRvf_ViewLock(view);
  for (std::uint32_t i = 0; i < n; ++i) {
    const _mitem item = item_with_key(i);
    if (KRvf_ListAdd(view, &item) != 0) {
      KRvf_ViewUnlock(view);
      KRvf_ViewDetach(view);
      return state.SkipWithError("KRvf_ListAdd failed");
    }
  }
  std::uint64_t moves = 0;
  for (auto _ : state) {
    _mitem* at = nullptr;
    moves = 0;
    for (std::int32_t rc = forward ? KRvf_ListFirst(view, &at) : KRvf_ListLast(view, &at); rc == 0;
         rc = forward ? KRvf_ListNext(view, &at) : KRvf_ListPrev(view, &at)) {
      benchmark::DoNotOptimize(at->key);
      ++moves;
    }
  }
  KRvf_ListErase(view);
  KRvf_ViewUnlock(view);
  KRvf_ViewDetach(view);
  if (moves != n) return state.SkipWithError("the walk missed items");
  state.counters["ops"] = static_cast<double>(n);
}

void direct_walk(benchmark::State& state, bool forward) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string name = unique_name("direct");
  bip::shared_memory_object::remove(name.c_str());
  {
    DirectSegment segment(bip::create_only, name.c_str(), kSegmentBytes);
    auto* list = segment.construct<ItemList>("list")(segment.get_segment_manager());
    for (std::uint32_t i = 0; i < n; ++i)
      list->push_back(item_with_key(i));
    std::uint64_t moves = 0;
    for (auto _ : state) {
      moves = 0;
      if (forward) {
        for (const _mitem& item : *list) {
          benchmark::DoNotOptimize(item.key);
          ++moves;
        }
      } else {
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
          benchmark::DoNotOptimize(it->key);
          ++moves;
        }
      }
    }
    segment.destroy_ptr(list);
    if (moves != n) state.SkipWithError("the walk missed items");
  }
  bip::shared_memory_object::remove(name.c_str());
  state.counters["ops"] = static_cast<double>(n);
}

void register_walks() {
  for (bool forward : {true, false}) {
    const std::string way = forward ? "next" : "prev";
    for (auto* b : {benchmark::RegisterBenchmark(("library_walk_" + way).c_str(), library_walk, forward),
                    benchmark::RegisterBenchmark(("boost_list_walk_" + way).c_str(), direct_walk, forward)})
      b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Repetitions(3)->Unit(
          benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string segment = unique_name("scale-segment");
  if (KRshm_SegmentAttach(segment.c_str(), kSegmentBytes) != 0) {
    std::fprintf(stderr, "vfstore_scale_bench: KRshm_SegmentAttach(%s) failed\n", segment.c_str());
    return 1;
  }
  register_walks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
