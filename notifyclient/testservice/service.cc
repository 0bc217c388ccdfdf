#include "testservice/service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "rpc/epm.h"
#include "rpc/pdu.h"
#include "src/procedures.h"

namespace notifyclient::testservice {
namespace {

using namespace notifyclient::rpc;

constexpr uint32_t kFaultOpRange = 0x1c010002;   // opnum out of range
constexpr uint32_t kFaultScripted = 0x1c010003;  // the fault a test asks for
constexpr uint16_t kServiceMaxFragment = 65535;  // what the service accepts from a client

// Reads a connection's bytes ahead in blocks; false once the peer closed.
class StreamReader {
 public:
  explicit StreamReader(int fd) : fd_(fd), buffer_(8192) {}
  bool read_exact(uint8_t* out, size_t n) {
    while (n > 0) {
      if (begin_ == end_) {
        ssize_t r = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (r <= 0) return false;
        begin_ = 0;
        end_ = static_cast<size_t>(r);
      }
      size_t k = std::min(n, end_ - begin_);
      std::memcpy(out, buffer_.data() + begin_, k);
      begin_ += k;
      out += k;
      n -= k;
    }
    return true;
  }

 private:
  int fd_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;
};

void write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

int listen_tcp(const std::string& host, uint16_t port, uint16_t& bound_port) {
  sockaddr_storage ss{};
  socklen_t len;
  int family;
  if (host.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = family = AF_INET6;
    a->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) throw std::runtime_error("bad host " + host);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = family = AF_INET;
    a->sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) throw std::runtime_error("bad host " + host);
    len = sizeof *a;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on " + host + " port " + std::to_string(port));
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  bound_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

int listen_unix(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on " + path);
  }
  return fd;
}

}  // namespace

bool parse_misbehaviour(const std::string& name, Misbehaviour& out) {
  static const std::map<std::string, Misbehaviour> names = {
      {"none", Misbehaviour::kNone},
      {"drop", Misbehaviour::kDrop},
      {"fault", Misbehaviour::kFault},
      {"silent", Misbehaviour::kSilent},
      {"garbage", Misbehaviour::kGarbage},
      {"truncated", Misbehaviour::kTruncated},
      {"wrong-call-id", Misbehaviour::kWrongCallId},
      {"wrong-context-id", Misbehaviour::kWrongContextId},
      {"wrong-type", Misbehaviour::kWrongType},
      {"short-body", Misbehaviour::kShortBody},
      {"oversized", Misbehaviour::kOversized},
      {"bind-nak", Misbehaviour::kBindNak}};
  auto it = names.find(name);
  if (it == names.end()) return false;
  out = it->second;
  return true;
}

Service::Service(Options options) : options_(std::move(options)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  try {
    if (!options_.local_path.empty())
      listeners_.push_back({listen_unix(options_.local_path), false, options_.local_path});
    if (options_.tcp) {
      int fd = listen_tcp(options_.host, options_.tcp_port, tcp_port_);
      listeners_.push_back({fd, false, std::to_string(tcp_port_)});
    }
    if (options_.endpoint_mapper) {
      int fd = listen_tcp(options_.host, options_.endpoint_mapper_port, epm_port_);
      listeners_.push_back({fd, true, std::to_string(epm_port_)});
    }
  } catch (...) {
    for (auto& l : listeners_)
      ::close(l.fd);
    ::close(wake_[0]);
    ::close(wake_[1]);
    throw;
  }
  listen_thread_ = std::thread([this] { listen_loop(); });
}

Service::~Service() {
  stop();
}

void Service::stop() {
  if (stopping_.exchange(true)) return;
  char c = 0;
  (void)!::write(wake_[1], &c, 1);
  listen_thread_.join();
  std::map<uint64_t, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : connection_fds_)
      ::shutdown(fd, SHUT_RDWR);
    threads = std::move(connection_threads_);
    finished_.clear();
  }
  changed_.notify_all();
  for (auto& [id, t] : threads)
    t.join();
  for (auto& l : listeners_)
    ::close(l.fd);
  if (!options_.local_path.empty()) ::unlink(options_.local_path.c_str());
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void Service::listen_loop() {
  std::vector<pollfd> fds;
  for (auto& l : listeners_)
    fds.push_back({l.fd, POLLIN, 0});
  fds.push_back({wake_[0], POLLIN, 0});
  while (!stopping_) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds.back().revents) break;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = ::accept4(listeners_[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++accepted_;
      reap_finished();
      std::lock_guard lock(mutex_);
      connection_fds_.push_back(fd);
      const Listener& listener = listeners_[i];
      uint64_t id = next_connection_++;
      connection_threads_.emplace(id, std::thread([this, fd, id, &listener] {
                                    serve(fd, listener);
                                    std::lock_guard lock(mutex_);
                                    std::erase(connection_fds_, fd);
                                    ::close(fd);
                                    finished_.push_back(id);
                                  }));
    }
  }
}

void Service::reap_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    for (uint64_t id : finished_) {
      auto it = connection_threads_.find(id);
      done.push_back(std::move(it->second));
      connection_threads_.erase(it);
    }
    finished_.clear();
  }
  for (auto& t : done)
    t.join();  // each has at most its unlock left to do
}

void Service::script(uint16_t opnum, Scripted reply) {
  std::lock_guard lock(scripts_mutex_);
  scripts_[opnum] = std::move(reply);
}

void Service::misbehave(Misbehaviour kind, int count) {
  std::lock_guard lock(mutex_);
  misbehaviour_ = kind;
  misbehaviour_left_ = count;
}

int Service::connection_threads() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(connection_threads_.size());
}

std::vector<Recorded> Service::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

int Service::endpoint_mapper_requests() {
  std::lock_guard lock(mutex_);
  return epm_requests_;
}

Misbehaviour Service::take_misbehaviour_locked(bool bind) {
  if (misbehaviour_left_ <= 0 || (misbehaviour_ == Misbehaviour::kBindNak) != bind)
    return Misbehaviour::kNone;
  --misbehaviour_left_;
  return misbehaviour_;
}

void Service::hold_for_concurrency() {
  int now = ++in_progress_;
  int peak = peak_.load();
  while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
  }
  if (options_.hold_until_concurrent > 0) {
    std::unique_lock lock(mutex_);
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(5),
                      [&] { return stopping_ || peak_ >= options_.hold_until_concurrent; });
  }
}

void Service::serve(int fd, const Listener& listener) {
  uint16_t client_recv = kMinFragment;
  bool bound = false;
  std::vector<uint8_t> pending;  // request fragments so far
  uint16_t pending_opnum = 0;
  StreamReader in(fd);
  while (!stopping_) {
    std::vector<uint8_t> pdu(kHeaderSize);
    if (!in.read_exact(pdu.data(), kHeaderSize)) return;
    Header h;
    try {
      h = parse_header(pdu, kServiceMaxFragment);
    } catch (const Error&) {
      return;
    }
    pdu.resize(h.frag_length);
    if (!in.read_exact(pdu.data() + kHeaderSize, h.frag_length - kHeaderSize)) return;
    try {
      if (h.type == PduType::kBind) {
        BindRequest b = parse_bind(h, pdu);
        Misbehaviour m;
        {
          std::lock_guard lock(mutex_);
          m = take_misbehaviour_locked(true);
        }
        if (m == Misbehaviour::kBindNak) {
          write_all(fd, build_bind_nak(h.call_id, 0));
          continue;
        }
        const SyntaxId& wanted = listener.endpoint_mapper ? kEndpointMapperSyntax : kInterface;
        bool accept = b.abstract == wanted && b.offers_ndr;
        client_recv = std::max(kMinFragment, b.max_recv_frag);
        write_all(fd, build_bind_ack(h.call_id, kServiceMaxFragment, options_.max_recv_frag,
                                     listener.secondary_address, accept));
        bound = accept;
        continue;
      }
      if (h.type != PduType::kRequest || !bound) return;
      Body fragment = parse_fragment(h, pdu);
      if (!listener.endpoint_mapper) ++fragments_;
      if (h.flags & kFirstFrag) {
        pending.clear();
        pending_opnum = fragment.opnum;
      }
      pending.insert(pending.end(), fragment.stub.begin(), fragment.stub.end());
      if (!(h.flags & kLastFrag)) continue;
      if (listener.endpoint_mapper) {
        SyntaxId asked = parse_ept_map_request(pending);
        {
          std::lock_guard lock(mutex_);
          ++epm_requests_;
        }
        std::optional<std::vector<uint8_t>> tower;
        if (asked == kInterface && options_.tcp) tower = build_tower(kInterface, tcp_port_, 0x7f000001);
        send_response(fd, h.call_id, build_ept_map_response(tower), client_recv, false);
        continue;
      }
      if (!serve_request(fd, h.call_id, pending_opnum, std::move(pending), client_recv)) return;
      pending.clear();
    } catch (const Error&) {
      return;  // a malformed PDU from the client ends its connection
    }
  }
}

bool Service::serve_request(int fd, uint32_t call_id, uint16_t opnum, std::vector<uint8_t> body,
                            uint16_t client_recv) {
  Scripted reply;
  Misbehaviour misbehaviour = Misbehaviour::kNone;
  {
    std::shared_lock lock(scripts_mutex_);
    if (auto it = scripts_.find(opnum); it != scripts_.end()) reply = it->second;
  }
  if (options_.record || misbehaviour_left_ > 0) {
    std::lock_guard lock(mutex_);
    if (options_.record) requests_.push_back({opnum, std::move(body)});
    misbehaviour = take_misbehaviour_locked(false);
  }
  hold_for_concurrency();
  struct Leave {
    std::atomic<int>& n;
    ~Leave() { --n; }
  } leave{in_progress_};

  if (opnum >= kProcedures.size()) {
    write_all(fd, build_fault(call_id, kFaultOpRange));
    return true;
  }
  const Procedure& procedure = kProcedures[opnum];
  ByteWriter stub;
  reply.outputs.resize(procedure.outputs_size);
  stub.bytes(reply.outputs);
  if (procedure.has_result) {
    uint32_t r = static_cast<uint32_t>(reply.result);
    stub.u32(options_.big_endian ? __builtin_bswap32(r) : r);
  }

  switch (misbehaviour) {
    case Misbehaviour::kNone:
    case Misbehaviour::kBindNak:
      send_response(fd, call_id, stub.data(), client_recv, options_.big_endian);
      return true;
    case Misbehaviour::kDrop:
      return false;
    case Misbehaviour::kFault:
      write_all(fd, build_fault(call_id, kFaultScripted));
      return true;
    case Misbehaviour::kSilent: {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_.load(); });
      return false;
    }
    case Misbehaviour::kGarbage: {
      std::vector<uint8_t> junk(64, 0xAB);
      write_all(fd, junk);
      return true;
    }
    case Misbehaviour::kTruncated: {
      auto pdu = build_fragments(PduType::kResponse, call_id, 0, stub.data(), client_recv).front();
      write_all(fd, std::span(pdu).first(pdu.size() / 2));
      return false;
    }
    case Misbehaviour::kWrongCallId:
      send_response(fd, call_id + 1000, stub.data(), client_recv, options_.big_endian);
      return true;
    case Misbehaviour::kWrongContextId: {
      for (auto pdu :
           build_fragments(PduType::kResponse, call_id, 0, stub.data(), client_recv, options_.big_endian)) {
        pdu[20] = pdu[21] = 0x01;  // the context id, in either byte order
        write_all(fd, pdu);
      }
      return true;
    }
    case Misbehaviour::kWrongType:
      write_all(fd, build_bind_ack(call_id, kServiceMaxFragment, options_.max_recv_frag, "", true));
      return true;
    case Misbehaviour::kShortBody: {
      std::vector<uint8_t> shorter(stub.data().begin(), stub.data().end() - (stub.size() ? 1 : 0));
      send_response(fd, call_id, shorter, client_recv, options_.big_endian);
      return true;
    }
    case Misbehaviour::kOversized: {
      auto pdu = build_fragments(PduType::kResponse, call_id, 0, stub.data(), client_recv).front();
      pdu[8] = pdu[9] = 0xFF;
      write_all(fd, pdu);
      return true;
    }
  }
  return true;
}

void Service::send_response(int fd, uint32_t call_id, const std::vector<uint8_t>& stub, uint16_t client_recv,
                            bool big_endian) {
  uint16_t frag = client_recv;
  if (options_.response_chunk > 0)
    frag = static_cast<uint16_t>(std::min<size_t>(client_recv, kRequestHeaderSize + options_.response_chunk));
  for (const auto& pdu : build_fragments(PduType::kResponse, call_id, 0, stub, frag, big_endian))
    write_all(fd, pdu);
}

}  // namespace notifyclient::testservice
