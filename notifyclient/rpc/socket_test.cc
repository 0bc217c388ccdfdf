#include "rpc/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace notifyclient::rpc {
namespace {

sa_family_t family_of(const NetAddress& a) {
  sa_family_t f = AF_UNSPEC;
  std::memcpy(&f, a.sockaddr.data(), sizeof f);
  return f;
}

// Numeric addresses need no resolver; everything else goes to it.
TEST(NumericAddress, KnowsBothFamiliesAndScopesAndNothingElse) {
  struct Case {
    const char* host;
    bool numeric;
    sa_family_t family;
  } cases[] = {
      {"127.0.0.1", true, AF_INET}, {"::1", true, AF_INET6},          {"fe80::1%lo", true, AF_INET6},
      {"10.1.2.3", true, AF_INET},  {"voicehost", false, AF_UNSPEC},  {"", false, AF_UNSPEC},
      {"::1::2", false, AF_UNSPEC}, {"127.0.0.1 ", false, AF_UNSPEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    NetAddress a;
    ASSERT_EQ(numeric_address(c.host, a), c.numeric);
    if (!c.numeric) continue;
    EXPECT_EQ(family_of(a), c.family);
    EXPECT_EQ(a.text, c.host);
  }
  NetAddress scoped;
  ASSERT_TRUE(numeric_address("fe80::1%lo", scoped));
  sockaddr_in6 six{};
  std::memcpy(&six, scoped.sockaddr.data(), sizeof six);
  EXPECT_NE(six.sin6_scope_id, 0u);
}

}  // namespace
}  // namespace notifyclient::rpc
