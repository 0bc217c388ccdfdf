// Stores to shared memory that other processes read, published in program order. A process that
// takes a lock from a holder that died reads what the holder wrote without the holder's unlock to
// order it, so every store that must follow another is a release store, made through std::atomic_ref
// (which ThreadSanitizer models, where it does not model fences). On x86-64 both compile to plain
// moves.
#pragma once

#include <atomic>
#include <boost/interprocess/offset_ptr.hpp>
#include <cstdint>
#include <type_traits>

namespace vfstore {

// Stores `value` into `field` after every store made before it.
template <typename T>
requires std::is_trivially_copyable_v<T>
void publish(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// The value of `field` together with whatever was stored before its publication.
template <typename T>
requires std::is_trivially_copyable_v<T> T observe(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

// Points `link` at `target` (null for none) after every store made before. An offset_ptr keeps the
// distance from itself to its target, and 1 for none (so that a link may point at itself); that word
// is stored whole. tests/shared_store_test.cc holds this against Boost's own assignment.
template <typename T>
void publish(boost::interprocess::offset_ptr<T>& link, T* target) {
  using Offset = typename boost::interprocess::offset_ptr<T>::offset_type;
  static_assert(sizeof(link) == sizeof(Offset) &&
                std::is_standard_layout_v<boost::interprocess::offset_ptr<T>>);
  const Offset distance = target == nullptr ? Offset{1}
                                            : static_cast<Offset>(reinterpret_cast<std::uintptr_t>(target) -
                                                                  reinterpret_cast<std::uintptr_t>(&link));
  std::atomic_ref<Offset>(*reinterpret_cast<Offset*>(&link)).store(distance, std::memory_order_release);
}

template <typename T>
void publish(boost::interprocess::offset_ptr<T>& link, const boost::interprocess::offset_ptr<T>& value) {
  publish(link, value.get());
}

}  // namespace vfstore
