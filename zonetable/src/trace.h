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

// Hands two lines to the service so that no other line comes between them, from any number of threads.
// One thread at a time writes; a thread that comes while another writes leaves its pair to that writer
// and returns at once (it waits only while 128 pairs are pending, or while the writer ends its turn),
// so that writing is not handed from thread to thread at every pair. A writer's turn ends after 128
// pairs, which bounds how long any call writes for others. Every pair is written before the last call
// that handed one over returns.
void trace_line_pair(std::uint16_t level, const TraceLine& first, const TraceLine& second);

// Formats one line printf-style and hands it to the service, unless there is none or its handle is 0.
void trace_message(std::uint16_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zonetable
