// Conversions when memory runs out. This program replaces the global operator new so that a case
// can make large allocations fail; it is a program of its own so that no other test runs with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <regex>
#include <sstream>

#include "scratch_folder.h"
#include "src/encoding.h"
#include "src/log.h"
#include "tests/hook_capture.h"

namespace {

// Allocations of at least this many bytes fail while it is not 0.
size_t g_fail_from = 0;

void* allocate(size_t size) {
  if (g_fail_from != 0 && size >= g_fail_from) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) {
  return allocate(size);
}
void* operator new[](size_t size) {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

namespace mailmorph {
namespace {

namespace fs = std::filesystem;

TEST(OutOfMemory, ConversionsReportAndGiveNone) {
  voicemsg::test::ScratchFolder scratch("mailmorph-alloc");
  const fs::path& dir = scratch.path();
  log_reset();
  ASSERT_EQ(log_open(dir.wstring(), L"mailmorph"), 0);
  const std::string narrow(1 << 20, 'n');
  const std::wstring wide(1 << 20, L'w');
  {
    HookCapture hooks;
    g_fail_from = 1 << 20;
    auto decoded = decode_utf8(narrow.c_str());
    auto encoded = encode_utf8(wide.c_str());
    g_fail_from = 0;
    EXPECT_FALSE(decoded.has_value());
    EXPECT_FALSE(encoded.has_value());
    EXPECT_EQ(hooks.errors,
              L"Error! utf8_to_utf16: could not allocate memory \nError! utf16_to_utf8: could not allocate "
              L"memory \n");
  }
  log_reset();
  std::ifstream in(dir / "mailmorph_1.log", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_EQ(std::regex_replace(content.str(), std::regex(R"((^|\n)[0-9/:.-]{23} )"), "$1T "),
            "T ***Error*** file: encoding, line: 30: utf8_to_utf16: could not allocate memory\n"
            "T ***Error*** file: encoding, line: 68: utf16_to_utf8: could not allocate memory\n");
}

}  // namespace
}  // namespace mailmorph
