#include "src/transcript.h"

#include <gtest/gtest.h>

#include <string>

namespace mailmorph {
namespace {

// Every wide value survives packing, also those UTF-8 has no form for.
TEST(Transcript, PackingKeepsEveryWideValue) {
  const std::wstring cases[] = {
      L"",
      L"Select /in/a.vduser...",
      L"Z\u00fcrich \u2013 \u0141\u00f3d\u017a",
      std::wstring(1, static_cast<wchar_t>(0x10FFFF)),
      std::wstring(1, static_cast<wchar_t>(0xDC80)) + L"b" + std::wstring(1, static_cast<wchar_t>(0xDCFF)),
      std::wstring(1, static_cast<wchar_t>(0xD800)),  // a lone surrogate outside the escapes
      std::wstring{static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x3FFFFFF),
                   static_cast<wchar_t>(0x4000000), static_cast<wchar_t>(0x7FFFFFFF),
                   static_cast<wchar_t>(-1)},
      std::wstring(1, L'\0') + L"after a NUL",
  };
  for (const std::wstring& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(unpack_text(pack_text(text)), text);
  }
}

// Packed text is what UTF-8 would be for the characters UTF-8 has: one byte per ASCII character.
TEST(Transcript, PackedTextIsUtf8) {
  EXPECT_EQ(pack_text(L"plain text"), "plain text");
  EXPECT_EQ(pack_text(L"Z\u00fcrich \u20ac \U0001F600"), "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80");
}

TEST(Transcript, KnowsTheBytesItHolds) {
  Transcript transcript;
  TranscriptPiece piece;
  piece.text = pack_text(std::wstring(10000, L'x'));
  transcript.add(std::move(piece));
  EXPECT_GE(transcript.bytes, 10000u);
  EXPECT_LT(transcript.bytes, 10000u + 2 * sizeof(TranscriptPiece) + 64);
}

}  // namespace
}  // namespace mailmorph
