// Helpers shared by the vfstore tests: names unique to the test process, records, a peer process
// driven over pipes, and a look into /dev/shm.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/store.h"
#include "vfstore.h"

namespace vfstore::test {

// "vfs-test-<pid>-": every object a test makes carries it, so leftovers can be traced to the test.
std::string tag();
// A view name unique in this process.
std::string unique_view(const std::string& what);
// A segment or queue name unique in this process (with the leading "/").
std::string unique_object(const std::string& what);

// A record with `key` and `id` in its first payload byte, to tell records apart.
_mitem make_item(std::uint32_t key, unsigned char id = 0);

bool shm_exists(const std::string& system_name);
// Entries of /dev/shm whose name contains `text`.
std::vector<std::string> shm_entries_containing(const std::string& text);

// Under the segment's lock (so after any recovery it brings): what Segment::check finds, plus every
// view whose user count and list are not both in the directory. Empty when the segment is whole.
std::string segment_problems(Segment& segment);

// Attaches this process to a fresh segment of its own; every test that needs a segment starts here.
void attach_test_segment(std::int32_t size = 1 << 20);

// Each test leaves the process detached from its segment, as a freshly loaded library would be.
class StoreTest : public ::testing::Test {
 protected:
  void TearDown() override { Store::instance().reset(); }
};

// The path of the tests/peer program.
std::string peer_path();

// A peer process running tests/peer with `args`, talking over its stdin and stdout. Every wait is
// bounded; a peer still running at destruction is killed.
class Peer {
 public:
  // `wrapper`, when given, is a program line that runs the peer: the peer's path and `args` follow it.
  explicit Peer(const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {});
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The next line of output, or "<timeout>" / "<eof>".
  std::string line(std::chrono::milliseconds wait = std::chrono::seconds(30));
  void say(const std::string& text);
  // True when the peer neither writes nor ends within `wait`: it is blocked.
  bool silent_for(std::chrono::milliseconds wait);
  // Exit status, or -1 when it had to be killed after the wait.
  int finish(std::chrono::milliseconds wait = std::chrono::seconds(60));
  void kill_hard();

 private:
  pid_t pid_ = -1;
  int to_peer_ = -1;
  int from_peer_ = -1;
  std::string buffer_;
};

}  // namespace vfstore::test
