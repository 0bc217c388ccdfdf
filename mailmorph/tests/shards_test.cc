// A large migration split by hand: two shards of one input set (folders of symbolic links) run at
// the same time into one output folder give the results of a single run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "tests/program_run.h"

namespace fs = std::filesystem;

namespace mailmorph::tests {
namespace {

const std::string kBinary = MAILMORPH_BINARY;
const std::string kFixtures = FIXTURES_DIR;

std::string entry(int i) {
  if (i % 9 == 4) return "<users>\n";  // not XML
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<users "
         "xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\">"
         "<user><usermailboxnum>" +
         std::to_string(i) +
         "</usermailboxnum><locationname>L</locationname><fullname>F</fullname></user></users>\n";
}

class Shards : public ::testing::Test {
 protected:
  static constexpr int kEntries = 300;

  void SetUp() override {
    for (const char* dir : {"all", "shard0", "shard1", "single", "sharded", "log-single", "log0", "log1",
                            "console0", "console1", "console"})
      fs::create_directory(scratch_.path() / dir);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "m" + std::to_string(10000 + i) + ".vduser";
      write_file(scratch_.path() / "all" / name, entry(i));
      fs::create_symlink(scratch_.path() / "all" / name,
                         scratch_.path() / ("shard" + std::to_string(i % 2)) / name);
    }
  }

  std::vector<std::string> command(const std::string& in, const std::string& out,
                                   const std::string& log) const {
    return fixture_run(kBinary, kFixtures, scratch_.path() / in, scratch_.path() / out,
                       scratch_.path() / log);
  }

  voicemsg::test::ScratchFolder scratch_{"mailmorph-shards"};
};

TEST_F(Shards, TwoShardsAtOnceGiveTheResultsOfOneRun) {
  const ProgramOutcome single =
      run_command(command("all", "single", "log-single"), 8, scratch_.path() / "console");
  ASSERT_EQ(single.status, 0) << single.out << single.err;
  ProgramOutcome shard[2];
  std::thread second(
      [&] { shard[1] = run_command(command("shard1", "sharded", "log1"), 8, scratch_.path() / "console1"); });
  shard[0] = run_command(command("shard0", "sharded", "log0"), 8, scratch_.path() / "console0");
  second.join();

  const auto expected = folder_files(scratch_.path() / "single");
  EXPECT_EQ(expected.size(), static_cast<size_t>(kEntries - kEntries / 9));
  EXPECT_EQ(folder_files(scratch_.path() / "sharded"), expected);
  // Each shard's summary counts its own half; the log of each is its own.
  int transformed = 0;
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE("shard " + std::to_string(s));
    EXPECT_EQ(shard[s].status, 0) << shard[s].err;
    const std::string line = " of " + std::to_string(kEntries / 2) + " mailboxes have been transformed.\n";
    const size_t at = shard[s].out.find(line);
    ASSERT_NE(at, std::string::npos) << shard[s].out;
    transformed += std::stoi(shard[s].out.substr(shard[s].out.rfind('\n', at) + 1));
    EXPECT_EQ(folder_files(scratch_.path() / ("log" + std::to_string(s))).count("mailmorph_1.log"), 1u);
  }
  EXPECT_EQ(transformed, static_cast<int>(expected.size()));
}

}  // namespace
}  // namespace mailmorph::tests
