// The process's segment settings and its one ViewStorage.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "port/platform.h"
#include "src/segment.h"

namespace vfstore {

inline constexpr std::string_view kDefaultSegmentName = "/DefaultStorage";

// The process's attachment to the segment. Constructing it opens the segment of that name, or creates
// it with `size` bytes when no live process is attached to one; it throws Failure when neither works.
class ViewStorage {
 public:
  ViewStorage(std::string_view name, std::int32_t size);
  ~ViewStorage();
  ViewStorage(const ViewStorage&) = delete;
  ViewStorage& operator=(const ViewStorage&) = delete;

  Segment& segment() { return *segment_; }
  NodePool& nodes() { return segment_->nodes(); }
  std::string count_name(std::string_view view) const { return std::string(view).append(count_suffix_); }
  std::string list_name(std::string_view view) const { return std::string(view).append(list_suffix_); }

 private:
  void build(const std::string& system_name, port::Origin origin, std::int32_t size);

  port::SharedMemory memory_;  // declared first: our membership ends before the mapping goes
  port::Lifetime life_;
  std::optional<Segment> segment_;
  std::string count_suffix_ = "_cnt";
  std::string list_suffix_ = "_list";
};

// The store accessor with the settings it reads. Settings and creation share one mutex, so that
// concurrent first uses create one storage and an attach never mixes one call's name with another's
// size.
class Store {
 public:
  static Store& instance();

  // Stores the settings, then makes sure the storage exists. Throws Failure when it cannot be created,
  // or after unload.
  void attach(std::string_view name, std::int32_t size);
  // The storage, created from the current settings on first need. Throws Failure when it cannot be.
  ViewStorage& storage();

  // Detaches from the segment and restores the initial settings, as a fresh load has them.
  void reset();
  // Detaches from the segment for good, at unload: later calls (from a host's own static
  // destructors, say) fail instead of attaching to a segment that is not theirs.
  void unload();

 private:
  ViewStorage& storage_locked();

  std::mutex mutex_;
  std::string name_{kDefaultSegmentName};
  std::int32_t size_ = 0;
  std::unique_ptr<ViewStorage> storage_;
  bool unloaded_ = false;
};

}  // namespace vfstore
