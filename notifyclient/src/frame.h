#pragma once
// The frame around every exported call: make sure of a binding, call the stub, and after a failed
// attempt drop the handle and try once more. The stub's result is passed through; a runtime status
// never is.
#include <cstdint>
#include <exception>
#include <memory>

#include "src/binding.h"
#include "src/debug.h"

namespace notifyclient {

inline constexpr int kMaxAttempts = 2;

// Reports a failed attempt on the debug channel, whatever was thrown. Call only inside a catch.
inline void report_failed_attempt(const char* export_name, int attempt) noexcept {
  try {
    throw;
  } catch (const rpc::Error& e) {
    debug::failed_attempt(export_name, attempt, e);
  } catch (const std::exception& e) {
    debug::failed_attempt(export_name, attempt, e.what());
  } catch (...) {
    debug::failed_attempt(export_name, attempt, "unknown failure");
  }
}

// `stub(BindingHandle&)` returns the procedure's result (0 for procedures without one) or throws.
// `export_name` names the call on the debug channel.
template <class Stub>
int32_t run_in_frame(const char* export_name, Stub&& stub) noexcept {
  BindingState& state = BindingState::instance();
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    std::shared_ptr<BindingHandle> handle;
    try {
      BindingState::Ensured ensured = state.ensure();
      if (ensured.status != 0) {
        if (ensured.failure) debug::failed_attempt(export_name, attempt, *ensured.failure);
        return ensured.status;
      }
      handle = std::move(ensured.handle);
      return stub(*handle);
    } catch (...) {
      report_failed_attempt(export_name, attempt);
      if (!handle) return kErrNoService;  // EnsureBinding itself failed
      state.drop(handle);
    }
  }
  return kErrNoService;
}

}  // namespace notifyclient
