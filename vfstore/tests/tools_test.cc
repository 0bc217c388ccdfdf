// vfstorectl run beside processes that use the library: what it reports, that it counts as no user,
// changes nothing, and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "port/platform.h"
#include "src/handles.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace vfstore::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

json parse(const ToolRun& run) {
  try {
    return json::parse(run.out);
  } catch (const json::exception& e) {
    ADD_FAILURE() << "not JSON (" << e.what() << "): " << run.out;
    return json();
  }
}

// The payload as the tool prints it: head then tail, in hex.
std::string payload_of(const _mitem& item) {
  std::string text;
  auto add = [&](const unsigned char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", bytes[i]);
      text += two;
    }
  };
  add(item.head, sizeof item.head);
  add(item.tail, sizeof item.tail);
  return text;
}

class ToolTest : public StoreTest {
 protected:
  void SetUp() override {
    segment_ = unique_object("seg");
    view_name_ = unique_view("v");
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
  static std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::int32_t users() {
    std::int32_t users = -1;
    EXPECT_EQ(KRvf_ViewUsers(view_, &users), 0);
    return users;
  }
  json view_entry(const json& listing, const std::string& name) {
    for (const auto& view : listing["views"])
      if (view["name"] == name) return view;
    ADD_FAILURE() << "no view " << name << " in " << listing.dump();
    return json();
  }

  std::string segment_;
  std::string view_name_;
  ViewHandle* view_ = nullptr;
};

TEST_F(ToolTest, ViewsShowsUsersItemsAndLocksAndChangesNoUserCount) {
  const _mitem first = make_item(7, 1);
  const _mitem second = make_item(9, 2);
  ASSERT_EQ(KRvf_ListAdd(view_, &first), 0);
  ASSERT_EQ(KRvf_ListAdd(view_, &second), 0);
  const std::string other = unique_view("w");
  Peer peer(plus(join_args(), {"users", "ready", "wait", "users", "detach"}));
  ASSERT_EQ(peer.line(), "seg 0");
  ASSERT_EQ(peer.line(), "view ok");
  ASSERT_EQ(peer.line(), "users 2");
  ASSERT_EQ(peer.line(), "ready");
  ViewHandle* second_view = KRvf_ViewAttach(other.c_str());
  ASSERT_NE(second_view, nullptr);

  // ToolRun a few times: an observer that joined would leave the counts raised or lowered.
  for (int round = 0; round < 3; ++round) {
    // The flag may come before or after the command.
    const ToolRun run =
        round == 0 ? run_tool({"--json", "views", segment_}) : run_tool({"views", segment_, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json listing = parse(run);
    EXPECT_EQ(listing["segment"], segment_);
    const json mine = view_entry(listing, view_name_);
    EXPECT_EQ(mine["users"], 2);
    EXPECT_EQ(mine["items"], 2);
    EXPECT_EQ(mine["lock"], "free");
    const json theirs = view_entry(listing, other);
    EXPECT_EQ(theirs["users"], 1);
    EXPECT_EQ(theirs["items"], 0);
    EXPECT_EQ(users(), 2);
  }
  const ToolRun text = run_tool({"views", segment_});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("VIEW"), std::string::npos);
  EXPECT_NE(text.out.find(view_name_), std::string::npos);

  peer.say("go");
  EXPECT_EQ(peer.line(), "users 2");
  EXPECT_EQ(peer.line(), "detach 0");
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_EQ(users(), 1);
  EXPECT_EQ(KRvf_ViewDetach(second_view), 0);
}

TEST_F(ToolTest, DumpListsItemsInOrderAndWaitsBoundedForAHeldLock) {
  const std::vector<_mitem> items = {make_item(3, 0xa1), make_item(1, 0x5c), make_item(3, 0x07)};
  for (const auto& item : items)
    ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);

  Peer peer(plus(join_args(), {"lock", "wait", "unlock", "detach"}));
  ASSERT_EQ(peer.line(), "seg 0");
  ASSERT_EQ(peer.line(), "view ok");
  ASSERT_EQ(peer.line(), "lock 0");

  const json held = parse(run_tool({"--json", "views", segment_}));
  EXPECT_EQ(view_entry(held, view_name_)["lock"], "held");
  const ToolRun busy = run_tool({"dump", view_name_, segment_, "--wait", "200"});
  EXPECT_EQ(busy.status, 1);
  EXPECT_TRUE(busy.out.empty()) << busy.out;
  EXPECT_NE(busy.err.find("not had within 200 ms"), std::string::npos) << busy.err;
  EXPECT_EQ(std::count(busy.err.begin(), busy.err.end(), '\n'), 1) << busy.err;

  peer.say("go");
  EXPECT_EQ(peer.line(), "unlock 0");
  EXPECT_EQ(peer.line(), "detach 0");
  EXPECT_EQ(peer.finish(), 0);

  const ToolRun run = run_tool({"--json", "dump", view_name_, segment_});
  ASSERT_EQ(run.status, 0) << run.err;
  const json dump = parse(run);
  ASSERT_EQ(dump["items"].size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(dump["items"][i]["key"], items[i].key) << i;
    EXPECT_EQ(dump["items"][i]["payload"], payload_of(items[i])) << i;
  }
  const ToolRun text = run_tool({"dump", view_name_, segment_});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find(payload_of(items[1])), std::string::npos) << text.out;
  // The tool let go of the lock: this process takes it at once.
  EXPECT_EQ(KRvf_ViewLock(view_), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view_), 0);
  EXPECT_EQ(users(), 1);
}

// A segment whose links were overwritten (by a stray write, say) makes the tool say it is damaged and
// exit 1, never crash or walk for ever: a directory link out of the segment or back to itself, a list
// link out of the segment or back to its own node.
TEST_F(ToolTest, DamagedLinksEndTheToolsWalksInsteadOfCrashingIt) {
  const _mitem first = make_item(1), second = make_item(2);
  ASSERT_EQ(KRvf_ListAdd(view_, &first), 0);
  ASSERT_EQ(KRvf_ListAdd(view_, &second), 0);
  Segment& segment = Store::instance().storage().segment();
  // The newest entries are the list and the user count of view_; each starts with its link to the
  // entry before it.
  auto* list_link = segment.at<std::uint64_t>(segment.header().directory);
  const std::uint64_t count_entry = *list_link;
  auto* count_link = segment.at<std::uint64_t>(count_entry);
  // A node's forward link is its first field and keeps the distance to its target: 0 is the node.
  auto* node_link = reinterpret_cast<std::uint64_t*>(&resolve(view_)->list().head->next);
  struct Row {
    const char* what;
    std::uint64_t* link;
    std::uint64_t value;
    bool views_damaged;  // the directory is what "views" walks
  } rows[] = {{"directory link out of the segment", list_link, std::uint64_t{1} << 40, true},
              {"directory link back to itself", count_link, count_entry, true},
              {"list link out of the segment", node_link, std::uint64_t{1} << 40, false},
              {"list link back to its own node", node_link, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint64_t kept = *row.link;
    *row.link = row.value;
    const ToolRun views = run_tool({"--json", "views", segment_});
    const ToolRun dump = run_tool({"--json", "dump", view_name_, segment_});
    *row.link = kept;
    if (row.views_damaged) {
      EXPECT_EQ(views.status, 1) << views.out;
      EXPECT_NE(views.err.find("segment damaged: "), std::string::npos) << views.err;
    } else {
      EXPECT_EQ(views.status, 0) << views.err;
      EXPECT_EQ(parse(views)["views"].size(), 1u) << views.out;
    }
    EXPECT_EQ(dump.status, 1) << dump.out;
    EXPECT_NE(dump.err.find("segment damaged: "), std::string::npos) << dump.err;
  }
  const json whole = parse(run_tool({"--json", "dump", view_name_, segment_}));
  EXPECT_EQ(whole["items"].size(), 2u);
}

TEST_F(ToolTest, LockOfAKilledHolderIsShownAbandonedAndDumpRepairsTheList) {
  const _mitem item = make_item(5, 0x33);
  ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);
  Peer peer(plus(join_args(), {"lock", "hang"}));
  ASSERT_EQ(peer.line(), "seg 0");
  ASSERT_EQ(peer.line(), "view ok");
  ASSERT_EQ(peer.line(), "lock 0");
  peer.kill_hard();

  EXPECT_EQ(view_entry(parse(run_tool({"--json", "views", segment_})), view_name_)["lock"], "abandoned");
  const ToolRun run = run_tool({"--json", "dump", view_name_, segment_, "--wait", "5000"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json dump = parse(run);
  ASSERT_EQ(dump["items"].size(), 1u);
  EXPECT_EQ(dump["items"][0]["key"], 5);
  EXPECT_EQ(view_entry(parse(run_tool({"--json", "views", segment_})), view_name_)["lock"], "free");
  // The killed peer's user count stays, as it does for any process that dies attached.
  EXPECT_EQ(users(), 2);
  EXPECT_EQ(KRvf_ViewLock(view_), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view_), 0);
}

// A thread keeps a second view busy: under its lock it adds eight items and removes them again, and
// every so often it detaches and attaches anew. Every run of the tool either shows the view with no
// item (the dump runs under the lock, so it never sees the list half full) or says in one line that
// the view is gone, and the counts stay right.
TEST_F(ToolTest, DumpSeesOnlyWholeChangesOfAViewThatComesAndGoes) {
  const std::string churned = unique_view("churn");
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread churn([&] {
    while (!stop.load()) {
      ViewHandle* v = KRvf_ViewAttach(churned.c_str());
      if (v == nullptr) continue;
      for (int i = 0; i < 200 && !stop.load(); ++i) {
        KRvf_ViewLock(v);
        for (std::uint32_t k = 0; k < 8; ++k) {
          const _mitem item = make_item(k);
          KRvf_ListAdd(v, &item);
        }
        for (std::uint32_t k = 0; k < 8; ++k) {
          const _mitem item = make_item(k);
          KRvf_ListRemove(v, &item);
        }
        KRvf_ViewUnlock(v);
        rounds.fetch_add(1);
      }
      KRvf_ViewDetach(v);
    }
  });
  int shown = 0;
  for (int i = 0; i < 20; ++i) {
    const ToolRun listing = run_tool({"--json", "views", segment_});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(view_entry(parse(listing), view_name_)["users"], 1);
    const ToolRun dump = run_tool({"--json", "dump", churned, segment_, "--wait", "5000"});
    if (dump.status == 0) {
      ++shown;
      EXPECT_EQ(parse(dump)["items"].size(), 0u) << dump.out;
    } else {
      EXPECT_EQ(dump.status, 1) << dump.err;
      EXPECT_EQ(std::count(dump.err.begin(), dump.err.end(), '\n'), 1) << dump.err;
    }
  }
  stop.store(true);
  churn.join();
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(users(), 1);
  std::cout << "dump found the busy view in " << shown << " of 20 runs, over " << rounds.load()
            << " changes\n";
}

// Names the system does not take as they stand (a "/" inside, 259 characters) reach the same lock
// and list as the library's.
TEST_F(ToolTest, ViewsWithNamesTheSystemMapsAreFoundWithTheirLocks) {
  const std::vector<std::string> names = {unique_view("a/b"),
                                          unique_view(std::string(200, 'x')) + std::string(40, 'y')};
  std::vector<ViewHandle*> handles;
  for (const auto& name : names) {
    ASSERT_LT(name.size(), 260u);
    handles.push_back(KRvf_ViewAttach(name.c_str()));
    ASSERT_NE(handles.back(), nullptr) << name;
    const _mitem item = make_item(static_cast<std::uint32_t>(name.size()), 9);
    ASSERT_EQ(KRvf_ListAdd(handles.back(), &item), 0);
  }
  ASSERT_EQ(KRvf_ViewLock(handles[0]), 0);
  const json listing = parse(run_tool({"--json", "views", segment_}));
  EXPECT_EQ(view_entry(listing, names[0])["lock"], "held");
  EXPECT_EQ(view_entry(listing, names[1])["lock"], "free");
  EXPECT_EQ(run_tool({"dump", names[0], segment_, "--wait", "100"}).status, 1);
  ASSERT_EQ(KRvf_ViewUnlock(handles[0]), 0);
  for (const auto& name : names) {
    const ToolRun dump = run_tool({"--json", "dump", name, segment_});
    ASSERT_EQ(dump.status, 0) << name << dump.err;
    const json items = parse(dump)["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["key"], name.size());
  }
  for (ViewHandle* handle : handles)
    EXPECT_EQ(KRvf_ViewDetach(handle), 0);
}

TEST_F(ToolTest, QueuesShowCapacityPackageSizeAndWaitingPackages) {
  const std::string queue = unique_object("q");
  Peer peer({"qopen", queue, "4", "qsend", "1", "qsend", "2", "qsend", "3", "ready", "wait", "qdetach"});
  ASSERT_EQ(peer.line(), "qopen ok");
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(peer.line(), "qsend 0");
  ASSERT_EQ(peer.line(), "ready");

  const std::string missing = unique_object("nq");
  const ToolRun run = run_tool({"--json", "queues", queue, missing});
  EXPECT_EQ(run.status, 1);
  const json figures = parse(run);
  ASSERT_EQ(figures["queues"].size(), 1u);
  EXPECT_EQ(figures["queues"][0]["name"], queue);
  EXPECT_EQ(figures["queues"][0]["capacity"], 4);
  EXPECT_EQ(figures["queues"][0]["package_size"], 32);
  EXPECT_EQ(figures["queues"][0]["waiting"], 3);
  EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // The tool took no package and is no member: the queue ends with the peer's detach.
  const ToolRun again = run_tool({"queues", queue});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("WAITING"), std::string::npos);

  peer.say("go");
  EXPECT_EQ(peer.line(), "qdetach 0");
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_TRUE(shm_entries_containing(queue.substr(1)).empty());
  EXPECT_EQ(run_tool({"queues", queue}).status, 1);
}

TEST_F(ToolTest, MissingSegmentOrViewIsOneLineAndStatusOne) {
  const std::string absent = unique_object("absent");
  const std::vector<std::vector<std::string>> cases = {
      {"views", absent},
      {"--json", "views", absent},
      {"dump", view_name_, absent},
      {"dump", unique_view("nv"), segment_},
  };
  for (const auto& args : cases) {
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 1) << args[args.size() - 1];
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("vfstorectl: ", 0), 0u) << run.err;
  }
  // Looking at a segment that is not there creates none.
  EXPECT_TRUE(shm_entries_containing(absent.substr(1)).empty());
}

TEST_F(ToolTest, SegmentEndsWithItsLastUserAndTheToolLeavesNothing) {
  const ToolRun before = run_tool({"views", segment_});
  ASSERT_EQ(before.status, 0) << before.err;
  ASSERT_EQ(KRvf_ViewDetach(view_), 0);
  view_ = nullptr;
  Store::instance().reset();
  EXPECT_TRUE(shm_entries_containing(tag()).empty());
  const ToolRun after = run_tool({"views", segment_});
  EXPECT_EQ(after.status, 1);
  EXPECT_NE(after.err.find("no such segment"), std::string::npos) << after.err;
  EXPECT_TRUE(shm_entries_containing(tag()).empty());
}

TEST(ToolUsage, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"views", "/a", "/b"},
      {"dump"},
      {"queues"},
      {"dump", "v", "--wait", "-1"},
      {"dump", "v", "--wait", "soon"},
      {"--no-such-option", "views"},
  };
  for (const auto& args : cases) {
    const ToolRun run = run_tool(args);
    std::string line;
    for (const auto& arg : args)
      line += arg + " ";
    EXPECT_EQ(run.status, 2) << line << run.err;
    EXPECT_FALSE(run.err.empty()) << line;
  }
  EXPECT_EQ(run_tool({"--help"}).status, 0);
}

// Each usage error is one line that names the program (not the path it was started by) and says what
// is wrong.
TEST(ToolUsage, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"bogus"}, "vfstorectl: unknown command 'bogus'\n"},
      {{"--json", "bogus", "x"}, "vfstorectl: unknown command 'bogus'\n"},
      {{"dump", "v", "--wait", "abc"}, "vfstorectl: --wait: 'abc' is no whole number of milliseconds\n"},
      {{"check", "--wait", "3600001"}, "vfstorectl: --wait: '3600001' is outside 0 to 3600000\n"},
      {{}, "vfstorectl: A subcommand is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.line);
  }
}

// A segment of another user whose group is none of the caller's is refused by the tool too, and the
// message says so rather than that there is no such segment.
TEST(ToolPermissions, ASegmentOfAnotherGroupIsRefusedWithItsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a peer as another user needs root";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  const std::string segment = unique_object("foreign");
  const mode_t umask_before = ::umask(007);
  Peer owner({"seg", segment, std::to_string(1 << 16), "view", unique_view("v"), "ready", "wait"},
             {"/usr/bin/setpriv", "--reuid=61011", "--regid=61010", "--clear-groups"});
  ::umask(umask_before);
  ASSERT_EQ(owner.line(), "seg 0");
  ASSERT_EQ(owner.line(), "view ok");
  ASSERT_EQ(owner.line(), "ready");
  const ToolRun run = run_tool({"views", segment});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vfstorectl: segment " + segment + ": " + segment +
                         ": refused: owned by uid 61011 with group 61010, outside the caller's groups\n");
  owner.say("go");
  EXPECT_EQ(owner.finish(), 0);
  EXPECT_FALSE(shm_exists(port::object_name(segment)));
}

TEST(ToolUsage, VersionIsTheBuildsVersion) {
  const ToolRun run = run_tool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1.0.0\n");
}

// check reads the whole segment and says what is damaged: nothing in a whole one, the list's circle
// or the heap's figures in a damaged one (exit 1), without changing what it looks at.
TEST_F(ToolTest, CheckSaysWhatIsDamaged) {
  for (std::uint32_t key = 1; key <= 3; ++key) {
    const _mitem item = make_item(key);
    ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);
  }
  const ToolRun whole = run_tool({"check", segment_});
  EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
  EXPECT_EQ(whole.out, "segment " + segment_ + ": no damage found\n");

  Segment& segment = Store::instance().storage().segment();
  SharedList& list = resolve(view_)->list();
  struct Row {
    const char* what;
    std::uint64_t* word;
    std::uint64_t value;
    std::string finding;
  } rows[] = {
      {"a node linked to itself", reinterpret_cast<std::uint64_t*>(&list.tail->next), 0,
       "damaged: view " + view_name_ + ": a list runs in a circle (at item 4)\n"},
      {"a list size", &list.size, 2, "damaged: view " + view_name_ + ": 3 items, recorded 2\n"},
      {"the free bytes", &segment.header().free_bytes, 16, "free bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint64_t kept = *row.word;
    *row.word = row.value;
    const ToolRun damaged = run_tool({"check", segment_});
    const ToolRun as_json = run_tool({"--json", "check", segment_});
    const bool unchanged = *row.word == row.value;
    *row.word = kept;
    EXPECT_TRUE(unchanged) << "check changed what it looked at";
    EXPECT_EQ(damaged.status, 1) << damaged.err;
    EXPECT_NE(damaged.out.find(row.finding), std::string::npos) << damaged.out;
    EXPECT_EQ(as_json.status, 1);
    EXPECT_EQ(parse(as_json)["damage"].size(), 1u) << as_json.out;
  }
  // A dump of the list in a circle says so, and exits 1.
  *reinterpret_cast<std::uint64_t*>(&list.tail->next) = 0;
  const ToolRun dump = run_tool({"dump", view_name_, segment_});
  list.tail->next = nullptr;
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.err.find("a list runs in a circle"), std::string::npos) << dump.err;
  EXPECT_EQ(run_tool({"check", segment_}).status, 0);
}

}  // namespace
}  // namespace vfstore::test
