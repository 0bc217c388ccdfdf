#include "src/observer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>

#include "port/failure.h"
#include "src/list.h"
#include "src/messages.h"

namespace vfstore {
namespace {

constexpr std::string_view kCountSuffix = "_cnt";
constexpr std::string_view kListSuffix = "_list";

[[noreturn]] void fail(std::string_view kind, std::string_view name, std::string_view text) {
  throw Failure(std::string(kind).append(name).append(": ").append(text));
}

template <typename T>
T read_once(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

}  // namespace

SegmentObserver::SegmentObserver(std::string_view name) {
  const std::string system_name = port::object_name(name);
  if (!port::has_live_members(system_name)) fail("segment ", name, message::kNoSegment);
  try {
    memory_ = port::SharedMemory::open(system_name);
  } catch (const Refused& refused) {
    fail("segment ", name, refused.what());
  } catch (const Failure&) {
    fail("segment ", name, message::kNoSegment);  // its last user left in the meantime
  }
  try {
    segment_.emplace(memory_.data(), memory_.size());
  } catch (const Failure&) {
    fail("segment ", name, message::kNotASegment);
  }
}

SegmentObserver::~SegmentObserver() = default;

std::vector<ViewSummary> SegmentObserver::views() {
  std::vector<ViewSummary> found;
  Segment& segment = *segment_;
  auto read = [&] {
    // Every named object whose name ends in "_cnt" is a view's user count: list names end in "_list".
    std::set<std::string_view> seen;  // a damaged directory may lead round in a circle
    segment.for_each_named([&](std::string_view object, const void* value, std::uint64_t bytes) {
      if (!object.ends_with(kCountSuffix) || bytes < sizeof(UserCount) || !seen.insert(object).second) return;
      ViewSummary view{std::string(object.substr(0, object.size() - kCountSuffix.size())),
                       read_once(*static_cast<const UserCount*>(value)), 0, port::LockState::kAbsent};
      const std::string list_name = std::string(view.name).append(kListSuffix);
      if (const auto* list = segment.find<SharedList>(list_name)) view.items = read_once(list->size);
      found.push_back(std::move(view));
    });
  };
  segment.atomic_func(read);
  for (ViewSummary& view : found)
    view.lock = port::peek_lock(view.name);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return found;
}

std::vector<_mitem> SegmentObserver::items(std::string_view view, std::chrono::milliseconds wait) {
  Segment& segment = *segment_;
  const std::string count_name = std::string(view).append(kCountSuffix);
  const std::string list_name = std::string(view).append(kListSuffix);
  auto find_list = [&]() -> SharedList* {
    SharedList* list = nullptr;
    auto find = [&] {
      if (segment.find<UserCount>(count_name) != nullptr) list = segment.find<SharedList>(list_name);
    };
    segment.atomic_func(find);
    return list;
  };
  if (find_list() == nullptr) fail("view ", view, message::kNoView);

  // The walk holds the view's lock and, inside it, the segment's lock (the store's order), since the
  // last detach destroys the list under the segment's lock only. Under both it checks that the lock
  // it holds is still the view's: when the view's users all left and a new one came, the list and
  // the lock are new, and the walk starts again with them, within the same wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::optional<port::ObservedLock> lock;
    try {
      lock.emplace(view);
    } catch (const Failure&) {
      fail("view ", view, message::kNoViewLock);
    }
    const auto left = std::max(
        std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    const port::LockStatus status = lock->lock(left);
    if (status == port::LockStatus::kTimedOut) {
      char text[160];
      std::snprintf(text, sizeof text, message::kViewLockBusy, static_cast<long long>(wait.count()));
      fail("view ", view, text);
    }
    std::vector<_mitem> copies;
    enum class Outcome { kCopied, kGone, kRenewed } outcome = Outcome::kCopied;
    auto walk = [&] {
      SharedList* list = find_list();
      if (list == nullptr) {
        outcome = Outcome::kGone;
        return;
      }
      if (!lock->still_named()) {
        outcome = Outcome::kRenewed;
        return;
      }
      // As every taker of the lock: a change left open by a holder that died is finished first.
      list_repair(*list, segment);
      // A link that leads out of the heap, or a chain longer than the heap could hold, is damage.
      std::uint64_t left = segment.max_nodes();
      for (const ListNode* node = segment.node(list->head); node != nullptr;
           node = segment.node(node->next)) {
        if (left-- == 0) Segment::damaged(message::kListCircle);
        copies.push_back(node->item);
      }
    };
    try {
      segment.atomic_func(walk);
    } catch (const Failure& failure) {
      fail("view ", view, failure.what());
    }
    if (outcome == Outcome::kCopied) return copies;
    if (outcome == Outcome::kGone) fail("view ", view, message::kNoView);
  }
}

CheckReport SegmentObserver::check(std::chrono::milliseconds wait) {
  Segment& segment = *segment_;
  CheckReport report;
  std::vector<std::string> views;
  segment.inspect([&](bool dead_holder) {
    if (dead_holder) report.notes.push_back("the segment's lock was left by a process that died");
    if (segment.open_operation()) {
      report.notes.push_back("an operation of a process that died is open; the next user undoes it");
      return;  // until then the heap is as that operation left it
    }
    std::string problems = segment.check();
    for (std::size_t at = 0; !problems.empty(); problems.erase(0, at + 2)) {
      at = problems.find("; ");
      report.damage.push_back(problems.substr(0, at));
    }
    try {
      segment.for_each_named([&](std::string_view object, const void*, std::uint64_t) {
        if (object.ends_with(kCountSuffix))
          views.emplace_back(object.substr(0, object.size() - kCountSuffix.size()));
      });
    } catch (const Failure& failure) {
      report.damage.push_back(std::string(failure.what()).substr(std::strlen(message::kSegmentDamaged)));
    }
  });
  std::sort(views.begin(), views.end());
  for (const std::string& view : views) {
    const std::string list_name = view + std::string(kListSuffix);
    std::optional<port::ObservedLock> lock;
    try {
      lock.emplace(view);
    } catch (const Failure&) {
      report.notes.push_back("view " + view + ": " + message::kNoViewLock);
      continue;
    }
    const port::LockStatus status = lock->lock(wait);
    if (status == port::LockStatus::kTimedOut) {
      report.notes.push_back("view " + view + ": its lock stayed held; its list was not looked at");
      continue;
    }
    segment.inspect([&](bool) {
      try {
        const auto* list = segment.find<SharedList>(list_name);
        if (list == nullptr) {
          if (segment.find<UserCount>(view + std::string(kCountSuffix)) != nullptr)
            report.damage.push_back("view " + view + ": its user count has no list");
          return;
        }
        if (list->change != ListChange::kNone)
          report.notes.push_back("view " + view +
                                 ": a change of a process that died is open; the next locker finishes it");
        for (const std::string& problem : list_check(*list, segment))
          report.damage.push_back("view " + view + ": " + problem);
      } catch (const Failure& failure) {
        report.damage.push_back("view " + view + ": " + failure.what());
      }
    });
  }
  return report;
}

}  // namespace vfstore
