#include "src/transcript.h"

#include <cstdint>

#include "src/wire.h"

namespace mailmorph {
namespace {

thread_local Transcript* t_transcript = nullptr;

// Continuation bytes after the lead byte for a value: UTF-8's ranges, stretched to 32 bits.
int continuations(std::uint32_t c) {
  if (c < 0x800) return 1;
  if (c < 0x10000) return 2;
  if (c < 0x200000) return 3;
  if (c < 0x4000000) return 4;
  if (c < 0x80000000) return 5;
  return 6;
}

constexpr unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

}  // namespace

std::string pack_text(std::wstring_view text) {
  std::string packed;
  packed.reserve(text.size());
  for (wchar_t w : text) {
    const auto c = static_cast<std::uint32_t>(w);
    if (c < 0x80) {
      packed.push_back(static_cast<char>(c));
      continue;
    }
    const int n = continuations(c);
    // The lead byte keeps the bits that the continuation bytes leave (none for the longest form).
    const std::uint32_t high = n < 6 ? c >> (6 * n) : 0;
    packed.push_back(static_cast<char>(kLead[n] | high));
    for (int i = n - 1; i >= 0; --i)
      packed.push_back(static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F)));
  }
  return packed;
}

std::wstring unpack_text(std::string_view packed) {
  std::wstring text;
  text.reserve(packed.size());
  for (size_t i = 0; i < packed.size();) {
    const auto lead = static_cast<unsigned char>(packed[i++]);
    if (lead < 0x80) {
      text.push_back(static_cast<wchar_t>(lead));
      continue;
    }
    int n = 1;
    while (n < 6 && lead >= kLead[n + 1])
      ++n;
    std::uint32_t c = n < 6 ? lead & (0x3F >> n) : 0;
    for (int k = 0; k < n && i < packed.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(packed[i++]) & 0x3F);
    text.push_back(static_cast<wchar_t>(c));
  }
  return text;
}

void Transcript::add(TranscriptPiece piece) {
  bytes += sizeof piece + piece.text.capacity() + piece.unit.capacity() +
           (piece.description ? piece.description->capacity() : 0);
  pieces.push_back(std::move(piece));
}

void write_transcript(const Transcript& transcript, std::span<const OutputHook> hooks, std::string& out) {
  WireWriter w(out);
  w.u64(transcript.pieces.size());
  for (const TranscriptPiece& piece : transcript.pieces) {
    w.u8(static_cast<uint8_t>(piece.kind));
    size_t hook = 0;
    while (hook < hooks.size() && hooks[hook] != piece.hook)
      ++hook;
    w.u8(static_cast<uint8_t>(piece.kind == TranscriptPiece::Kind::kHook ? hook : 0));
    w.bytes(piece.text);
    w.u8(piece.has_text ? 1 : 0);
    w.bytes(piece.unit);
    w.u32(static_cast<uint32_t>(piece.tag));
    w.u8(piece.description ? 1 : 0);
    if (piece.description) w.bytes(*piece.description);
  }
}

bool read_transcript(std::string_view in, std::span<const OutputHook> hooks, Transcript& transcript) {
  WireReader r(in);
  uint64_t count = 0;
  if (!r.u64(count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    TranscriptPiece piece;
    uint8_t kind = 0, hook = 0, has_text = 0, has_description = 0;
    uint32_t tag = 0;
    if (!r.u8(kind) || kind > static_cast<uint8_t>(TranscriptPiece::Kind::kLogError) || !r.u8(hook))
      return false;
    piece.kind = static_cast<TranscriptPiece::Kind>(kind);
    if (piece.kind == TranscriptPiece::Kind::kHook) {
      if (hook >= hooks.size() || hooks[hook] == nullptr) return false;
      piece.hook = hooks[hook];
    }
    if (!r.bytes(piece.text) || !r.u8(has_text) || !r.bytes(piece.unit) || !r.u32(tag) ||
        !r.u8(has_description))
      return false;
    piece.has_text = has_text != 0;
    piece.tag = static_cast<int>(tag);
    if (has_description != 0 && !r.bytes(piece.description.emplace())) return false;
    transcript.add(std::move(piece));
  }
  return r.done();
}

Transcript* recording_transcript() {
  return t_transcript;
}

RecordingScope::RecordingScope(Transcript& transcript) : saved_(t_transcript) {
  t_transcript = &transcript;
}

RecordingScope::~RecordingScope() {
  t_transcript = saved_;
}

}  // namespace mailmorph
