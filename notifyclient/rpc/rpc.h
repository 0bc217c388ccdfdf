#pragma once
// The runtime's one interface to the rest of the library: find the service, connect and bind
// (Association::open), call a procedure with an opnum and a stub body (Association::call), close
// (the destructor). Nothing above this header sees a socket, a PDU or an address family.
//
// Failures throw rpc::Error (rpc/error.h); a fault sent by the service throws rpc::Fault.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rpc/error.h"
#include "rpc/pdu.h"
#include "rpc/socket.h"

namespace notifyclient::rpc {

enum class Protseq { kLocal, kTcp, kSpx };

// Where the local transport's sockets live: one socket per interface, named by its UUID, e.g.
// /run/notifyclient/8ec1eb30-e5ef-11cf-b33a-00a0240015cd.
inline constexpr char kLocalSocketDir[] = "/run/notifyclient";
inline constexpr uint16_t kEndpointMapperPort = 135;
inline constexpr int kDefaultTimeoutMs = 5000;
// RFC 8305's recommended pause before the next address's connect starts.
inline constexpr int kDefaultConnectStaggerMs = 250;
inline constexpr uint16_t kDefaultMaxFragment = 5840;
inline constexpr size_t kDefaultMaxResponse = 1 << 20;

// Process-wide settings of the runtime. Callers of the library never change them; the tests and the
// benchmark point the endpoint mapper and the local socket folder at their own service.
struct Settings {
  uint16_t endpoint_mapper_port = kEndpointMapperPort;
  std::string local_socket_dir;  // empty: kLocalSocketDir
  // One attempt's budget: resolution, the endpoint mapper, every connect and the exchange.
  int timeout_ms = kDefaultTimeoutMs;
  int connect_stagger_ms = kDefaultConnectStaggerMs;
  uint16_t max_fragment = kDefaultMaxFragment;  // proposed for both directions at bind
  size_t max_response = kDefaultMaxResponse;    // bound on a reassembled response
};
void configure(const Settings& settings);
Settings current_settings();
// Fork handlers of the settings' lock: held across fork, then released in parent and child.
void settings_before_fork();
void settings_after_fork();

std::string local_socket_path(const std::string& dir, const Uuid& interface_uuid);

struct Target {
  Protseq protseq = Protseq::kLocal;
  std::string address;  // host name or numeric address (TCP); unused for the local transport
};

// A reachable place: a Unix socket path, or an IP address and the port the endpoint mapper gave.
struct Endpoint {
  Protseq protseq = Protseq::kLocal;
  std::string path;
  std::vector<NetAddress> addresses;  // tried in order
  uint16_t port = 0;
};

// Resolves the host and asks its endpoint mapper for the interface's port (TCP), or names the local
// socket, by the deadline. Throws kStatusServerUnavailable / kStatusEndpointNotFound;
// kStatusProtseqNotSupported for SPX.
Endpoint resolve_endpoint(const Target& target, const SyntaxId& interface, const Settings& settings,
                          Deadline deadline);
// "host:port" or the socket path, for messages.
std::string describe(const Endpoint& endpoint, const std::string& host);

struct Reply {
  std::vector<uint8_t> stub;
  bool big_endian = false;  // the integer representation the service used
};

// One connection with one bound presentation context. Used by one call at a time.
class Association {
 public:
  // Connects (the first address that answers) and binds, by the deadline.
  static std::unique_ptr<Association> open(const Endpoint& endpoint, const SyntaxId& interface,
                                           const Settings& settings, Deadline deadline);
  // Binds over a connected socket.
  static std::unique_ptr<Association> over(Socket socket, const SyntaxId& interface, const Settings& settings,
                                           Deadline deadline, std::string peer = {});
  // Sends the request in fragments of the negotiated size and reassembles the response. Any failure
  // leaves the association broken (usable() false): its byte stream can no longer be trusted. The
  // whole exchange, however many fragments it takes, ends by the deadline.
  Reply call(uint16_t opnum, std::span<const uint8_t> body, Deadline deadline);
  bool usable() const { return usable_; }
  // Closes the connection without a word to the peer; for a copy inherited across fork.
  void abandon() {
    socket_.close();
    usable_ = false;
  }

  Association(Socket socket, const Settings& settings, std::string peer = {})
      : socket_(std::move(socket)), settings_(settings), peer_(std::move(peer)) {}

 private:
  void bind(const SyntaxId& interface, Deadline deadline);
  std::vector<uint8_t> read_pdu(Header& header, Deadline deadline);

  Socket socket_;
  Settings settings_;
  std::string peer_;  // the address connected to, for messages; empty for the local transport
  uint16_t xmit_frag_ = kMinFragment;
  uint32_t next_call_id_ = 1;
  bool usable_ = true;
};

}  // namespace notifyclient::rpc
