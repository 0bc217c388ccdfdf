#include "src/printable.h"

#include <cstdint>

namespace zonetable {
namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when there is none.
std::size_t sequence_at(std::string_view text, std::size_t at, char32_t& cp) {
  const auto b = static_cast<std::uint8_t>(text[at]);
  std::size_t length;
  char32_t min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    length = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<std::uint8_t>(text[at + i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const std::size_t length = sequence_at(text, at, cp);
    if (length == 0 || is_control(cp)) {
      out.push_back(kReplacementChar);
      at += length == 0 ? 1 : length;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

void make_printable(char* text) {
  const std::string safe = printable(text);
  safe.copy(text, safe.size());
  text[safe.size()] = '\0';
}

}  // namespace zonetable
