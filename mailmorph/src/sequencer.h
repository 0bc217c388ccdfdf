// Jobs worked on by a pool of threads, committed one at a time in the order they were submitted
// (on whichever worker is free), and emitted on the calling thread in that order too. At most
// `window` jobs are out at a time, so memory stays flat however many there are.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mailmorph {

template <typename Job>
class Sequencer {
 public:
  using Work = std::function<void(Job&)>;  // runs on a worker thread, jobs in any order
  // Runs on a worker thread, one job at a time, in submit order, after the job's work. False
  // stops the commits: later jobs are not committed, and the caller's emit of this job is expected
  // to stop the run.
  using Commit = std::function<bool(Job&)>;
  using Emit = std::function<uint32_t(Job&)>;  // runs on the submitting thread, in order
  // Runs first on every new worker thread; false when the thread cannot work (its per-thread state
  // could not be made), and the thread then ends without taking a job.
  using Start = std::function<bool()>;

  // Up to one worker thread per entry of `workers`, each running its own work function; as many
  // as the system lets start, see ready_workers(). `commit` and `start` may be empty.
  Sequencer(std::vector<Work> workers, size_t window, Commit commit, Emit emit, Start start = Start())
      : window_(window), commit_(std::move(commit)), emit_(std::move(emit)), start_(std::move(start)) {
    for (auto& work : workers) {
      try {
        threads_.emplace_back([this, work = std::move(work)] { serve(work); });
      } catch (const std::system_error&) {
        break;  // no more threads (a process limit) or no memory for their stacks
      }
    }
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return ready_ + unready_ == threads_.size(); });
  }
  Sequencer(std::vector<Work> workers, size_t window, Emit emit)
      : Sequencer(std::move(workers), window, Commit(), std::move(emit)) {}

  // Worker threads that started and are taking jobs. With none, submit() must not be called.
  size_t ready_workers() const { return ready_; }

  // Bounds the memory of jobs being worked on and waiting to be emitted. `weigh` gives the bytes
  // a worked job held at its peak (and about what it holds until it is emitted). A worker starts
  // a job only while the jobs waiting plus those being worked on, each counted at the weight of the
  // job worked last, fit `budget`; the oldest job not emitted always starts, since nothing can be
  // emitted without it. So the window of jobs out shrinks while jobs are heavy.
  // REQUIRES: called before the first submit.
  using Weigh = std::function<size_t(const Job&)>;
  void hold_at_most(size_t budget, Weigh weigh) {
    std::lock_guard lock(mutex_);
    budget_ = budget;
    weigh_ = std::move(weigh);
  }

  ~Sequencer() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      stopped_ = true;  // nothing is committed once the caller has given up on the jobs
      queue_.clear();   // jobs not started are dropped
    }
    work_ready_.notify_all();
    for (auto& t : threads_)
      t.join();
  }

  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  // Queues a job, then emits finished jobs in order while the window is full. Returns 0, or the
  // first non-zero result of an emit; the caller then submits nothing more. What a job's work or
  // commit threw (running out of memory) is thrown here when that job's turn comes, as if the job
  // had been done on the calling thread.
  uint32_t submit(std::unique_ptr<Job> job) {
    Slot* slot = &out_.emplace_back(std::move(job));
    slot->number = submitted_++;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(slot);
      to_commit_.push_back(slot);
    }
    work_ready_.notify_one();
    while (out_.size() >= window_)
      if (uint32_t r = emit_front(); r != 0) return r;
    return 0;
  }

  // Emits every job still out, in order; 0 or the first non-zero result, after which the rest
  // are dropped without being emitted.
  uint32_t finish() {
    while (!out_.empty())
      if (uint32_t r = emit_front(); r != 0) return r;
    return 0;
  }

 private:
  enum class State { kQueued, kWorked, kCommitted };
  struct Slot {
    explicit Slot(std::unique_ptr<Job> j) : job(std::move(j)) {}
    std::unique_ptr<Job> job;
    State state = State::kQueued;  // guarded by mutex_
    std::exception_ptr failure;    // what the work or the commit threw
    uint64_t number = 0;           // in submit order
    size_t weight = 0;             // guarded by mutex_; bytes held once worked
  };

  // Whether a worker may start the next queued job: within the budget, or when it is the oldest
  // job not emitted, without which nothing can be emitted.
  bool may_start() const {
    if (queue_.empty()) return false;
    // The next job to be emitted and the one after it always start, so that one is worked on
    // while the other is emitted.
    if (budget_ == 0 || queue_.front()->number < next_emit_ + 2) return true;
    // Until a job was weighed, no more are started at once.
    return weighed_ && held_ + (working_ + 1) * last_weight_ <= budget_;
  }

  void serve(const Work& work) {
    bool ready = false;
    try {
      ready = !start_ || start_();
    } catch (...) {
      // A thread that cannot start its state does no work.
    }
    std::unique_lock lock(mutex_);
    ++(ready ? ready_ : unready_);
    started_.notify_all();
    if (!ready) return;
    while (true) {
      work_ready_.wait(lock, [this] { return closing_ || may_start(); });
      if (closing_) return;
      Slot* slot = queue_.front();
      queue_.pop_front();
      ++working_;
      lock.unlock();
      size_t weight = 0;
      try {
        work(*slot->job);
        if (weigh_) weight = weigh_(*slot->job);
      } catch (...) {
        slot->failure = std::current_exception();
      }
      lock.lock();
      --working_;
      slot->weight = weight;
      held_ += weight;
      last_weight_ = weight;
      if (!weighed_ && budget_ != 0) {
        weighed_ = true;
        work_ready_.notify_all();  // the workers held back until now may start
      }
      slot->state = State::kWorked;
      if (!committing_) commit_in_order(lock);
    }
  }

  // Commits the worked jobs at the front of the order. Only one thread does so at a time; a job
  // marked worked while it runs is seen before it stops, since both happen under the lock.
  void commit_in_order(std::unique_lock<std::mutex>& lock) {
    committing_ = true;
    while (!to_commit_.empty() && to_commit_.front()->state == State::kWorked) {
      Slot* slot = to_commit_.front();
      to_commit_.pop_front();
      const bool run = commit_ && !stopped_ && !slot->failure;
      lock.unlock();
      bool go_on = !slot->failure;
      try {
        if (run) go_on = commit_(*slot->job);
      } catch (...) {
        slot->failure = std::current_exception();
        go_on = false;
      }
      lock.lock();
      if (!go_on) stopped_ = true;
      slot->state = State::kCommitted;
      job_done_.notify_all();
    }
    committing_ = false;
  }

  uint32_t emit_front() {
    Slot& front = out_.front();
    {
      std::unique_lock lock(mutex_);
      job_done_.wait(lock, [&] { return front.state == State::kCommitted; });
    }
    if (front.failure) std::rethrow_exception(front.failure);
    uint32_t r = emit_(*front.job);
    if (budget_ != 0) {
      std::lock_guard lock(mutex_);
      held_ -= front.weight;
      next_emit_ = front.number + 1;
      if (may_start()) work_ready_.notify_one();
    }
    out_.pop_front();
    if (r != 0) drop_rest();
    return r;
  }

  // After a stop: jobs not started are taken back uncommitted, those being worked on are waited
  // for.
  void drop_rest() {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    for (Slot* slot : queue_)
      slot->state = State::kWorked;  // never started; passes through the commits as a skipped job
    queue_.clear();
    if (!committing_) commit_in_order(lock);
    job_done_.wait(lock, [this] {
      for (const Slot& slot : out_)
        if (slot.state != State::kCommitted) return false;
      return true;
    });
    lock.unlock();
    out_.clear();
  }

  const size_t window_;
  const Commit commit_;
  const Emit emit_;
  const Start start_;
  std::deque<Slot> out_;  // submitted and not emitted, in order; only the submitting thread changes it
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::condition_variable started_;
  size_t budget_ = 0;  // bytes of worked jobs held at most; 0 for no bound
  Weigh weigh_;
  size_t held_ = 0;              // bytes of the jobs worked and not emitted
  size_t last_weight_ = 0;       // of the job worked last
  size_t working_ = 0;           // jobs being worked on
  bool weighed_ = false;         // a job was worked, and last_weight_ is its weight
  uint64_t next_emit_ = 0;       // number of the oldest job not emitted
  uint64_t submitted_ = 0;       // only the submitting thread changes it
  size_t ready_ = 0;             // threads that started and take jobs
  size_t unready_ = 0;           // threads whose start failed
  std::deque<Slot*> queue_;      // not started yet
  std::deque<Slot*> to_commit_;  // not committed yet, in submit order
  bool closing_ = false;
  bool committing_ = false;  // a thread is in commit_in_order
  bool stopped_ = false;     // no more commits
  std::vector<std::thread> threads_;
};

}  // namespace mailmorph
