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
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"

namespace {

constexpr char kNobody[] = "65534";

// Runs `program` with only the variables that name the caller's files, as user `uid` (empty: as the
// test runs); its standard error joins its output.
voicemsg::test::RunResult run(const std::string& program, const std::string& dir, const std::string& uid) {
  std::vector<std::string> argv;
  if (!uid.empty()) argv = {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--"};
  argv.push_back(program);
  voicemsg::test::RunOptions options;
  options.clear_env = true;
  options.set_env = {"ZONETABLE_REGISTRY_FILE=" + dir + "/caller.reg", "TRACESVC_FILE=" + dir + "/trace",
                     "TZDIR=" + dir + "/tzdir"};
  options.stderr_to_stdout = true;
  return voicemsg::test::run(argv, options);
}

TEST(Setuid, IgnoresTheCallersVariables) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a setuid-root copy of the probe";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  const voicemsg::test::ScratchFolder scratch("zonetable-setuid");
  const std::string dir = scratch.str();
  struct statvfs fs;
  ASSERT_EQ(::statvfs(dir.c_str(), &fs), 0);
  if (fs.f_flag & ST_NOSUID) GTEST_SKIP() << dir << " is on a file system mounted nosuid";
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
  const voicemsg::test::RunResult unprivileged = run(plain, dir, "");
  EXPECT_EQ(unprivileged.status, 0) << unprivileged.out;
  EXPECT_EQ(unprivileged.out, "named by the caller\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "/trace"));
  std::filesystem::remove(dir + "/trace");

  // Setuid root, run by nobody: the system's tz data, and no trace file written for the caller.
  const voicemsg::test::RunResult privileged = run(setuid, dir, kNobody);
  EXPECT_EQ(privileged.status, 0) << privileged.out;
  EXPECT_EQ(privileged.out, "(GMT -05:00) Eastern Time\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/trace"));
}

}  // namespace
