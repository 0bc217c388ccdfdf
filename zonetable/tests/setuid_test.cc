// A setuid program that loads the library, run by an unprivileged user, must not let that user choose
// the files the library reads or appends to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr char kNobody[] = "65534";

struct Probe {
  int status = -1;
  std::string out;
};

// Runs `program` with only the variables that name the caller's files, as user `uid` (empty: as the
// test runs).
Probe run(const std::string& program, const std::string& dir, const std::string& uid) {
  std::string command = "env -i ZONETABLE_REGISTRY_FILE=" + dir + "/caller.reg TRACESVC_FILE=" + dir +
                        "/trace TZDIR=" + dir + "/tzdir ";
  if (!uid.empty()) command += "setpriv --reuid=" + uid + " --regid=" + uid + " --clear-groups -- ";
  command += program + " 2>&1";
  Probe probe;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return probe;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
    probe.out += chunk;
  const int status = ::pclose(pipe);
  probe.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return probe;
}

TEST(Setuid, IgnoresTheCallersVariables) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a setuid-root copy of the probe";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  char pattern[] = "/tmp/zonetable-setuid-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  struct statvfs fs;
  ASSERT_EQ(::statvfs(dir.c_str(), &fs), 0);
  if (fs.f_flag & ST_NOSUID) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << dir << " is on a file system mounted nosuid";
  }
  ::chmod(dir.c_str(), 0755);
  std::filesystem::create_directory(dir + "/tzdir");  // an empty tz folder
  std::ofstream(dir + "/caller.reg")
      << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\E]\n"
         "\"Std\"=\"Eastern Standard Time\"\n\"Display\"=\"named by the caller\"\n";
  const std::string plain = dir + "/probe", setuid = dir + "/probe-setuid";
  std::filesystem::copy_file(ZONETABLE_SETUID_PROBE, plain);
  std::filesystem::copy_file(ZONETABLE_SETUID_PROBE, setuid);
  ASSERT_EQ(::chown(setuid.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(setuid.c_str(), 04755), 0);
  ASSERT_EQ(::chmod(plain.c_str(), 0755), 0);

  // Unprivileged, the variables choose the export and the trace file.
  const Probe unprivileged = run(plain, dir, "");
  EXPECT_EQ(unprivileged.status, 0) << unprivileged.out;
  EXPECT_EQ(unprivileged.out, "named by the caller\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "/trace"));
  std::filesystem::remove(dir + "/trace");

  // Setuid root, run by nobody: the system's tz data, and no trace file written for the caller.
  const Probe privileged = run(setuid, dir, kNobody);
  EXPECT_EQ(privileged.status, 0) << privileged.out;
  EXPECT_EQ(privileged.out, "(GMT -05:00) Eastern Time\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/trace"));
  std::filesystem::remove_all(dir);
}

}  // namespace
