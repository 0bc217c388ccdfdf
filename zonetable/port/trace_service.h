// The product's trace service, a shared library found at run time by its SONAME through the dynamic
// loader's normal search path, so that a site can put its own service first on the library path.
//
// Failures: nothing here throws. A service whose library or functions cannot be found is absent
// (bind_trace_service gives nullptr); the results of the service's own calls are ignored.
#pragma once

#include <cstdint>
#include <memory>

namespace zonetable::port {

class TraceService {
 public:
  virtual ~TraceService() = default;

  // The handle the service gave out when it was bound; 0 means that nothing is to be traced.
  virtual std::uint32_t handle() const = 0;

  // Hands one zero-terminated text to the service.
  virtual void trace_text(std::uint16_t level, const char* text) = 0;

  // Tells the service that the module stops tracing.
  virtual void end() = 0;
};

inline constexpr char kTraceServiceSoname[] = "libtracesvc.so.1";

// The module name under which the library traces, and the event number and text kind passed with every
// trace text. They are part of the library's output: readers of trace files match them.
inline constexpr char16_t kTraceModule[] = u"zonetable";
inline constexpr std::int32_t kTraceEvent = 18701;
inline constexpr std::int32_t kTraceKind = 2;

// Loads the service library and initialises tracing for the module "zonetable".
std::unique_ptr<TraceService> bind_trace_service(const char* soname = kTraceServiceSoname);

}  // namespace zonetable::port
