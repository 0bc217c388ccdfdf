// Several processes on one view, one segment or one queue. Peers are separate programs on the shared
// library, started and bounded by each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>

#include "port/failure.h"
#include "port/observer.h"
#include "port/platform.h"
#include "src/handles.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

using namespace std::chrono_literals;

class ProcessTest : public StoreTest {
 protected:
  void SetUp() override {
    segment_ = unique_object("seg");
    view_name_ = unique_view("v");
  }
  void attach() {
    ASSERT_EQ(KRshm_SegmentAttach(segment_.c_str(), 1 << 20), 0);
    view_ = KRvf_ViewAttach(view_name_.c_str());
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    if (view_) KRvf_ViewDetach(view_);
    StoreTest::TearDown();
  }
  std::vector<std::string> join_args() {
    return {"seg", segment_, std::to_string(1 << 20), "view", view_name_};
  }
  static std::vector<std::string> operator_plus(std::vector<std::string> a,
                                                const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::int32_t users() {
    std::int32_t users = -1;
    EXPECT_EQ(KRvf_ViewUsers(view_, &users), 0);
    return users;
  }

  std::string segment_;
  std::string view_name_;
  ViewHandle* view_ = nullptr;
};

// The views one process keeps attached do not hold descriptors: at the usual soft limit of 1,024 a
// process attaches ten thousand distinct views. Their lock objects still end with their last user,
// whether it detaches or is killed.
TEST_F(ProcessTest, TenThousandViewsFitUnderTheDefaultDescriptorLimit) {
  constexpr int kViews = 10'000;
  const std::string prefix = unique_view("many");
  const std::vector<std::string> names = {prefix + "-0", prefix + "-" + std::to_string(kViews - 1)};
  const std::vector<std::string> join = {"seg",   segment_, std::to_string(16 << 20), "nofile", "1024",
                                         "views", prefix,   std::to_string(kViews)};
  {
    Peer detaching(operator_plus(join, {"unviews"}));
    EXPECT_EQ(detaching.line(), "seg 0");
    EXPECT_EQ(detaching.line(), "nofile 0");
    EXPECT_EQ(detaching.line(120s), "views " + std::to_string(kViews));
    EXPECT_EQ(detaching.line(120s), "unviews 0");
    EXPECT_EQ(detaching.finish(), 0);
  }
  for (const std::string& name : names) {
    EXPECT_FALSE(shm_exists(port::lock_name(name))) << name;
    EXPECT_FALSE(shm_exists(port::Lifetime::companion_name(port::lock_name(name)))) << name;
  }
  {
    Peer killed(operator_plus(join, {"ready", "hang"}));
    EXPECT_EQ(killed.line(), "seg 0");
    EXPECT_EQ(killed.line(), "nofile 0");
    EXPECT_EQ(killed.line(120s), "views " + std::to_string(kViews));
    ASSERT_EQ(killed.line(), "ready");
    for (const std::string& name : names)
      EXPECT_TRUE(port::has_live_members(port::lock_name(name))) << name;
    killed.kill_hard();
  }
  // The killed process's memberships ended with it: the next user of a name is its first again.
  ASSERT_EQ(KRshm_SegmentAttach(segment_.c_str(), 1 << 20), 0);
  for (const std::string& name : names)
    EXPECT_FALSE(port::has_live_members(port::lock_name(name))) << name;
  // Each name's stale objects go with its next first user; here every name gets one.
  for (int n = 0; n < kViews; ++n) {
    const std::string name = prefix + "-" + std::to_string(n);
    ViewHandle* view = KRvf_ViewAttach(name.c_str());
    ASSERT_NE(view, nullptr) << name;
    KRvf_ViewDetach(view);
  }
  for (const std::string& name : names) {
    EXPECT_FALSE(shm_exists(port::lock_name(name))) << name;
    EXPECT_FALSE(shm_exists(port::Lifetime::companion_name(port::lock_name(name)))) << name;
  }
}

// A process that holds the gate of an object's lifetime file (any process that may open the file can)
// costs a joiner a failure result after the bound, not its progress. The peer lets the gate go only
// long after the bound, so a joiner that waited for it would be let in and answer success.
TEST_F(ProcessTest, AHeldLifetimeGateFailsTheJoinAfterTheBound) {
  ASSERT_EQ(KRshm_SegmentAttach(segment_.c_str(), 1 << 20), 0);
  struct Case {
    const char* what;
    std::string object;
    std::function<bool()> join;
  };
  const std::string other_segment = unique_object("gated");
  const std::string other_view = unique_view("gated");
  const Case cases[] = {
      {"view lock", port::lock_name(other_view),
       [&] {
         ViewHandle* view = KRvf_ViewAttach(other_view.c_str());
         KRvf_ViewDetach(view);
         return view != nullptr;
       }},
      {"segment", port::object_name(other_segment),
       [&] {
         Store::instance().reset();
         return KRshm_SegmentAttach(other_segment.c_str(), 1 << 20) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string companion = port::Lifetime::companion_name(c.object);
    const int fd = ::shm_open(companion.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    Peer holder({"gate", "/dev/shm" + companion, "20000"});
    ASSERT_EQ(holder.line(), "gate 0");
    port::set_held_wait(300ms);
    EXPECT_FALSE(c.join()) << "joined through a held gate";
    port::set_held_wait(port::kHeldWait);
    holder.kill_hard();
    ::shm_unlink(companion.c_str());
    EXPECT_FALSE(shm_exists(c.object));
  }
}

// An object another user could write (world-writable), made in advance under a name the store is
// about to use, is refused at once: the join fails instead of trusting what is in it.
TEST_F(ProcessTest, AWorldWritableObjectMadeInAdvanceIsRefused) {
  ASSERT_EQ(KRshm_SegmentAttach(segment_.c_str(), 1 << 20), 0);
  const std::string other_segment = unique_object("planted");
  const std::string other_view = unique_view("planted");
  struct Case {
    const char* what;
    std::string companion;
    std::function<bool()> join;
  };
  const Case cases[] = {
      {"view lock", port::Lifetime::companion_name(port::lock_name(other_view)),
       [&] {
         ViewHandle* view = KRvf_ViewAttach(other_view.c_str());
         KRvf_ViewDetach(view);
         return view != nullptr;
       }},
      {"segment", port::Lifetime::companion_name(port::object_name(other_segment)),
       [&] {
         Store::instance().reset();
         return KRshm_SegmentAttach(other_segment.c_str(), 1 << 20) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = ::shm_open(c.companion.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    EXPECT_FALSE(c.join()) << "joined through a world-writable file";
    // The failure names the object and why.
    try {
      port::refuse_foreign(fd, c.companion);
      ADD_FAILURE() << "not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.companion + ": refused: writable by every user");
    }
    ::close(fd);
    ::shm_unlink(c.companion.c_str());
  }
  EXPECT_FALSE(shm_exists(port::object_name(other_segment)));
  EXPECT_FALSE(shm_exists(port::lock_name(other_view)));
}

// Service accounts of one group share a segment; a user outside the group is refused, and so is root
// when it is not in the group. The peers run as other uids through setpriv.
TEST_F(ProcessTest, AccountsOfOneGroupShareAndOthersAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "running peers as other users needs root";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  const auto as = [](int uid, int gid) {
    return std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                    "--regid=" + std::to_string(gid), "--clear-groups"};
  };
  constexpr int kGroup = 61000, kFirst = 61001, kSecond = 61002, kOutsider = 61003;
  // The umask decides what the group may do: 007 keeps read and write for it.
  const mode_t umask_before = ::umask(007);
  {
    Peer first(operator_plus(join_args(), {"add", "7", "ready", "wait", "detach"}), as(kFirst, kGroup));
    EXPECT_EQ(first.line(), "seg 0");
    EXPECT_EQ(first.line(), "view ok");
    EXPECT_EQ(first.line(), "add 0");
    ASSERT_EQ(first.line(), "ready");
    const std::vector<std::string> join{"seg", segment_, "0", "view", view_name_, "size"};
    Peer second(join, as(kSecond, kGroup));
    EXPECT_EQ(second.line(), "seg 0");
    EXPECT_EQ(second.line(), "view ok");
    EXPECT_EQ(second.line(), "size 1");
    EXPECT_EQ(second.finish(), 0);
    Peer outsider(join, as(kOutsider, kOutsider));
    EXPECT_EQ(outsider.line(), "seg 1");
    EXPECT_EQ(outsider.line(), "view null");
    EXPECT_EQ(outsider.finish(), 0);
    // Root is not in the group either.
    EXPECT_EQ(KRshm_SegmentAttach(segment_.c_str(), 0), 1);
    first.say("go");
    EXPECT_EQ(first.line(), "detach 0");
    EXPECT_EQ(first.finish(), 0);
  }
  ::umask(umask_before);
  EXPECT_FALSE(shm_exists(port::object_name(segment_)));
}

TEST_F(ProcessTest, CountsAndItemsAreShared) {
  attach();
  const _mitem item = make_item(1);
  KRvf_ListAdd(view_, &item);
  Peer peer(operator_plus(join_args(), {"users", "size", "add", "2", "ready", "wait", "detach"}));
  EXPECT_EQ(peer.line(), "seg 0");
  EXPECT_EQ(peer.line(), "view ok");
  EXPECT_EQ(peer.line(), "users 2");
  EXPECT_EQ(peer.line(), "size 1");
  EXPECT_EQ(peer.line(), "add 0");
  EXPECT_EQ(peer.line(), "ready");
  EXPECT_EQ(KRvf_ListSize(view_), 2);
  EXPECT_EQ(users(), 2);
  peer.say("go");
  EXPECT_EQ(peer.line(), "detach 0");
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_EQ(users(), 1);
}

TEST_F(ProcessTest, NoLostUpdateUnderTheLock) {
  attach();
  const _mitem counter = make_item(9);
  KRvf_ListAdd(view_, &counter);
  constexpr int kPeers = 4, kRounds = 300;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(
        std::make_unique<Peer>(operator_plus(join_args(), {"incr", "9", std::to_string(kRounds)})));
  }
  for (auto& peer : peers) {
    EXPECT_EQ(peer->line(), "seg 0");
    EXPECT_EQ(peer->line(), "view ok");
    EXPECT_EQ(peer->line(60s), "incr done");
    EXPECT_EQ(peer->finish(), 0);
  }
  _mitem* item = nullptr;
  ASSERT_EQ(KRvf_ListFirst(view_, &item), 0);
  std::uint32_t value;
  std::memcpy(&value, item->head, sizeof value);
  EXPECT_EQ(value, static_cast<std::uint32_t>(kPeers * kRounds));
  // The peers ended without detaching: their counts stay raised while the segment lasts.
  EXPECT_EQ(users(), 1 + kPeers);
}

TEST_F(ProcessTest, LockOfAKilledHolderGoesToTheNextWaiter) {
  attach();
  Peer peer(operator_plus(join_args(), {"lock", "ready", "hang"}));
  EXPECT_EQ(peer.line(), "seg 0");
  EXPECT_EQ(peer.line(), "view ok");
  EXPECT_EQ(peer.line(), "lock 0");
  EXPECT_EQ(peer.line(), "ready");
  EXPECT_FALSE(resolve(view_)->lock(50ms));
  peer.kill_hard();
  EXPECT_EQ(KRvf_ViewLock(view_), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view_), 0);
  EXPECT_EQ(users(), 2) << "a killed process never detached";
}

TEST_F(ProcessTest, ViewsOfOneNameInTwoSegmentsShareTheLock) {
  attach();
  const std::string other_segment = unique_object("seg");
  Peer peer({"seg", other_segment, "65536", "view", view_name_, "lock", "ready", "wait", "unlock", "wait"});
  EXPECT_EQ(peer.line(), "seg 0");
  EXPECT_EQ(peer.line(), "view ok");
  EXPECT_EQ(peer.line(), "lock 0");
  EXPECT_EQ(peer.line(), "ready");
  EXPECT_FALSE(resolve(view_)->lock(50ms));
  peer.say("go");
  EXPECT_EQ(peer.line(), "unlock 0");
  EXPECT_EQ(KRvf_ViewLock(view_), 0);
  KRvf_ViewUnlock(view_);
  std::int32_t users = -1;
  KRvf_ViewUsers(view_, &users);
  EXPECT_EQ(users, 1) << "the lists stay apart";
  peer.say("go");
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(ProcessTest, SegmentEndsWithItsLastProcess) {
  Peer peer(operator_plus(join_args(), {"add", "1"}));
  EXPECT_EQ(peer.line(), "seg 0");
  EXPECT_EQ(peer.line(), "view ok");
  EXPECT_EQ(peer.line(), "add 0");
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_FALSE(shm_exists(segment_));
  EXPECT_EQ(KRshm_SegmentAttach(segment_.c_str(), 0), 1) << "no segment is left to open";
}

TEST_F(ProcessTest, SegmentLastsWhileAnyProcessIsAttached) {
  attach();
  Peer peer({"seg", segment_, "0", "view", view_name_, "add", "1", "add", "2"});
  EXPECT_EQ(peer.line(), "seg 0") << "size 0 opens the existing segment";
  EXPECT_EQ(peer.line(), "view ok");
  EXPECT_EQ(peer.line(), "add 0");
  EXPECT_EQ(peer.line(), "add 0");
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_EQ(KRvf_ListSize(view_), 2);
  EXPECT_EQ(users(), 2);
}

TEST_F(ProcessTest, SegmentOfKilledProcessesIsFoundNewAndEmpty) {
  Peer peer(operator_plus(join_args(), {"add", "1", "ready", "hang"}));
  EXPECT_EQ(peer.line(), "seg 0");
  EXPECT_EQ(peer.line(), "view ok");
  EXPECT_EQ(peer.line(), "add 0");
  EXPECT_EQ(peer.line(), "ready");
  peer.kill_hard();
  EXPECT_TRUE(shm_exists(segment_)) << "nothing runs at kill -9; the next attach reclaims it";
  attach();
  EXPECT_EQ(KRvf_ListSize(view_), 0);
  EXPECT_EQ(users(), 1);
}

using Bytes = std::array<unsigned char, KRVF_PACKAGE_SIZE>;

class QueueProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { name_ = unique_object("q"); }
  static int first_byte_received(QueueHandle* queue) {
    Bytes bytes{};
    return KRvf_QueueRecv(queue, bytes.data()) == 0 ? bytes[0] : -1;
  }
  std::string name_;
};

TEST_F(QueueProcessTest, QueueOutlivesASenderThatLeft) {
  QueueHandle* queue = KRvf_QueueAttach(name_.c_str(), 4);
  Peer peer({"qopen", name_, "10", "qsend", "1", "qsend", "2", "qdetach"});
  EXPECT_EQ(peer.line(), "qopen ok");
  EXPECT_EQ(peer.line(), "qsend 0");
  EXPECT_EQ(peer.line(), "qsend 0");
  EXPECT_EQ(peer.line(), "qdetach 0");
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_EQ(first_byte_received(queue), 1);
  EXPECT_EQ(first_byte_received(queue), 2);
  KRvf_QueueDetach(queue);
}

TEST_F(QueueProcessTest, QueueEndsWithTheProcessOfItsLastHandle) {
  Peer peer({"qopen", name_, "4", "qsend", "1"});
  EXPECT_EQ(peer.line(), "qopen ok");
  EXPECT_EQ(peer.line(), "qsend 0");
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_FALSE(shm_exists(name_)) << "the handle ended with its process";
}

TEST_F(QueueProcessTest, QueueOfKilledProcessesIsFoundNewAndEmpty) {
  Peer peer({"qopen", name_, "4", "qsend", "1", "hang"});
  EXPECT_EQ(peer.line(), "qopen ok");
  EXPECT_EQ(peer.line(), "qsend 0");
  peer.kill_hard();
  QueueHandle* queue = KRvf_QueueAttach(name_.c_str(), 2);
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(resolve(queue)->capacity(), 2u);
  EXPECT_EQ(resolve(queue)->pending(), 0u);
  KRvf_QueueDetach(queue);
}

TEST_F(QueueProcessTest, PeerGetsTheFirstCapacityAndBlocksWhenFull) {
  QueueHandle* queue = KRvf_QueueAttach(name_.c_str(), 2);
  Peer peer({"qopen", name_, "10", "qsend", "1", "qsend", "2", "qsend", "3", "qdetach"});
  EXPECT_EQ(peer.line(), "qopen ok");
  EXPECT_EQ(peer.line(), "qsend 0");
  EXPECT_EQ(peer.line(), "qsend 0");
  EXPECT_TRUE(peer.silent_for(300ms)) << "the third send waits for room";
  EXPECT_EQ(first_byte_received(queue), 1);
  EXPECT_EQ(peer.line(), "qsend 0");
  EXPECT_EQ(peer.line(), "qdetach 0");
  EXPECT_EQ(first_byte_received(queue), 2);
  EXPECT_EQ(first_byte_received(queue), 3);
  EXPECT_EQ(peer.finish(), 0);
  KRvf_QueueDetach(queue);
}

TEST_F(QueueProcessTest, ReceiverInAnotherProcessWaitsForAPackage) {
  QueueHandle* queue = KRvf_QueueAttach(name_.c_str(), 2);
  Peer peer({"qopen", name_, "2", "qrecv", "qdetach"});
  EXPECT_EQ(peer.line(), "qopen ok");
  EXPECT_TRUE(peer.silent_for(300ms));
  Bytes bytes;
  bytes.fill(77);
  ASSERT_EQ(KRvf_QueueSend(queue, bytes.data()), 0);
  EXPECT_EQ(peer.line(), "qrecv 0 77");
  EXPECT_EQ(peer.line(), "qdetach 0");
  EXPECT_EQ(peer.finish(), 0);
  KRvf_QueueDetach(queue);
}

TEST_F(QueueProcessTest, EachSendersPackagesArriveInOrder) {
  QueueHandle* queue = KRvf_QueueAttach(name_.c_str(), 8);
  Peer low({"qopen", name_, "8", "qsend", "10", "qsend", "11", "qsend", "12", "qdetach"});
  Peer high({"qopen", name_, "8", "qsend", "20", "qsend", "21", "qsend", "22", "qdetach"});
  EXPECT_EQ(low.finish(), 0);
  EXPECT_EQ(high.finish(), 0);
  std::vector<int> from_low, from_high;
  for (int i = 0; i < 6; ++i) {
    const int got = first_byte_received(queue);
    (got < 20 ? from_low : from_high).push_back(got);
  }
  EXPECT_EQ(from_low, (std::vector<int>{10, 11, 12}));
  EXPECT_EQ(from_high, (std::vector<int>{20, 21, 22}));
  KRvf_QueueDetach(queue);
}

// A waiter killed in its wait leaves nothing that blocks the living. Before, the dead waiter took the
// next wake-up and the one after hung for good inside the condition variable: the sender (or
// receiver) that should wake the next live waiter never returned.
TEST_F(QueueProcessTest, KilledReceiverNeverBlocksSendersOrLaterReceivers) {
  QueueHandle* queue = KRvf_QueueAttach(name_.c_str(), 2);
  ASSERT_NE(queue, nullptr);
  Peer dead({"qopen", name_, "2", "qrecv"});
  EXPECT_EQ(dead.line(), "qopen ok");
  EXPECT_TRUE(dead.silent_for(200ms)) << "the receiver waits on the empty queue";
  dead.kill_hard();

  Bytes bytes{};
  bytes.fill(30);
  ASSERT_EQ(KRvf_QueueSend(queue, bytes.data()), 0);  // its wake-up went to the dead receiver
  EXPECT_EQ(first_byte_received(queue), 30);
  Peer live({"qopen", name_, "2", "qrecv", "qdetach"});
  EXPECT_EQ(live.line(), "qopen ok");
  EXPECT_TRUE(live.silent_for(200ms)) << "a live receiver waits now";
  bytes.fill(31);
  EXPECT_EQ(KRvf_QueueSend(queue, bytes.data()), 0);
  EXPECT_EQ(live.line(), "qrecv 0 31");
  EXPECT_EQ(live.line(), "qdetach 0");
  EXPECT_EQ(live.finish(), 0);
  EXPECT_EQ(resolve(queue)->pending(), 0u);
  KRvf_QueueDetach(queue);
}

TEST_F(QueueProcessTest, KilledSenderNeverBlocksReceiversOrLaterSenders) {
  QueueHandle* queue = KRvf_QueueAttach(name_.c_str(), 2);
  ASSERT_NE(queue, nullptr);
  Bytes bytes{};
  for (unsigned char fill : {1, 2}) {
    bytes.fill(fill);
    ASSERT_EQ(KRvf_QueueSend(queue, bytes.data()), 0);
  }
  Peer dead({"qopen", name_, "2", "qsend", "9"});
  EXPECT_EQ(dead.line(), "qopen ok");
  EXPECT_TRUE(dead.silent_for(200ms)) << "the sender waits on the full queue";
  dead.kill_hard();

  EXPECT_EQ(first_byte_received(queue), 1);  // its wake-up went to the dead sender
  bytes.fill(3);
  ASSERT_EQ(KRvf_QueueSend(queue, bytes.data()), 0);
  Peer live({"qopen", name_, "2", "qsend", "8", "qdetach"});
  EXPECT_EQ(live.line(), "qopen ok");
  EXPECT_TRUE(live.silent_for(200ms)) << "a live sender waits now";
  EXPECT_EQ(first_byte_received(queue), 2);
  EXPECT_EQ(live.line(), "qsend 0");
  EXPECT_EQ(live.line(), "qdetach 0");
  EXPECT_EQ(live.finish(), 0);
  // In order, and nothing of the dead sender's.
  EXPECT_EQ(first_byte_received(queue), 3);
  EXPECT_EQ(first_byte_received(queue), 8);
  EXPECT_EQ(resolve(queue)->pending(), 0u);
  KRvf_QueueDetach(queue);
}

// A wrapper that runs the peer in a mount namespace of its own, with a 64 MB /dev/shm that goes
// with it.
std::vector<std::string> small_dev_shm() {
  return {"/usr/bin/unshare",
          "--mount",
          "--propagation",
          "private",
          "/bin/sh",
          "-c",
          "mount -t tmpfs -o size=64m vfstore-test /dev/shm && exec \"$0\" \"$@\""};
}

// Space the file system cannot back fails the attach; nothing ever dies of SIGBUS touching it.
TEST(FullFileSystem, SpaceThatCannotBeBackedIsAFailureResultNeverASignal) {
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "a private /dev/shm needs root and unshare";
  const std::string segment = "/" + tag() + "big";
  const std::string queue = "/" + tag() + "bigq";
  Peer peer({"seg", segment, "2147483647", "seg", segment, "50331648", "view", tag() + "v", "fill", "qopen",
             queue, "2147483647", "qopen", queue, "4"},
            small_dev_shm());
  EXPECT_EQ(peer.line(), "seg 1") << "2 GB cannot be had on a 64 MB file system";
  EXPECT_EQ(peer.line(), "seg 0") << "48 MB can, and is retried with the new size";
  EXPECT_EQ(peer.line(), "view ok");
  const std::string fill = peer.line();
  EXPECT_EQ(fill.rfind("fill ", 0), 0u) << fill;
  EXPECT_EQ(fill.substr(fill.size() - 2), " 1") << "the add that finds no room answers 1";
  EXPECT_GT(std::stoi(fill.substr(5)), 100000) << fill;
  EXPECT_EQ(peer.line(), "qopen null") << "a queue of 64 GB cannot be had";
  EXPECT_EQ(peer.line(), "qopen ok");
  EXPECT_EQ(peer.finish(), 0) << "the peer ends normally, not by a signal";
}

}  // namespace
}  // namespace vfstore::test
