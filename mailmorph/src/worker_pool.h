// Requests served by worker processes and finished here, one at a time, in the order they were
// submitted. Each worker is a copy of this process made when the pool starts, with libraries of
// its own: libxml2 takes process-wide locks for every document, and worker threads of one process
// queued on them. At most `window` requests are out at a time, so memory stays flat however many
// there are.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "port/process.h"

namespace mailmorph {

class WorkerPool {
 public:
  struct Reply {
    std::string bytes;
    port::Descriptor fd;  // travels with the reply when set
    size_t weight = 0;    // bytes the work held at its peak, and about what the reply holds
    // In the worker: undoes what the reply stands for when it cannot be delivered.
    std::function<void()> undelivered;
    // Here: what the commit made of the reply, for the finish.
    std::shared_ptr<void> parsed;
  };
  // Answers one request; runs in a worker process, or here once no worker is left or while
  // requests are heavy. Running out of memory (std::bad_alloc) is thrown by submit() or finish()
  // in that request's turn. A worker that meets any other exception ends, and its requests are
  // served again, in the end here, where the exception is thrown in the request's turn.
  using Serve = std::function<Reply(std::string_view request)>;
  // Runs here on the pool's commit thread, in submit order, once the reply is in: puts what it
  // stands for in place, while the caller's thread finishes the replies before it. False stops the
  // commits: no later reply is committed, and this reply's finish is expected to end the run.
  // What it throws is thrown by submit() or finish() in that request's turn.
  using Commit = std::function<bool(std::string_view request, Reply& reply)>;
  // Runs on the caller's thread, in submit order, after the commit: 0 to go on, or a result that
  // ends the run; the rest is dropped.
  using Finish = std::function<uint32_t(std::string_view request, Reply& reply)>;
  // Runs here on each reply that the run ended before finishing.
  using Drop = std::function<void(Reply& reply)>;
  // Runs first in every worker; false when it cannot work, and the worker then ends.
  using Start = std::function<bool()>;

  // Starts up to `workers` worker processes, as many as the system makes, see ready_workers().
  WorkerPool(unsigned workers, size_t window, Serve serve, Commit commit, Finish finish, Drop drop,
             Start start = Start());
  // Lets the workers finish the request at hand, drops every reply not finished, and waits for
  // the workers to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Workers that started and take requests. With none, submit() serves every request here.
  size_t ready_workers() const;

  // Bounds the memory of requests being served and replies waiting: a request is sent only while
  // the replies waiting plus the requests out, each counted at the weight of the reply received
  // last, fit `budget`; the next request to be finished is always sent, and the one after it
  // once that one is answered. While the last reply weighed more than the whole budget, requests
  // are served here, one at a time. REQUIRES: called before the first submit.
  void hold_at_most(size_t budget) { budget_ = budget; }

  // Queues a request, then finishes replies in order while the window is full. 0, or the first
  // non-zero result of a finish, after which the caller submits nothing more.
  uint32_t submit(std::string request);
  // Finishes every request still out, in order; 0 or the first non-zero result.
  uint32_t finish();

 private:
  enum class State { kQueued, kSent, kDone };
  struct Slot {
    uint64_t number = 0;
    std::string request;
    State state = State::kQueued;  // the caller's thread only
    std::optional<Reply> reply;
    bool failed = false;  // its worker ran out of memory serving it
    // Guarded by mutex_: set by the commit thread once the slot went through it.
    bool committed = false;
    std::exception_ptr commit_failure;
  };
  struct Worker {
    std::unique_ptr<port::WorkerProcess> process;
    std::string out;                   // request bytes not sent yet
    std::string in;                    // bytes received and not parsed
    size_t in_at = 0;                  // where parsing goes on in `in`
    std::deque<port::Descriptor> fds;  // received, for replies not parsed yet
    std::deque<Slot*> sent;            // requests out with this worker, in order
    bool ready = false;
    bool alive = true;
  };

  int serve_requests(int requests, int replies);
  void commit_in_order();
  void commit_slot(Slot& slot);
  void feed_commits();
  void stop_commits();
  Slot& slot_numbered(uint64_t number);
  bool may_send() const;
  size_t batch() const;
  bool heavy() const;
  void dispatch();
  void flush(Worker& worker);
  void pump(bool until_committed = false);
  void read_from(Worker& worker);
  std::optional<Reply> read_reply(Worker& worker, std::string_view body);
  bool parse_records(Worker& worker);
  void lose(Worker& worker);
  void end_stopped_workers();
  void serve_here(Slot& slot);
  uint32_t finish_front();
  void drop_rest();
  void drain();

  const size_t window_;
  const Serve serve_;
  const Commit commit_;
  const Finish finish_;
  const Drop drop_;
  const Start start_;
  size_t depth_ = 1;  // requests out with one worker at most
  size_t budget_ = 0;
  size_t held_ = 0;         // weights of the replies waiting
  size_t last_weight_ = 0;  // of the reply received last
  bool weighed_ = false;
  size_t sent_out_ = 0;  // requests sent and not answered
  uint64_t submitted_ = 0;
  uint64_t next_finish_ = 0;
  std::deque<Slot> slots_;    // submitted and not finished, in order
  std::deque<Slot*> queued_;  // not sent, in order
  std::vector<std::unique_ptr<Worker>> workers_;
  uint64_t next_fed_ = 0;         // number of the next slot to go to the commit thread
  bool draining_ = false;         // finish() was called: requests go out without waiting for a batch
  bool dropped_ = false;          // drop_rest() ran: replies still coming have no slot
  bool commits_stopped_ = false;  // of the thread that commits

  // The commit thread and what it shares with the caller's thread.
  std::mutex mutex_;
  std::condition_variable commits_waiting_;
  std::deque<Slot*> to_commit_;  // guarded; replies in, in submit order
  bool closing_ = false;         // guarded
  bool caller_waits_ = false;    // guarded; the caller's thread waits on committed_
  size_t commits_unseen_ = 0;    // guarded; commits since the caller's thread began to wait
  port::WakeEvent committed_;
  std::thread committer_;
};

}  // namespace mailmorph
