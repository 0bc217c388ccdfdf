// How notifyctl reads its argument texts: every accepted form and every refusal.
#include "tools/values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace notifyclient::tools {
namespace {

TEST(Values, Integers) {
  EXPECT_EQ(parse_integer("0", -10, 10), 0);
  EXPECT_EQ(parse_integer("-2147483648", INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(parse_integer("0x7fff", INT16_MIN, INT16_MAX), 0x7fff);
  EXPECT_EQ(parse_integer("-0x10", -100, 100), -16);
  for (const char* bad : {"", "-", "12a", "0x", "1.5", " 1", "+-1", "0xg"})
    EXPECT_THROW(parse_integer(bad, INT32_MIN, INT32_MAX), ValueError) << bad;
  for (const char* out : {"2147483648", "-2147483649", "99999999999999999999999"})
    EXPECT_THROW(parse_integer(out, INT32_MIN, INT32_MAX), ValueError) << out;
  EXPECT_THROW(parse_integer("256", 0, 255), ValueError);
  EXPECT_THROW(parse_integer("-1", 0, 255), ValueError);
}

TEST(Values, GuidTextBothWays) {
  GuidBytes g = parse_guid("01234567-89AB-cdef-0011-223344556677");
  EXPECT_EQ(g.data1, 0x01234567u);
  EXPECT_EQ(g.data2, 0x89ab);
  EXPECT_EQ(g.data3, 0xcdef);
  EXPECT_EQ(g.data4, (std::array<uint8_t, 8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(format_guid(g), "01234567-89ab-cdef-0011-223344556677");
  for (const char* bad : {"", "01234567-89ab-cdef-0011-22334455667", "01234567-89ab-cdef-0011-2233445566778",
                          "01234567089ab-cdef-0011-223344556677", "0123456g-89ab-cdef-0011-223344556677",
                          "{1234567-89ab-cdef-0011-223344556677"})
    EXPECT_THROW(parse_guid(bad), ValueError) << bad;
}

TEST(Values, RecordsAsHexOrFilePaddedWithZeros) {
  EXPECT_EQ(parse_record("0aFf", 4), (std::vector<uint8_t>{0x0a, 0xff, 0, 0}));
  EXPECT_EQ(parse_record("", 2), (std::vector<uint8_t>{0, 0}));
  EXPECT_THROW(parse_record("abc", 4), ValueError);
  EXPECT_THROW(parse_record("0011223344", 4), ValueError);
  EXPECT_THROW(parse_record("zz", 4), ValueError);

  const voicemsg::test::ScratchFolder scratch("notifyctl-record");
  const std::string path = scratch.write("record", std::string("\x01\x00\x02", 3));
  EXPECT_EQ(parse_record(std::string("@") + path, 5), (std::vector<uint8_t>{1, 0, 2, 0, 0}));
  EXPECT_THROW(parse_record(std::string("@") + path, 2), ValueError);
  std::filesystem::remove(path);
  EXPECT_THROW(parse_record(std::string("@") + path, 5), ValueError);
}

// Files that are no record: a read error must not pass as an empty file padded with zeros.
TEST(Values, RecordFilesThatCannotBeARecordAreRefused) {
  const voicemsg::test::ScratchFolder scratch("notifyctl-dir");
  const std::string dir = scratch.str();
  const std::string missing = std::string(dir) + "/missing";
  for (const std::string& bad :
       {std::string("@") + dir, std::string("@/dev/zero"), "@" + missing, std::string("@")})
    EXPECT_THROW(parse_record(bad, 42), ValueError) << bad;
}

TEST(Values, Utf8ToUtf16) {
  EXPECT_EQ(utf8_to_utf16("a\xc3\xa9\xe2\x98\xba\xf0\x9f\x98\x80"), u"a\u00e9\u263a\U0001F600");
  for (const char* bad :
       {"\xc3", "\xc3\x28", "\xe2\x98", "\xed\xa0\x80", "\xc0\xaf", "\xf8\x88\x80\x80\x80", "\x80"})
    EXPECT_THROW(utf8_to_utf16(bad), ValueError);
}

TEST(Values, FixedTextsArePaddedAndBounded) {
  EXPECT_EQ(parse_fixed_chars("ab", 4), (std::vector<uint8_t>{'a', 'b', 0, 0}));
  EXPECT_THROW(parse_fixed_chars("abcde", 4), ValueError);
  EXPECT_EQ(parse_fixed_units("\xc3\xa9", 3), (std::u16string{u'\u00e9', 0, 0}));
  EXPECT_THROW(parse_fixed_units("abcd", 3), ValueError);
}

TEST(Values, OutputForms) {
  const uint8_t bytes[] = {'o', 'k', '\\', 0x01, 0xff, 0, 'z', 0, 0};
  EXPECT_EQ(format_hex(bytes), "6f6b5c01ff007a0000");
  EXPECT_EQ(format_chars(bytes), "ok\\x5c\\x01\\xff\\x00z");
  EXPECT_EQ(format_chars(std::span<const uint8_t>()), "");
}

}  // namespace
}  // namespace notifyclient::tools
