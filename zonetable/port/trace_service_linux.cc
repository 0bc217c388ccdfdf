#include <dlfcn.h>

#include "port/trace_service.h"

namespace zonetable::port {
namespace {

// The service's three entry points, as libtracesvc exports them.
using InitTrace = std::int32_t (*)(const char16_t*, std::int32_t, std::int32_t, std::int32_t, std::uint32_t*);
using TraceText = std::int32_t (*)(std::uint32_t, std::int32_t, std::int32_t, std::uint16_t, std::int32_t,
                                   const char*);
using EndTrace = std::int32_t (*)(const char16_t*, std::uint32_t*);

class LoadedTraceService final : public TraceService {
 public:
  LoadedTraceService(void* library, InitTrace init, TraceText text, EndTrace end)
      : library_(library), text_(text), end_(end) {
    init(kTraceModule, 1, 0, 0, &handle_);
  }
  ~LoadedTraceService() override { dlclose(library_); }

  std::uint32_t handle() const override { return handle_; }
  void trace_text(std::uint16_t level, const char* text) override {
    text_(handle_, kTraceEvent, 0, level, kTraceKind, text);
  }
  void end() override { end_(kTraceModule, &handle_); }

 private:
  void* library_;
  TraceText text_;
  EndTrace end_;
  std::uint32_t handle_ = 0;
};

}  // namespace

std::unique_ptr<TraceService> bind_trace_service(const char* soname) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto init = reinterpret_cast<InitTrace>(dlsym(library, "JWtrc_InitTrace"));
  auto text = reinterpret_cast<TraceText>(dlsym(library, "JWtrc_TraceText"));
  auto end = reinterpret_cast<EndTrace>(dlsym(library, "JWtrc_EndTrace"));
  if (init == nullptr || text == nullptr || end == nullptr) {
    dlclose(library);
    return nullptr;
  }
  return std::make_unique<LoadedTraceService>(library, init, text, end);
}

}  // namespace zonetable::port
