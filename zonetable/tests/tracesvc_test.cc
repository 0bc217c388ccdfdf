// The stand-in trace service on its own.
#include "tracesvc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "tests/trace_lines.h"

namespace {

using zonetable::testing::read_lines;

class TraceService : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("TRACESVC_FILE"); }
  const voicemsg::test::ScratchFolder scratch_{"tracesvc-test"};
  const std::string file_ = scratch_.file("test.trace");
};

TEST_F(TraceService, AppendsEachTextAsALine) {
  setenv("TRACESVC_FILE", file_.c_str(), 1);
  uint32_t handle = 0;
  EXPECT_EQ(JWtrc_InitTrace(u"zonetable", 1, 0, 0, &handle), 0);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(JWtrc_TraceText(handle, 18701, 0, 1, 2, "first"), 0);
  EXPECT_EQ(JWtrc_TraceText(handle, 18701, 0, 1, 2, ""), 0);
  EXPECT_EQ(JWtrc_TraceText(handle, 18701, 0, 1, 2, "third line"), 0);
  EXPECT_EQ(JWtrc_EndTrace(u"zonetable", &handle), 0);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(read_lines(file_), (std::vector<std::string>{"first", "", "third line"}));
}

TEST_F(TraceService, HandleZeroWithoutTheVariable) {
  unsetenv("TRACESVC_FILE");
  uint32_t handle = 99;
  EXPECT_EQ(JWtrc_InitTrace(u"zonetable", 1, 0, 0, &handle), 1);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(JWtrc_TraceText(0, 18701, 0, 1, 2, "dropped"), 1);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// Files the service cannot append to lose the line and report it, and never hold up the caller: a
// pipe that nobody reads, a full device, a folder, a folder that does not exist.
TEST_F(TraceService, RefusesTextsItCannotAppend) {
  const std::string fifo = file_ + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path :
       {fifo, std::string("/dev/full"), std::string("/tmp"), scratch_.file("missing/x.trace")}) {
    SCOPED_TRACE(path);
    setenv("TRACESVC_FILE", path.c_str(), 1);
    uint32_t handle = 0;
    ASSERT_EQ(JWtrc_InitTrace(u"zonetable", 1, 0, 0, &handle), 0);
    EXPECT_EQ(JWtrc_TraceText(handle, 18701, 0, 1, 2, "lost"), 1);
    EXPECT_EQ(JWtrc_EndTrace(u"zonetable", &handle), 0);
  }

  // A reader that never reads: the lines fill the pipe, then the service gives up instead of waiting.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  setenv("TRACESVC_FILE", fifo.c_str(), 1);
  uint32_t handle = 0;
  ASSERT_EQ(JWtrc_InitTrace(u"zonetable", 1, 0, 0, &handle), 0);
  const std::string line(1000, 'x');
  EXPECT_EQ(JWtrc_TraceText(handle, 18701, 0, 1, 2, line.c_str()), 0);
  int refused = 0;
  for (int i = 0; i < 4096 && refused == 0; ++i)
    refused += JWtrc_TraceText(handle, 18701, 0, 1, 2, line.c_str());
  EXPECT_EQ(refused, 1);
  ::close(reader);
  std::filesystem::remove(fifo);
}

TEST_F(TraceService, NullArgumentsAreRefused) {
  setenv("TRACESVC_FILE", file_.c_str(), 1);
  uint32_t handle = 0;
  EXPECT_EQ(JWtrc_InitTrace(nullptr, 1, 0, 0, &handle), 1);
  EXPECT_EQ(JWtrc_InitTrace(u"zonetable", 1, 0, 0, nullptr), 1);
  EXPECT_EQ(JWtrc_InitTrace(u"zonetable", 1, 0, 0, &handle), 0);
  EXPECT_EQ(JWtrc_TraceText(handle, 18701, 0, 1, 2, nullptr), 1);
  EXPECT_EQ(JWtrc_EndTrace(nullptr, &handle), 1);
  EXPECT_EQ(JWtrc_EndTrace(u"zonetable", nullptr), 1);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
