#include <fcntl.h>

#include <memory>
#include <mutex>

#include "rpc/no_destructor.h"
#include "rpc/rpc.h"

namespace notifyclient::rpc {
namespace {

std::mutex& settings_mutex() {
  static NoDestructor<std::mutex> m;
  return *m;
}
Settings& settings_store() {
  static NoDestructor<Settings> s;
  return *s;
}

}  // namespace

void configure(const Settings& settings) {
  std::lock_guard lock(settings_mutex());
  settings_store() = settings;
}

Settings current_settings() {
  std::lock_guard lock(settings_mutex());
  return settings_store();
}

void settings_before_fork() {
  settings_mutex().lock();
}

void settings_after_fork() {
  settings_mutex().unlock();
}

std::unique_ptr<Association> Association::open(const Endpoint& endpoint, const SyntaxId& interface,
                                               const Settings& settings, Deadline deadline) {
  if (endpoint.protseq == Protseq::kLocal)
    return over(connect_unix(endpoint.path, deadline), interface, settings, deadline);
  Connected c = connect_first(endpoint.addresses, endpoint.port, deadline,
                              std::chrono::milliseconds(settings.connect_stagger_ms));
  return over(std::move(c.socket), interface, settings, deadline, endpoint.addresses[c.index].text);
}

std::unique_ptr<Association> Association::over(Socket socket, const SyntaxId& interface,
                                               const Settings& settings, Deadline deadline,
                                               std::string peer) {
  // Blocking from here on: the socket's timeouts bound each wait (rpc/socket.h).
  int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
  auto association = std::make_unique<Association>(std::move(socket), settings, std::move(peer));
  association->bind(interface, deadline);
  return association;
}

std::vector<uint8_t> Association::read_pdu(Header& header, Deadline deadline) {
  std::vector<uint8_t> pdu(kHeaderSize);
  socket_.receive_exact(pdu, deadline);
  header = parse_header(pdu, settings_.max_fragment);
  pdu.resize(header.frag_length);
  socket_.receive_exact(std::span(pdu).subspan(kHeaderSize), deadline);
  return pdu;
}

void Association::bind(const SyntaxId& interface, Deadline deadline) try {
  uint32_t call_id = next_call_id_++;
  socket_.send_all(build_bind(call_id, interface, settings_.max_fragment, settings_.max_fragment), deadline);
  Header h;
  std::vector<uint8_t> pdu = read_pdu(h, deadline);
  if (h.call_id != call_id) throw Error(kStatusProtocolError, "bind answered for another call");
  if (h.type == PduType::kBindNak) {
    parse_bind_nak(h, pdu);
    throw Error(kStatusBindRefused, "bind refused");
  }
  if (h.type != PduType::kBindAck) throw Error(kStatusProtocolError, "unexpected answer to bind");
  BindAck ack = parse_bind_ack(h, pdu);
  if (!ack.accepted) throw Error(kStatusBindRefused, "presentation context rejected");
  // The service's receive size bounds our fragments, never above what we proposed.
  if (ack.max_recv_frag < kMinFragment) throw Error(kStatusProtocolError, "fragment size below the minimum");
  xmit_frag_ = std::min(ack.max_recv_frag, settings_.max_fragment);
} catch (Error& e) {
  e.at_step(Step::kBind);
  if (!peer_.empty()) e.at_address(peer_);
  throw;
}

Reply Association::call(uint16_t opnum, std::span<const uint8_t> body, Deadline deadline) try {
  if (!usable_) throw Error(kStatusCallFailed, "association is broken", Step::kSend);
  usable_ = false;  // until the whole response has been read
  uint32_t call_id = next_call_id_++;
  // One deadline for the whole exchange: per read it would let a peer that sends endless empty
  // fragments, or trickles them, hold the call for ever.
  for (const auto& fragment : build_fragments(PduType::kRequest, call_id, opnum, body, xmit_frag_))
    socket_.send_all(fragment, deadline);

  Reassembly reassembly(call_id, settings_.max_response);
  for (;;) {
    Header h;
    std::vector<uint8_t> pdu = read_pdu(h, deadline);
    if (h.type == PduType::kFault) {
      if (h.call_id != call_id) throw Error(kStatusProtocolError, "fault for another call");
      throw Fault(parse_fault(h, pdu));
    }
    if (h.type != PduType::kResponse) throw Error(kStatusProtocolError, "unexpected PDU in a call");
    Body fragment = parse_fragment(h, pdu);
    // The bind offered one presentation context; a response on any other is not an answer to us.
    if (fragment.context_id != kContextId)
      throw Error(kStatusProtocolError, "response on another presentation context");
    if (reassembly.add(fragment)) break;
  }
  usable_ = true;
  return Reply{std::move(reassembly.stub()), reassembly.big_endian()};
} catch (Error& e) {
  e.at_step(Step::kResponseCheck);  // what the socket did not report is something the peer sent
  if (!peer_.empty()) e.at_address(peer_);
  throw;
}

}  // namespace notifyclient::rpc
