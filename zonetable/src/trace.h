// The library's trace lines, handed to the trace service of port/trace_service.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/trace_service.h"

namespace zonetable {

// Longest text handed to the service; longer lines are cut there.
inline constexpr std::size_t kTraceLineMax = 255;

// Makes `service` (not owned; nullptr: none) the receiver of trace lines. The library's load and unload
// set it; tests set a fake.
void set_trace_service(port::TraceService* service);

// True when a service with a non-zero handle receives lines; callers skip work that only the lines need.
bool trace_active();

// One formatted line, cut at kTraceLineMax and terminated.
struct TraceLine {
  char text[kTraceLineMax + 1];
};

// Formats one line printf-style (control characters replaced, see src/printable.h), without handing it
// anywhere, so that callers can format outside a lock and only hand lines over inside it.
TraceLine format_trace_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands a formatted line to the service, unless there is none or its handle is 0.
void trace_line(std::uint16_t level, const TraceLine& line);

// Formats one line printf-style and hands it to the service, unless there is none or its handle is 0.
void TraceMessage(std::uint16_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zonetable
