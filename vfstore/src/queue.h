// A named first-in first-out queue of fixed-size packages, in a shared-memory object of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "port/platform.h"
#include "port/wait.h"

namespace vfstore {

inline constexpr std::size_t kPackageSize = 32;
using Package = std::span<const std::byte, kPackageSize>;
using PackageRoom = std::span<std::byte, kPackageSize>;

struct QueueShared;

class Queue {
 public:
  // Opens the queue, or creates it with room for `capacity` packages of `package_size` bytes when no
  // live handle to it exists. Throws Failure when it can do neither. Only tests ask for another
  // package size, to stand in for queues made by other programs.
  Queue(std::string_view name, std::int32_t capacity, std::size_t package_size = kPackageSize);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Both wait without a time limit while the queue is full or empty. Throw Failure when the queue's
  // package size does not fit. A process killed at any point of either never blocks the others.
  void send(Package package);
  void receive(PackageRoom room);

  std::size_t capacity() const;
  std::size_t pending() const;

  // Ends this handle's share of the queue while the handle itself stays; used at unload, when the
  // process's handles end with it.
  void end_membership() { life_.leave(); }

 private:
  void build(const std::string& system_name, port::Origin origin, std::int32_t capacity,
             std::size_t package_size);
  std::byte* slot(std::uint64_t index) const;

  port::SharedMemory memory_;  // declared first: our membership ends before the mapping goes
  port::Lifetime life_;
  QueueShared* shared_ = nullptr;
  // What this process's waits on the queue learned: receivers wait for packages, senders for room.
  port::SpinPolicy receive_spin_;
  port::SpinPolicy send_spin_;
};

}  // namespace vfstore
