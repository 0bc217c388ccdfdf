#pragma once
// The runtime's one failure channel: every rpc function that fails throws rpc::Error with a status.
// Statuses are the runtime's own and never reach a caller of the library.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace notifyclient::rpc {

inline constexpr uint32_t kStatusNullRefPointer = 1780;  // an absent reference argument
inline constexpr uint32_t kStatusInvalidBinding = 1702;  // the string binding cannot be used
inline constexpr uint32_t kStatusProtseqNotSupported = 1703;
inline constexpr uint32_t kStatusServerUnavailable = 1722;  // no connection could be made
inline constexpr uint32_t kStatusCallFailed = 1726;         // the connection broke or timed out
inline constexpr uint32_t kStatusProtocolError = 1728;      // the peer sent something malformed
inline constexpr uint32_t kStatusInvalidString = 1700;
inline constexpr uint32_t kStatusBindRefused = 1707;  // bind_nak or a rejected presentation context
inline constexpr uint32_t kStatusEndpointNotFound = 1753;

// Where in an attempt a failure happened.
enum class Step { kUnknown, kBinding, kResolve, kConnect, kBind, kSend, kReceive, kResponseCheck };
// "resolve", "connect", ...: part of the debug line format.
const char* step_name(Step step);

// Besides the status and the text, an error carries what an operator needs to find its cause: the
// step, the endpoint and the addresses tried, and the system's error number (0 when none). The
// layers that know them fill them in as the error passes.
class Error : public std::runtime_error {
 public:
  Error(uint32_t status, const std::string& what, Step step = Step::kUnknown, int sys_error = 0)
      : std::runtime_error(what), status_(status), step_(step), sys_error_(sys_error) {}
  uint32_t status() const { return status_; }
  Step step() const { return step_; }
  int sys_error() const { return sys_error_; }
  const std::string& endpoint() const { return endpoint_; }
  const std::string& address() const { return address_; }

  // Each setter keeps a value already set by a deeper layer, which knows more precisely.
  Error& at_step(Step step) {
    if (step_ == Step::kUnknown) step_ = step;
    return *this;
  }
  Error& at_endpoint(const std::string& endpoint) {
    if (endpoint_.empty()) endpoint_ = endpoint;
    return *this;
  }
  Error& at_address(const std::string& address) {
    if (address_.empty()) address_ = address;
    return *this;
  }

 private:
  uint32_t status_;
  Step step_;
  int sys_error_;
  std::string endpoint_, address_;
};

// A fault PDU from the service; status is the service's fault code.
class Fault : public Error {
 public:
  explicit Fault(uint32_t status) : Error(status, "fault from the service", Step::kResponseCheck) {}
};

}  // namespace notifyclient::rpc
