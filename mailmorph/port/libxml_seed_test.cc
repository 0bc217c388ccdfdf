#include "port/libxml_seed.h"

#include <gtest/gtest.h>
#include <libxml/hash.h>
#include <libxml/xmlversion.h>

#include <cstdint>
#include <thread>

namespace mailmorph::port {
namespace {

// libxml2 before 2.11 seeds its dictionaries and hash tables through __xmlRandom; each new one
// must draw from the calling thread's generator, not from libxml2's locked one.
TEST(LibxmlSeed, NewDictionariesAndHashTablesDrawOnTheirOwnThread) {
#if LIBXML_VERSION >= 21100
  GTEST_SKIP() << "this libxml2 seeds without __xmlRandom";
#else
  const std::uint64_t before = xml_seed_draws();
  xmlHashTablePtr table = xmlHashCreate(0);
  xmlDictPtr dict = xmlDictCreate();
  ASSERT_NE(table, nullptr);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(xml_seed_draws(), before + 2);
  xmlDictFree(dict);
  xmlHashFree(table, nullptr);

  std::uint64_t other_thread = 0;
  std::thread([&] {
    xmlHashFree(xmlHashCreate(0), nullptr);
    other_thread = xml_seed_draws();
  }).join();
  EXPECT_EQ(other_thread, 1u);
  EXPECT_EQ(xml_seed_draws(), before + 2);
#endif
}

}  // namespace
}  // namespace mailmorph::port
