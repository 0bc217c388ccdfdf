// Runs of 10,000 entries with one worker and with eight: the console transcript, the run
// log (its switching point and numbering included) and the result files are the same, byte for
// byte, time stamps aside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "tests/program_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kBinary = MAILMORPH_BINARY;
const std::string kFixtures = FIXTURES_DIR;
constexpr auto kRunLimit = std::chrono::minutes(10);

std::string user(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<users xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\"><user>" +
         inner + "</user></users>\n";
}
std::string mailbox(const std::string& number, const std::string& location) {
  return user("<usermailboxnum>" + number + "</usermailboxnum><locationname>" + location +
              "</locationname><fullname>N" + number + "</fullname>");
}
// Entries of the big run; sanitizer builds run fewer (their runs take many times as long), with
// longer errors, so that the log still switches files.
constexpr int kEntries = MAILMORPH_STRESS_ENTRIES;
// Every 20th entry logs 100 errors (the rest capped); together they fill a quarter more than the
// 10,485,760 characters after which the log switches.
const size_t kErrorNameLength = 10485760 / 4 * 5 / (kEntries / 20 * 100);

std::string many_errors(int count) {
  const std::string element = "<user><bogus" + std::string(kErrorNameLength, 'x') + "/></user>";
  std::string inner;
  for (int i = 0; i < count; ++i)
    inner += element;
  return "<users xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\">" + inner + "</users>\n";
}

// Every kind of entry, so that each path through the work is taken many times over; the entries
// with many errors fill more than one log file.
std::string content(int i) {
  switch (i % 20) {
    case 3:
      return "<users>\n";  // not XML
    case 7:
      return mailbox("abc", "L");  // result fails the message schema
    case 11:
      return mailbox(std::to_string(i), "halt");  // the stylesheet stops with a message
    case 13:
      return many_errors(150);
    default:
      return mailbox(std::to_string(i), i % 2 ? "Z\xC3\xBCrich" : "Head office");
  }
}

struct Outcome {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> logs;     // name -> content without time stamps
  std::map<std::string, std::string> results;  // name -> content
};

class Stress : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(root_ / "in"); }

  // Both runs use the same directories, which appear in the transcript.
  Outcome run(int workers, void (*prepare)(const fs::path& out) = nullptr) {
    fs::path out = root_ / "out", logs = root_ / "log";
    fs::remove_all(out);
    fs::remove_all(logs);
    fs::create_directory(out);
    fs::create_directory(logs);
    if (prepare) prepare(out);
    std::vector<std::string> args =
        mailmorph::tests::fixture_run(kBinary, kFixtures, root_ / "in", out, logs);
    const mailmorph::tests::ProgramOutcome run =
        mailmorph::tests::run_command(args, static_cast<unsigned>(workers), root_, kRunLimit);
    Outcome r;
    EXPECT_TRUE(run.started);
    if (!run.started) return r;
    if (run.timed_out) ADD_FAILURE() << "mailmorph did not finish in time";
    r.status = run.status;
    r.out = run.out;
    r.err = run.err;
    r.logs = mailmorph::tests::folder_files(logs, true);
    r.results = mailmorph::tests::folder_files(out);
    return r;
  }

  void inputs(int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "mb%05d.vduser", i);
      std::ofstream(root_ / "in" / name, std::ios::binary) << content(i);
    }
  }

  // Equal in every part; on a difference, says which part without printing megabytes.
  static void expect_same(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(one.status, many.status);
    EXPECT_TRUE(one.out == many.out) << "console transcripts differ";
    EXPECT_EQ(one.err, many.err);
    ASSERT_EQ(one.logs.size(), many.logs.size());
    for (const auto& [name, text] : one.logs) {
      auto other = many.logs.find(name);
      ASSERT_NE(other, many.logs.end()) << name;
      EXPECT_TRUE(text == other->second) << name << " differs";
    }
    EXPECT_TRUE(one.results == many.results) << "result files differ";
  }

  voicemsg::test::ScratchFolder scratch_{"mailmorph-stress"};
  const fs::path& root_ = scratch_.path();
};

// Ten thousand entries in the normal build (kEntries).
TEST_F(Stress, TenThousandEntriesGiveTheSameOutputOnEightWorkers) {
  inputs(kEntries);
  Outcome one = run(1);
  Outcome many = run(8);
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find(std::to_string(kEntries * 4 / 5) + " of " + std::to_string(kEntries) +
                         " mailboxes have been transformed.\n" + std::to_string(kEntries / 10) +
                         " files are invalid.\n"),
            std::string::npos);
  EXPECT_EQ(one.results.size(), static_cast<size_t>(kEntries * 4 / 5));
  EXPECT_GE(one.logs.size(), 2u) << "the log never switched";
  expect_same(one, many);
}

// A result that cannot be saved breaks the run off at the same entry, and no result of an entry
// after it appears, whatever the workers had done ahead.
TEST_F(Stress, BrokenOffAtTheSameEntry) {
  inputs(2000);
  auto block = [](const fs::path& out) { fs::create_directory(out / "mb01200.xml"); };
  Outcome one = run(1, block);
  Outcome many = run(8, block);
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.out.find("Process has been broken off.\n"), std::string::npos);
  EXPECT_EQ(one.results.count("mb01199.xml"), 1u);
  EXPECT_EQ(one.results.count("mb01201.xml"), 0u);
  expect_same(one, many);
}

}  // namespace
