#include "src/trace.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fake_trace.h"

namespace zonetable {
namespace {

using testing::FakeTrace;

TEST(TraceMessage, FormatsOneLine) {
  FakeTrace trace;
  trace_message(1, "Class: a=%d, b=%s", 5, "x");
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"Class: a=5, b=x"}));
}

TEST(TraceMessage, LongLinesAreCutAt255) {
  FakeTrace trace;
  const std::string text(400, 'x');
  trace_message(1, "%s", text.c_str());
  trace_message(1, "%s", text.substr(0, 255).c_str());
  trace_message(1, "%s", text.substr(0, 254).c_str());
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], text.substr(0, 255));
  EXPECT_EQ(lines[1], text.substr(0, 255));
  EXPECT_EQ(lines[2], text.substr(0, 254));
}

// What a value brings in must not become a line of its own, nor reach a terminal that shows the file:
// control characters (C0, DEL, C1) and bytes that are no UTF-8 each become one '?'.
TEST(TraceMessage, ReplacesControlCharacters) {
  FakeTrace trace;
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a\nTimeZoneManager: forged", "a?TimeZoneManager: forged"},
      {"\x1b[31mred\x1b[0m\r\t\x7f", "?[31mred?[0m???"},
      {"c1 \xc2\x9b"
       "2J and \xc2\x85 next",
       "c1 ?2J and ? next"},
      {"kept: \xc2\xa0 \xe2\x80\x94 \xf0\x9f\x98\x80 Nuku'alofa",
       "kept: \xc2\xa0 \xe2\x80\x94 \xf0\x9f\x98\x80 Nuku'alofa"},
      {"bad \x9b\xff\xc2 end", "bad ??? end"},
  };
  for (const Case& c : cases)
    trace_message(1, "%s", c.in);
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], cases[i].out) << i;
}

TEST(TraceMessage, HandleZeroOrNoServiceTracesNothing) {
  {
    FakeTrace silent(0);
    trace_message(1, "dropped");
    EXPECT_TRUE(silent.lines().empty());
  }
  FakeTrace later;
  set_trace_service(nullptr);
  trace_message(1, "dropped");
  EXPECT_TRUE(later.lines().empty());
}

TEST(TraceService, MissingLibraryIsNoService) {
  EXPECT_EQ(port::bind_trace_service("libtracesvc-not-installed.so.1"), nullptr);
}

}  // namespace
}  // namespace zonetable
