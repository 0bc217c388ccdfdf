// Failure branches that only a failing system call reaches: log writes that fail, formatting
// that cannot allocate.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "scratch_folder.h"
#include "src/console.h"
#include "src/log.h"
#include "src/reports.h"
#include "tests/hook_capture.h"
#include "tests/sys_override.h"

namespace fs = std::filesystem;

namespace mailmorph {
namespace {

// Fails every log write whose bytes contain `g_fail_on`, with ENOSPC.
std::string g_fail_on;
size_t failing_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  std::string_view bytes(static_cast<const char*>(data), size * count);
  if (!g_fail_on.empty() && bytes.find(g_fail_on) != std::string_view::npos) {
    errno = ENOSPC;
    return 0;
  }
  return std::fwrite(data, size, count, stream);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FailingLog : public ::testing::Test {
 protected:
  void SetUp() override { log_reset(); }
  void TearDown() override {
    g_fail_on.clear();
    log_reset();
  }
  // Closes the log and gives its first file with the time stamps replaced by "T ".
  std::string file() {
    log_reset();
    return std::regex_replace(read_file(dir_ / "mailmorph_1.log"),
                              std::regex(R"((^|\n)\d{4}/\d{2}/\d{2}-\d{2}:\d{2}:\d{2}\.\d{3} )"), "$1T ");
  }

  HookCapture hooks_;
  SysOverride<port::sys::FwriteCall> fwrite_{port::sys::fwrite, failing_fwrite};
  voicemsg::test::ScratchFolder scratch_{"mailmorph-seam"};
  const fs::path& dir_ = scratch_.path();
};

// Each part of a line that does not write gives its own console warning naming what was lost;
// the line goes on with its next part.
TEST_F(FailingLog, EveryPartWarnsAndTheLineGoesOn) {
  struct Case {
    const char* fail_on;
    void (*write)();
    std::wstring warning;  // before the cause
    std::string log;
  };
  const Case cases[] = {
      {"Select", [] { log_text_line(L"", L"%ls", L"Select /in/a.vduser..."); },
       L"Warning! Unable to write 'Select /in/a.vduser...' in the log.", "T : \n"},
      {"/", [] { log_text_line(L"", L"%ls", L"x"); }, L"Warning! Unable to write the timestamp in the log.",
       ": x\n"},
      {"walk: ", [] { log_text_line(L"src/walk", L"%ls", L"x"); },
       L"Warning! Unable to print 'walk' in the log.", "T x\n"},
      {"***Error***", [] { log_error_line(L"engine", 47, L"parser error", L"libxml error "); },
       L"Warning! Unable to write the stamp '***Error*** file: engine, line: 47:' in the log.",
       "T libxml error parser error\n"},
      {"parser error", [] { log_error_line(L"engine", 47, L"parser error", L"libxml error "); },
       L"Warning! Unable to write the message 'parser error' in the log.",
       "T ***Error*** file: engine, line: 47: libxml error \n"},
      {"No description", [] { log_error_line(L"encoding", 30, nullptr, nullptr); },
       L"Warning! Unable to print the message 'No description provided' in the log.",
       "T ***Error*** file: encoding, line: 30: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail_on);
    log_reset();
    ASSERT_EQ(log_open(dir_.wstring(), L"mailmorph"), 0);
    hooks_.warned.clear();
    g_fail_on = c.fail_on;
    c.write();
    g_fail_on.clear();
    EXPECT_EQ(hooks_.warned, c.warning + L" No space left on device\n");
    EXPECT_EQ(file(), c.log);
  }
}

// With the program's console hooks the warning reaches the console but never the log.
TEST_F(FailingLog, WarningIsNotMirroredIntoTheLog) {
  set_output_hooks(console_out, console_out, console_err);
  ASSERT_EQ(log_open(dir_.wstring(), L"mailmorph"), 0);
  g_fail_on = "lost";
  log_text_line(L"", L"%ls", L"lost text");
  g_fail_on.clear();
  log_text_line(L"", L"%ls", L"kept");
  EXPECT_EQ(file(), "T : \nT : kept\n");
}

// A text too long for the first try on the stack is measured through a memory stream, which
// allocates; when it cannot, the message shows the fallback text with the failure.
int g_streams_to_fail = 0;
FILE* failing_wmemstream(wchar_t** buffer, size_t* size) {
  if (g_streams_to_fail > 0) {
    --g_streams_to_fail;
    errno = ENOMEM;
    return nullptr;
  }
  return ::open_wmemstream(buffer, size);
}

TEST(FailingFormat, MessageShowsTheFailedFormat) {
  HookCapture hooks;
  SysOverride<port::sys::OpenWmemstreamCall> seam(port::sys::open_wmemstream, failing_wmemstream);
  const std::wstring long_path = L"/in/" + std::wstring(1000, L'n') + L".vduser";
  g_streams_to_fail = 1;
  show_message(L"Select %ls...", long_path.c_str());
  EXPECT_EQ(
      hooks.printed,
      L"Unable to print the message. Format 'Select %ls...' failed with error 12: Cannot allocate memory.");
  g_streams_to_fail = 1;
  show_error(nullptr, L"Unable to open %ls.", long_path.c_str());
  EXPECT_EQ(hooks.errors,
            L"Error! Unable to print the message. Format 'Unable to open %ls.' failed with error 12: "
            L"Cannot allocate memory. \n");
  // When the fallback, which holds the format, cannot be made either, nothing is shown.
  hooks.printed.clear();
  const std::wstring long_format = std::wstring(1000, L'f') + L" %ls";
  g_streams_to_fail = 2;
  show_message(long_format.c_str(), long_path.c_str());
  EXPECT_EQ(hooks.printed, L"");
  EXPECT_EQ(g_streams_to_fail, 0);
}

}  // namespace
}  // namespace mailmorph
