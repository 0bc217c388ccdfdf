#pragma once
// A stream socket whose every wait ends at the caller's deadline: connect (to one address, or to the
// first of several that answers), send and receive. Failures throw rpc::Error with the step and
// the system's error number: kStatusServerUnavailable when no connect succeeds, kStatusCallFailed
// when the peer closes, the deadline passes or a send or receive fails.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace notifyclient::rpc {

using Deadline = std::chrono::steady_clock::time_point;
Deadline deadline_after(int timeout_ms);

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept
      : fd_(o.fd_),
        buffer_(std::move(o.buffer_)),
        begin_(o.begin_),
        end_(o.end_),
        send_wait_ms_(o.send_wait_ms_),
        receive_wait_ms_(o.receive_wait_ms_) {
    o.fd_ = -1;
  }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // REQUIRES: a connected socket in blocking mode (Association makes it so).
  void send_all(std::span<const uint8_t> bytes, Deadline deadline);
  // Fills `out` completely or throws. Reads ahead into a small buffer, so that a PDU's header and
  // body usually cost one system call.
  void receive_exact(std::span<uint8_t> out, Deadline deadline);
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void close();

 private:
  static constexpr size_t kReadAhead = 8192;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;                  // unread bytes in buffer_
  int send_wait_ms_ = 0, receive_wait_ms_ = 0;  // the socket's timeouts; 0: none set yet
  bool bound_wait(int option, int& current_ms, Deadline deadline);
};

// An address that the resolver produced, kept opaque to callers.
struct NetAddress {
  std::vector<uint8_t> sockaddr;  // the raw sockaddr_in or sockaddr_in6
  std::string text;               // numeric form, for messages
};

// Fills `out` when `host` is a numeric IPv4 or IPv6 address; false when it is not one.
bool numeric_address(const std::string& host, NetAddress& out);

struct Connected {
  Socket socket;
  size_t index = 0;  // of the address that answered
};
// Connects to the first of `addresses` that answers, in the manner of Happy Eyeballs (RFC 8305):
// the families take turns, and the next connect starts `stagger` after the previous one unless that
// one failed sooner; the first to complete wins and the others are closed. Throws with the
// addresses tried when none answers before the deadline.
Connected connect_first(std::span<const NetAddress> addresses, uint16_t port, Deadline deadline,
                        std::chrono::milliseconds stagger);
Socket connect_unix(const std::string& path, Deadline deadline);

}  // namespace notifyclient::rpc
