#include "src/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "scratch_folder.h"
#include "src/encoding.h"
#include "src/reports.h"
#include "tests/hook_capture.h"

namespace fs = std::filesystem;

namespace mailmorph {
namespace {

TEST(Reports, PiecesInOrder) {
  struct Case {
    const wchar_t* description;
    const wchar_t* format;
    std::wstring tail;  // after "Warning! " or "Error! "
  };
  const Case cases[] = {
      {L"No such file or directory", L"Unable to open the log.",
       L"Unable to open the log. No such file or directory\n"},
      {nullptr, L"only %ls", L"only message \n"},
      {L"only description\n", nullptr, L"only description\n\n"},
      {nullptr, nullptr, L"No description provided.\n"},
  };
  for (const auto& c : cases) {
    HookCapture hooks;
    show_warning(c.description, c.format, L"message");
    show_error(c.description, c.format, L"message");
    EXPECT_EQ(hooks.warned, L"Warning! " + c.tail);
    EXPECT_EQ(hooks.errors, L"Error! " + c.tail);
    EXPECT_EQ(hooks.printed, L"");
  }
}

TEST(Reports, ArgumentsAreNeverDirectives) {
  HookCapture hooks;
  show_message(L"Select %ls...", L"/in/%s%n%d.vduser");
  EXPECT_EQ(hooks.printed, L"Select /in/%s%n%d.vduser...");
}

TEST(Reports, NothingWithoutHooks) {
  HookCapture hooks;
  set_output_hooks(nullptr, nullptr, nullptr);
  show_message(L"x");
  show_warning(L"d", L"f");
  show_error(L"d", L"f");
  EXPECT_EQ(hooks.printed + hooks.warned + hooks.errors, L"");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces every time stamp by "T ", after checking its form.
std::string without_stamps(const std::string& log) {
  static const std::regex stamp(R"((^|\n)\d{4}/\d{2}/\d{2}-\d{2}:\d{2}:\d{2}\.\d{3} )");
  return std::regex_replace(log, stamp, "$1T ");
}

class RunLog : public ::testing::Test {
 protected:
  void SetUp() override { log_reset(); }
  void TearDown() override { log_reset(); }
  // REQUIRES: the log closed (log_reset), since message lines stay in the stream's buffer.
  std::string file(int n) const { return read_file(dir_ / ("mailmorph_" + std::to_string(n) + ".log")); }
  int open() { return log_open(dir_.wstring(), L"mailmorph"); }

  HookCapture hooks_;
  voicemsg::test::ScratchFolder scratch_{"mailmorph-log"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(RunLog, LinesOfEachKind) {
  ASSERT_EQ(open(), 0);
  log_text_line(L"", L"%ls", L"Select /in/a.vduser...");
  log_text_line(L"", L"%ls", L"valid\n");
  log_error_line(L"", 0, nullptr, L"%ls", L"Error! ");
  log_error_line(L"src/engine", 47, L"parser error", L"libxml error ");
  log_error_line(L"encoding", 30, nullptr, nullptr);
  log_text_line(L"", L"%ls", L"Z\u00fcrich \xDCFF");
  log_reset();
  EXPECT_EQ(without_stamps(file(1)),
            "T : Select /in/a.vduser...\n"
            "T : valid\n\n"
            "T ***Error*** file: , line: 0: Error! \n"
            "T ***Error*** file: engine, line: 47: libxml error parser error\n"
            "T ***Error*** file: encoding, line: 30: No description provided.\n"
            "T : Z\xC3\xBCrich \xEF\xBF\xBD\n");
}

TEST_F(RunLog, CountsCharactersWithoutNewlines) {
  ASSERT_EQ(open(), 0);
  log_text_line(L"", L"%ls", L"\u00e9t\u00e9\n");  // stamp 24, ": " 2, text 4
  EXPECT_EQ(log_count(), 30u);
  log_error_line(L"x", 5, L"d", L"m");  // stamp 24, "***Error*** file: x, line: 5: " 30, "m" and "d"
  EXPECT_EQ(log_count(), 30u + 24 + 30 + 2);
}

TEST_F(RunLog, SwitchesToTheNextFileAtTheLimit) {
  const std::wstring text = L"0123456789";
  const uint32_t line = 24 + 2 + 10;
  struct Case {
    uint32_t before;
    bool switched;
  };
  const Case cases[] = {
      {kLogSwitchCount - line - 1, false}, {kLogSwitchCount - line, true}, {kLogSwitchCount, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    log_reset();
    for (auto& e : fs::directory_iterator(dir_))
      fs::remove(e);
    ASSERT_EQ(open(), 0);
    log_set_count(c.before);
    log_text_line(L"", L"%ls", text.c_str());
    if (c.switched) {
      log_text_line(L"", L"%ls", L"next");
      EXPECT_EQ(log_count(), 24u + 2 + 4);
      log_reset();
      EXPECT_EQ(without_stamps(file(1)), "T : 0123456789");  // closed without its newline
      EXPECT_EQ(without_stamps(file(2)), "T : next\n");
    } else {
      EXPECT_EQ(log_count(), kLogSwitchCount - 1);
      log_reset();
      EXPECT_EQ(without_stamps(file(1)), "T : 0123456789\n");
      EXPECT_FALSE(fs::exists(dir_ / "mailmorph_2.log"));
    }
  }
}

TEST_F(RunLog, MissingDirectoryLeavesNoLog) {
  EXPECT_EQ(log_open((dir_ / "missing").wstring(), L"mailmorph"), ENOENT);
  EXPECT_EQ(hooks_.errors, L"Error! Unable to open the log. No such file or directory\n");
  log_text_line(L"", L"%ls", L"dropped");
  EXPECT_EQ(log_count(), 0u);
}

TEST_F(RunLog, DirectiveInTheDirectoryNameIsText) {
  fs::path odd = dir_ / "%s%d%n";
  fs::create_directory(odd);
  ASSERT_EQ(log_open(odd.wstring(), L"mailmorph"), 0);
  log_text_line(L"", L"%ls", L"x");
  log_reset();
  EXPECT_EQ(without_stamps(read_file(odd / "mailmorph_1.log")), "T : x\n");
}

TEST_F(RunLog, ConversionFailureIsLoggedUnderItsUnit) {
  ASSERT_EQ(open(), 0);
  const wchar_t bad[] = {wchar_t(0xD800), 0};
  EXPECT_FALSE(encode_utf8(bad).has_value());
  log_reset();
  EXPECT_EQ(without_stamps(file(1)),
            "T ***Error*** file: encoding, line: 79: utf16_to_utf8: WideCharToMultiByte failed (84): "
            "Invalid or incomplete multibyte or wide character\n\n");
}

}  // namespace
}  // namespace mailmorph
