// Runs a command and records the peak memory of its whole process tree: the largest, over samples
// taken every 2 ms, of the command's and its descendants' anonymous and shared-memory pages, each
// process counted at its proportional share (Pss_Anon + Pss_Shmem: forked workers that share their
// parent's pages do not count them once per worker, as a sum of Rss would), plus the file pages of the
// process that maps the most (RssFile). For one process this is its Rss. The command's own ru_maxrss is
// taken as a floor, for a peak shorter than one sample period.
//
// Usage: tree_peak <outfile> -- <command> [args...]
// Writes the peak in KiB, one number, to <outfile> and exits with the command's status: 128 + signal
// when a signal ended it, 126 or 127 when it could not be started, 125 when tree_peak itself failed.
//
// Standalone on purpose (standard library and POSIX only): the bench compiles it on the fly.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailmorph::bench {
namespace {

constexpr long kSamplePeriodNs = 2'000'000;
constexpr int kSampleAttempts = 4;
constexpr int kOwnFailure = 125;
constexpr int kForwardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

volatile sig_atomic_t command_pid = 0;
struct sigaction inherited_actions[std::size(kForwardedSignals)];

// Passes a termination signal on to the command, which then ends the run the usual way.
void forward_signal(int signal_number) {
  if (command_pid > 0) kill(command_pid, signal_number);
}

// Forwards the signals this process was not told to ignore; a background job keeps ignoring SIGINT.
void install_forwarding() {
  struct sigaction action = {};
  action.sa_handler = forward_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kForwardedSignals); ++i) {
    sigaction(kForwardedSignals[i], nullptr, &inherited_actions[i]);
    if (inherited_actions[i].sa_handler != SIG_IGN) sigaction(kForwardedSignals[i], &action, nullptr);
  }
}

void restore_inherited_actions() {
  for (size_t i = 0; i < std::size(kForwardedSignals); ++i)
    sigaction(kForwardedSignals[i], &inherited_actions[i], nullptr);
}

void block_forwarded(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kForwardedSignals)
    sigaddset(&set, signal_number);
  sigprocmask(how, &set, nullptr);
}

// The whole text of a /proc file; nothing when the process is gone or the file cannot be read.
std::optional<std::string> read_proc_file(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// The number on the line "<key>: <number> kB" of a /proc text, or 0 when there is no such line (a
// zombie has no memory lines).
long field_kib(std::string_view text, std::string_view key) {
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      line.remove_prefix(key.size() + 1);
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
      long kib = 0;
      std::from_chars(line.data(), line.data() + line.size(), kib);
      return kib;
    }
    start = end + 1;
  }
  return 0;
}

// What one process holds: its share of the anonymous and shared-memory pages it maps (Pss_Anon,
// Pss_Shmem), and the file pages it maps (RssFile). Where the kernel has no smaps_rollup (before
// 4.14) or does not let this account read it, its Rss stands for the first; all 0 once it is gone.
struct ProcessMemory {
  long anon_kib = 0;
  long file_kib = 0;
};
ProcessMemory process_memory(pid_t pid) {
  std::string folder = "/proc/" + std::to_string(pid);
  ProcessMemory m;
  auto status = read_proc_file(folder + "/status");
  if (auto rollup = read_proc_file(folder + "/smaps_rollup")) {
    m.anon_kib = field_kib(*rollup, "Pss_Anon") + field_kib(*rollup, "Pss_Shmem");
    if (status) m.file_kib = field_kib(*status, "RssFile");
  } else if (status) {
    m.anon_kib = field_kib(*status, "VmRSS");
  }
  return m;
}

// Appends the children of every thread of <pid>; a process or thread that vanishes meanwhile adds none.
// The lists are a snapshot of a running tree: a child forked during the walk waits for the next sample.
void add_children(pid_t pid, std::vector<pid_t>& out) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(tasks.c_str()), closedir);
  if (!folder) return;
  while (const dirent* entry = readdir(folder.get())) {
    if (entry->d_name[0] == '.') continue;
    auto list = read_proc_file(tasks + "/" + entry->d_name + "/children");
    if (!list) continue;
    const char* at = list->data();
    const char* end = at + list->size();
    while (at < end) {
      pid_t child = 0;
      auto [next, error] = std::from_chars(at, end, child);
      if (error == std::errc() && child > 0) out.push_back(child);
      at = next + 1;
    }
  }
}

// The descendants of this process, each after its parent: the command, its descendants, and any orphans
// of theirs, which come to this process as their subreaper instead of to init.
std::vector<pid_t> tree_pids() {
  std::vector<pid_t> pids;
  add_children(getpid(), pids);
  for (size_t i = 0; i < pids.size(); ++i)
    add_children(pids[i], pids);
  // A child that moves between threads' lists during a walk must be counted once.
  std::vector<pid_t> unique;
  for (pid_t pid : pids)
    if (std::find(unique.begin(), unique.end(), pid) == unique.end()) unique.push_back(pid);
  return unique;
}

// True once <pid> has ended, as a zombie or gone: its pages no longer count, and its siblings' shares of
// the pages they shared with it grew.
bool has_ended(pid_t pid) {
  auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat->size()) return true;
  char state = (*stat)[name_end + 2];
  return state == 'Z' || state == 'X';
}

// The memory of the tree, or nothing when a process started or ended during the sample. Each share
// is read at a slightly different moment, and a fork between reading a parent and reading its new child
// counts the shared pages one and a half times (an exit between two siblings likewise); such a sample
// is dropped rather than taken as a peak. Parents are read before their children, so that a child's
// exit during the sample can only lower the sum. Zombies hold no pages and change nothing.
std::optional<long> tree_kib() {
  std::vector<pid_t> all = tree_pids();
  std::vector<pid_t> live = all;
  std::erase_if(live, has_ended);
  // The processes' own pages, shared ones divided among those sharing them, plus the file pages of
  // the process that maps the most: the tree's processes run one program, whose pages it maps once.
  // For a tree of one process this is its Rss, so that one worker and eight compare alike (Pss would
  // also divide the program's pages with unrelated processes that happen to map the same libraries).
  long total = 0;
  long most_file = 0;
  for (pid_t pid : live) {
    const ProcessMemory m = process_memory(pid);
    total += m.anon_kib;
    most_file = std::max(most_file, m.file_kib);
  }
  total += most_file;
  if (std::ranges::any_of(live, has_ended)) return std::nullopt;
  for (pid_t pid : tree_pids())
    if (std::ranges::find(all, pid) == all.end()) return std::nullopt;
  return total;
}

// Raises <peak> to a sample of the tree; a tree that keeps changing gets a few tries at once, since
// waiting for the next period would only meet more changes.
void sample_into(long& peak) {
  for (int attempt = 0; attempt < kSampleAttempts; ++attempt) {
    if (auto sample = tree_kib()) {
      peak = std::max(peak, *sample);
      return;
    }
  }
}

// Reaps every child that has ended (adopted orphans too); true once <command> is among them.
bool reap(pid_t command, int& status, rusage& usage) {
  bool ended = false;
  for (;;) {
    int child_status = 0;
    rusage child_usage = {};
    pid_t child = wait4(-1, &child_status, WNOHANG, &child_usage);
    if (child < 0 && errno == EINTR) continue;
    if (child <= 0) return ended;
    if (child == command) {
      command_pid = 0;
      status = child_status;
      usage = child_usage;
      ended = true;
    }
  }
}

[[noreturn]] void run_command(char** argv) {
  restore_inherited_actions();
  block_forwarded(SIG_UNBLOCK);
  execvp(argv[0], argv);
  int error = errno;
  std::fprintf(stderr, "tree_peak: cannot run %s: %s\n", argv[0], std::strerror(error));
  _exit(error == ENOENT ? 127 : 126);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    text.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

int exit_code(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int run(const char* outfile, char** command) {
  int out = open(outfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    std::fprintf(stderr, "tree_peak: cannot write %s: %s\n", outfile, std::strerror(errno));
    return kOwnFailure;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Blocked across fork so that a signal is either forwarded to the command or kills it, never lost.
  block_forwarded(SIG_BLOCK);
  install_forwarding();
  pid_t pid = fork();
  if (pid == 0) run_command(command);
  if (pid < 0) {
    std::fprintf(stderr, "tree_peak: cannot fork: %s\n", std::strerror(errno));
    return kOwnFailure;
  }
  command_pid = pid;
  block_forwarded(SIG_UNBLOCK);

  long peak = 0;
  int status = 0;
  rusage usage = {};
  for (;;) {
    sample_into(peak);
    // Blocked while reaping: once the command is reaped its pid may be reused, and must not be signalled.
    block_forwarded(SIG_BLOCK);
    bool ended = reap(pid, status, usage);
    block_forwarded(SIG_UNBLOCK);
    if (ended) break;
    timespec period = {0, kSamplePeriodNs};
    nanosleep(&period, nullptr);  // a forwarded signal cuts it short; the next sample comes sooner
  }
  // KiB on Linux; covers the command and the children it reaped, so the largest worker's own peak too.
  peak = std::max(peak, usage.ru_maxrss);

  bool written = write_all(out, std::to_string(peak) + "\n");
  int error = errno;
  if (close(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::fprintf(stderr, "tree_peak: cannot write %s: %s\n", outfile, std::strerror(error));
    return kOwnFailure;
  }
  return exit_code(status);
}

}  // namespace
}  // namespace mailmorph::bench

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: tree_peak <outfile> -- <command> [args...]\n");
    return mailmorph::bench::kOwnFailure;
  }
  return mailmorph::bench::run(argv[1], argv + 3);
}
