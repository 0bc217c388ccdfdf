// vfstore_walk_room_bench: the library's work on long lists against the same work on a Boost.Interprocess
// list in a segment of the same kind, printed side by side with their ratio.
//
// A walk is KRvf_ListFirst and KRvf_ListNext (or KRvf_ListLast and KRvf_ListPrev) over every item of
// a list of N items with distinct keys, under the view lock; the baseline iterates a bip::list of
// the same items. One operation is one move.
//
// Before them, two figures of room, each in a child process with a segment of its own: how many new
// views fit after a full list of a 1 MiB segment was erased, against a fresh segment; and how many
// attaches of a new view fail during 200,000 random adds, removes and erases on a 4 MiB segment.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/containers/list.hpp>
#include <boost/interprocess/indexes/flat_map_index.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/mem_algo/simple_seq_fit.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vfstore.h"

namespace {

namespace bip = boost::interprocess;

using DirectSegment =
    bip::basic_managed_shared_memory<char, bip::simple_seq_fit<bip::mutex_family>, bip::flat_map_index>;
using ItemList = bip::list<_mitem, bip::allocator<_mitem, DirectSegment::segment_manager>>;

// Room for a list of a million items on either side.
constexpr std::int32_t kSegmentBytes = 1 << 30;

// The run's pid, also in the children: bench/run looks for leftovers under it.
const pid_t run_pid = getpid();

std::string unique_name(const char* what) {
  return "/vfbench-" + std::to_string(run_pid) + "-" + what;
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

// New views attached until one fails, then all detached: how many fitted.
int views_that_fit(const std::string& what) {
  std::vector<ViewHandle*> views;
  for (;;) {
    ViewHandle* view = KRvf_ViewAttach(unique_name((what + std::to_string(views.size())).c_str()).c_str());
    if (view == nullptr) break;
    views.push_back(view);
  }
  for (ViewHandle* view : views)
    KRvf_ViewDetach(view);
  return static_cast<int>(views.size());
}

// In a child of its own, since a process uses one segment.
template <class Work>
void in_child(Work work) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    work();
    std::exit(0);  // the library leaves its segment at exit
  }
  int status = 0;
  waitpid(child, &status, 0);
}

void room_after_erase() {
  if (KRshm_SegmentAttach(unique_name("room-1m").c_str(), 1 << 20) != 0) return;
  const int fresh = views_that_fit("fresh");
  ViewHandle* view = KRvf_ViewAttach(unique_name("room-items").c_str());
  if (view == nullptr) return;
  std::uint32_t items = 0;
  for (;; ++items) {
    const _mitem item = item_with_key(items);
    if (KRvf_ListAdd(view, &item) != 0) break;
  }
  KRvf_ListErase(view);
  const int after = views_that_fit("after");
  KRvf_ViewDetach(view);
  std::printf(
      "room: new views after a full list (%u items) of a 1 MiB segment was erased: %d, fresh segment: %d"
      " (ratio %.3f)\n",
      items, after, fresh, static_cast<double>(after) / fresh);
}

void attaches_during_churn() {
  if (KRshm_SegmentAttach(unique_name("room-4m").c_str(), 4 << 20) != 0) return;
  constexpr int kLists = 8;
  std::vector<ViewHandle*> lists;
  for (int i = 0; i < kLists; ++i)
    lists.push_back(KRvf_ViewAttach(unique_name(("churn" + std::to_string(i)).c_str()).c_str()));
  // What the lists can hold at most, measured once: then the room is given back (erase).
  std::uint64_t capacity = 0;
  for (;; ++capacity) {
    const _mitem item = item_with_key(static_cast<std::uint32_t>(capacity));
    if (KRvf_ListAdd(lists[0], &item) != 0) break;
  }
  KRvf_ListErase(lists[0]);
  std::mt19937 random(20);
  std::vector<std::uint64_t> live(kLists, 0);
  std::uint64_t total = 0, attempts = 0, failed = 0, failed_with_room = 0;
  for (int step = 1; step <= 200'000; ++step) {
    const int i = static_cast<int>(random() % kLists);
    const unsigned what = random() % 100;
    const _mitem item = item_with_key(random() % 4096);
    if (what < 52) {
      if (KRvf_ListAdd(lists[i], &item) == 0) ++live[i], ++total;
    } else if (what < 99) {
      if (KRvf_ListRemove(lists[i], &item) == 0) --live[i], --total;
    } else {
      KRvf_ListErase(lists[i]);
      total -= live[i];
      live[i] = 0;
    }
    if (step % 100 != 0) continue;
    ++attempts;
    ViewHandle* view = KRvf_ViewAttach(unique_name("churn-new").c_str());
    if (view != nullptr) {
      KRvf_ViewDetach(view);
      continue;
    }
    ++failed;
    if (total * 10 < capacity * 9) ++failed_with_room;  // the lists use less than 90% of the room
  }
  for (ViewHandle* view : lists)
    KRvf_ViewDetach(view);
  std::printf(
      "room: attaches of a new view during 200,000 random adds, removes and erases on a 4 MiB segment:"
      " %llu of %llu failed, %llu of them while the lists used under 90%% of the room\n",
      static_cast<unsigned long long>(failed), static_cast<unsigned long long>(attempts),
      static_cast<unsigned long long>(failed_with_room));
}

// A second handle's attach and detach of a view, in a segment that holds N other views.
void library_second_attach(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<ViewHandle*> others;
  for (int i = 0; i < n; ++i) {
    ViewHandle* view = KRvf_ViewAttach(unique_name(("other" + std::to_string(i)).c_str()).c_str());
    if (view == nullptr) break;
    others.push_back(view);
  }
  const std::string name = unique_name("second");
  ViewHandle* first = KRvf_ViewAttach(name.c_str());
  if (static_cast<int>(others.size()) == n && first != nullptr) {
    for (auto _ : state) {
      ViewHandle* second = KRvf_ViewAttach(name.c_str());
      if (second == nullptr) {
        state.SkipWithError("KRvf_ViewAttach failed");
        break;
      }
      KRvf_ViewDetach(second);
    }
  } else {
    state.SkipWithError("the views did not fit");
  }
  KRvf_ViewDetach(first);
  for (ViewHandle* view : others)
    KRvf_ViewDetach(view);
  state.counters["ops"] = 1;
}

void register_walks() {
  for (bool forward : {true, false}) {
    const std::string way = forward ? "next" : "prev";
    for (auto* b : {benchmark::RegisterBenchmark(("library_walk_" + way).c_str(), library_walk, forward),
                    benchmark::RegisterBenchmark(("boost_list_walk_" + way).c_str(), direct_walk, forward)})
      b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Repetitions(3)->Unit(
          benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("library_second_attach_detach", library_second_attach)
      ->Arg(10)
      ->Arg(10'000)
      ->Repetitions(3)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  in_child(room_after_erase);
  in_child(attaches_during_churn);
  const std::string segment = unique_name("scale-segment");
  if (KRshm_SegmentAttach(segment.c_str(), kSegmentBytes) != 0) {
    std::fprintf(stderr, "vfstore_walk_room_bench: KRshm_SegmentAttach(%s) failed\n", segment.c_str());
    return 1;
  }
  register_walks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
