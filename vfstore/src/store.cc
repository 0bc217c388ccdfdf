#include "src/store.h"

#include "port/failure.h"
#include "src/list.h"
#include "src/messages.h"

namespace vfstore {

ViewStorage::ViewStorage(std::string_view name, std::int32_t size) {
  const std::string system_name = port::object_name(name);
  life_ = port::Lifetime::join(system_name, [&](port::Origin origin) { build(system_name, origin, size); });
}

ViewStorage::~ViewStorage() = default;

void ViewStorage::build(const std::string& system_name, port::Origin origin, std::int32_t size) {
  if (origin == port::Origin::kExisting) {
    memory_ = port::SharedMemory::open(system_name);
    segment_.emplace(memory_.data(), memory_.size());
    return;
  }
  // A negative size never reaches the layout as a huge one.
  if (size <= 0 || static_cast<std::size_t>(size) < Segment::kMinHeapBytes)
    throw Failure(message::kStorageFailed);
  // Every byte is reserved here: a segment the file system cannot back fails now, rather than
  // killing a later add with SIGBUS.
  memory_ = port::SharedMemory::create(system_name, kSegmentHeaderBytes + static_cast<std::size_t>(size));
  Segment::format(memory_.data(), memory_.size());
  segment_.emplace(memory_.data(), memory_.size());
}

// The store object itself is never destroyed, so calls from a host's static destructors that run
// after ours stay safe; at unload the process detaches from its segment.
Store& Store::instance() {
  static Store* store = new Store;
  return *store;
}

namespace {
struct DetachAtUnload {
  ~DetachAtUnload() { Store::instance().unload(); }
} detach_at_unload;
}  // namespace

void Store::attach(std::string_view name, std::int32_t size) {
  std::lock_guard guard(mutex_);
  if (unloaded_) throw Failure(message::kUnloaded);
  name_.assign(name);
  size_ = size;
  storage_locked();
}

ViewStorage& Store::storage() {
  std::lock_guard guard(mutex_);
  return storage_locked();
}

ViewStorage& Store::storage_locked() {
  if (unloaded_) throw Failure(message::kUnloaded);
  if (!storage_) storage_ = std::make_unique<ViewStorage>(name_, size_);
  return *storage_;
}

void Store::unload() {
  std::lock_guard guard(mutex_);
  storage_.reset();
  unloaded_ = true;
}

void Store::reset() {
  std::lock_guard guard(mutex_);
  storage_.reset();
  unloaded_ = false;
  name_.assign(kDefaultSegmentName);
  size_ = 0;
}

}  // namespace vfstore
