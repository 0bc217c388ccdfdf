// The C face of the binding: where the service runs, and the hooks that run when the library is
// loaded and unloaded. Every export of the other families runs its stub inside the frame, which turns
// every failure into a result; nothing else leaves an export.
#include "notifyclient.h"
#include "src/binding.h"

namespace {

__attribute__((constructor)) void on_process_attach() {
  notifyclient::load_hook();
}

__attribute__((destructor)) void on_process_detach() {
  notifyclient::unload_hook();
}

}  // namespace

extern "C" {

int32_t notifyclient_SetEnv(const char16_t* networkAddress, int32_t useSpx) {
  try {
    return notifyclient::BindingState::instance().set_env(networkAddress, useSpx);
  } catch (...) {
    return notifyclient::kErrNoService;
  }
}

}  // extern "C"
