#include "src/view.h"

#include <limits>

#include "port/failure.h"
#include "src/list.h"
#include "src/messages.h"
#include "src/shared_store.h"
#include "src/store.h"

namespace vfstore {
namespace {

std::unique_ptr<port::NamedLock> open_lock(std::string_view name) {
  if (name.size() >= kViewNameLimit) throw Failure(message::kMutexFailed);
  return std::make_unique<port::NamedLock>(name);
}

}  // namespace

std::unique_ptr<View> View::attach(std::string_view name) {
  ViewStorage& storage = Store::instance().storage();
  auto lock = open_lock(name);

  Segment& segment = storage.segment();
  const std::string count_name = storage.count_name(name);
  const std::string list_name = storage.list_name(name);
  SharedList* list = nullptr;
  // One operation under the segment's lock, so that no attach meets a list a detach is destroying,
  // and a death or a lack of room half way leaves nothing of it.
  auto join = [&] {
    auto* count = segment.find_or_construct<UserCount>(count_name);
    list = segment.find_or_construct<SharedList>(list_name);
    if (*count < 0 || *count == std::numeric_limits<UserCount>::max())
      Segment::damaged(message::kBadUserCount);
    segment.set(*count, *count + 1);
  };
  try {
    segment.atomic_func(join);
  } catch (const Failure& failure) {
    // Room the node pool holds idle goes back to the heap, and the attach is tried once more.
    if (std::string_view(failure.what()) != message::kNoRoomForView || !segment.return_idle_chunks()) throw;
    segment.atomic_func(join);
  }
  return std::unique_ptr<View>(new View(std::move(lock), list, &segment, std::string(name)));
}

void View::detach() {
  ViewStorage& storage = Store::instance().storage();
  Segment& segment = storage.segment();
  const std::string count_name = storage.count_name(name_);
  auto leave = [&] {
    auto* count = segment.find<UserCount>(count_name);
    if (count == nullptr) return;
    if (*count <= 0) Segment::damaged(message::kBadUserCount);
    segment.set(*count, *count - 1);
    if (*count > 0) return;
    segment.destroy(count);
    if (auto* list = segment.find<SharedList>(storage.list_name(name_))) segment.destroy_list(*list);
  };
  segment.atomic_func(leave);
}

bool View::lock(std::chrono::milliseconds wait) {
  // A change record still open when the lock is had belongs to a holder that died (or failed half
  // way): no live holder leaves one behind. It is finished whether or not the mutex reported the
  // death, since a lock object rebuilt after its last user died reports nothing.
  const port::LockStatus status = lock_->lock(wait);
  if (status == port::LockStatus::kTimedOut) return false;
  if (observe(list_->change) == ListChange::kNone) return true;
  try {
    list_repair(*list_, *segment_);
  } catch (...) {
    lock_->unlock();
    throw;
  }
  return true;
}

std::uint64_t View::holds_begun() const {
  return lock_->holds_begun();
}

void View::unlock() {
  lock_->unlock();
}

// Read under the segment's lock, since attaches and detaches of other handles change it.
UserCount View::users() const {
  ViewStorage& storage = Store::instance().storage();
  Segment& segment = storage.segment();
  const std::string count_name = storage.count_name(name_);
  UserCount users = 0;
  auto read = [&] {
    const auto* count = segment.find<UserCount>(count_name);
    users = count ? *count : 0;
  };
  segment.atomic_func(read);
  return users;
}

}  // namespace vfstore
