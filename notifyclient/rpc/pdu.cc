#include "rpc/pdu.h"

#include <algorithm>
#include <cstring>

namespace notifyclient::rpc {
namespace {

[[noreturn]] void malformed(const char* what) {
  throw Error(kStatusProtocolError, what);
}

void write_header(ByteWriter& w, PduType type, uint8_t flags, uint32_t call_id, bool big_endian = false) {
  w.u8(5);
  w.u8(0);
  w.u8(static_cast<uint8_t>(type));
  w.u8(flags);
  w.u8(big_endian ? 0x00 : 0x10);
  w.u8(0);
  w.u8(0);
  w.u8(0);
  w.u16(0);  // frag_length, patched by finish()
  w.u16(0);  // auth_length
  w.u32(call_id);
}

std::vector<uint8_t> finish(ByteWriter& w) {
  w.patch_u16(8, static_cast<uint16_t>(w.size()));
  return w.take();
}

void write_syntax(ByteWriter& w, const SyntaxId& s) {
  w.uuid(s.uuid);
  w.u16(s.major);
  w.u16(s.minor);
}

SyntaxId read_syntax(ByteReader& r) {
  SyntaxId s;
  s.uuid = r.uuid();
  s.major = r.u16();
  s.minor = r.u16();
  return s;
}

// The reader of a PDU positioned after the common header, limited to frag_length.
ByteReader body_reader(const Header& h, std::span<const uint8_t> pdu) {
  if (pdu.size() < h.frag_length) malformed("fragment shorter than its length field");
  ByteReader r(pdu.first(h.frag_length), h.big_endian());
  r.skip(kHeaderSize);
  return r;
}

// Rewrites the integer fields of a request or response header, built little-endian, in big-endian order.
void to_big_endian_header(std::vector<uint8_t>& pdu, bool request) {
  std::reverse(pdu.begin() + 8, pdu.begin() + 10);
  std::reverse(pdu.begin() + 10, pdu.begin() + 12);
  std::reverse(pdu.begin() + 12, pdu.begin() + 16);
  std::reverse(pdu.begin() + 16, pdu.begin() + 20);
  std::reverse(pdu.begin() + 20, pdu.begin() + 22);
  if (request) std::reverse(pdu.begin() + 22, pdu.begin() + 24);
}

bool known_type(uint8_t t) {
  switch (static_cast<PduType>(t)) {
    case PduType::kRequest:
    case PduType::kResponse:
    case PduType::kFault:
    case PduType::kBind:
    case PduType::kBindAck:
    case PduType::kBindNak:
      return true;
  }
  return false;
}

}  // namespace

Header parse_header(std::span<const uint8_t> bytes, uint16_t max_fragment) {
  if (bytes.size() < kHeaderSize) malformed("header ends early");
  if (bytes[0] != 5 || bytes[1] != 0) malformed("not a DCE/RPC 5.0 PDU");
  if (!known_type(bytes[2])) malformed("unknown PDU type");
  Header h;
  h.type = static_cast<PduType>(bytes[2]);
  h.flags = bytes[3];
  std::memcpy(h.drep, bytes.data() + 4, 4);
  ByteReader r(bytes.subspan(8, 8), h.big_endian());
  h.frag_length = r.u16();
  h.auth_length = r.u16();
  h.call_id = r.u32();
  if (h.frag_length < kHeaderSize) malformed("fragment length below the header size");
  if (h.frag_length > max_fragment) malformed("fragment longer than negotiated");
  if (h.auth_length != 0) malformed("authentication data on an unauthenticated association");
  return h;
}

std::vector<uint8_t> build_bind(uint32_t call_id, const SyntaxId& abstract, uint16_t max_xmit,
                                uint16_t max_recv, uint8_t type) {
  ByteWriter w;
  write_header(w, static_cast<PduType>(type), kFirstFrag | kLastFrag, call_id);
  w.u16(max_xmit);
  w.u16(max_recv);
  w.u32(0);  // new association group
  w.u8(1);   // one presentation context
  w.u8(0);
  w.u16(0);
  w.u16(kContextId);
  w.u8(1);  // one transfer syntax
  w.u8(0);
  write_syntax(w, abstract);
  write_syntax(w, kNdrSyntax);
  return finish(w);
}

std::vector<uint8_t> build_bind_ack(uint32_t call_id, uint16_t max_xmit, uint16_t max_recv,
                                    std::string_view secondary_address, bool accept) {
  ByteWriter w;
  write_header(w, PduType::kBindAck, kFirstFrag | kLastFrag, call_id);
  w.u16(max_xmit);
  w.u16(max_recv);
  w.u32(0x12345);
  w.u16(static_cast<uint16_t>(secondary_address.size() + 1));
  for (char c : secondary_address)
    w.u8(static_cast<uint8_t>(c));
  w.u8(0);
  w.align(4);
  w.u8(1);
  w.u8(0);
  w.u16(0);
  w.u16(accept ? 0 : 2);  // acceptance, or provider rejection
  w.u16(accept ? 0 : 2);  // reason: proposed transfer syntaxes not supported
  write_syntax(w, accept ? kNdrSyntax : SyntaxId{});
  return finish(w);
}

std::vector<uint8_t> build_bind_nak(uint32_t call_id, uint16_t reason) {
  ByteWriter w;
  write_header(w, PduType::kBindNak, kFirstFrag | kLastFrag, call_id);
  w.u16(reason);
  w.u8(1);  // one supported version: 5.0
  w.u8(5);
  w.u8(0);
  return finish(w);
}

std::vector<std::vector<uint8_t>> build_fragments(PduType type, uint32_t call_id, uint16_t opnum,
                                                  std::span<const uint8_t> stub, uint16_t max_fragment,
                                                  bool big_endian) {
  // Stub data per fragment stays a multiple of 8 so that alignment inside the body is preserved.
  size_t room = std::max<size_t>(8, (static_cast<size_t>(max_fragment) - kRequestHeaderSize) & ~size_t{7});
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  do {
    size_t n = std::min(room, stub.size() - at);
    uint8_t flags = (at == 0 ? kFirstFrag : 0) | (at + n == stub.size() ? kLastFrag : 0);
    ByteWriter w;
    write_header(w, type, flags, call_id, big_endian);
    w.u32(static_cast<uint32_t>(stub.size() - at));  // alloc hint
    w.u16(kContextId);
    if (type == PduType::kRequest) {
      w.u16(opnum);
    } else {
      w.u8(0);  // cancel count
      w.u8(0);
    }
    w.bytes(stub.subspan(at, n));
    std::vector<uint8_t> pdu = finish(w);
    if (big_endian) to_big_endian_header(pdu, type == PduType::kRequest);
    out.push_back(std::move(pdu));
    at += n;
  } while (at < stub.size());
  return out;
}

std::vector<uint8_t> build_fault(uint32_t call_id, uint32_t status) {
  ByteWriter w;
  write_header(w, PduType::kFault, kFirstFrag | kLastFrag, call_id);
  w.u32(0);
  w.u16(0);
  w.u8(0);
  w.u8(0);
  w.u32(status);
  w.u32(0);
  return finish(w);
}

BindAck parse_bind_ack(const Header& h, std::span<const uint8_t> pdu) {
  ByteReader r = body_reader(h, pdu);
  BindAck a;
  a.max_xmit_frag = r.u16();
  a.max_recv_frag = r.u16();
  a.assoc_group = r.u32();
  uint16_t sec_len = r.u16();
  r.skip(sec_len);
  r.align(4);
  uint8_t n_results = r.u8();
  r.skip(3);
  if (n_results < 1) malformed("bind_ack without results");
  uint16_t result = r.u16();
  r.u16();  // reason
  SyntaxId ts = read_syntax(r);
  a.accepted = result == 0 && ts == kNdrSyntax;
  return a;
}

uint16_t parse_bind_nak(const Header& h, std::span<const uint8_t> pdu) {
  ByteReader r = body_reader(h, pdu);
  return r.u16();
}

uint32_t parse_fault(const Header& h, std::span<const uint8_t> pdu) {
  ByteReader r = body_reader(h, pdu);
  r.skip(8);
  return r.u32();
}

Body parse_fragment(const Header& h, std::span<const uint8_t> pdu) {
  if (h.type != PduType::kRequest && h.type != PduType::kResponse) malformed("not a request or response");
  ByteReader r = body_reader(h, pdu);
  Body b;
  b.header = h;
  r.u32();  // alloc hint: advisory only, never used to size anything
  b.context_id = r.u16();
  if (h.type == PduType::kRequest) {
    b.opnum = r.u16();
    if (h.flags & 0x80) r.skip(16);  // object UUID
  } else {
    r.skip(2);
  }
  auto stub = r.take(r.remaining());
  b.stub.assign(stub.begin(), stub.end());
  return b;
}

BindRequest parse_bind(const Header& h, std::span<const uint8_t> pdu) {
  ByteReader r = body_reader(h, pdu);
  BindRequest b;
  b.max_xmit_frag = r.u16();
  b.max_recv_frag = r.u16();
  r.u32();
  uint8_t n_ctx = r.u8();
  r.skip(3);
  if (n_ctx < 1) malformed("bind without a presentation context");
  r.u16();
  uint8_t n_ts = r.u8();
  r.skip(1);
  b.abstract = read_syntax(r);
  for (uint8_t i = 0; i < n_ts; ++i) {
    if (read_syntax(r) == kNdrSyntax) b.offers_ndr = true;
  }
  return b;
}

bool Reassembly::add(const Body& fragment) {
  const Header& h = fragment.header;
  if (h.call_id != call_id_) throw Error(kStatusProtocolError, "response to another call");
  if (!started_) {
    if (!(h.flags & kFirstFrag)) malformed("response does not start with a first fragment");
    // Integers in either byte order are converted as they are read; characters are not converted,
    // so a response in EBCDIC is refused rather than handed on unconverted.
    if ((h.drep[0] & 0x0F) != 0) throw Error(kStatusProtocolError, "EBCDIC characters are not supported");
    started_ = true;
    big_endian_ = h.big_endian();
  } else if ((h.flags & kFirstFrag) || h.big_endian() != big_endian_) {
    malformed("fragment out of sequence");
  }
  if (fragment.stub.size() > max_total_ - stub_.size()) malformed("response larger than allowed");
  stub_.insert(stub_.end(), fragment.stub.begin(), fragment.stub.end());
  return (h.flags & kLastFrag) != 0;
}

}  // namespace notifyclient::rpc
