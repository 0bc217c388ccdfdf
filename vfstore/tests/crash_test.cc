// Processes killed in the middle of list changes, of a list's destruction and while holding the
// segment's locks. The killed process is a fork of the test, so that it dies at a point of the
// test's choosing, with the segment mapped as the test has it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "port/failure.h"
#include "port/platform.h"
#include "src/handles.h"
#include "src/list.h"
#include "src/store.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

using namespace std::chrono_literals;

// A child that runs `prepare`, then `work` after telling the parent it starts, and is killed by the
// parent `delay` after that (or dies by itself at the end of `work`).
void run_and_kill(const std::function<void()>& prepare, const std::function<void()>& work,
                  std::chrono::microseconds delay) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    prepare();
    char go = 1;
    if (::write(ready[1], &go, 1) != 1) ::_exit(2);
    work();
    ::kill(::getpid(), SIGKILL);  // nothing of the child's may run at exit
  }
  ::close(ready[1]);
  char go = 0;
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  ::close(ready[0]);
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
}

// The list is whole: the forward walk, the backward walk and the size agree, and every node met
// carries a key the test put there.
void expect_consistent(View& view, std::uint32_t max_key) {
  const SharedList& list = view.list();
  std::uint64_t forward = 0, backward = 0;
  const ListNode* last = nullptr;
  for (const ListNode* n = list.head.get(); n && forward <= list.size; n = n->next.get()) {
    EXPECT_EQ(n->prev.get(), last);
    EXPECT_LE(n->item.key, max_key);
    last = n;
    ++forward;
  }
  EXPECT_EQ(list.tail.get(), last);
  for (const ListNode* n = list.tail.get(); n && backward <= list.size; n = n->prev.get())
    ++backward;
  EXPECT_EQ(forward, list.size);
  EXPECT_EQ(backward, list.size);
  EXPECT_EQ(list.change, ListChange::kNone);
}

using StoreTestCrash = StoreTest;

class CrashTest : public StoreTest {
 protected:
  void SetUp() override {
    attach_test_segment(64 << 20);
    name_ = unique_view("crash");
    view_ = KRvf_ViewAttach(name_.c_str());
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    KRvf_ViewDetach(view_);
    StoreTest::TearDown();
  }
  Segment& segment() { return Store::instance().storage().segment(); }
  // Nodes neither in the pool nor in the test's own list (every other list is gone by then).
  std::uint64_t lost_nodes() {
    NodePool& pool = Store::instance().storage().nodes();
    return pool.carved() - pool.free_count(segment()) - resolve(view_)->list().size;
  }
  void fill(std::uint32_t count) {
    for (std::uint32_t key = 1; key <= count; ++key) {
      const _mitem item = make_item(key);
      ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);
    }
  }

  std::string name_;
  ViewHandle* view_ = nullptr;
};

// A holder killed at a random instant of an erase, a run of removes or a run of adds: the next
// locker finds a whole list, and the list goes on working.
TEST_F(CrashTest, ListChangeOfAKilledHolderIsFinishedByTheNextLocker) {
  constexpr std::uint32_t kItems = 100000;
  enum class Work { kErase, kRemoves, kAdds };
  std::mt19937 random(12345);
  for (Work work : {Work::kErase, Work::kRemoves, Work::kAdds}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << "work " << static_cast<int>(work) << " round " << round);
      KRvf_ListErase(view_);
      fill(work == Work::kAdds ? 10 : kItems);
      run_and_kill([] {},
                   [&] {
                     if (KRvf_ViewLock(view_) != 0) return;
                     if (work == Work::kErase) KRvf_ListErase(view_);
                     for (std::uint32_t key = 1; work == Work::kRemoves && key <= kItems; ++key) {
                       const _mitem probe = make_item(key);
                       KRvf_ListRemove(view_, &probe);
                     }
                     for (std::uint32_t key = 1; work == Work::kAdds && key <= kItems; ++key) {
                       const _mitem item = make_item(key);
                       KRvf_ListAdd(view_, &item);
                     }
                   },
                   std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
      ASSERT_EQ(KRvf_ViewLock(view_), 0);
      expect_consistent(*resolve(view_), kItems);
      // The list keeps working: a thousand more adds are found, and it empties to nothing.
      for (std::uint32_t key = kItems + 1; key <= kItems + 1000; ++key) {
        const _mitem item = make_item(key);
        ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);
      }
      _mitem probe = make_item(kItems + 1000);
      _mitem* slot = &probe;
      EXPECT_EQ(KRvf_ListFind(view_, &slot), 0);
      expect_consistent(*resolve(view_), kItems + 1000);
      KRvf_ListErase(view_);
      EXPECT_EQ(KRvf_ListSize(view_), 0);
      KRvf_ViewUnlock(view_);
    }
  }
  // Each death loses at most the one node in flight.
  EXPECT_LE(lost_nodes(), 18u);
}

// Every node is in the pool or in a list; what is in neither was lost with a death.
std::uint64_t unaccounted_nodes(Segment& segment) {
  std::uint64_t in_lists = 0;
  segment.atomic_func([&] {
    segment.for_each_named([&](std::string_view name, const void* object, std::uint64_t) {
      if (name.ends_with("_list")) in_lists += static_cast<const SharedList*>(object)->size;
    });
  });
  NodePool& pool = segment.nodes();
  return pool.carved() - pool.free_count(segment) - in_lists;
}

// How many items a new view takes before the segment is full; the view goes again afterwards.
std::uint32_t capacity() {
  ViewHandle* probe = KRvf_ViewAttach(unique_view("capacity").c_str());
  if (probe == nullptr) return 0;
  std::uint32_t taken = 0;
  for (const _mitem item = make_item(1); KRvf_ListAdd(probe, &item) == 0;)
    ++taken;
  KRvf_ListErase(probe);
  KRvf_ViewDetach(probe);
  return taken;
}

// Adds, removes and erases for ever under the lock of `view`, with keys up to 1000.
[[noreturn]] void change_for_ever(ViewHandle* view) {
  for (std::uint32_t n = 1;; ++n) {
    const _mitem item = make_item(n % 1000 + 1);
    KRvf_ListAdd(view, &item);
    if (n % 5 == 0) {
      const _mitem probe = make_item((n - 3) % 1000 + 1);
      KRvf_ListRemove(view, &probe);
    }
    if (n % 97 == 0) KRvf_ListErase(view);
  }
}

// Whatever the list was doing when its holder died is finished by the next locker, which finds the
// list whole and the pool short of at most one node per death.
void expect_whole_after_deaths(ViewHandle* view, int deaths, std::uint32_t capacity_before) {
  ASSERT_EQ(KRvf_ViewLock(view), 0);
  expect_consistent(*resolve(view), 1000);
  KRvf_ListErase(view);
  KRvf_ViewUnlock(view);
  Segment& segment = Store::instance().storage().segment();
  EXPECT_LE(unaccounted_nodes(segment), static_cast<std::uint64_t>(deaths));
  EXPECT_GE(capacity() + static_cast<std::uint32_t>(deaths), capacity_before);
  EXPECT_EQ(segment_problems(segment), "");
}

// A holder that is the only user of its view's lock: once it dies nobody has the lock object open,
// and the next attach builds it anew, so nobody is told that its holder died. The change it left
// open is finished all the same.
TEST_F(CrashTest, AHolderThatWasTheLocksOnlyUserLeavesNoChangeOpen) {
  const std::string name = unique_view("lonely");
  // A first user that dies at once leaves the view's count and list in place for good.
  run_and_kill([&] { KRvf_ViewAttach(name.c_str()); }, [] {}, 0us);
  const std::uint32_t before = capacity();
  ASSERT_GT(before, 0u);
  constexpr int kDeaths = 300;
  std::mt19937 random(4242);
  for (int death = 0; death < kDeaths; ++death) {
    run_and_kill([] {},
                 [&] {
                   ViewHandle* mine = KRvf_ViewAttach(name.c_str());
                   if (mine != nullptr && KRvf_ViewLock(mine) == 0) change_for_ever(mine);
                 },
                 std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
  }
  ViewHandle* again = KRvf_ViewAttach(name.c_str());
  ASSERT_NE(again, nullptr);
  expect_whole_after_deaths(again, kDeaths + 1, before);
  KRvf_ViewDetach(again);
}

// A thread that holds 16 view locks is refused a 17th. When that lock's holder died in the middle of
// a change, the refusal must leave the news of the death, and with it the repair, to the next locker.
TEST_F(CrashTest, ARefusedSeventeenthLockLeavesTheRepairToTheNextLocker) {
  std::vector<ViewHandle*> others;
  for (int i = 0; i < 16; ++i) {
    others.push_back(KRvf_ViewAttach(unique_view("held").c_str()));
    ASSERT_NE(others.back(), nullptr);
  }
  const std::uint32_t before = capacity();
  constexpr int kDeaths = 300;
  std::mt19937 random(1717);
  for (int death = 0; death < kDeaths; ++death) {
    run_and_kill([] {},
                 [&] {
                   if (KRvf_ViewLock(view_) == 0) change_for_ever(view_);
                 },
                 std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    // A process of its own holds the 16 others and asks for the 17th; it exits 0 when refused.
    const pid_t asker = ::fork();
    ASSERT_GE(asker, 0);
    if (asker == 0) {
      for (ViewHandle* other : others)
        if (KRvf_ViewLock(other) != 0) ::_exit(2);
      const int refused = KRvf_ViewLock(view_) == 1 ? 0 : 3;
      for (ViewHandle* other : others)
        KRvf_ViewUnlock(other);
      ::_exit(refused);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(asker, &status, 0), asker);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the 17th lock was not refused";
  }
  expect_whole_after_deaths(view_, kDeaths, before);
  for (ViewHandle* other : others)
    KRvf_ViewDetach(other);
}

// A process killed while it holds the segment's own lock hands it on: attaches, adds and detaches of
// the others go on.
TEST_F(CrashTest, SegmentLockOfAKilledHolderIsHandedOn) {
  run_and_kill([] {},
               [&] {
                 auto hold = [] {
                   for (;;)
                     ::pause();
                 };
                 segment().atomic_func(hold);
               },
               10ms);
  ViewHandle* other = KRvf_ViewAttach(unique_view("after").c_str());
  ASSERT_NE(other, nullptr);
  const _mitem item = make_item(1);
  EXPECT_EQ(KRvf_ListAdd(other, &item), 0);
  std::int32_t users = 0;
  EXPECT_EQ(KRvf_ViewUsers(other, &users), 0);
  EXPECT_EQ(users, 1);
  EXPECT_EQ(KRvf_ViewDetach(other), 0);
}

// A process stopped while it holds the segment's lock (SIGSTOP, a debugger) costs the others a
// failure result after the bound, not their progress. A watchdog kills the stopped holder long after
// the bound, so a call that waited for it would be let in and answer success.
TEST_F(CrashTest, AStoppedSegmentLockHolderFailsTheOthersAfterTheBound) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    segment().atomic_func([&] {
      char held = 1;
      if (::write(ready[1], &held, 1) != 1) ::_exit(2);
      ::raise(SIGSTOP);
      for (;;)
        ::pause();
    });
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
  ASSERT_TRUE(WIFSTOPPED(status));
  const pid_t watchdog = ::fork();
  ASSERT_GE(watchdog, 0);
  if (watchdog == 0) {
    ::sleep(20);
    ::kill(holder, SIGKILL);
    ::_exit(0);
  }
  port::set_held_wait(300ms);
  ViewHandle* other = KRvf_ViewAttach(unique_view("blocked").c_str());
  EXPECT_EQ(other, nullptr);
  KRvf_ViewDetach(other);
  const _mitem item = make_item(1);
  EXPECT_EQ(KRvf_ListAdd(view_, &item), 1);
  std::int32_t users = 0;
  EXPECT_EQ(KRvf_ViewUsers(view_, &users), 1);
  port::set_held_wait(port::kHeldWait);
  for (pid_t pid : {holder, watchdog}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(ready[0]);
  ::close(ready[1]);
  // The killed holder hands the lock on as any dead one.
  EXPECT_EQ(KRvf_ListAdd(view_, &item), 0);
  EXPECT_EQ(KRvf_ViewUsers(view_, &users), 0);
  EXPECT_EQ(users, 1);
}

// The heap is guarded by the same lock: a holder that died hands it to the next locker, whose
// allocations go on.
TEST(SegmentLock, DeadHolderHandsTheHeapOn) {
  constexpr std::size_t kBytes = 64 << 10;
  void* shared = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Segment::format(shared, kBytes);
  Segment segment(shared, kBytes);
  run_and_kill([] {},
               [&] {
                 Segment::Guard guard(segment);
                 for (;;)
                   ::pause();
               },
               10ms);
  segment.atomic_func([&] { segment.construct<UserCount>("after", 5); });
  segment.atomic_func([&] {
    ASSERT_NE(segment.find<UserCount>("after"), nullptr);
    EXPECT_EQ(*segment.find<UserCount>("after"), 5);
    EXPECT_EQ(segment.check(), "");
  });
  ::munmap(shared, kBytes);
}

// The last detach destroys its list under the segment's lock; killed half way, the destruction is
// finished by the next process that takes that lock, and no node is left reachable or lost.
TEST_F(CrashTest, DestructionOfAKilledDetacherIsFinished) {
  std::mt19937 random(777);
  int destroyed = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string name = unique_view("doomed");
    ViewHandle* doomed = nullptr;
    run_and_kill(
        [&] {
          doomed = KRvf_ViewAttach(name.c_str());
          for (std::uint32_t key = 1; key <= 100000; ++key) {
            const _mitem item = make_item(key);
            KRvf_ListAdd(doomed, &item);
          }
        },
        [&] { KRvf_ViewDetach(doomed); },
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ViewHandle* again = KRvf_ViewAttach(name.c_str());
    ASSERT_NE(again, nullptr);
    // A kill that lands before the child's detach took the segment's lock leaves the child counted,
    // as any process killed while attached stays counted; then the list rightly outlives this handle.
    std::int32_t users = 0;
    ASSERT_EQ(KRvf_ViewUsers(again, &users), 0);
    ASSERT_TRUE(users == 1 || users == 2) << users;
    expect_consistent(*resolve(again), 100000);
    KRvf_ViewDetach(again);
    if (users == 1) {
      ++destroyed;
      EXPECT_FALSE(segment().find<SharedList>(Store::instance().storage().list_name(name)))
          << "the last detach destroyed the list";
    }
  }
  EXPECT_GT(destroyed, 0) << "every kill came before the detach began";
  // At most the one node in flight of each death stays lost, whatever the child had added; the
  // nodes of a list whose user was killed before its detach are in that list, not lost.
  EXPECT_LE(unaccounted_nodes(segment()), 6u);
}

// The end state of a wake-up lost with a killed waiter: the mutex is free, another waiter sleeps in
// the kernel, and no unlock will come to wake it. That waiter takes the mutex all the same.
TEST(SharedMutexWait, AWaiterWhoseWakeUpWasLostTakesTheFreeMutex) {
  void* shared = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* mutex = new (shared) port::SharedMutex;
  mutex->init(port::SharedMutex::Kind::kRecursive);
  int pipes[2][2];
  ASSERT_EQ(::pipe(pipes[0]), 0);
  ASSERT_EQ(::pipe(pipes[1]), 0);
  const auto child = [](port::SharedMutex* m, int out, bool hold) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    m->lock();
    char done = 1;
    if (::write(out, &done, 1) != 1) ::_exit(2);
    while (hold)
      ::pause();
    ::_exit(0);
  };
  const pid_t holder = child(mutex, pipes[0][1], true);
  char done = 0;
  ASSERT_EQ(::read(pipes[0][0], &done, 1), 1);
  const pid_t waiter = child(mutex, pipes[1][1], false);
  // Once the waiter sleeps in the kernel, the lock word is cleared behind everyone's back, as an
  // unlock whose wake-up went to a waiter killed since leaves it.
  std::string wchan;
  for (int i = 0; i < 1000 && wchan.find("futex") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream("/proc/" + std::to_string(waiter) + "/wchan") >> wchan;
  }
  EXPECT_NE(wchan.find("futex"), std::string::npos) << wchan;
  std::atomic_ref<int>(*static_cast<int*>(shared)).store(0);  // glibc keeps the lock word first
  pollfd got{pipes[1][0], POLLIN, 0};
  EXPECT_EQ(::poll(&got, 1, 30000), 1) << "the waiter sleeps on a free mutex";
  for (pid_t pid : {holder, waiter}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  for (auto& p : pipes) {
    ::close(p[0]);
    ::close(p[1]);
  }
  ::munmap(shared, 4096);
}

// Killed at every journaled store ---------------------------------------------------------------------

// The child's countdown to its death, in journaled stores.
int steps_left = 0;
void die_at_last_step() {
  if (--steps_left == 0) ::kill(::getpid(), SIGKILL);
}

struct SegmentFigures {
  UserCount* count;
  SharedList* list;
  std::uint64_t carved;
  std::uint64_t free_nodes;
};

SegmentFigures figures_of(const std::string& view) {
  ViewStorage& storage = Store::instance().storage();
  Segment& segment = storage.segment();
  SegmentFigures f{};
  segment.atomic_func([&] {
    f.count = segment.find<UserCount>(storage.count_name(view));
    f.list = segment.find<SharedList>(storage.list_name(view));
    f.carved = segment.nodes().carved();
    f.free_nodes = segment.nodes().free_count(segment);
  });
  return f;
}

// An operation that changes the heap and the directory, run in a forked child after `prepare`. After
// the child's death (or the operation's end: `completed`), `outcome` checks that it is wholly done or
// wholly undone.
struct HeapOperation {
  const char* name;
  void (*prepare)(ViewHandle*& view, const std::string& name);
  void (*operation)(ViewHandle*& view, const std::string& name);
  void (*outcome)(const SegmentFigures& f, bool completed);
};

constexpr std::uint32_t kPrepared = 3;

void add_items(ViewHandle* view, std::uint32_t count) {
  for (std::uint32_t key = 1; key <= count; ++key) {
    const _mitem item = make_item(key);
    if (KRvf_ListAdd(view, &item) != 0) ::_exit(3);
  }
}

const HeapOperation kHeapOperations[] = {
    {"first attach", [](ViewHandle*&, const std::string&) {},
     [](ViewHandle*& view, const std::string& name) { view = KRvf_ViewAttach(name.c_str()); },
     [](const SegmentFigures& f, bool completed) {
       // Both objects with one user, or neither.
       EXPECT_EQ(f.count != nullptr, f.list != nullptr);
       if (f.count) {
         EXPECT_EQ(*f.count, 1);
       }
       EXPECT_EQ(f.count != nullptr, completed) << "only a whole attach leaves its objects";
       EXPECT_EQ(f.carved, f.free_nodes);
     }},
    {"last detach",
     [](ViewHandle*& view, const std::string& name) {
       view = KRvf_ViewAttach(name.c_str());
       add_items(view, kPrepared);
     },
     [](ViewHandle*& view, const std::string&) { KRvf_ViewDetach(view); },
     [](const SegmentFigures& f, bool completed) {
       // The view with its one user and its items, or nothing of it, and no node lost.
       EXPECT_EQ(f.count != nullptr, f.list != nullptr);
       if (f.count) {
         EXPECT_EQ(*f.count, 1);
         EXPECT_EQ(f.list->size, kPrepared);
         EXPECT_EQ(f.carved - f.free_nodes, kPrepared);
       } else {
         EXPECT_EQ(f.carved, f.free_nodes);
       }
       if (completed) {
         EXPECT_EQ(f.count, nullptr);
       }
     }},
    {"node pool growth",
     [](ViewHandle*& view, const std::string& name) {
       view = KRvf_ViewAttach(name.c_str());
       if (KRvf_ViewLock(view) != 0) ::_exit(3);
       add_items(view, 64);  // the first chunk, used up
     },
     [](ViewHandle*& view, const std::string&) {
       const _mitem item = make_item(65);
       KRvf_ListAdd(view, &item);
     },
     [](const SegmentFigures& f, bool completed) {
       // One chunk and a full list, or two chunks and one more item.
       ASSERT_NE(f.list, nullptr);
       EXPECT_EQ(f.carved, completed ? 128u : 64u);
       EXPECT_EQ(f.list->size, completed ? 65u : 64u);
       EXPECT_EQ(f.carved - f.free_nodes, f.list->size);
     }},
    {"return of idle pool chunks",
     [](ViewHandle*& view, const std::string& name) {
       view = KRvf_ViewAttach(name.c_str());
       if (KRvf_ViewLock(view) != 0) ::_exit(3);
       add_items(view, 3 * 64);  // three chunks
       for (std::uint32_t key = 1; key <= 3 * 64; ++key) {
         const _mitem item = make_item(key);
         if (key != 100) KRvf_ListRemove(view, &item);  // the middle chunk keeps one item
       }
     },
     [](ViewHandle*&, const std::string&) { Store::instance().storage().segment().return_idle_chunks(); },
     [](const SegmentFigures& f, bool completed) {
       // The first and last chunks are given back, or those marked before the death (whose return
       // the next taker of the lock finishes); the item and every free node stay.
       ASSERT_NE(f.list, nullptr);
       EXPECT_EQ(f.list->size, 1u);
       EXPECT_TRUE(f.carved == 64u || f.carved == 2 * 64u || f.carved == 3 * 64u)
           << f.carved << " nodes carved";
       if (completed) {
         EXPECT_EQ(f.carved, 64u);
       }
       EXPECT_EQ(f.carved - f.free_nodes, 1u);
     }},
};

// Forks a child that runs `before`, then `work` with its death set at the `step`th journaled store
// (or restore of a rollback). True when the work ended first.
bool survives(int step, const std::function<void()>& before, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return true;
  }
  if (child == 0) {
    before();
    steps_left = step;
    journal_step_hook = die_at_last_step;
    work();
    journal_step_hook = nullptr;
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return true;
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return false;
}

// After the deaths: the next take of the segment's lock repairs the segment, whose heap and
// directory are then whole, the operation is wholly done or undone, and the segment goes on working.
void expect_whole_and_working(const HeapOperation& op, const std::string& name, bool completed) {
  Segment& segment = Store::instance().storage().segment();
  EXPECT_EQ(segment_problems(segment), "");
  op.outcome(figures_of(name), completed);
  // The view attaches, takes an item, finds it and detaches, and a new view comes and goes.
  ViewHandle* view = KRvf_ViewAttach(name.c_str());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(KRvf_ViewLock(view), 0);
  const _mitem item = make_item(1000);
  EXPECT_EQ(KRvf_ListAdd(view, &item), 0);
  _mitem probe = make_item(1000);
  _mitem* found = &probe;
  EXPECT_EQ(KRvf_ListFind(view, &found), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view), 0);
  EXPECT_EQ(KRvf_ViewDetach(view), 0);
  ViewHandle* other = KRvf_ViewAttach(unique_view("other").c_str());
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(KRvf_ViewDetach(other), 0);
  EXPECT_EQ(segment_problems(segment), "");
}

// A child is killed at the 1st, 2nd, ... journaled store of the operation until one run completes it.
TEST_F(StoreTestCrash, EveryJournaledStoreOfAHeapOperationIsASafePlaceToDie) {
  for (const HeapOperation& op : kHeapOperations) {
    int kills = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE(testing::Message() << op.name << ", killed at store " << step);
      ASSERT_LT(step, 1000) << "the operation never ends";
      attach_test_segment(1 << 20);
      const std::string name = unique_view("journal");
      ViewHandle* view = nullptr;
      const bool completed = survives(
          step, [&] { op.prepare(view, name); }, [&] { op.operation(view, name); });
      kills += !completed;
      expect_whole_and_working(op, name, completed);
      Store::instance().reset();
      if (completed) break;
    }
    EXPECT_GT(kills, 0) << op.name << " made no journaled store";
  }
}

// The process that takes the lock from the dead one is itself killed at every store of its recovery
// (the rollback's restores, and the finishing of a destruction); the next taker recovers from both.
TEST_F(StoreTestCrash, ARecoveryKilledAnywhereIsRecoveredAgain) {
  for (const HeapOperation& op : kHeapOperations) {
    int recoveries_killed = 0;
    for (int step = 1; step < 1000; ++step) {
      bool op_completed = false;
      for (int recovery_step = 1; recovery_step < 1000; ++recovery_step) {
        SCOPED_TRACE(testing::Message()
                     << op.name << ", killed at store " << step << ", recovery killed at " << recovery_step);
        attach_test_segment(1 << 20);
        const std::string name = unique_view("journal");
        ViewHandle* view = nullptr;
        op_completed = survives(
            step, [&] { op.prepare(view, name); }, [&] { op.operation(view, name); });
        bool recovered = true;
        if (!op_completed) {
          Segment& segment = Store::instance().storage().segment();
          recovered = survives(
              recovery_step, [] {}, [&] { Segment::Guard guard(segment); });
          recoveries_killed += !recovered;
        }
        expect_whole_and_working(op, name, op_completed);
        Store::instance().reset();
        if (recovered) break;
      }
      if (op_completed) break;
    }
    EXPECT_GT(recoveries_killed, 0) << op.name << ": no recovery made a store";
  }
}

// A taker of the segment's lock whose recovery fails half way has been told of the death and lets
// the lock go; the next taker is told nothing, and must still finish the operation left open.
TEST(SegmentLock, ARecoveryThatFailedIsTakenUpByTheNextLocker) {
  constexpr std::size_t kBytes = 64 << 10;
  void* shared = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Segment::format(shared, kBytes);
  Segment segment(shared, kBytes);
  run_and_kill([] {},
               [&] {
                 steps_left = 3;  // after the first store of the entry's allocation
                 journal_step_hook = die_at_last_step;
                 segment.atomic_func([&] { segment.construct<UserCount>("doomed", 1); });
               },
               100ms);
  journal_step_hook = [] { throw Failure("recovery interrupted"); };
  EXPECT_THROW(Segment::Guard guard(segment), Failure);
  journal_step_hook = nullptr;
  segment.atomic_func([&] {
    EXPECT_EQ(segment.find<UserCount>("doomed"), nullptr);
    EXPECT_EQ(segment.check(), "");
  });
  ::munmap(shared, kBytes);
}

}  // namespace
}  // namespace vfstore::test
