// Load and unload of the shared library: the trace service is bound first, then the table is built
// with its trace output; at unload the trace ends before the exit list destroys the table and the lock.
#include "port/trace_service.h"
#include "src/time_zone_manager.h"
#include "src/trace.h"

namespace zonetable {

// Referenced by the C face so that the linker takes this file, and with it the hooks below.
void link_load_hooks() {}

}  // namespace zonetable

namespace {

// Owned here and never destroyed by the exit list, so that the unload below decides when it ends.
zonetable::port::TraceService* g_bound_service = nullptr;

__attribute__((constructor)) void load_library() {
  g_bound_service = zonetable::port::bind_trace_service().release();
  zonetable::set_trace_service(g_bound_service);
  zonetable::TimeZoneManager::instance();
}

__attribute__((destructor)) void unload_library() {
  zonetable::set_trace_service(nullptr);
  if (g_bound_service != nullptr) {
    g_bound_service->end();
    delete g_bound_service;
    g_bound_service = nullptr;
  }
}

}  // namespace
