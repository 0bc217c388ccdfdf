#include "port/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "port/sys.h"
#include "scratch_folder.h"
#include "tests/sys_override.h"

namespace fs = std::filesystem;

namespace mailmorph::port {
namespace {

class Pending : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_))
      n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  std::string content(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(PendingFile& f, const std::string& bytes) {
    ASSERT_EQ(::write(f.descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  voicemsg::test::ScratchFolder scratch_{"mailmorph-pending"};
  const fs::path& dir_ = scratch_.path();
};

// Until it is committed the file has no name, so a process killed meanwhile leaves nothing.
TEST_F(Pending, InvisibleUntilCommitted) {
  auto file = PendingFile::create((dir_ / "a.xml").string());
  write(*file, "result");
  EXPECT_TRUE(names().empty());
  file->commit();
  EXPECT_EQ(names(), std::vector<std::string>{"a.xml"});
  EXPECT_EQ(content("a.xml"), "result");
}

TEST_F(Pending, DroppedWithoutCommitLeavesNothing) {
  std::ofstream(dir_ / "a.xml") << "old";
  {
    auto file = PendingFile::create((dir_ / "a.xml").string());
    write(*file, "new");
  }
  EXPECT_EQ(names(), std::vector<std::string>{"a.xml"});
  EXPECT_EQ(content("a.xml"), "old");
}

TEST_F(Pending, CommitReplacesAnExistingFile) {
  std::ofstream(dir_ / "a.xml") << "old";
  auto file = PendingFile::create((dir_ / "a.xml").string());
  write(*file, "new");
  file->commit();
  EXPECT_EQ(names(), std::vector<std::string>{"a.xml"});
  EXPECT_EQ(content("a.xml"), "new");
}

TEST_F(Pending, FailuresCarryTheirNumber) {
  try {
    PendingFile::create((dir_ / "missing" / "a.xml").string());
    ADD_FAILURE() << "created in a missing directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), ENOENT);
  }
  fs::create_directory(dir_ / "a.xml");
  auto file = PendingFile::create((dir_ / "a.xml").string());
  try {
    file->commit();
    ADD_FAILURE() << "committed over a directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), EISDIR);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"a.xml"});
}

TEST(PendingNames, OnlyTheTemporaryForm) {
  EXPECT_TRUE(is_pending_file_name(L".mailmorph-Ab12Cd"));
  for (const wchar_t* name : {L".mailmorph-Ab12C", L".mailmorph-Ab12Cde", L".mailmorph-Ab1.Cd",
                              L"mailmorph-Ab12Cd", L"a.vduser", L".mailmorph-Ab12C\u00e9"})
    EXPECT_FALSE(is_pending_file_name(name)) << name;
}

// Another process keeps appending to an input while it is read (the fake read plays that
// process): only the bytes the file had when it was opened are read.
TEST(InputFile, ReadsNoMoreThanItsSizeAtOpen) {
  static int writer = -1;
  static int appended = 0;
  voicemsg::test::ScratchFolder scratch("mailmorph-grow");
  const fs::path path = scratch.path() / "m.vduser";
  const std::string initial(100000, 'a');
  std::ofstream(path, std::ios::binary) << initial;
  writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  appended = 0;
  SysOverride<sys::ReadCall> grow(sys::read, [](int fd, void* buffer, size_t count) -> ssize_t {
    const ssize_t n = ::read(fd, buffer, count);
    if (appended < 200) {
      const std::string more(70000, 'y');
      if (::write(writer, more.data(), more.size()) == static_cast<ssize_t>(more.size())) ++appended;
    }
    return n;
  });
  auto bytes = read_regular_file(path.string());
  ::close(writer);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(appended, 0);
  EXPECT_EQ(bytes->size(), initial.size());
  EXPECT_EQ(bytes->find_first_not_of('a'), std::string::npos);
}

// The listing says which entries are regular files, so those are opened without a look first;
// an entry listed so that has become a named pipe is still not read.
TEST(InputFile, ListedKindSavesTheLookButNotTheCheck) {
  voicemsg::test::ScratchFolder scratch("mailmorph-kinds");
  std::ofstream(scratch.path() / "file") << "bytes";
  fs::create_directory(scratch.path() / "dir");
  ASSERT_EQ(mkfifo((scratch.path() / "pipe").c_str(), 0600), 0);
  auto e = DirEnumeration::open((scratch.path().wstring()) + L"/*");
  std::vector<std::pair<std::wstring, bool>> seen;
  while (e.next() == WalkStep::kEntry)
    seen.emplace_back(e.current().name, e.current().listed_regular);
  EXPECT_EQ(seen, (std::vector<std::pair<std::wstring, bool>>{
                      {L".", false}, {L"..", false}, {L"dir", false}, {L"file", true}, {L"pipe", false}}));
  EXPECT_EQ(read_regular_file((scratch.path() / "file").string(), true), std::optional<std::string>("bytes"));
  EXPECT_EQ(read_regular_file((scratch.path() / "pipe").string(), true), std::nullopt);
  EXPECT_EQ(read_regular_file((scratch.path() / "dir").string(), true), std::nullopt);
}

// An input that shrinks while it is read ends where it ends.
TEST(InputFile, ShrunkWhileReadEndsEarly) {
  static std::string target;
  static bool shrunk = false;
  voicemsg::test::ScratchFolder scratch("mailmorph-shrink");
  target = (scratch.path() / "m.vduser").string();
  std::ofstream(target, std::ios::binary) << std::string(200000, 'b');
  shrunk = false;
  SysOverride<sys::ReadCall> shrink(sys::read, [](int fd, void* buffer, size_t count) -> ssize_t {
    if (!shrunk) shrunk = ::truncate(target.c_str(), 1000) == 0;
    return ::read(fd, buffer, count);
  });
  auto bytes = read_regular_file(target);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(shrunk);
  EXPECT_EQ(bytes->size(), 1000u);
  EXPECT_EQ(bytes->find_first_not_of('b'), std::string::npos);
}

// The end of an enumeration is a step of its own, also for a directory with only "." and "..".
TEST(Enumeration, EndsWithItsOwnStep) {
  voicemsg::test::ScratchFolder scratch("mailmorph-enum");
  const fs::path pattern = scratch.path();
  auto e = DirEnumeration::open(pattern.wstring() + L"/*");
  std::vector<std::wstring> seen;
  while (e.next() == WalkStep::kEntry)
    seen.push_back(e.current().name);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L".", L".."}));
  EXPECT_EQ(e.next(), WalkStep::kEnd);
  fs::remove_all(pattern);
  try {
    DirEnumeration::open(pattern.wstring() + L"/*");
    ADD_FAILURE() << "opened a missing directory";
  } catch (const Error& failure) {
    EXPECT_EQ(failure.number(), ENOENT);
  }
}

}  // namespace
}  // namespace mailmorph::port
