// Runs under a process limit and under an address-space limit: a run with eight workers gives
// the transcript, the log and the results of a run with one worker under the same limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tests/program_run.h"

namespace fs = std::filesystem;

namespace mailmorph::tests {
namespace {

const std::string kBinary = MAILMORPH_BINARY;
const std::string kFixtures = FIXTURES_DIR;
const std::string kSanitizers = MAILMORPH_SANITIZERS;

std::string entry(int i) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<users xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\">";
  switch (i % 10) {
    case 3:
      return "<users>\n";  // not XML
    case 7:                // the result fails the message schema
      return head +
             "<user><usermailboxnum>x</usermailboxnum><locationname>L</locationname>"
             "<fullname>F</fullname></user></users>\n";
    default:
      return head + "<user><usermailboxnum>" + std::to_string(i) +
             "</usermailboxnum><locationname>L</locationname><fullname>F</fullname></user></users>\n";
  }
}

struct RunResult {
  ProgramOutcome outcome;
  std::map<std::string, std::string> logs, results;
};

class Limits : public ::testing::Test {
 protected:
  static constexpr int kEntries = 60;

  void SetUp() override {
    // An ordinary user must be able to read the inputs and write the results and the log.
    fs::permissions(scratch_.path(), fs::perms::all);
    for (const char* dir : {"in", "out", "log"}) {
      fs::create_directory(scratch_.path() / dir);
      fs::permissions(scratch_.path() / dir, fs::perms::all);
    }
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "m%03d.vduser", i);
      write_file(scratch_.path() / "in" / name, entry(i));
    }
  }

  // The program's arguments, preceded by `launcher` (the commands that set the limit).
  std::vector<std::string> command(std::vector<std::string> launcher) const {
    const auto args = fixture_run(kBinary, kFixtures, scratch_.path() / "in", scratch_.path() / "out",
                                  scratch_.path() / "log");
    launcher.insert(launcher.end(), args.begin(), args.end());
    return launcher;
  }

  RunResult run(const std::vector<std::string>& launcher, unsigned workers) {
    for (const char* dir : {"out", "log"})
      for (const auto& e : fs::directory_iterator(scratch_.path() / dir))
        fs::remove(e.path());
    RunResult r;
    r.outcome = run_command(command(launcher), workers, scratch_.path());
    r.logs = folder_files(scratch_.path() / "log", true);
    r.results = folder_files(scratch_.path() / "out");
    return r;
  }

  void expect_same(const RunResult& eight, const RunResult& one) {
    ASSERT_FALSE(eight.outcome.timed_out);
    EXPECT_EQ(eight.outcome.signal, 0);
    EXPECT_EQ(eight.outcome.status, one.outcome.status);
    EXPECT_EQ(eight.outcome.out, one.outcome.out);
    EXPECT_EQ(eight.outcome.err, one.outcome.err);
    EXPECT_EQ(eight.logs, one.logs);
    EXPECT_EQ(eight.results, one.results);
  }

  // Both runs complete the whole job, and the eight-worker run is the one-worker run.
  void expect_same_runs(const std::vector<std::string>& launcher) {
    const RunResult one = run(launcher, 1);
    ASSERT_FALSE(one.outcome.timed_out);
    EXPECT_EQ(one.outcome.status, 0) << one.outcome.out << one.outcome.err;
    EXPECT_NE(one.outcome.out.find("mailboxes have been transformed"), std::string::npos) << one.outcome.out;
    EXPECT_EQ(one.results.size(), static_cast<size_t>(kEntries - 2 * kEntries / 10));
    expect_same(run(launcher, 8), one);
  }

  voicemsg::test::ScratchFolder scratch_{"mailmorph-limits"};
};

// A process limit counts the threads of every process of the user, so the runs are made as a
// user of their own that runs nothing else.
TEST_F(Limits, FewThreadsAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as an ordinary user (setpriv)";
  if (kSanitizers.find("thread") != std::string::npos)
    GTEST_SKIP() << "ThreadSanitizer starts a thread of its own, which the limit counts";
  const std::string uid = std::to_string(200000 + getpid() % 100000);
  for (int processes : {2, 4, 6}) {
    SCOPED_TRACE("processes " + std::to_string(processes));
    expect_same_runs({"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--",
                      "/usr/bin/prlimit", "--nproc=" + std::to_string(processes), "--"});
  }
}

TEST_F(Limits, LittleAddressSpace) {
  if (!kSanitizers.empty()) GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
  for (long kib : {140000L, 130000L, 100000L, 60000L}) {
    SCOPED_TRACE("address space KiB " + std::to_string(kib));
    expect_same_runs({"/usr/bin/prlimit", "--as=" + std::to_string(kib * 1024), "--"});
  }
}

// Entries that log many long errors: the transcripts that wait to be replayed in walk order stay
// within a budget, so eight workers take about as much memory as one.
TEST_F(Limits, ErrorFloodTakesNoMoreMemoryWithMoreWorkers) {
  if (!kSanitizers.empty()) GTEST_SKIP() << "the sanitizers' own memory outweighs the program's";
  for (const auto& e : fs::directory_iterator(scratch_.path() / "in"))
    fs::remove(e.path());
  std::string users;
  for (int i = 0; i < 100; ++i)
    users += "<user><bogus" + std::string(10000, 'x') + "/></user>";
  const std::string content =
      "<users xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\">" + users + "</users>\n";
  for (int i = 0; i < 40; ++i)
    write_file(scratch_.path() / "in" / ("e" + std::to_string(100 + i) + ".vduser"), content);
  const RunResult one = run({}, 1);
  ASSERT_FALSE(one.outcome.timed_out);
  EXPECT_EQ(one.outcome.status, 0);
  const RunResult eight = run({}, 8);
  expect_same(eight, one);
  EXPECT_LT(eight.outcome.max_rss_kb, 3 * one.outcome.max_rss_kb)
      << "one worker: " << one.outcome.max_rss_kb << " KiB, eight: " << eight.outcome.max_rss_kb << " KiB";
}

// An output file system that fills up: the save's failure names the real cause, with one worker
// as with eight, although with one the library's error lines are written to the log at once.
TEST_F(Limits, FullOutputFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system in a namespace of its own";
  for (const auto& e : fs::directory_iterator(scratch_.path() / "in"))
    fs::remove(e.path());
  // Each result is larger than the whole file system.
  for (const char* name : {"a.vduser", "b.vduser"})
    write_file(scratch_.path() / "in" / name,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<users xmlns=\"http://www.vandrel.com/2013/XSD/"
               "Vandrel\"><user><usermailboxnum>1</usermailboxnum><locationname>L</locationname><fullname>" +
                   std::string(200000, 'n') + "</fullname></user></users>\n");
  const std::vector<std::string> launcher{
      "/usr/bin/unshare",
      "--mount",
      "--propagation",
      "private",
      "--",
      "/bin/sh",
      "-c",
      "mount -t tmpfs -o size=64k mailmorph-test \"$1\" && shift && exec \"$@\"",
      "sh",
      (scratch_.path() / "out").string()};
  const RunResult one = run(launcher, 1);
  ASSERT_FALSE(one.outcome.timed_out);
  EXPECT_EQ(one.outcome.status, 1) << one.outcome.out << one.outcome.err;
  ASSERT_EQ(one.logs.count("mailmorph_1.log"), 1u);
  const std::string& log = one.logs.at("mailmorph_1.log");
  EXPECT_NE(log.find("Unable to save the result as " + (scratch_.path() / "out" / "a.xml").string() +
                     ". No space left on device\n"),
            std::string::npos)
      << log;
  expect_same(run(launcher, 8), one);
}

}  // namespace
}  // namespace mailmorph::tests
