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

namespace zonetable::port {
namespace {

class MachineZoneName : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zonetable-machine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, const char* text) const { std::ofstream(path(name)) << text; }

  std::filesystem::path dir_;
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

TEST(ResetProcessZone, RemovesTz) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  reset_process_zone();
  EXPECT_EQ(getenv("TZ"), nullptr);
}

}  // namespace
}  // namespace zonetable::port
