#include "rpc/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "rpc/error.h"

namespace notifyclient::rpc {
namespace {

using Clock = std::chrono::steady_clock;

int ms_left(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Rounded up, so that a wait never ends just before the deadline and spins.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1 << 30));
}

// Waits for `events` until the deadline; false when it passed. Sets errno on a failed poll.
bool wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    int left = ms_left(deadline);
    if (left <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

sockaddr_storage with_port(const NetAddress& address, uint16_t port, socklen_t& len) {
  sockaddr_storage ss{};
  std::memcpy(&ss, address.sockaddr.data(), std::min(address.sockaddr.size(), sizeof ss));
  len = static_cast<socklen_t>(address.sockaddr.size());
  if (ss.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(port);
  }
  return ss;
}

// Starts a non-blocking connect. Returns the socket, connected or in progress (`done` tells), or
// an invalid one with errno set.
Socket start_connect(int family, const sockaddr* sa, socklen_t len, bool& done) {
  Socket s(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  done = ::connect(s.fd(), sa, len) == 0;
  if (!done && errno != EINPROGRESS) {
    int e = errno;
    s.close();
    errno = e;
  }
  return s;
}

int pending_error(int fd) {
  int err = 0;
  socklen_t el = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0) return errno;
  return err;
}

// The order of Happy Eyeballs: the family of the first address, then the other, taking turns, each
// family in the resolver's order.
std::vector<size_t> interleaved(std::span<const NetAddress> addresses) {
  auto family = [&](size_t i) {
    sa_family_t f = AF_UNSPEC;
    if (addresses[i].sockaddr.size() >= sizeof f) std::memcpy(&f, addresses[i].sockaddr.data(), sizeof f);
    return f;
  };
  std::vector<size_t> first, other;
  for (size_t i = 0; i < addresses.size(); ++i)
    (family(i) == family(0) ? first : other).push_back(i);
  std::vector<size_t> order;
  for (size_t k = 0; k < std::max(first.size(), other.size()); ++k) {
    if (k < first.size()) order.push_back(first[k]);
    if (k < other.size()) order.push_back(other[k]);
  }
  return order;
}

// Requests and responses are single small writes: no waiting for more to fill a segment.
Connected won(Socket socket, size_t index) {
  int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return {std::move(socket), index};
}

std::string joined(std::span<const NetAddress> addresses, const std::vector<size_t>& which) {
  std::string s;
  for (size_t i : which)
    s += (s.empty() ? "" : ", ") + addresses[i].text;
  return s;
}

}  // namespace

const char* step_name(Step step) {
  switch (step) {
    case Step::kBinding:
      return "binding";
    case Step::kResolve:
      return "resolve";
    case Step::kConnect:
      return "connect";
    case Step::kBind:
      return "bind";
    case Step::kSend:
      return "send";
    case Step::kReceive:
      return "receive";
    case Step::kResponseCheck:
      return "response check";
    case Step::kUnknown:
      break;
  }
  return "call";
}

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
    buffer_ = std::move(o.buffer_);
    begin_ = o.begin_;
    end_ = o.end_;
    send_wait_ms_ = o.send_wait_ms_;
    receive_wait_ms_ = o.receive_wait_ms_;
  }
  return *this;
}

Socket::~Socket() {
  close();
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Deadline deadline_after(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// The connected socket blocks, with its send and receive timeouts kept at or below the time left
// to the deadline, so that a system call can never carry an exchange past it while the common case
// stays one call per send or receive. A timeout is set to half the time left when it would reach
// beyond the deadline: later exchanges on the connection, with fresh deadlines, then reuse it.
bool Socket::bound_wait(int option, int& current_ms, Deadline deadline) {
  int left = ms_left(deadline);
  if (left <= 1) return false;
  if (current_ms > 0 && current_ms < left) return true;
  int wait = std::max(1, left / 2);
  timeval tv{wait / 1000, (wait % 1000) * 1000};
  if (::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) != 0) return false;
  current_ms = wait;
  return true;
}

void Socket::send_all(std::span<const uint8_t> bytes, Deadline deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (!bound_wait(SO_SNDTIMEO, send_wait_ms_, deadline))
      throw Error(kStatusCallFailed, "send timed out", Step::kSend, ETIMEDOUT);
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw Error(kStatusCallFailed, "send failed", Step::kSend, errno);
    }
  }
}

void Socket::receive_exact(std::span<uint8_t> out, Deadline deadline) {
  if (buffer_.size() != kReadAhead) buffer_.resize(kReadAhead);
  size_t done = 0;
  while (done < out.size()) {
    if (begin_ < end_) {
      size_t n = std::min(end_ - begin_, out.size() - done);
      std::memcpy(out.data() + done, buffer_.data() + begin_, n);
      begin_ += n;
      done += n;
      continue;
    }
    begin_ = end_ = 0;
    // A peer that keeps sending, slowly or in endless small pieces, still ends at the deadline.
    if (!bound_wait(SO_RCVTIMEO, receive_wait_ms_, deadline))
      throw Error(kStatusCallFailed, "receive timed out", Step::kReceive, ETIMEDOUT);
    ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
    } else if (n == 0) {
      throw Error(kStatusCallFailed, "connection closed by the peer", Step::kReceive);
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw Error(kStatusCallFailed, "receive failed", Step::kReceive, errno);
    }
  }
}

bool numeric_address(const std::string& host, NetAddress& out) {
  // With AI_NUMERICHOST getaddrinfo asks no resolver and never blocks; it knows IPv6 scopes (%eth0).
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  bool ok = res->ai_family == AF_INET || res->ai_family == AF_INET6;
  if (ok) {
    auto* p = reinterpret_cast<const uint8_t*>(res->ai_addr);
    out.sockaddr.assign(p, p + res->ai_addrlen);
    out.text = host;
  }
  ::freeaddrinfo(res);
  return ok;
}

Connected connect_first(std::span<const NetAddress> addresses, uint16_t port, Deadline deadline,
                        std::chrono::milliseconds stagger) {
  struct Attempt {
    Socket socket;
    size_t index;
  };
  std::vector<size_t> order = interleaved(addresses);
  std::vector<size_t> tried;
  std::vector<Attempt> pending;
  size_t next = 0;
  Deadline next_start = Clock::now();
  int last_error = 0;
  for (;;) {
    Deadline now = Clock::now();
    if (now >= deadline) {
      throw Error(kStatusServerUnavailable, "connect timed out", Step::kConnect, ETIMEDOUT)
          .at_address(joined(addresses, tried));
    }
    if (next < order.size() && (now >= next_start || pending.empty())) {
      size_t i = order[next++];
      tried.push_back(i);
      socklen_t len;
      sockaddr_storage ss = with_port(addresses[i], port, len);
      bool done = false;
      Socket s = start_connect(ss.ss_family, reinterpret_cast<sockaddr*>(&ss), len, done);
      if (done) return won(std::move(s), i);
      if (s.valid()) {
        pending.push_back({std::move(s), i});
        next_start = now + stagger;
      } else {
        last_error = errno;
        next_start = now;  // failed at once: the next one need not wait
      }
      continue;
    }
    if (pending.empty()) {
      throw Error(kStatusServerUnavailable, "no address accepts the connection", Step::kConnect, last_error)
          .at_address(joined(addresses, tried));
    }
    Deadline until = next < order.size() ? std::min(next_start, deadline) : deadline;
    std::vector<pollfd> fds;
    for (const Attempt& a : pending)
      fds.push_back({a.socket.fd(), POLLOUT, 0});
    int n = ::poll(fds.data(), fds.size(), ms_left(until));
    if (n <= 0) continue;  // a new connect is due, the deadline passed, or a signal
    for (size_t k = fds.size(); k-- > 0;) {
      if (fds[k].revents == 0) continue;
      int err = pending_error(fds[k].fd);
      if (err == 0) return won(std::move(pending[k].socket), pending[k].index);  // the others close
      last_error = err;
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
      next_start = Clock::now();
    }
  }
}

Socket connect_unix(const std::string& path, Deadline deadline) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path)
    throw Error(kStatusServerUnavailable, "local path too long", Step::kConnect, ENAMETOOLONG);
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    bool done = false;
    Socket s = start_connect(AF_UNIX, reinterpret_cast<sockaddr*>(&sa), sizeof sa, done);
    if (done) return s;
    // A local listener whose queue is full refuses at once with EAGAIN; try again shortly.
    if (!s.valid() && errno == EAGAIN && ms_left(deadline) > 0) {
      ::poll(nullptr, 0, std::min(ms_left(deadline), 10));
      continue;
    }
    if (!s.valid()) throw Error(kStatusServerUnavailable, "connect failed", Step::kConnect, errno);
    if (!wait_for(s.fd(), POLLOUT, deadline))
      throw Error(kStatusServerUnavailable, "connect timed out", Step::kConnect, errno);
    if (int err = pending_error(s.fd()); err != 0)
      throw Error(kStatusServerUnavailable, "connect failed", Step::kConnect, err);
    return s;
  }
}

}  // namespace notifyclient::rpc
