#include "src/worker_pool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "port/platform.h"
#include "src/wire.h"

namespace mailmorph {
namespace {

// A record is its length (of what follows), its kind and its fields.
enum class Kind : uint8_t { kReady = 1, kRequest, kReply, kFailed };
constexpr size_t kHeaderBytes = sizeof(uint32_t);
// Larger records are refused: no reply of one entry comes near it.
constexpr size_t kMostRecordBytes = size_t{1} << 30;
// A reply at least this heavy leaves its worker returning its free memory to the system.
constexpr size_t kHeavyReplyWeight = size_t{1} << 20;
// Buffer of received bytes kept between replies, at most.
constexpr size_t kKeptBufferBytes = size_t{256} << 10;
// Replies a worker sends at once at most, each with its descriptor.
constexpr size_t kRepliesPerSend = 16;
static_assert(kRepliesPerSend <= port::kMostDescriptorsPerSend);
// How long a wait for the workers lasts before it looks for workers that were stopped.
constexpr int kStoppedCheckMs = 1000;
// Commits after which a caller's thread waiting for one is woken.
constexpr size_t kCommitsPerWake = 8;

// Starts a record at the end of `out`; its fields follow, and end_record() sets its length.
size_t begin_record(std::string& out, Kind kind) {
  const size_t start = out.size();
  WireWriter w(out);
  w.u32(0);
  w.u8(static_cast<uint8_t>(kind));
  return start;
}

void end_record(std::string& out, size_t start) {
  const auto length = static_cast<uint32_t>(out.size() - start - kHeaderBytes);
  std::memcpy(out.data() + start, &length, sizeof length);
}

// Appends a record of `kind` whose fields are `body`.
void append_record(std::string& out, Kind kind, std::string_view body = {}) {
  const size_t start = begin_record(out, kind);
  out.append(body);
  end_record(out, start);
}

struct Record {
  Kind kind;
  std::string_view body;
  size_t end;  // where the next record starts
};
enum class Scan { kRecord, kPartial, kMalformed };

// Reads the whole record at `at` of `in` into `record`; kPartial while it has not all arrived,
// kMalformed for a length no record may have.
Scan next_record(const std::string& in, size_t at, Record& record) {
  if (in.size() - at < kHeaderBytes + 1) return Scan::kPartial;
  uint32_t length = 0;
  WireReader(std::string_view(in).substr(at, kHeaderBytes)).u32(length);
  if (length == 0 || length > kMostRecordBytes) return Scan::kMalformed;
  if (in.size() - at - kHeaderBytes < length) return Scan::kPartial;
  record = {static_cast<Kind>(static_cast<uint8_t>(in[at + kHeaderBytes])),
            std::string_view(in).substr(at + kHeaderBytes + 1, length - 1), at + kHeaderBytes + length};
  return Scan::kRecord;
}

}  // namespace

WorkerPool::WorkerPool(unsigned workers, size_t window, Serve serve, Commit commit, Finish finish, Drop drop,
                       Start start)
    : window_(std::max<size_t>(window, 1)),
      serve_(std::move(serve)),
      commit_(std::move(commit)),
      finish_(std::move(finish)),
      drop_(std::move(drop)),
      start_(std::move(start)) {
  std::vector<int> sockets;
  for (unsigned i = 0; i < workers; ++i) {
    auto process = port::WorkerProcess::start(
        [this](int requests, int replies) { return serve_requests(requests, replies); }, sockets);
    if (!process) break;  // no more processes (a process limit, no memory)
    sockets.push_back(process->requests());
    sockets.push_back(process->replies());
    auto worker = std::make_unique<Worker>();
    worker->process = std::move(process);
    workers_.push_back(std::move(worker));
  }
  // Each worker says it is ready, or ends.
  auto waiting = [this] {
    return std::any_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->alive && !w->ready; });
  };
  while (waiting())
    pump();
  const size_t ready = ready_workers();
  if (ready > 0) depth_ = std::max<size_t>(1, window_ / ready);
  // Made after the workers, which are copies of a process of one thread. Without it (a process
  // limit), the caller's thread commits.
  try {
    committer_ = std::thread([this] { commit_in_order(); });
  } catch (const std::system_error&) {
  }
}

WorkerPool::~WorkerPool() {
  try {
    stop_commits();
    drop_rest();
    drain();
  } catch (...) {
    // Ending the workers below still reaps them.
  }
  workers_.clear();
}

size_t WorkerPool::ready_workers() const {
  return static_cast<size_t>(
      std::count_if(workers_.begin(), workers_.end(), [](const auto& w) { return w->alive && w->ready; }));
}

// --- In a worker ---------------------------------------------------------------------------------

int WorkerPool::serve_requests(int requests, int replies) {
  if (start_ && !start_()) return 1;
  std::string ready;
  append_record(ready, Kind::kReady);
  port::send_all(replies, ready);
  std::string in;
  size_t at = 0;
  std::deque<port::Descriptor> unused;
  // Replies go out together, with their descriptors, once the requests at hand are served: one
  // wake-up of this process's parent for them all.
  std::string out;
  std::vector<Reply> held;
  auto send_held = [&] {
    std::vector<int> fds;
    bool heavy = false;
    for (const Reply& reply : held) {
      if (reply.fd) fds.push_back(reply.fd.get());
      heavy = heavy || reply.weight >= kHeavyReplyWeight;
    }
    try {
      port::send_all(replies, out, fds);
    } catch (...) {
      for (Reply& reply : held)
        if (reply.undelivered) reply.undelivered();
      throw;
    }
    if (out.capacity() > kKeptBufferBytes)
      std::string().swap(out);
    else
      out.clear();
    held.clear();  // closes this process's copies of the descriptors
    if (heavy) port::release_free_memory();
  };
  while (true) {
    Record next;
    Scan scan;
    while ((scan = next_record(in, at, next)) == Scan::kRecord) {
      at = next.end;
      if (next.kind != Kind::kRequest) return 1;
      Reply reply;
      try {
        reply = serve_(next.body);
        const size_t start = begin_record(out, Kind::kReply);
        WireWriter w(out);
        w.u64(reply.weight);
        w.u8(reply.fd ? 1 : 0);
        w.bytes(reply.bytes);
        end_record(out, start);
        // Let go of at once: a transcript may be large.
        std::string().swap(reply.bytes);
      } catch (const std::bad_alloc&) {
        append_record(out, Kind::kFailed);
      }
      held.push_back(std::move(reply));
      if (held.size() == kRepliesPerSend) send_held();
    }
    if (scan == Scan::kMalformed) return 1;
    if (!held.empty()) send_held();
    if (at > 0) {
      in.erase(0, at);
      at = 0;
    }
    if (!port::receive_some(requests, in, unused)) return 0;
    unused.clear();
  }
}

// --- Here ----------------------------------------------------------------------------------------

bool WorkerPool::may_send() const {
  if (queued_.empty()) return false;
  // Heavy requests are served here, one at a time, as one worker would: a worker's copy of its
  // reply and this process's copy of it would take their memory twice.
  if (heavy()) return false;
  const uint64_t number = queued_.front()->number;
  // The next request to be finished is always sent, and the one after it once that one is
  // answered, so that one is served while the other is finished; past the budget, no more.
  if (budget_ == 0 || number == next_finish_) return true;
  if (number == next_finish_ + 1 && !slots_.empty() && slots_.front().state == State::kDone) return true;
  // Until a reply was weighed, no more are sent at once.
  return weighed_ && held_ + (sent_out_ + 1) * last_weight_ <= budget_;
}

bool WorkerPool::heavy() const {
  return budget_ != 0 && weighed_ && last_weight_ > budget_;
}

size_t WorkerPool::batch() const {
  return std::max<size_t>(1, depth_ * 3 / 4);
}

// Sends requests to the workers with the fewest out, several at a time: a worker that waits for
// work is woken once for them all. A worker gets more once a batch of what it had is answered.
void WorkerPool::dispatch() {
  const size_t low = depth_ - batch();
  while (may_send()) {
    Worker* idlest = nullptr;
    for (auto& w : workers_)
      if (w->alive && w->ready && w->sent.size() <= low &&
          (idlest == nullptr || w->sent.size() < idlest->sent.size()))
        idlest = w.get();
    if (idlest == nullptr) return;
    do {
      Slot* slot = queued_.front();
      queued_.pop_front();
      slot->state = State::kSent;
      idlest->sent.push_back(slot);
      ++sent_out_;
      append_record(idlest->out, Kind::kRequest, slot->request);
    } while (idlest->sent.size() < depth_ && may_send());
    flush(*idlest);
  }
}

void WorkerPool::flush(Worker& worker) {
  if (!worker.alive || worker.out.empty()) return;
  try {
    worker.out.erase(0, port::send_some(worker.process->requests(), worker.out));
  } catch (const port::Error&) {
    lose(worker);
  }
}

void WorkerPool::pump(bool until_committed) {
  std::vector<port::SocketWait> waits;
  std::vector<Worker*> waited;
  if (until_committed) {
    waits.push_back({committed_.descriptor(), true, false});
    waited.push_back(nullptr);
  }
  for (auto& w : workers_) {
    if (!w->alive) continue;
    waits.push_back({w->process->replies(), true, false});
    waited.push_back(w.get());
    if (!w->out.empty()) {
      waits.push_back({w->process->requests(), false, true});
      waited.push_back(w.get());
    }
  }
  if (waits.empty()) return;
  if (!port::wait_for_sockets(waits, kStoppedCheckMs)) {
    end_stopped_workers();
    return;
  }
  for (size_t i = 0; i < waits.size(); ++i) {
    if (waited[i] == nullptr) {
      if (waits[i].readable) committed_.clear();
      continue;
    }
    if (waits[i].writable) flush(*waited[i]);
    if (waits[i].readable && waited[i]->alive) read_from(*waited[i]);
  }
}

void WorkerPool::read_from(Worker& worker) {
  try {
    if (!port::receive_some(worker.process->replies(), worker.in, worker.fds)) {
      lose(worker);
      return;
    }
    if (!parse_records(worker)) lose(worker);
  } catch (const port::Error&) {
    lose(worker);
  }
}

// The reply of a reply record, with its descriptor from those the worker sent; none when the
// record is malformed or its descriptor did not come.
std::optional<WorkerPool::Reply> WorkerPool::read_reply(Worker& worker, std::string_view body) {
  WireReader r(body);
  Reply reply;
  uint64_t weight = 0;
  uint8_t has_fd = 0;
  if (!r.u64(weight) || !r.u8(has_fd) || !r.bytes(reply.bytes) || !r.done()) return std::nullopt;
  if (has_fd != 0) {
    if (worker.fds.empty()) return std::nullopt;
    reply.fd = std::move(worker.fds.front());
    worker.fds.pop_front();
  }
  reply.weight = static_cast<size_t>(weight);
  return reply;
}

// False for a record out of turn or malformed: the worker is then treated as lost. Once the run
// has dropped what was out, the replies still coming are dropped too.
bool WorkerPool::parse_records(Worker& worker) {
  Record next;
  Scan scan;
  while ((scan = next_record(worker.in, worker.in_at, next)) == Scan::kRecord) {
    worker.in_at = next.end;
    if (next.kind == Kind::kReady && !worker.ready) {
      worker.ready = true;
      continue;
    }
    if (next.kind != Kind::kReply && next.kind != Kind::kFailed) return false;
    if (worker.sent.empty()) {
      if (!dropped_) return false;
      if (next.kind == Kind::kReply)
        if (auto reply = read_reply(worker, next.body); reply && drop_) drop_(*reply);
      continue;
    }
    Slot* slot = worker.sent.front();
    if (next.kind == Kind::kFailed) {
      if (!next.body.empty()) return false;
      slot->failed = true;
    } else {
      std::optional<Reply> reply = read_reply(worker, next.body);
      if (!reply) return false;
      held_ += reply->weight;
      last_weight_ = reply->weight;
      weighed_ = true;
      slot->reply = std::move(reply);
    }
    worker.sent.pop_front();
    --sent_out_;
    slot->state = State::kDone;
  }
  if (scan == Scan::kMalformed) return false;
  if (worker.in_at > 0 && worker.in_at * 2 >= worker.in.size()) {
    worker.in.erase(0, worker.in_at);
    worker.in_at = 0;
  }
  return true;
}

// A worker that someone stopped would hold the run until it is continued: it is ended instead,
// and what it had is served by the others.
void WorkerPool::end_stopped_workers() {
  for (auto& w : workers_) {
    if (!w->alive || !w->process->stopped()) continue;
    w->process->kill();
    lose(*w);
  }
}

// A worker that ended or failed: what it had not answered is queued again, in order.
void WorkerPool::lose(Worker& worker) {
  if (!worker.alive) return;
  worker.alive = false;
  for (Slot* slot : worker.sent) {
    slot->state = State::kQueued;
    --sent_out_;
    queued_.insert(std::lower_bound(queued_.begin(), queued_.end(), slot,
                                    [](const Slot* a, const Slot* b) { return a->number < b->number; }),
                   slot);
  }
  worker.sent.clear();
  worker.process.reset();
}

void WorkerPool::serve_here(Slot& slot) {
  queued_.erase(std::find(queued_.begin(), queued_.end(), &slot));
  // The slot is the next to be finished: what serving throws here is thrown in its turn.
  slot.reply = serve_(slot.request);
  held_ += slot.reply->weight;
  last_weight_ = slot.reply->weight;
  weighed_ = true;
  slot.state = State::kDone;
}

uint32_t WorkerPool::submit(std::string request) {
  Slot& slot = slots_.emplace_back();
  slot.number = submitted_++;
  slot.request = std::move(request);
  queued_.push_back(&slot);
  // Requests wait until a batch of them can go: a worker that waits for work is woken for each
  // send, which costs the sender more than anything else it does per entry.
  if (queued_.size() >= batch()) dispatch();
  while (slots_.size() >= window_)
    if (uint32_t r = finish_front(); r != 0) return r;
  return 0;
}

uint32_t WorkerPool::finish() {
  draining_ = true;  // no more requests come: what is queued goes out as it is
  while (!slots_.empty())
    if (uint32_t r = finish_front(); r != 0) return r;
  return 0;
}

WorkerPool::Slot& WorkerPool::slot_numbered(uint64_t number) {
  return slots_[static_cast<size_t>(number - slots_.front().number)];
}

// Hands the replies that are in, in submit order, to the commit thread.
void WorkerPool::feed_commits() {
  auto next_in = [this] { return next_fed_ < submitted_ && slot_numbered(next_fed_).state == State::kDone; };
  if (!next_in()) return;
  if (!committer_.joinable()) {
    for (; next_in(); ++next_fed_)
      commit_slot(slot_numbered(next_fed_));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    for (; next_in(); ++next_fed_)
      to_commit_.push_back(&slot_numbered(next_fed_));
  }
  commits_waiting_.notify_one();
}

void WorkerPool::commit_slot(Slot& slot) {
  std::exception_ptr failure;
  if (!commits_stopped_ && !slot.failed && slot.reply) {
    bool go_on = false;
    try {
      go_on = commit_(slot.request, *slot.reply);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!go_on) commits_stopped_ = true;
  }
  std::lock_guard lock(mutex_);
  slot.committed = true;
  slot.commit_failure = failure;
  // The caller's thread is woken once several commits are done, or once there is nothing more
  // to commit: woken for each one, it would wait again at the next, one wake-up per entry.
  ++commits_unseen_;
  if (caller_waits_ && (commits_unseen_ >= kCommitsPerWake || to_commit_.empty())) {
    caller_waits_ = false;
    commits_unseen_ = 0;
    committed_.signal();
  }
}

void WorkerPool::commit_in_order() {
  std::unique_lock lock(mutex_);
  while (true) {
    commits_waiting_.wait(lock, [this] { return closing_ || !to_commit_.empty(); });
    if (closing_) return;
    Slot* slot = to_commit_.front();
    to_commit_.pop_front();
    lock.unlock();
    commit_slot(*slot);
    lock.lock();
  }
}

void WorkerPool::stop_commits() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    to_commit_.clear();
  }
  commits_waiting_.notify_all();
  if (committer_.joinable()) committer_.join();
}

uint32_t WorkerPool::finish_front() {
  Slot& front = slots_.front();
  while (true) {
    feed_commits();
    {
      std::lock_guard lock(mutex_);
      if (front.committed) break;
      caller_waits_ = true;
      commits_unseen_ = 0;
    }
    if (front.state == State::kQueued && (ready_workers() == 0 || heavy())) {
      serve_here(front);
      continue;
    }
    if (draining_ || front.state == State::kQueued || queued_.size() >= batch()) dispatch();
    pump(true);
  }
  if (front.failed) throw std::bad_alloc();
  if (front.commit_failure) std::rethrow_exception(front.commit_failure);
  uint32_t r = finish_(front.request, *front.reply);
  held_ -= std::min(held_, front.reply->weight);
  next_finish_ = front.number + 1;
  slots_.pop_front();
  if (r != 0) {
    drop_rest();
    return r;
  }
  if (draining_ || queued_.size() >= batch()) dispatch();
  return 0;
}

// Replies received and not finished are dropped; requests not sent are forgotten.
void WorkerPool::drop_rest() {
  stop_commits();
  queued_.clear();
  // A reply that went through its commit is the commit's to clean up: what it parsed is dropped
  // with it.
  for (Slot& slot : slots_)
    if (slot.reply && !slot.reply->parsed && drop_) drop_(*slot.reply);
  next_fed_ = submitted_;
  slots_.clear();
  for (auto& w : workers_)
    w->sent.clear();
  sent_out_ = 0;
  dropped_ = true;
}

// Tells the workers that no more requests come, and drops what they still answer until they end.
void WorkerPool::drain() {
  for (auto& w : workers_) {
    if (!w->alive) continue;
    w->out.clear();
    port::shut_down_writing(w->process->requests());
  }
  while (std::any_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->alive; }))
    pump();
}

}  // namespace mailmorph
