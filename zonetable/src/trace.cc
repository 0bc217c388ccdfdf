#include "src/trace.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "src/printable.h"

namespace zonetable {
namespace {

// A plain pointer without a destructor: the process's exit list must not drop the service before the
// library's unload has ended it.
std::atomic<port::TraceService*> g_service{nullptr};

}  // namespace

void set_trace_service(port::TraceService* service) {
  g_service.store(service, std::memory_order_release);
}

bool trace_active() {
  port::TraceService* service = g_service.load(std::memory_order_acquire);
  return service != nullptr && service->handle() != 0;
}

namespace {

// Values come from files; whatever they hold stays within its one line.
TraceLine vformat(const char* format, va_list args) {
  TraceLine line{};
  std::vsnprintf(line.text, sizeof line.text, format, args);
  make_printable(line.text);
  return line;
}

}  // namespace

TraceLine format_trace_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const TraceLine line = vformat(format, args);
  va_end(args);
  return line;
}

void trace_line(std::uint16_t level, const TraceLine& line) {
  port::TraceService* service = g_service.load(std::memory_order_acquire);
  if (service == nullptr || service->handle() == 0) return;
  service->trace_text(level, line.text);
}

namespace {

struct LinePair {
  std::uint16_t level;
  TraceLine first, second;
};

// See trace_line_pair. Blocking waits only (a mutex and a condition variable), never a spinning one: a
// waiter of higher priority on the writer's CPU must let the writer run.
class PairWriter {
 public:
  PairWriter() {
    pending_.reserve(kMaxPending);
    spare_.reserve(kMaxPending);
  }

  void hand_over(const LinePair& pair) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !writing_ || (!closing_ && pending_.size() < kMaxPending); });
    pending_.push_back(pair);
    if (writing_) return;  // the writer takes it with its next batch
    writing_ = true;
    std::size_t written = 0;
    while (!pending_.empty()) {
      // The last batch of this turn: pairs handed over from now on wait for the next writer.
      if (written >= kTurn) closing_ = true;
      std::vector<LinePair> batch = std::move(spare_);
      batch.swap(pending_);
      changed_.notify_all();
      lock.unlock();
      for (const LinePair& p : batch) {
        trace_line(p.level, p.first);
        trace_line(p.level, p.second);
      }
      written += batch.size();
      batch.clear();
      lock.lock();
      spare_ = std::move(batch);
      if (closing_) break;
    }
    writing_ = false;
    closing_ = false;
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kMaxPending = 128;
  static constexpr std::size_t kTurn = 128;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LinePair> pending_;  // handed over, not yet taken by the writer
  std::vector<LinePair> spare_;    // the writer's emptied batch, kept for its room
  bool writing_ = false;           // a thread is writing pairs
  bool closing_ = false;           // ... and writes its last batch
};

PairWriter& pair_writer() {
  static PairWriter writer;
  return writer;
}

}  // namespace

void trace_line_pair(std::uint16_t level, const TraceLine& first, const TraceLine& second) {
  if (!trace_active()) return;
  pair_writer().hand_over(LinePair{level, first, second});
}

void trace_message(std::uint16_t level, const char* format, ...) {
  if (!trace_active()) return;
  va_list args;
  va_start(args, format);
  const TraceLine line = vformat(format, args);
  va_end(args);
  trace_line(level, line);
}

}  // namespace zonetable
