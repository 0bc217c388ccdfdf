// Appending to a list and finding the appended item again, through the library and directly on a
// Boost.Interprocess segment of the same kind (sequential-fit heap, flat-map index of names).
//
// One iteration grows a list from empty to N items, finding each item right after appending it
// (a search from the head over all items so far), then erases the list. One operation is one
// add+find pair; the erase is shared out over the N pairs, on both sides alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/containers/list.hpp>
#include <boost/interprocess/indexes/flat_map_index.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/mem_algo/simple_seq_fit.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "bench/bench.h"
#include "bench/library.h"

namespace vfstore::bench {
namespace {

namespace bip = boost::interprocess;

using DirectSegment =
    bip::basic_managed_shared_memory<char, bip::simple_seq_fit<bip::mutex_family>, bip::flat_map_index>;
using ItemAllocator = bip::allocator<_mitem, DirectSegment::segment_manager>;
using ItemList = bip::list<_mitem, ItemAllocator>;

constexpr std::int64_t kSizes[] = {10, 1'000, 10'000};

// The baseline's segment lives for the whole run, as the library's does, so neither side pays
// for first-touch page faults more than once.
class DirectStore {
 public:
  DirectStore() : name_(unique_name("direct-segment")) {
    bip::shared_memory_object::remove(name_.c_str());
    remember_direct_object(name_);
    segment_ = std::make_unique<DirectSegment>(bip::create_only, name_.c_str(), kSegmentBytes);
  }
  ~DirectStore() {
    segment_.reset();
    bip::shared_memory_object::remove(name_.c_str());
  }
  DirectStore(const DirectStore&) = delete;
  DirectStore& operator=(const DirectStore&) = delete;

  DirectSegment& segment() { return *segment_; }

 private:
  std::string name_;
  std::unique_ptr<DirectSegment> segment_;
};

DirectStore& direct_store() {
  static DirectStore store;
  return store;
}

_mitem item_with_key(std::uint32_t key) {
  _mitem item{};
  item.key = key;
  return item;
}

// Both sides report the first failing call and stop; a benchmark with an error gets no figure.
void library_add_find(benchmark::State& state, std::int64_t n) {
  View view(unique_name("list"));
  if (!view) return state.SkipWithError("KRvf_ViewAttach failed");
  for (auto _ : state) {
    for (std::int64_t i = 0; i < n; ++i) {
      _mitem item = item_with_key(static_cast<std::uint32_t>(i));
      if (KRvf_ListAdd(view.get(), &item) != 0) return state.SkipWithError("KRvf_ListAdd failed");
      _mitem* slot = &item;
      if (KRvf_ListFind(view.get(), &slot) != 0) return state.SkipWithError("KRvf_ListFind missed");
      benchmark::DoNotOptimize(slot);
    }
    KRvf_ListErase(view.get());
  }
  state.counters[kOpsCounter] = static_cast<double>(n);
}

void direct_add_find(benchmark::State& state, std::int64_t n) {
  DirectSegment* segment = nullptr;
  ItemList* list = nullptr;
  try {
    segment = &direct_store().segment();
    list = segment->find_or_construct<ItemList>("list")(segment->get_segment_manager());
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  for (auto _ : state) {
    for (std::int64_t i = 0; i < n; ++i) {
      const _mitem item = item_with_key(static_cast<std::uint32_t>(i));
      list->push_back(item);
      auto found = std::find_if(list->begin(), list->end(),
                                [key = item.key](const _mitem& candidate) { return candidate.key == key; });
      if (found == list->end()) return state.SkipWithError("search missed");
      benchmark::DoNotOptimize(&*found);
    }
    list->clear();
  }
  segment->destroy_ptr(list);
  state.counters[kOpsCounter] = static_cast<double>(n);
}

// A view's first attach and last detach: its user count and list are made and destroyed each time.
// The library's side also opens and closes the view's lock object, which the baseline has not.
void library_view_create(benchmark::State& state) {
  state.counters[kOpsCounter] = 1;
  const std::string name = unique_name("created");
  for (auto _ : state) {
    ViewHandle* view = KRvf_ViewAttach(name.c_str());
    if (view == nullptr) return state.SkipWithError("KRvf_ViewAttach failed");
    KRvf_ViewDetach(view);
  }
}

// The same two named objects made, counted and destroyed on the baseline's segment.
void direct_view_create(benchmark::State& state) {
  state.counters[kOpsCounter] = 1;
  DirectSegment& segment = direct_store().segment();
  try {
    for (auto _ : state) {
      auto* count = segment.find_or_construct<std::int32_t>("created_cnt")(0);
      auto* list = segment.find_or_construct<ItemList>("created_list")(segment.get_segment_manager());
      ++*count;
      benchmark::DoNotOptimize(list);
      if (--*count == 0) {
        segment.destroy_ptr(count);
        segment.destroy_ptr(list);
      }
    }
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
}

// Attach and detach of a second handle while another one keeps the view: only its count changes.
void library_view_join(benchmark::State& state) {
  state.counters[kOpsCounter] = 1;
  const std::string name = unique_name("joined");
  View keeper(name);
  if (!keeper) return state.SkipWithError("KRvf_ViewAttach failed");
  for (auto _ : state) {
    ViewHandle* view = KRvf_ViewAttach(name.c_str());
    if (view == nullptr) return state.SkipWithError("KRvf_ViewAttach failed");
    KRvf_ViewDetach(view);
  }
}

void direct_view_join(benchmark::State& state) {
  state.counters[kOpsCounter] = 1;
  DirectSegment& segment = direct_store().segment();
  try {
    auto* kept = segment.find_or_construct<std::int32_t>("joined_cnt")(1);
    for (auto _ : state) {
      auto* count = segment.find_or_construct<std::int32_t>("joined_cnt")(0);
      benchmark::DoNotOptimize(
          segment.find_or_construct<ItemList>("joined_list")(segment.get_segment_manager()));
      ++*count;
      --*count;
    }
    segment.destroy_ptr(kept);
    segment.destroy<ItemList>("joined_list");
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
}

}  // namespace

void register_list_cases(Comparisons& cases) {
  cases.push_back({"ViewAttach+ViewDetach, new view each time",
                   register_timed("view_create/vfstore", library_view_create),
                   register_timed("view_create/direct", direct_view_create)});
  cases.push_back({"ViewAttach+ViewDetach, a second handle",
                   register_timed("view_join/vfstore", library_view_join),
                   register_timed("view_join/direct", direct_view_join)});
  for (std::int64_t n : kSizes) {
    const std::string base = "list_add_find/" + std::to_string(n);
    cases.push_back(
        {"ListAdd+ListFind, " + std::to_string(n) + " items",
         register_timed(base + "/vfstore", [n](benchmark::State& state) { library_add_find(state, n); }),
         register_timed(base + "/direct", [n](benchmark::State& state) { direct_add_find(state, n); })});
  }
}

}  // namespace vfstore::bench
