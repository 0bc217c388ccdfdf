#include "src/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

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

void TraceMessage(std::uint16_t level, const char* format, ...) {
  if (!trace_active()) return;
  va_list args;
  va_start(args, format);
  const TraceLine line = vformat(format, args);
  va_end(args);
  trace_line(level, line);
}

}  // namespace zonetable
