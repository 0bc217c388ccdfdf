// The C face of notifyclient. Every export runs its stub inside the frame, which turns every failure
// into a result; nothing else leaves an export.
#include "notifyclient.h"
#include "src/binding.h"
#include "src/c_guid.h"
#include "src/frame.h"
#include "src/stubs.h"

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

int32_t notifyclient_RegisterDesktopClient(notifyclient_GUID client, int16_t clientType) {
  return notifyclient::run_in_frame(__func__, [&](notifyclient::BindingHandle& handle) {
    return notifyclient::stubs::register_desktop_client(handle, notifyclient::from_c_guid(client),
                                                        clientType);
  });
}

}  // extern "C"
