#pragma once
// The process-wide binding to the service: the string binding, the binding handle made from it, and
// the handle's pool of connections.
//
// Serialisation: BindingState's fields change only under its mutex, and a call holds its own
// reference to the handle it uses, so SetEnv, DropBinding and unload never free a handle, or a
// connection, that a call on another thread is still using. Each call in flight has a connection
// of its own; a connection goes back to the pool only after a call completed cleanly on it.
//
// Fork: every lock of the library is taken before a fork and released after it, in parent and
// child, so a child never inherits a lock held by a thread it does not have. The child
// closes its copies of every connection, idle or in use by a parent thread, without sending
// anything on them: the parent goes on using them, and the child opens its own.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rpc/rpc.h"

namespace notifyclient {

inline constexpr int32_t kErrNullArg = 55003;
inline constexpr int32_t kErrNoService = 55006;
// Network address buffer of 128 UTF-16 units, terminator included.
inline constexpr size_t kMaxAddressUnits = 127;

// A binding handle: where the service is, and the connections to it. Making one does not connect.
class BindingHandle {
 public:
  // Throws rpc::Error when the string binding names no usable protocol sequence (SPX among them).
  static std::shared_ptr<BindingHandle> make(const std::u16string& string_binding);

  // One attempt of a procedure call on a pooled connection (or a new one): finding the endpoint,
  // connecting and the exchange share one deadline, the runtime's timeout. Throws rpc::Error, with
  // the endpoint named, on any failure.
  rpc::Reply call(uint16_t opnum, std::span<const uint8_t> body);

  const rpc::Target& target() const { return target_; }
  size_t idle_connections();

  explicit BindingHandle(rpc::Target target);
  ~BindingHandle();
  BindingHandle(const BindingHandle&) = delete;
  BindingHandle& operator=(const BindingHandle&) = delete;

 private:
  friend struct ForkGuard;
  static constexpr size_t kMaxIdle = 64;
  std::unique_ptr<rpc::Association> acquire(rpc::Deadline deadline);
  void release(std::unique_ptr<rpc::Association> association);
  void forget(const rpc::Association* association);
  // In a child after fork: closes the inherited connections, idle or in use.
  void discard_inherited();

  rpc::Target target_;
  std::mutex mutex_;
  std::optional<rpc::Endpoint> endpoint_;  // found at the first call, kept for the handle's life
  std::vector<std::unique_ptr<rpc::Association>> idle_;
  std::vector<rpc::Association*> busy_;              // lent to calls in progress
  BindingHandle *prev_ = nullptr, *next_ = nullptr;  // in the process's list of handles
};

class BindingState {
 public:
  static BindingState& instance();
  BindingState();

  // notifyclient_SetEnv: 0, or kErrNoService.
  int32_t set_env(const char16_t* network_address, int32_t use_spx);
  // EnsureBinding: the handle to call on, or null with kErrNoService.
  struct Ensured {
    int32_t status;
    std::shared_ptr<BindingHandle> handle;
    std::optional<rpc::Error> failure;  // why, when status is not 0
  };
  Ensured ensure();
  // DropBinding after an attempt on `failed` failed; a handle made since by another thread stays.
  void drop(const std::shared_ptr<BindingHandle>& failed);
  // The unload hook: back to the state before the load hook.
  void unload();

  // What tests observe.
  std::optional<std::u16string> string_binding();
  bool unbound();
  std::shared_ptr<BindingHandle> current_handle();

 private:
  // `failure`, when given, receives the reason of a failure.
  int32_t set_env_locked(const char16_t* network_address, int32_t use_spx,
                         std::optional<rpc::Error>* failure = nullptr);
  void release_locked();

  friend struct ForkGuard;
  std::mutex mutex_;  // held only to copy or change the fields, never across a call
  std::optional<std::u16string> string_binding_;
  std::shared_ptr<BindingHandle> handle_;  // null while unbound
};

// Process attach and detach of the library.
void load_hook();
void unload_hook();

}  // namespace notifyclient
