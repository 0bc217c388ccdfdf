// Name resolution with c-ares: the query runs on the caller's thread, driven by poll until it ends
// or the deadline passes, when the channel is destroyed and its queries with it. glibc's
// getaddrinfo offers no bound (each name server gets its own timeout and retries) and
// getaddrinfo_a leaves a helper thread behind at every timeout.
#include "rpc/resolver.h"

#include <ares.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "rpc/error.h"

namespace notifyclient::rpc {
namespace {

using Clock = std::chrono::steady_clock;

struct Query {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<NetAddress> addresses;
};

void on_result(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  auto* q = static_cast<Query*>(arg);
  q->done = true;
  q->status = status;
  if (result == nullptr) return;
  for (ares_addrinfo_node* n = result->nodes; n != nullptr; n = n->ai_next) {
    if (n->ai_family != AF_INET && n->ai_family != AF_INET6) continue;
    NetAddress a;
    auto* p = reinterpret_cast<const uint8_t*>(n->ai_addr);
    a.sockaddr.assign(p, p + n->ai_addrlen);
    char text[NI_MAXHOST] = {};
    ::getnameinfo(n->ai_addr, n->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    a.text = text;
    q->addresses.push_back(std::move(a));
  }
  ares_freeaddrinfo(result);
}

class Channel {
 public:
  Channel() {
    ares_options options{};
    int status = ares_init_options(&channel_, &options, 0);
    if (status != ARES_SUCCESS)
      throw Error(kStatusServerUnavailable, std::string("resolver: ") + ares_strerror(status),
                  Step::kResolve);
  }
  ~Channel() { ares_destroy(channel_); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ares_channel get() { return channel_; }

 private:
  ares_channel channel_ = nullptr;
};

// Waits for the channel's sockets until the resolver's next timeout or the deadline, and lets it
// process what is ready (or its timeouts). False once the deadline passed.
bool drive(ares_channel channel, Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  std::vector<pollfd> fds;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
    if (events != 0) fds.push_back({sockets[i], events, 0});
  }
  timeval cap{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
  timeval next{};
  timeval* wait = ares_timeout(channel, &cap, &next);
  int ms = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
  int n = ::poll(fds.data(), fds.size(), std::max(ms, 1));
  if (n <= 0) {
    ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts and retries
    return true;
  }
  for (const pollfd& p : fds) {
    ares_socket_t r = p.revents & (POLLIN | POLLERR | POLLHUP) ? p.fd : ARES_SOCKET_BAD;
    ares_socket_t w = p.revents & POLLOUT ? p.fd : ARES_SOCKET_BAD;
    if (r != ARES_SOCKET_BAD || w != ARES_SOCKET_BAD) ares_process_fd(channel, r, w);
  }
  return true;
}

}  // namespace

void init_resolver() {
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  (void)status;  // a failure shows at the first channel
}

std::vector<NetAddress> resolve_host(const std::string& host, Deadline deadline) {
  NetAddress numeric;
  if (numeric_address(host, numeric)) return {numeric};
  init_resolver();
  Query query;
  {
    Channel channel;  // made per resolution: it reads resolv.conf and the hosts file as they are now
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ares_getaddrinfo(channel.get(), host.c_str(), nullptr, &hints, on_result, &query);
    while (!query.done) {
      if (!drive(channel.get(), deadline)) {
        throw Error(kStatusServerUnavailable, "the name servers did not answer in time", Step::kResolve,
                    ETIMEDOUT);
      }
    }
  }
  if (query.status != ARES_SUCCESS)
    throw Error(kStatusServerUnavailable,
                std::string("host does not resolve: ") + ares_strerror(query.status), Step::kResolve);
  if (query.addresses.empty())
    throw Error(kStatusServerUnavailable, "host has no IP address", Step::kResolve);
  return query.addresses;
}

}  // namespace notifyclient::rpc
