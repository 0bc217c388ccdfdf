// Chaos: worker processes attach, lock, count, add and remove items, detach, create and destroy views
// of their own, send and receive, while a killer kill -9s a random one every 0-20 ms and starts a new
// one. The shared state must stay whole: the counter equals the acknowledged increments (give or take
// one per killed worker), the list is consistent, the segment's heap and directory are whole at every
// check, no package arrives twice, only packages in flight in killed workers go missing, and the
// workers never stop making progress (a hang bound of 30 s, as elsewhere in the suite). Operations
// that took longer than 2 s and 2 s gaps without progress are counted as freezes and printed; they
// fail the run only with VFSTORE_CHAOS_FREEZES_FAIL=1, which bench/chaos sets, since timing belongs to
// the benchmarks. Rounds and their length come from VFSTORE_CHAOS_ROUNDS and VFSTORE_CHAOS_SECONDS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "src/handles.h"
#include "src/store.h"
#include "tests/support.h"

extern char** environ;

namespace vfstore::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWorkers = 8;
constexpr auto kFreeze = 2s;
constexpr auto kHang = 30s;
constexpr std::uint32_t kSentinel = 0xffffffff;

struct ChaosRecord {
  char type;
  char op;
  std::uint16_t spare;
  std::uint32_t worker;
  std::uint64_t value;
};

int env_or(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

struct Figures {
  long kills = 0;
  long freezes = 0;
  long inconsistencies = 0;
  long increments = 0;
  long packages = 0;
  long errors = 0;
};

// What the workers reported, gathered by a reader thread.
class Tally {
 public:
  void add(const ChaosRecord& r) {
    std::lock_guard guard(mutex_);
    last_progress_ = Clock::now();
    switch (r.type) {
      case 'I':
        ++increments_;
        break;
      case 'S':
        sent_.insert({r.worker, r.value});
        break;
      case 'R':
        ++received_[{r.worker, r.value}];
        break;
      case 'F':
        ++slow_;
        std::printf("chaos: worker %u: operation %c took %llu ms\n", r.worker, r.op,
                    static_cast<unsigned long long>(r.value));
        break;
      case 'E':
        ++errors_;
        ADD_FAILURE() << "worker " << r.worker << ": operation " << r.op << " failed";
        break;
      default:
        break;
    }
  }
  void received_here(std::uint32_t worker, std::uint64_t seq) {
    std::lock_guard guard(mutex_);
    ++received_[{worker, seq}];
  }
  Clock::duration since_progress() {
    std::lock_guard guard(mutex_);
    return Clock::now() - last_progress_;
  }

  std::mutex mutex_;
  Clock::time_point last_progress_ = Clock::now();
  long increments_ = 0;
  long slow_ = 0;
  long errors_ = 0;
  std::set<std::pair<std::uint32_t, std::uint64_t>> sent_;
  std::map<std::pair<std::uint32_t, std::uint64_t>, int> received_;
};

// The view a chaos worker creates and destroys, named as tests/peer.cc names it.
std::string own_view(const std::string& view_name, int id) {
  return view_name + ".own-" + std::to_string(id);
}

// A consistent list: forward and backward walks and the size agree, no change is left open.
bool consistent(View& view) {
  const SharedList& list = view.list();
  std::uint64_t forward = 0, backward = 0;
  const ListNode* last = nullptr;
  for (const ListNode* n = list.head.get(); n && forward <= list.size; n = n->next.get()) {
    if (n->prev.get() != last) return false;
    last = n;
    ++forward;
  }
  for (const ListNode* n = list.tail.get(); n && backward <= list.size; n = n->prev.get())
    ++backward;
  return list.tail.get() == last && forward == list.size && backward == list.size &&
         list.change == ListChange::kNone;
}

class ChaosTest : public StoreTest {
 protected:
  pid_t spawn(const std::string& segment, const std::string& view, const std::string& queue, int write_end) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end, 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string peer = peer_path();
    std::vector<std::string> args{peer, "chaos", segment, view, queue, std::to_string(++next_id_)};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, peer.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Figures round(std::chrono::seconds length, std::mt19937& random) {
    Figures figures;
    const std::string segment = unique_object("chaos-seg");
    const std::string view_name = unique_view("chaos");
    const std::string queue_name = unique_object("chaos-q");
    EXPECT_EQ(KRshm_SegmentAttach(segment.c_str(), 32 << 20), 0);
    ViewHandle* view = KRvf_ViewAttach(view_name.c_str());
    QueueHandle* queue = KRvf_QueueAttach(queue_name.c_str(), 64);
    if (view == nullptr || queue == nullptr) {
      ADD_FAILURE() << "cannot attach";
      return figures;
    }
    const _mitem counter = make_item(1);
    KRvf_ListAdd(view, &counter);

    int records[2];
    EXPECT_EQ(::pipe2(records, O_CLOEXEC), 0);
    Tally tally;
    std::thread reader([&] {
      ChaosRecord r;
      while (::read(records[0], &r, sizeof r) == sizeof r)
        tally.add(r);
    });
    // Packages left over by receivers killed in their wait would fill the queue; the drain takes
    // the surplus, never one that a waiting receiver needs.
    std::atomic<bool> stop{false};
    std::thread drain([&] {
      while (!stop) {
        if (resolve(queue)->pending() > kWorkers) {
          unsigned char package[KRVF_PACKAGE_SIZE];
          if (KRvf_QueueRecv(queue, package) != 0) continue;
          std::uint32_t from;
          std::uint64_t seq;
          std::memcpy(&from, package, sizeof from);
          std::memcpy(&seq, package + 8, sizeof seq);
          if (from != kSentinel) tally.received_here(from, seq);
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    });

    Segment& shared = Store::instance().storage().segment();
    auto heap_whole = [&](const char* when) {
      const std::string problems = segment_problems(shared);
      if (problems.empty()) return;
      ++figures.inconsistencies;
      ADD_FAILURE() << "segment damaged " << when << " after " << figures.kills << " kills: " << problems;
    };
    const int first_id = next_id_ + 1;
    std::vector<pid_t> workers;
    for (int i = 0; i < kWorkers; ++i)
      workers.push_back(spawn(segment, view_name, queue_name, records[1]));
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 20)(random)));
      pid_t& victim = workers[std::uniform_int_distribution<int>(0, kWorkers - 1)(random)];
      ::kill(victim, SIGKILL);
      ::waitpid(victim, nullptr, 0);
      ++figures.kills;
      victim = spawn(segment, view_name, queue_name, records[1]);

      if (figures.kills % 25 == 0) {
        // A recovery check: the lock comes within the bound and the list is whole.
        const auto asked = Clock::now();
        const bool locked = resolve(view)->lock();
        if (Clock::now() - asked > kFreeze) {
          ++figures.freezes;
          std::printf("chaos: the view lock took longer than 2 s\n");
        }
        if (locked) {
          if (!consistent(*resolve(view))) {
            ++figures.inconsistencies;
            ADD_FAILURE() << "inconsistent list after " << figures.kills << " kills";
          }
          resolve(view)->unlock();
        }
        heap_whole("at a check");
        if (tally.since_progress() > kFreeze) {
          ++figures.freezes;
          std::printf("chaos: no worker made progress for 2 s\n");
        }
        if (tally.since_progress() > kHang) {
          ADD_FAILURE() << "no worker made progress for 30 s: the shared state hangs";
          break;
        }
      }
    }
    for (pid_t pid : workers) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ++figures.kills;
    }
    heap_whole("at the end");
    // The locks of own views whose worker died attached are stale objects; attaching removes them.
    for (int id = first_id; id <= next_id_; ++id)
      KRvf_ViewDetach(KRvf_ViewAttach(own_view(view_name, id).c_str()));
    heap_whole("after the stale views' locks were cleared");
    ::close(records[1]);
    reader.join();
    stop = true;
    unsigned char sentinel[KRVF_PACKAGE_SIZE] = {};
    std::memcpy(sentinel, &kSentinel, sizeof kSentinel);
    KRvf_QueueSend(queue, sentinel);  // wakes the drain if it waits
    drain.join();
    while (resolve(queue)->pending() > 0) {
      unsigned char package[KRVF_PACKAGE_SIZE];
      KRvf_QueueRecv(queue, package);
      std::uint32_t from;
      std::uint64_t seq;
      std::memcpy(&from, package, sizeof from);
      std::memcpy(&seq, package + 8, sizeof seq);
      if (from != kSentinel) tally.received_here(from, seq);
    }

    // The counter: every acknowledged increment, plus at most the one in flight of each killed worker.
    EXPECT_EQ(KRvf_ViewLock(view), 0);
    _mitem probe = make_item(1);
    _mitem* item = &probe;
    std::uint64_t count = 0;
    if (KRvf_ListFind(view, &item) == 0) std::memcpy(&count, item->head, sizeof count);
    const bool whole = consistent(*resolve(view));
    KRvf_ViewUnlock(view);
    figures.increments = tally.increments_;
    if (!whole) ++figures.inconsistencies;
    if (count < static_cast<std::uint64_t>(tally.increments_) ||
        count > static_cast<std::uint64_t>(tally.increments_ + figures.kills)) {
      ++figures.inconsistencies;
      ADD_FAILURE() << "counter " << count << " for " << tally.increments_ << " acknowledged increments";
    }
    // Packages: none twice; missing only those in flight in a killed receiver, unannounced ones only
    // those of a sender killed right after sending.
    long duplicated = 0, missing = 0, unannounced = 0;
    for (const auto& [package, times] : tally.received_) {
      duplicated += times > 1;
      unannounced += tally.sent_.count(package) == 0;
    }
    for (const auto& package : tally.sent_)
      missing += tally.received_.count(package) == 0;
    figures.packages = static_cast<long>(tally.received_.size());
    if (duplicated > 0 || missing > figures.kills || unannounced > figures.kills) {
      ++figures.inconsistencies;
      ADD_FAILURE() << "packages: " << duplicated << " duplicated, " << missing << " missing, " << unannounced
                    << " never announced, for " << figures.kills << " kills";
    }
    figures.freezes += tally.slow_;
    figures.errors = tally.errors_;
    ::close(records[0]);
    KRvf_QueueDetach(queue);
    KRvf_ViewDetach(view);
    Store::instance().reset();
    EXPECT_FALSE(shm_exists(segment));
    EXPECT_FALSE(shm_exists(queue_name));
    return figures;
  }

  int next_id_ = 0;
};

TEST_F(ChaosTest, KilledWorkersNeverFreezeOrCorruptTheSharedState) {
#if defined(VFSTORE_CHAOS_SHORT)
  // Set by the build under every sanitizer: the suite runs again under each, and one short round
  // there keeps the whole small.
  constexpr int kRounds = 1, kSeconds = 5;
#else
  constexpr int kRounds = 2, kSeconds = 25;
#endif
  const int rounds = env_or("VFSTORE_CHAOS_ROUNDS", kRounds);
  const auto length = std::chrono::seconds(env_or("VFSTORE_CHAOS_SECONDS", kSeconds));
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  Figures total;
  for (int r = 1; r <= rounds; ++r) {
    const Figures f = round(length, random);
    std::printf("chaos round %d: %ld kills, %ld increments, %ld packages, %ld freezes, %ld inconsistencies\n",
                r, f.kills, f.increments, f.packages, f.freezes, f.inconsistencies);
    std::fflush(stdout);
    total.kills += f.kills;
    total.freezes += f.freezes;
    total.inconsistencies += f.inconsistencies;
    total.errors += f.errors;
  }
  std::printf("chaos: %d rounds, %ld kills, %ld freezes, %ld inconsistencies, %ld errors\n", rounds,
              total.kills, total.freezes, total.inconsistencies, total.errors);
  if (env_or("VFSTORE_CHAOS_FREEZES_FAIL", 0) != 0) {
    EXPECT_EQ(total.freezes, 0);
  }
  EXPECT_EQ(total.inconsistencies, 0);
  EXPECT_EQ(total.errors, 0);
  EXPECT_TRUE(shm_entries_containing(tag() + "chaos").empty());
}

}  // namespace
}  // namespace vfstore::test
