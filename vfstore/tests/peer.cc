// A second process for the multi-process tests. It links the shared library and runs the commands of
// its command line in order, printing one line per command; "wait" reads a line from stdin, "hang"
// sleeps until killed.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "vfstore.h"

namespace {

ViewHandle* view = nullptr;
QueueHandle* queue = nullptr;
std::vector<ViewHandle*> many_views;

void say(const std::string& text) {
  std::cout << text << std::endl;
}

// Adds one to the counter kept in the first four payload bytes of the item with `key`, under the lock,
// with a yield between read and write so that unguarded updates would get lost.
bool increment(std::uint32_t key, int times) {
  for (int i = 0; i < times; ++i) {
    if (KRvf_ViewLock(view) != 0) return false;
    _mitem probe{};
    probe.key = key;
    _mitem* item = &probe;
    if (KRvf_ListFind(view, &item) != 0) return false;
    std::uint32_t value;
    std::memcpy(&value, item->head, sizeof value);
    sched_yield();
    ++value;
    std::memcpy(item->head, &value, sizeof value);
    KRvf_ViewUnlock(view);
  }
  return true;
}

// One record to the chaos supervisor on descriptor 3; 16 bytes, so each write is atomic.
struct ChaosRecord {
  char type;  // 'D' ready, 'I' increment done, 'S' sent, 'R' received, 'F' slow operation, 'E' error
  char op;    // for 'F' and 'E': which operation
  std::uint16_t spare;
  std::uint32_t worker;
  std::uint64_t value;  // sequence number, or milliseconds for 'F'
};
static_assert(sizeof(ChaosRecord) == 16);

constexpr int kOwnViewRounds = 8;

// The name of the view that chaos worker `id` creates and destroys again and again.
std::string chaos_own_view(const std::string& view_name, std::uint32_t id) {
  return view_name + ".own-" + std::to_string(id);
}

void report(char type, std::uint32_t worker, std::uint64_t value, char op = 0) {
  const ChaosRecord record{type, op, 0, worker, value};
  if (::write(3, &record, sizeof record) != sizeof record) std::_Exit(3);
}

// A chaos worker: attach, lock, count, add and remove, unlock, detach; create a view of its own, add
// to it and destroy it (first attach, last detach); send, receive; for ever. Every operation that
// takes longer than 2 s is reported.
[[noreturn]] void chaos(const std::string& segment, const std::string& view_name,
                        const std::string& queue_name, std::uint32_t id) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point started;
  auto start = [&] { started = Clock::now(); };
  auto timed = [&](char op) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (ms > 2000) report('F', id, static_cast<std::uint64_t>(ms), op);
  };
  const std::string own_name = chaos_own_view(view_name, id);
  if (KRshm_SegmentAttach(segment.c_str(), 0) != 0) report('E', id, 0, 'G');
  QueueHandle* q = KRvf_QueueAttach(queue_name.c_str(), 64);
  if (q == nullptr) report('E', id, 0, 'Q');
  report('D', id, 0);
  for (std::uint64_t seq = 0;; ++seq) {
    start();
    ViewHandle* v = KRvf_ViewAttach(view_name.c_str());
    timed('A');
    if (v == nullptr) {
      report('E', id, seq, 'A');
      continue;
    }
    start();
    const int locked = KRvf_ViewLock(v);
    timed('L');
    if (locked == 0) {
      _mitem probe{};
      probe.key = 1;
      _mitem* counter = &probe;
      if (KRvf_ListFind(v, &counter) == 0) {
        std::uint64_t value;
        std::memcpy(&value, counter->head, sizeof value);
        ++value;
        std::memcpy(counter->head, &value, sizeof value);
      } else {
        report('E', id, seq, 'C');
      }
      _mitem mine{};
      mine.key = (id << 12) | static_cast<std::uint32_t>((seq - 1) & 0xfff);
      if (seq > 0) KRvf_ListRemove(v, &mine);
      mine.key = (id << 12) | static_cast<std::uint32_t>(seq & 0xfff);
      if (KRvf_ListAdd(v, &mine) != 0) report('E', id, seq, '+');
      KRvf_ViewUnlock(v);
      report('I', id, seq);
    } else {
      report('E', id, seq, 'L');
    }
    start();
    KRvf_ViewDetach(v);
    timed('X');

    // Several rounds, so that kills often land in the heap's and the directory's code.
    for (int round = 0; round < kOwnViewRounds; ++round) {
      start();
      ViewHandle* own = KRvf_ViewAttach(own_name.c_str());
      timed('a');
      if (own == nullptr) {
        report('E', id, seq, 'a');
        continue;
      }
      _mitem mine{};
      mine.key = static_cast<std::uint32_t>(seq);
      if (KRvf_ViewLock(own) != 0 || KRvf_ListAdd(own, &mine) != 0) report('E', id, seq, 'o');
      KRvf_ViewUnlock(own);
      start();
      KRvf_ViewDetach(own);
      timed('x');
    }

    unsigned char package[KRVF_PACKAGE_SIZE] = {};
    std::memcpy(package, &id, sizeof id);
    std::memcpy(package + 8, &seq, sizeof seq);
    start();
    const int sent = KRvf_QueueSend(q, package);
    timed('S');
    if (sent == 0) report('S', id, seq);
    start();
    if (KRvf_QueueRecv(q, package) == 0) {
      std::uint32_t from;
      std::uint64_t number;
      std::memcpy(&from, package, sizeof from);
      std::memcpy(&number, package + 8, sizeof number);
      timed('R');
      report('R', from, number);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string cmd = argv[i];
    auto arg = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (cmd == "seg") {
      const std::string name = arg();
      say("seg " + std::to_string(KRshm_SegmentAttach(name.c_str(), std::atoi(arg().c_str()))));
    } else if (cmd == "view") {
      view = KRvf_ViewAttach(arg().c_str());
      say(view ? "view ok" : "view null");
    } else if (cmd == "users") {
      int32_t users = -1;
      KRvf_ViewUsers(view, &users);
      say("users " + std::to_string(users));
    } else if (cmd == "add") {
      _mitem item{};
      item.key = static_cast<std::uint32_t>(std::atoi(arg().c_str()));
      say("add " + std::to_string(KRvf_ListAdd(view, &item)));
    } else if (cmd == "fill") {
      // Adds until the segment is full: "fill <items added> <result of the add that failed>".
      _mitem item{};
      int added = 0;
      int rc = 0;
      while ((rc = KRvf_ListAdd(view, &item)) == 0)
        ++added;
      say("fill " + std::to_string(added) + " " + std::to_string(rc));
    } else if (cmd == "size") {
      say("size " + std::to_string(KRvf_ListSize(view)));
    } else if (cmd == "lock") {
      say("lock " + std::to_string(KRvf_ViewLock(view)));
    } else if (cmd == "unlock") {
      say("unlock " + std::to_string(KRvf_ViewUnlock(view)));
    } else if (cmd == "incr") {
      const auto key = static_cast<std::uint32_t>(std::atoi(arg().c_str()));
      say(increment(key, std::atoi(arg().c_str())) ? "incr done" : "incr failed");
    } else if (cmd == "detach") {
      say("detach " + std::to_string(KRvf_ViewDetach(view)));
    } else if (cmd == "qopen") {
      const std::string name = arg();
      queue = KRvf_QueueAttach(name.c_str(), std::atoi(arg().c_str()));
      say(queue ? "qopen ok" : "qopen null");
    } else if (cmd == "qsend") {
      unsigned char package[KRVF_PACKAGE_SIZE];
      std::memset(package, std::atoi(arg().c_str()), sizeof package);
      say("qsend " + std::to_string(KRvf_QueueSend(queue, package)));
    } else if (cmd == "qrecv") {
      unsigned char package[KRVF_PACKAGE_SIZE] = {};
      const int rc = KRvf_QueueRecv(queue, package);
      say("qrecv " + std::to_string(rc) + " " + std::to_string(package[0]));
    } else if (cmd == "qdetach") {
      say("qdetach " + std::to_string(KRvf_QueueDetach(queue)));
    } else if (cmd == "chaos") {
      const std::string segment = arg(), view_name = arg(), queue_name = arg();
      chaos(segment, view_name, queue_name, static_cast<std::uint32_t>(std::atoi(arg().c_str())));
    } else if (cmd == "gate") {
      // Holds the gate byte of an existing lifetime file for a while, as a process of another user
      // that may open the file could: "gate 0" once held.
      const std::string path = arg();
      const int ms = std::atoi(arg().c_str());
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      struct flock gate {};
      gate.l_type = F_WRLCK;
      gate.l_whence = SEEK_SET;
      gate.l_len = 1;
      const bool held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &gate) == 0;
      say(held ? "gate 0" : "gate 1");
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      if (fd >= 0) ::close(fd);
    } else if (cmd == "nofile") {
      // Sets the soft descriptor limit: "nofile 0" once set.
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(std::atoll(arg().c_str()));
      say(setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "nofile 0" : "nofile 1");
    } else if (cmd == "views") {
      // Attaches views <prefix>-0 .. <prefix>-<count - 1> and keeps them, stopping at the first
      // failure: "views <attached>".
      const std::string prefix = arg();
      const int count = std::atoi(arg().c_str());
      for (int n = 0; n < count; ++n) {
        ViewHandle* one = KRvf_ViewAttach((prefix + "-" + std::to_string(n)).c_str());
        if (one == nullptr) break;
        many_views.push_back(one);
      }
      say("views " + std::to_string(many_views.size()));
    } else if (cmd == "unviews") {
      // Detaches what "views" attached: "unviews <failed detaches>".
      int failed = 0;
      for (ViewHandle* one : many_views)
        failed += KRvf_ViewDetach(one) != 0;
      many_views.clear();
      say("unviews " + std::to_string(failed));
    } else if (cmd == "ready") {
      say("ready");
    } else if (cmd == "wait") {
      std::string ignored;
      std::getline(std::cin, ignored);
    } else if (cmd == "hang") {
      for (;;)
        pause();
    } else {
      say("unknown " + cmd);
      return 2;
    }
  }
  return 0;
}
