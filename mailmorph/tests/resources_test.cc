// Schemas and a stylesheet given as pipes and named pipes, which give their content once: every
// worker gets its own copy, and includes and imports are found beside the file's own name.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
constexpr auto kRunLimit = std::chrono::seconds(30);

std::string mailbox(int i) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<users "
         "xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\">"
         "<user><usermailboxnum>" +
         std::to_string(i) +
         "</usermailboxnum><locationname>L</locationname><fullname>F</fullname></user></users>\n";
}

// A stylesheet that imports the fixtures' stylesheet (which includes another file in turn).
std::string importing(const std::string& href) {
  return "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n  <xsl:import href=\"" +
         href + "\"/>\n</xsl:stylesheet>\n";
}

struct RunResult {
  ProgramOutcome outcome;
  std::map<std::string, std::string> logs, results;
  size_t most_workers = 0;  // worker processes seen at once
};

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"in", "out", "log", "x"})
      fs::create_directory(scratch_.path() / dir);
    for (int i = 0; i < kEntries; ++i)
      write_file(scratch_.path() / "in" / ("m" + std::to_string(1000 + i) + ".vduser"), mailbox(i));
    for (const char* name : {"vduser.xsd", "vdtypes.xsd", "msguser.xsd", "users.xslt", "common.xsl"})
      fs::copy_file(kFixtures + "/" + name, scratch_.path() / "x" / name);
  }

  fs::path x(const std::string& name) const { return scratch_.path() / "x" / name; }

  // Runs a shell script that ends by starting the program, "$@" followed by the schemas and the
  // stylesheet.
  RunResult run(const std::string& script, unsigned workers) {
    for (const char* dir : {"out", "log"})
      for (const auto& e : fs::directory_iterator(scratch_.path() / dir))
        fs::remove(e.path());
    const std::vector<std::string> argv{"/bin/bash",
                                        "-c",
                                        script,
                                        "mailmorph",
                                        kBinary,
                                        "-i",
                                        (scratch_.path() / "in").string(),
                                        "-p",
                                        (scratch_.path() / "out").string(),
                                        "-t",
                                        (scratch_.path() / "log").string()};
    RunResult r;
    r.outcome = run_command(argv, workers, scratch_.path(), kRunLimit, [&](pid_t pid) {
      size_t seen = 0;
      for (pid_t member : process_tree(pid))
        if (read_file("/proc/" + std::to_string(member) + "/comm") == "mailmorph-work\n") ++seen;
      r.most_workers = std::max(r.most_workers, seen);
    });
    r.logs = folder_files(scratch_.path() / "log", true);
    r.results = folder_files(scratch_.path() / "out");
    return r;
  }

  // The run with eight workers does what the one with one does, and both do the whole job.
  void expect_same_runs(const std::string& script) {
    const RunResult one = run(script, 1);
    ASSERT_FALSE(one.outcome.timed_out);
    EXPECT_EQ(one.outcome.status, 0) << one.outcome.out << one.outcome.err;
    EXPECT_EQ(one.results.size(), static_cast<size_t>(kEntries));
    const RunResult eight = run(script, 8);
    ASSERT_FALSE(eight.outcome.timed_out) << "the run with eight workers did not end";
    EXPECT_EQ(eight.outcome.status, one.outcome.status);
    EXPECT_EQ(eight.outcome.out, one.outcome.out);
    EXPECT_EQ(eight.outcome.err, one.outcome.err);
    EXPECT_EQ(eight.logs, one.logs);
    EXPECT_EQ(eight.results, one.results);
    EXPECT_EQ(eight.most_workers, 8u) << "the workers did not all get the schemas and the stylesheet";
  }

  static constexpr int kEntries = 1500;
  voicemsg::test::ScratchFolder scratch_{"mailmorph-resources"};
};

// Named pipes beside the files they include or import: the schema includes its types, the
// stylesheet imports one that includes another, each by a name relative to the pipe's.
TEST_F(Resources, NamedPipesAreReadOnce) {
  write_file(x("importing.xslt"), importing("users.xslt"));
  for (const char* pipe : {"v.xsd", "m.xsd", "s.xslt"})
    ASSERT_EQ(mkfifo(x(pipe).c_str(), 0600), 0);
  // The writers end once read, or after the run's time limit at the latest, also when the program
  // never opens a pipe (the open for writing waits for a reader, so it runs under the timeout).
  const std::string dir = "\"" + (scratch_.path() / "x").string() + "\"";
  expect_same_runs("cd " + dir +
                   "\n"
                   "for f in vduser.xsd:v.xsd msguser.xsd:m.xsd importing.xslt:s.xslt; do\n"
                   "  timeout 40 sh -c 'exec cat \"$0\" > \"$1\"' ${f%%:*} ${f##*:} &\n"
                   "done\n"
                   "exec \"$@\" -c " +
                   dir + "/v.xsd -m " + dir + "/m.xsd -x " + dir + "/s.xslt");
}

// Pipes, as a shell's process substitution gives them (/dev/fd/N): their names have no folder
// of their own, so what the stylesheet imports is named in full.
TEST_F(Resources, PipesAreReadOnce) {
  write_file(x("importing.xslt"), importing(x("users.xslt").string()));
  expect_same_runs("exec \"$@\" -c \"" + x("vduser.xsd").string() + "\" -m <(cat \"" +
                   x("msguser.xsd").string() + "\") -x <(cat \"" + x("importing.xslt").string() + "\")");
}

}  // namespace
}  // namespace mailmorph::tests
