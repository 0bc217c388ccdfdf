// Starts the built program (or a command that ends by starting it) with a chosen count of worker
// threads, waits for it within a time limit and gives what it did.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

extern char** environ;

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

// The peak resident memory of a running process so far, in KiB; 0 when it cannot be read.
inline long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct ProgramOutcome {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  bool timed_out = false;
  std::string out, err;
  // Peak resident memory, sampled while the program runs: the kernel's own figure for a child
  // started with posix_spawn also counts the memory of this process.
  long max_rss_kb = 0;
};

// Runs `argv` (argv[0] is a path) with MAILMORPH_WORKERS=`workers` in the environment;
// standard output and error go to files in `scratch`, which are read and removed. `watch`, if
// given, is called with the process id every few milliseconds while it runs.
inline ProgramOutcome run_command(const std::vector<std::string>& argv, unsigned workers,
                                  const std::filesystem::path& scratch,
                                  std::chrono::seconds limit = std::chrono::seconds(120),
                                  const std::function<void(pid_t)>& watch = {}) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string count = "MAILMORPH_WORKERS=" + std::to_string(workers);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("MAILMORPH_WORKERS=", 0) != 0) env.push_back(*e);
  env.push_back(count.data());
  env.push_back(nullptr);
  const std::string out_file = (scratch / "stdout").string(), err_file = (scratch / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  pid_t pid = 0;
  ProgramOutcome r;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  long peak = 0;
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    peak = std::max(peak, peak_rss_kib(pid));
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      r.timed_out = true;
      break;
    }
    if (watch) watch(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(watch ? 1 : 5));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = read_file(out_file);
  r.err = read_file(err_file);
  r.max_rss_kb = peak > 0 ? peak : usage.ru_maxrss;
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
