#include "port/machine_zone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string_view>
#include <vector>

#include "scratch_folder.h"

namespace zonetable::port {
namespace {

class MachineZoneName : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return scratch_.file(name); }
  void write(const char* name, const char* text) const { std::ofstream(path(name)) << text; }

  voicemsg::test::ScratchFolder scratch_{"zonetable-machine"};
};

TEST_F(MachineZoneName, FromTheLinkTarget) {
  std::filesystem::create_symlink("/usr/share/zoneinfo/America/New_York", path("localtime"));
  write("timezone", "Europe/Berlin\n");
  EXPECT_EQ(machine_zone_name(path("localtime"), path("timezone")), "America/New_York");
  std::filesystem::create_symlink("../usr/share/zoneinfo/Asia/Kolkata", path("relative"));
  EXPECT_EQ(machine_zone_name(path("relative"), path("none")), "Asia/Kolkata");
}

TEST_F(MachineZoneName, FromTheZoneFileWhenNotALink) {
  write("localtime", "TZif");
  write("timezone", "Europe/Berlin \n");
  EXPECT_EQ(machine_zone_name(path("localtime"), path("timezone")), "Europe/Berlin");
  EXPECT_EQ(machine_zone_name(path("missing"), path("timezone")), "Europe/Berlin");
}

TEST_F(MachineZoneName, NothingWhenNeitherNamesAZone) {
  std::filesystem::create_symlink("/somewhere/else", path("localtime"));
  write("timezone", "\n");
  EXPECT_EQ(machine_zone_name(path("localtime"), path("timezone")), std::nullopt);
  EXPECT_EQ(machine_zone_name(path("missing"), path("missing")), std::nullopt);
}

// A FIFO in the place of /etc/timezone is no zone file: nothing is named, and nothing waits for a writer.
TEST_F(MachineZoneName, NeverWaitsOnAFifo) {
  ASSERT_EQ(::mkfifo(path("timezone").c_str(), 0600), 0);
  auto name =
      std::async(std::launch::async, [&] { return machine_zone_name(path("missing"), path("timezone")); });
  const bool finished = name.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!finished) {
    // Lets the stuck reader reach the end of the FIFO, so that the test ends.
    const int fd = ::open(path("timezone").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(finished) << "the read waited on the FIFO";
  EXPECT_EQ(name.get(), std::nullopt);
}

constexpr char kZoneinfo[] = "/usr/share/zoneinfo";

// The zones a regular /etc/localtime is compared with, in order of preference.
const std::vector<std::string_view> kCandidates = {"Europe/Berlin", "Asia/Tokyo", "Asia/Kolkata"};

TEST_F(MachineZoneName, FollowsAChainOfLinksToItsEnd) {
  // localtime -> link -> zoneinfo/US/Eastern, itself a link to ../America/New_York.
  std::filesystem::create_symlink(std::string(kZoneinfo) + "/US/Eastern", path("link"));
  std::filesystem::create_symlink(path("link"), path("localtime"));
  write("timezone", "Europe/Berlin\n");
  EXPECT_EQ(machine_zone_name(path("localtime"), path("timezone"), kZoneinfo, kCandidates),
            "America/New_York");
}

// A loop of links leads nowhere: the name is left to /etc/timezone, and the walk ends.
TEST_F(MachineZoneName, ALoopOfLinksEnds) {
  std::filesystem::create_symlink(path("b"), path("a"));
  std::filesystem::create_symlink(path("a"), path("b"));
  std::filesystem::create_symlink(path("a"), path("localtime"));
  write("timezone", "Europe/Berlin\n");
  EXPECT_EQ(machine_zone_name(path("localtime"), path("timezone"), kZoneinfo, kCandidates), "Europe/Berlin");
}

TEST_F(MachineZoneName, ARegularFileIsKnownByItsContents) {
  struct Case {
    const char* what;
    const char* copy_of;  // nullptr: text "TZif" (no zone file)
    const char* timezone;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"stale /etc/timezone", "Asia/Tokyo", "Europe/Berlin\n", "Asia/Tokyo"},
      {"no /etc/timezone", "Asia/Kolkata", nullptr, "Asia/Kolkata"},
      {"/etc/timezone agrees, with blanks", "Europe/Berlin", " \tEurope/Berlin \n", "Europe/Berlin"},
      {"/etc/timezone agrees, beyond the candidates", "Europe/Oslo", "Europe/Oslo\n", "Europe/Oslo"},
      {"a zone of none of the candidates", "Etc/UTC", "Europe/Berlin\n", std::nullopt},
      {"no zone file at all", nullptr, "Europe/Berlin\n", "Europe/Berlin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("localtime"));
    std::filesystem::remove(path("timezone"));
    if (c.copy_of) {
      std::filesystem::copy_file(std::string(kZoneinfo) + "/" + c.copy_of, path("localtime"));
    } else {
      write("localtime", "TZif");
    }
    if (c.timezone) write("timezone", c.timezone);
    EXPECT_EQ(machine_zone_name(path("localtime"), path("timezone"), kZoneinfo, kCandidates), c.want);
  }
}

// The zone files are compared once per change of /etc/localtime, not on every call.
TEST_F(MachineZoneName, ComparesContentsOncePerChange) {
  std::filesystem::copy_file(std::string(kZoneinfo) + "/Asia/Tokyo", path("localtime"));
  const std::size_t before = localtime_content_searches();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(machine_zone_name(path("localtime"), path("none"), kZoneinfo, kCandidates), "Asia/Tokyo");
  EXPECT_EQ(localtime_content_searches(), before + 1);
  // Replaced the way tools replace it: a new file renamed over the old one.
  std::filesystem::copy_file(std::string(kZoneinfo) + "/Asia/Kolkata", path("new"));
  std::filesystem::rename(path("new"), path("localtime"));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(machine_zone_name(path("localtime"), path("none"), kZoneinfo, kCandidates), "Asia/Kolkata");
  EXPECT_EQ(localtime_content_searches(), before + 2);
}

TEST(ResetProcessZone, RemovesTz) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  reset_process_zone();
  EXPECT_EQ(getenv("TZ"), nullptr);
}

}  // namespace
}  // namespace zonetable::port
