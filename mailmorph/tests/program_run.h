// Starts the built program (or a command that ends by starting it) with a chosen count of worker
// threads, waits for it within a time limit and gives what it did.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"

namespace mailmorph::tests {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A process and all its descendants, the process first; vanished ones are left out.
inline std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> tree{pid};
  for (size_t i = 0; i < tree.size(); ++i) {
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(tree[i]) + "/task", ignored)) {
      std::ifstream list(task.path() / "children");
      for (pid_t child = 0; list >> child;)
        tree.push_back(child);
    }
  }
  return tree;
}

// Value of a "Key:   123 kB" line of a /proc file; 0 without one.
inline long proc_field_kib(const std::string& path, std::string_view key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':')
      return std::stol(line.substr(key.size() + 1));
  return 0;
}

// The memory a process and its descendants hold now, in KiB: their anonymous and shared-memory
// pages, a page they share counted once in all (Pss_Anon, Pss_Shmem), plus the file pages of the one
// that maps the most, since they all run one program. For one process this is its Rss. 0 when it
// cannot be read.
inline long tree_memory_kib(pid_t pid) {
  long sum = 0, most_file = 0;
  for (pid_t member : process_tree(pid)) {
    const std::string folder = "/proc/" + std::to_string(member);
    sum += proc_field_kib(folder + "/smaps_rollup", "Pss_Anon") +
           proc_field_kib(folder + "/smaps_rollup", "Pss_Shmem");
    most_file = std::max(most_file, proc_field_kib(folder + "/status", "RssFile"));
  }
  return sum + most_file;
}

// The program's arguments for a run of `binary` over `in` into `out` with the schemas and the
// stylesheet of the `fixtures` folder, logging into `log`.
inline std::vector<std::string> fixture_run(const std::string& binary, const std::string& fixtures,
                                            const std::filesystem::path& in, const std::filesystem::path& out,
                                            const std::filesystem::path& log) {
  return {binary,
          "-i",
          in.string(),
          "-p",
          out.string(),
          "-c",
          fixtures + "/vduser.xsd",
          "-m",
          fixtures + "/msguser.xsd",
          "-x",
          fixtures + "/users.xslt",
          "-t",
          log.string()};
}

struct ProgramOutcome {
  bool started = false;  // false: the program could not be started
  int status = -1;       // exit status, or -1 when the program did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  bool timed_out = false;
  std::string out, err;
  // Peak memory of the program and its worker processes (tree_memory_kib), sampled while it runs:
  // the kernel's own figure for a child started with posix_spawn also counts the memory of this
  // process, and the largest process of a tree is not the tree.
  long max_rss_kb = 0;
};

// The process ids of the children of thread `tid` of this process.
inline std::vector<pid_t> children_of(pid_t tid) {
  std::ifstream list("/proc/self/task/" + std::to_string(tid) + "/children");
  std::vector<pid_t> pids;
  for (pid_t pid = 0; list >> pid;)
    pids.push_back(pid);
  return pids;
}

// Runs `argv` (argv[0] is a path) with MAILMORPH_WORKERS=`workers` in the environment, through the
// project's bounded runner; standard output and error go to files in `scratch`, which are read and
// removed. While it runs, a thread of this process watches the child: `watch`, if given, is called
// with its process id every few milliseconds, and its peak resident memory is sampled.
inline ProgramOutcome run_command(const std::vector<std::string>& argv, unsigned workers,
                                  const std::filesystem::path& scratch,
                                  std::chrono::seconds limit = std::chrono::seconds(120),
                                  const std::function<void(pid_t)>& watch = {}) {
  const std::string out_file = (scratch / "stdout").string(), err_file = (scratch / "stderr").string();
  voicemsg::test::RunOptions options;
  options.set_env = {"MAILMORPH_WORKERS=" + std::to_string(workers)};
  options.stdout_path = out_file;
  options.stderr_path = err_file;
  options.deadline = limit;
  std::atomic<pid_t> runner_tid{0};
  std::atomic<bool> done{false};
  voicemsg::test::RunResult run;
  std::thread runner([&] {
    runner_tid = static_cast<pid_t>(::gettid());
    run = voicemsg::test::run(argv, options);
    done = true;
  });
  long peak = 0;
  while (!done) {
    // The runner thread's one child is the program (or the command that starts it).
    for (pid_t pid : runner_tid != 0 ? children_of(runner_tid) : std::vector<pid_t>{}) {
      peak = std::max(peak, tree_memory_kib(pid));
      if (watch) watch(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(watch ? 1 : 5));
  }
  runner.join();
  ProgramOutcome r;
  r.started = run.started;
  r.timed_out = run.timed_out;
  r.status = run.status;
  r.signal = run.signal;
  r.out = read_file(out_file);
  r.err = read_file(err_file);
  r.max_rss_kb = peak > 0 ? peak : run.max_rss_kb;
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return r;
}

// The files of a folder by name; with `strip_stamps`, the time stamps at the start of log lines
// are taken out.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& dir,
                                                       bool strip_stamps = false) {
  static const std::regex stamp(R"((^|\n)\d{4}/\d{2}/\d{2}-\d{2}:\d{2}:\d{2}\.\d{3} )");
  std::map<std::string, std::string> m;
  if (!std::filesystem::exists(dir)) return m;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string content = read_file(e.path());
    m[e.path().filename().string()] = strip_stamps ? std::regex_replace(content, stamp, "$1T ") : content;
  }
  return m;
}

}  // namespace mailmorph::tests
