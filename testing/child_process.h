// Runs a program as a child of a test, bounded in time: the child gets its own process group, its
// standard output and error are collected, and a child still running at the deadline is killed with
// everything in its group and reaped. Nothing the child started in its group outlives the call.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace voicemsg::test {

struct RunOptions {
  // "NAME=value" entries put into the child's environment, replacing any NAME already there.
  std::vector<std::string> set_env;
  // Names taken out of the child's environment.
  std::vector<std::string> unset_env;
  // Start from an empty environment (then only set_env) instead of this process's.
  bool clear_env = false;
  // What the child reads on standard input; end of file follows it.
  std::string stdin_text;
  // When set, standard output goes to this file (opened for writing) instead of being collected.
  std::string stdout_path;
  // Instead: standard output is a pipe whose reading end is already closed (writes fail with EPIPE,
  // or raise SIGPIPE), or descriptor 1 is not open at all.
  bool stdout_broken_pipe = false;
  bool stdout_closed = false;
  // When set, standard error goes to this file (opened for writing) instead of being collected.
  std::string stderr_path;
  // Standard error goes where standard output goes, as "2>&1" does.
  bool stderr_to_stdout = false;
  // How long the child may run before its process group is killed.
  std::chrono::milliseconds deadline = std::chrono::seconds(30);
};

struct RunResult {
  bool started = false;      // false: the program could not be started; `failure` says why
  bool timed_out = false;    // still running (or its output still open) at the deadline: killed
  bool left_behind = false;  // some process of its group could not be reaped in time
  int status = -1;           // exit status; -1 when not started, killed or ended by a signal
  int signal = 0;            // the signal that ended the child, if one did
  int pid = -1;              // the child's process id, which is also its process group's id
  long max_rss_kb = 0;       // the peak resident memory of the child, as its rusage says
  std::string out, err;
  std::string failure;
};

namespace detail {

inline bool names(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

inline std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> env;
  if (!options.clear_env) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      bool dropped = false;
      for (const std::string& name : options.unset_env)
        dropped = dropped || names(entry, name);
      for (const std::string& set : options.set_env)
        dropped = dropped || names(entry, std::string_view(set).substr(0, set.find('=')));
      if (!dropped) env.emplace_back(entry);
    }
  }
  env.insert(env.end(), options.set_env.begin(), options.set_env.end());
  return env;
}

// Writes to a pipe whose reader may be gone without this process receiving SIGPIPE: the signal is
// blocked in this thread for the write, and one it raised is taken before unblocking.
inline ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

inline void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Kills what is left of process group `group` and reaps those of its processes that are (or become,
// as orphans of this subreaper) children of this process, for at most `bound`. True when the group is
// empty afterwards.
inline bool empty_group(int group, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    ::kill(-group, SIGKILL);
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace detail

// Runs `argv[0]` (looked up in PATH when it holds no '/') with arguments `argv[1...]`.
inline RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {}) {
  using Clock = std::chrono::steady_clock;
  RunResult result;
  if (argv.empty()) {
    result.failure = "no program to run";
    return result;
  }
  // Orphans of the child's group come to this process, so that they can be reaped here.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::vector<std::string> env_text = detail::child_environment(options);
  std::vector<char*> env, args;
  for (std::string& e : env_text)
    env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> arg_text(argv);
  for (std::string& a : arg_text)
    args.push_back(a.data());
  args.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result.failure = std::string("pipe: ") + std::strerror(errno);
    for (int* p : {in, out, err})
      detail::close_fd(p[0]), detail::close_fd(p[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (options.stdout_closed)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (!options.stdout_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  else
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // A pipe nobody will read: its reader goes before the child starts.
  if (options.stdout_broken_pipe) detail::close_fd(out[0]);
  if (options.stderr_to_stdout)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else if (!options.stderr_path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  else
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  detail::close_fd(in[0]);
  detail::close_fd(out[1]);
  detail::close_fd(err[1]);
  if (spawned != 0) {
    result.failure = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    detail::close_fd(in[1]), detail::close_fd(out[0]), detail::close_fd(err[0]);
    return result;
  }
  result.started = true;
  result.pid = pid;

  // The child's end is watched through a pidfd where the kernel has them, else by polling.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  size_t written = 0;
  if (options.stdin_text.empty())
    detail::close_fd(in[1]);
  else
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);

  const auto deadline = Clock::now() + options.deadline;
  bool exited = false;
  for (;;) {
    if (!exited) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid) {
        exited = true;
        detail::close_fd(pidfd);
        // What the child left running in its group goes now; the child, not yet reaped, keeps the
        // group's id from being reused.
        ::kill(-pid, SIGKILL);
        detail::close_fd(in[1]);
      }
    }
    pollfd fds[4];
    nfds_t count = 0;
    if (out[0] >= 0) fds[count++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[count++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[count++] = {in[1], POLLOUT, 0};
    if (count == 0 && exited) break;
    if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      break;
    }
    // Without a pidfd the child's end is looked for every few milliseconds.
    const int wait_ms =
        pidfd >= 0 || exited ? static_cast<int>(left) : static_cast<int>(std::min<long>(left, 5));
    if (::poll(fds, count, wait_ms) < 0 && errno != EINTR) {
      result.failure = std::string("poll: ") + std::strerror(errno);
      result.timed_out = true;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0 || fds[i].fd == pidfd) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t n = detail::write_without_sigpipe(in[1], options.stdin_text.data() + written,
                                                        options.stdin_text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdin_text.size())
          detail::close_fd(in[1]);
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
      if (n > 0)
        sink.append(chunk, static_cast<size_t>(n));
      else
        detail::close_fd(fds[i].fd == out[0] ? out[0] : err[0]);
    }
  }
  detail::close_fd(pidfd);
  detail::close_fd(in[1]), detail::close_fd(out[0]), detail::close_fd(err[0]);
  if (result.timed_out) ::kill(-pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_rss_kb = usage.ru_maxrss;
  result.left_behind = !detail::empty_group(pid, std::chrono::seconds(5));
  if (result.timed_out) return result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace voicemsg::test
