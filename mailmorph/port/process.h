// Worker processes: copies of the program made by fork that take requests over a stream socket
// and answer on it, each with libraries of its own (libxml2 keeps process-wide locks that the
// workers of one process would queue on). Failures throw port::Error as in platform.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace mailmorph::port {

// A descriptor that is closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// One worker process, seen from the process that made it. Requests and replies go over two
// sockets, one each way: a read of a socket that carries both wakes a writer waiting on the
// other end, and the worker waits on its end between requests.
class WorkerProcess {
 public:
  // Runs `body` in a new process with its ends of the two sockets (requests to read, replies to
  // write) and ends that process with the status `body` returns, without exit handlers or
  // destructors: the buffers, files and threads it was copied with are the parent's. The worker
  // dies with the parent. `close_in_child` are descriptors of the parent that the worker must not
  // hold (the sockets of earlier workers). None when the system makes no more processes (a
  // process limit, no memory) or sockets.
  static std::unique_ptr<WorkerProcess> start(const std::function<int(int requests, int replies)>& body,
                                              std::span<const int> close_in_child);
  // Closes the sockets, so that the worker ends after the request at hand, and waits for it.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  int requests() const { return requests_.get(); }
  int replies() const { return replies_.get(); }
  // Whether the worker is stopped (SIGSTOP, SIGTSTP): it serves nothing until continued.
  bool stopped() const;
  // Ends the worker at once.
  void kill();

 private:
  WorkerProcess(pid_t pid, Descriptor requests, Descriptor replies)
      : pid_(pid), requests_(std::move(requests)), replies_(std::move(replies)) {}
  pid_t pid_;
  Descriptor requests_;
  Descriptor replies_;
};

// Descriptors that one send may carry at most.
inline constexpr size_t kMostDescriptorsPerSend = 16;

// Sends all of `bytes`, waiting while the socket is full; `fds` travel with the first byte.
// Throws Error (EPIPE once the other end is gone).
void send_all(int socket, std::string_view bytes, std::span<const int> fds = {});

// Sends what the socket takes now without waiting; the count of bytes sent. Throws Error.
size_t send_some(int socket, std::string_view bytes);

// Reads what has arrived (waiting for something when there is nothing yet), appending the bytes
// to `bytes` and the descriptors that came with them, in order, to `fds`. False at the end of
// the stream. Throws Error, EPROTO when descriptors were lost on the way.
bool receive_some(int socket, std::string& bytes, std::deque<Descriptor>& fds);

// Ends what this side sends: the other side reads the end of the stream. Never throws.
void shut_down_writing(int socket);

// A descriptor that one thread makes readable to wake another that waits on it with
// wait_for_sockets. Throws Error when it cannot be made.
class WakeEvent {
 public:
  WakeEvent();
  int descriptor() const { return fd_.get(); }
  void signal();  // never throws
  void clear();   // never throws

 private:
  Descriptor fd_;
};

// A socket to wait on, and what it became ready for.
struct SocketWait {
  int socket = -1;
  bool want_read = true;
  bool want_write = false;
  bool readable = false;  // set: something to read, the end of the stream, or a failure
  bool writable = false;  // set: room to write, or a failure
};

// Waits until one of `sockets` is ready for what is asked of it, or `timeout_ms` have passed;
// false then. Throws Error.
bool wait_for_sockets(std::span<SocketWait> sockets, int timeout_ms);

}  // namespace mailmorph::port
