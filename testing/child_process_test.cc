// The bounded child-process runner and the scratch folder that the components' tests share.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"

namespace {

using voicemsg::test::RunOptions;
using voicemsg::test::RunResult;
using voicemsg::test::ScratchFolder;

bool process_gone(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool group_gone(int group) {
  return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// A child that hangs, with a child of its own that hangs too: at the deadline both are killed and
// reaped, and nothing of the group is left.
TEST(ChildProcess, DeadlineKillsAHungChildAndItsChildren) {
  RunOptions options;
  options.deadline = std::chrono::milliseconds(300);
  const RunResult run = voicemsg::test::run({"sh", "-c", "sleep 60 & echo $!; sleep 60"}, options);
  ASSERT_TRUE(run.started) << run.failure;
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.status, -1);
  EXPECT_FALSE(run.left_behind);
  EXPECT_TRUE(group_gone(run.pid));
  const long background = std::strtol(run.out.c_str(), nullptr, 10);
  ASSERT_GT(background, 0) << run.out;
  EXPECT_TRUE(process_gone(background)) << background;
}

// A child that ends but leaves a process behind that holds its output open: the call returns with
// the child's status, not at the deadline, and the leftover is gone.
TEST(ChildProcess, WhatAnEndedChildLeftInItsGroupGoesWithIt) {
  const RunResult run = voicemsg::test::run({"sh", "-c", "sleep 60 & echo $!"});
  ASSERT_TRUE(run.started) << run.failure;
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.left_behind);
  const long background = std::strtol(run.out.c_str(), nullptr, 10);
  ASSERT_GT(background, 0) << run.out;
  EXPECT_TRUE(process_gone(background)) << background;
  EXPECT_TRUE(group_gone(run.pid));
}

TEST(ChildProcess, CollectsBothStreamsTheStatusAndTheSignal) {
  RunOptions options;
  options.stdin_text = "typed\n";
  RunResult run = voicemsg::test::run({"sh", "-c", "cat; echo to-err >&2; exit 3"}, options);
  ASSERT_TRUE(run.started) << run.failure;
  EXPECT_EQ(run.out, "typed\n");
  EXPECT_EQ(run.err, "to-err\n");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.signal, 0);

  run = voicemsg::test::run({"sh", "-c", "kill -TERM $$"});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.signal, SIGTERM);

  // Input larger than a pipe holds, echoed back while it is written: neither side blocks the other.
  options.stdin_text.assign(1 << 20, 'x');
  for (size_t i = 0; i < options.stdin_text.size(); i += 997)
    options.stdin_text[i] = static_cast<char>('a' + i % 26);
  run = voicemsg::test::run({"cat"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == options.stdin_text) << run.out.size();

  // A child that never reads its input does not make the writer fail or hang.
  run = voicemsg::test::run({"true"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.timed_out);
}

TEST(ChildProcess, EnvironmentChanges) {
  ASSERT_EQ(::setenv("VOICEMSG_CHILD_TEST_KEPT", "kept", 1), 0);
  ASSERT_EQ(::setenv("VOICEMSG_CHILD_TEST_GONE", "gone", 1), 0);
  const std::vector<std::string> program = {
      "sh", "-c",
      "echo \"${VOICEMSG_CHILD_TEST_KEPT-unset} ${VOICEMSG_CHILD_TEST_GONE-unset} ${PATH+path}\""};
  RunOptions inherited, taken_out, replaced;
  taken_out.unset_env = {"VOICEMSG_CHILD_TEST_GONE"};
  replaced.set_env = {"VOICEMSG_CHILD_TEST_KEPT=new"};
  struct Case {
    const char* what;
    const RunOptions& options;
    const char* out;
  };
  const Case cases[] = {
      {"inherited", inherited, "kept gone path\n"},
      {"one taken out", taken_out, "kept unset path\n"},
      {"one replaced", replaced, "new gone path\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = voicemsg::test::run(program, c.options);
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.status, 0) << c.what << run.err;
  }
  // From an empty environment the child sees only what was set (the shell would add its own PATH).
  RunOptions emptied;
  emptied.clear_env = true;
  emptied.set_env = {"VOICEMSG_CHILD_TEST_GONE=only"};
  const RunResult run = voicemsg::test::run({"env"}, emptied);
  EXPECT_EQ(run.out, "VOICEMSG_CHILD_TEST_GONE=only\n");
  EXPECT_EQ(run.status, 0) << run.err;
  ::unsetenv("VOICEMSG_CHILD_TEST_KEPT");
  ::unsetenv("VOICEMSG_CHILD_TEST_GONE");
}

TEST(ChildProcess, OutputToAFileAndErrorJoiningOutput) {
  ScratchFolder scratch("child-process-test");
  RunOptions options;
  options.stdout_path = scratch.file("out");
  options.stderr_to_stdout = true;
  const RunResult run = voicemsg::test::run({"sh", "-c", "echo one; echo two >&2"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_text(options.stdout_path), "one\ntwo\n");

  RunOptions joined;
  joined.stderr_to_stdout = true;
  EXPECT_EQ(voicemsg::test::run({"sh", "-c", "echo one; echo two >&2"}, joined).out, "one\ntwo\n");
}

// Standard output that fails: a pipe without a reader ends a writer by SIGPIPE (the child's default,
// whatever this process does with the signal); a closed descriptor makes writes fail.
TEST(ChildProcess, StandardOutputThatCannotBeWritten) {
  RunOptions broken;
  broken.stdout_broken_pipe = true;
  RunResult run = voicemsg::test::run({"yes"}, broken);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, SIGPIPE);

  RunOptions closed;
  closed.stdout_closed = true;
  run = voicemsg::test::run(
      {"sh", "-c", "if echo x 2>/dev/null; then echo open >&2; else echo closed >&2; fi"}, closed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "closed\n");
  run = voicemsg::test::run(
      {"sh", "-c", "if echo x 2>/dev/null; then echo open >&2; else echo closed >&2; fi"});
  EXPECT_EQ(run.err, "open\n");
  EXPECT_EQ(run.out, "x\n");

  ScratchFolder scratch("child-process-test");
  RunOptions to_file;
  to_file.stderr_path = scratch.file("err");
  run = voicemsg::test::run({"sh", "-c", "echo out; echo err >&2"}, to_file);
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_text(to_file.stderr_path), "err\n");
  EXPECT_GT(run.max_rss_kb, 0);
}

TEST(ChildProcess, AProgramThatCannotStartSaysSo) {
  const RunResult run = voicemsg::test::run({"/nonexistent/voicemsg-no-such-program"});
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.status, -1);
  EXPECT_NE(run.failure.find("voicemsg-no-such-program"), std::string::npos) << run.failure;
  EXPECT_FALSE(voicemsg::test::run({}).started);
}

// The folder is made under TMPDIR and goes with everything in it, subfolders included.
TEST(ScratchFolder, IsMadeUnderTmpdirAndRemovedWithItsContents) {
  ScratchFolder outer("scratch-test");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ASSERT_EQ(::setenv("TMPDIR", outer.str().c_str(), 1), 0);
  std::filesystem::path inner_path;
  {
    ScratchFolder inner("inner");
    inner_path = inner.path();
    EXPECT_EQ(inner_path.parent_path(), outer.path());
    EXPECT_EQ(inner_path.filename().string().rfind("inner.", 0), 0u) << inner_path;
    const std::string written = inner.write("a/b/file", std::string("x\0y", 3));
    EXPECT_EQ(written, inner.file("a/b/file"));
    EXPECT_EQ(std::filesystem::file_size(written), 3u);
    EXPECT_EQ(std::filesystem::status(inner_path).permissions(), std::filesystem::perms::owner_all);
  }
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_FALSE(std::filesystem::exists(inner_path));
  EXPECT_TRUE(std::filesystem::is_empty(outer.path()));

  ::setenv("TMPDIR", (outer.str() + "/missing").c_str(), 1);
  EXPECT_THROW(ScratchFolder("nowhere"), std::runtime_error);
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
