#pragma once
// Connection-oriented DCE/RPC 5.0 PDUs: building the ones a client and the test service send, and
// parsing every one that arrives. Parsing never trusts a length: each is checked against what arrived.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rpc/wire.h"

namespace notifyclient::rpc {

enum class PduType : uint8_t {
  kRequest = 0,
  kResponse = 2,
  kFault = 3,
  kBind = 11,
  kBindAck = 12,
  kBindNak = 13,
};

inline constexpr uint8_t kFirstFrag = 0x01;
inline constexpr uint8_t kLastFrag = 0x02;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kRequestHeaderSize = 24;  // also the response header size
inline constexpr size_t kFaultHeaderSize = 32;
// The one presentation context a client's bind offers.
inline constexpr uint16_t kContextId = 0;
// The smallest fragment every peer must accept.
inline constexpr uint16_t kMinFragment = 1432;

struct SyntaxId {
  Uuid uuid;
  uint16_t major = 0;
  uint16_t minor = 0;
  friend bool operator==(const SyntaxId&, const SyntaxId&) = default;
};

inline const SyntaxId kNdrSyntax{
    {0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}}, 2, 0};

// Data representation label: little-endian integers, ASCII characters, IEEE floating point.
inline constexpr uint8_t kLocalDrep[4] = {0x10, 0x00, 0x00, 0x00};

struct Header {
  PduType type = PduType::kRequest;
  uint8_t flags = 0;
  uint8_t drep[4] = {0x10, 0, 0, 0};
  uint16_t frag_length = 0;
  uint16_t auth_length = 0;
  uint32_t call_id = 0;
  bool big_endian() const { return (drep[0] & 0xF0) == 0; }
};

// Reads the 16-byte common header. Throws Error(kStatusProtocolError) when it is not a 5.0 header,
// names an unknown type, or gives a fragment length below the header or above `max_fragment`.
Header parse_header(std::span<const uint8_t> bytes, uint16_t max_fragment);

struct BindAck {
  uint16_t max_xmit_frag = 0;
  uint16_t max_recv_frag = 0;
  uint32_t assoc_group = 0;
  bool accepted = false;  // the one presentation context was accepted with NDR
};

struct Body {
  Header header;
  std::vector<uint8_t> stub;  // stub data of a request or response
  uint16_t opnum = 0;         // requests only
  uint16_t context_id = 0;
};

// Builders. Every one returns a whole PDU.
std::vector<uint8_t> build_bind(uint32_t call_id, const SyntaxId& abstract, uint16_t max_xmit,
                                uint16_t max_recv, uint8_t type = static_cast<uint8_t>(PduType::kBind));
std::vector<uint8_t> build_bind_ack(uint32_t call_id, uint16_t max_xmit, uint16_t max_recv,
                                    std::string_view secondary_address, bool accept);
std::vector<uint8_t> build_bind_nak(uint32_t call_id, uint16_t reason);
// Request or response fragments: the stub split so that no fragment exceeds `max_fragment`.
std::vector<std::vector<uint8_t>> build_fragments(PduType type, uint32_t call_id, uint16_t opnum,
                                                  std::span<const uint8_t> stub, uint16_t max_fragment,
                                                  bool big_endian = false);
std::vector<uint8_t> build_fault(uint32_t call_id, uint32_t status);

// Parsers of a whole PDU (header included) of the named type.
BindAck parse_bind_ack(const Header& h, std::span<const uint8_t> pdu);
uint16_t parse_bind_nak(const Header& h, std::span<const uint8_t> pdu);
uint32_t parse_fault(const Header& h, std::span<const uint8_t> pdu);
// A request or response fragment: its stub data and, for requests, the opnum.
Body parse_fragment(const Header& h, std::span<const uint8_t> pdu);
// A bind from a client: its abstract syntax and whether NDR 2.0 is offered; throws when malformed.
struct BindRequest {
  uint16_t max_xmit_frag = 0;
  uint16_t max_recv_frag = 0;
  SyntaxId abstract;
  bool offers_ndr = false;
};
BindRequest parse_bind(const Header& h, std::span<const uint8_t> pdu);

// Collects the fragments of one response into its stub, enforcing the order of fragment flags, the
// call id, and an upper bound on the total size.
class Reassembly {
 public:
  Reassembly(uint32_t call_id, size_t max_total) : call_id_(call_id), max_total_(max_total) {}
  // Adds one fragment; returns true when it was the last one. Throws Error on a wrong call id,
  // a missing first fragment, EBCDIC characters, a change of data representation, or too much data.
  bool add(const Body& fragment);
  std::vector<uint8_t>& stub() { return stub_; }
  bool big_endian() const { return big_endian_; }

 private:
  uint32_t call_id_;
  size_t max_total_;
  bool started_ = false;
  bool big_endian_ = false;
  std::vector<uint8_t> stub_;
};

}  // namespace notifyclient::rpc
