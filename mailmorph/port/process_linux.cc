#include "port/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "port/platform.h"

namespace mailmorph::port {
namespace {

[[noreturn]] void fail(int number) {
  throw Error(number);
}

// A read of a stream socket ends after the first message that carried descriptors, so it brings
// no more than one send carried.
constexpr size_t kMostDescriptorsPerRead = kMostDescriptorsPerSend;

}  // namespace

void Descriptor::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::function<int(int requests, int replies)>& body,
                                                    std::span<const int> close_in_child) {
  int requests[2];
  int replies[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0) return nullptr;
  Descriptor requests_mine(requests[0]);
  Descriptor requests_theirs(requests[1]);
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, replies) != 0) return nullptr;
  Descriptor replies_mine(replies[0]);
  Descriptor replies_theirs(replies[1]);
  const pid_t parent = getpid();
  // Output still buffered in this process would otherwise be in the child's copy too, to be
  // written again should anything there flush it.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // The child. A parent killed before this line would leave it orphaned: it checks.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    prctl(PR_SET_NAME, "mailmorph-work");
    for (int fd : close_in_child)
      close(fd);
    close(requests_mine.release());
    close(replies_mine.release());
    int status = 1;
    try {
      status = body(requests_theirs.get(), replies_theirs.get());
    } catch (...) {
    }
    _exit(status);
  }
  return std::unique_ptr<WorkerProcess>(
      new WorkerProcess(pid, std::move(requests_mine), std::move(replies_mine)));
}

bool WorkerProcess::stopped() const {
  // The state follows the name in parentheses, which may itself hold any character.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid_));
  Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char stat[512];
  const ssize_t n = read(fd.get(), stat, sizeof stat - 1);
  if (n <= 0) return false;
  stat[n] = '\0';
  const char* end = std::strrchr(stat, ')');
  return end != nullptr && end[1] == ' ' && end[2] == 'T';
}

void WorkerProcess::kill() {
  ::kill(pid_, SIGKILL);
}

WorkerProcess::~WorkerProcess() {
  requests_.reset();
  replies_.reset();
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void send_all(int socket, std::string_view bytes, std::span<const int> fds) {
  if (fds.size() > kMostDescriptorsPerRead) fail(EINVAL);
  bool with_fds = !fds.empty();
  while (!bytes.empty() || with_fds) {
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptorsPerRead)];
    if (with_fds) {
      std::memset(control, 0, sizeof control);
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    with_fds = false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

size_t send_some(int socket, std::string_view bytes) {
  while (true) {
    ssize_t n = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) fail(errno);
  }
}

bool receive_some(int socket, std::string& bytes, std::deque<Descriptor>& fds) {
  constexpr size_t kChunk = 64 * 1024;
  const size_t had = bytes.size();
  bytes.resize(had + kChunk);
  iovec part{bytes.data() + had, kChunk};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptorsPerRead)];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  const int number = errno;
  bytes.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n < 0) fail(number);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      fds.emplace_back(fd);
    }
  }
  if ((message.msg_flags & MSG_CTRUNC) != 0) fail(EPROTO);
  return n > 0;
}

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) fail(errno);
}

void WakeEvent::signal() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd_.get(), &one, sizeof one);
}

void WakeEvent::clear() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd_.get(), &count, sizeof count);
}

void shut_down_writing(int socket) {
  shutdown(socket, SHUT_WR);
}

bool wait_for_sockets(std::span<SocketWait> sockets, int timeout_ms) {
  std::vector<pollfd> polled(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i)
    polled[i] = {
        sockets[i].socket,
        static_cast<short>((sockets[i].want_read ? POLLIN : 0) | (sockets[i].want_write ? POLLOUT : 0)), 0};
  int ready;
  while ((ready = poll(polled.data(), polled.size(), timeout_ms)) < 0)
    if (errno != EINTR) fail(errno);
  if (ready == 0) return false;
  for (size_t i = 0; i < sockets.size(); ++i) {
    const short got = polled[i].revents;
    const bool failed = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    sockets[i].readable = sockets[i].want_read && ((got & POLLIN) != 0 || failed);
    sockets[i].writable = sockets[i].want_write && ((got & POLLOUT) != 0 || failed);
  }
  return true;
}

}  // namespace mailmorph::port
